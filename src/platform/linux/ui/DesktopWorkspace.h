#pragma once

#include "platform/Workspace.h"
#include "platform/linux/FileManagerReveal.h"

namespace tavlora {

// URLs go to their default handlers ("gio open", or xdg-open where gio is
// missing, in the environment Tavlora was started with); files are revealed
// through the file manager.
class DesktopWorkspace final : public Workspace {
public:
    DesktopWorkspace();

    // Whether an opener could be started; a later failure, with the
    // opener's reason and exit status, goes to `failed` and the log.
    bool open(const QUrl &url, LateFailure failed) override;
    // Tells whether the opener's handler took the URL.
    void openWatched(const QUrl &url, std::function<void(bool opened)> done) override;
    void reveal(const QString &path, LateFailure failed) override;

private:
    FileManagerReveal m_reveal;
};

} // namespace tavlora
