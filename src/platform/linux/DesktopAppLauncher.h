#pragma once

#include "platform/AppLauncher.h"

#include <QMap>
#include <QStringList>

namespace tavlora {

// Launching on a freedesktop desktop: desktop entries are started with
// "gio launch <file>", URLs with "gio open <url>" (xdg-open where gio is
// missing); as argument lists, never through a shell, in the environment
// Tavlora was started with. A start that fails reports the opener's reason
// and exit status.
class DesktopAppLauncher final : public AppLauncher {
public:
    // `targets`: identifier to candidates (HostSettings::launchTargets);
    // `applicationFolders`: where desktop entry ids are looked up (the XDG
    // application folders when empty).
    explicit DesktopAppLauncher(QMap<QString, QStringList> targets, QStringList applicationFolders = {});

    std::optional<QString> locate(const QString &bundleID) const override;
    bool exists(const QString &target) const override;
    void open(const QString &target, Done done) override;

    static bool isUrl(const QString &target);

private:
    QMap<QString, QStringList> m_targets;
    QStringList m_folders;
};

} // namespace tavlora
