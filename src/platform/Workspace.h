#pragma once

#include <QString>
#include <QUrl>

namespace tavlora {

// The desktop's handlers for URLs and files.
class Workspace {
public:
    virtual ~Workspace() = default;
    // Hands a URL to its default handler; false when the desktop refused.
    virtual bool openUrl(const QUrl &url) = 0;
    // Shows a file selected in the file manager, or at least its folder.
    virtual void reveal(const QString &path) = 0;
};

} // namespace tavlora
