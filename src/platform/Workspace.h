#pragma once

#include "platform/UrlOpener.h"

#include <QString>

#include <functional>

namespace tavlora {

// The desktop's handlers for URLs (`open`) and files.
class Workspace : public UrlOpener {
public:
    // Shows a file selected in the file manager, or at least its folder; a
    // failure to open the folder goes to `failed`.
    virtual void reveal(const QString &path, LateFailure failed) = 0;
    // Opens a URL and tells later, on the main thread, whether a handler
    // really took it (a started helper is no verdict).
    virtual void openWatched(const QUrl &url, std::function<void(bool opened)> done) { done(open(url, {})); }
};

} // namespace tavlora
