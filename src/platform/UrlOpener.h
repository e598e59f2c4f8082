#pragma once

#include <QUrl>

namespace tavlora {

// Hands a URL to the desktop's default handler for its scheme.
class UrlOpener {
public:
    virtual ~UrlOpener() = default;
    // Whether a handler took the URL.
    virtual bool open(const QUrl &url) = 0;
};

} // namespace tavlora
