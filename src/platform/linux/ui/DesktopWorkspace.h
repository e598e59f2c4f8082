#pragma once

#include "platform/Workspace.h"
#include "platform/linux/FileManagerReveal.h"

namespace tavlora {

// URLs go to their default handlers (QDesktopServices, which asks the
// desktop portal or xdg-open); files are revealed through the file manager.
class DesktopWorkspace final : public Workspace {
public:
    DesktopWorkspace();

    bool open(const QUrl &url) override;
    // "gio open", whose exit status says whether a handler took the URL;
    // QDesktopServices where gio is missing.
    void openWatched(const QUrl &url, std::function<void(bool opened)> done) override;
    void reveal(const QString &path) override;

private:
    FileManagerReveal m_reveal;
};

} // namespace tavlora
