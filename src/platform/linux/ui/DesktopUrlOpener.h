#pragma once

#include "platform/UrlOpener.h"

namespace tavlora {

// The desktop's URL handler (xdg-open and its kin, through Qt).
class DesktopUrlOpener final : public UrlOpener {
public:
    bool open(const QUrl &url) override;
};

} // namespace tavlora
