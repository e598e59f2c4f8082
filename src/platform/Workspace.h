#pragma once

#include "platform/UrlOpener.h"

#include <QString>

namespace tavlora {

// The desktop's handlers for URLs (`open`) and files.
class Workspace : public UrlOpener {
public:
    // Shows a file selected in the file manager, or at least its folder.
    virtual void reveal(const QString &path) = 0;
};

} // namespace tavlora
