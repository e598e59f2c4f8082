#pragma once

#include "platform/Error.h"
#include "platform/TrustedPath.h"

#include <QString>
#include <QList>
#include <QStringList>

namespace tavlora {

// The user's shortcuts: every executable regular file in one folder (a link
// counts when it leads to one), named by its file name. Hidden files and
// names that hold a line break (which a listing of one name a line cannot
// carry) are left out. A shortcut runs as the user, so one that someone
// else could have planted or changed is refused (openTrustedFile): the
// file, every folder from the root down to it and every link on the way
// must be the user's or root's, and no folder nor the file writable by
// anyone else (a private group of the owner's aside).
class ShortcutFolder {
public:
    // How long a shortcut may run before it is ended.
    static constexpr double timeLimitSeconds = 120.0;

    struct Refusal {
        QString name;
        QString reason;
    };
    struct Listing {
        QStringList names;           // in code-point order
        QList<Refusal> refused;      // shortcuts that may not run, and why
    };

    // `accounts` tell which groups are private (and outlive the folder).
    explicit ShortcutFolder(QString folder, const AccountDirectory &accounts = AccountDirectory::system())
        : m_folder(std::move(folder)), m_accounts(&accounts)
    {
    }

    // "Shortcuts" in the per-user support folder.
    static QString forUser();

    const QString &path() const { return m_folder; }

    // Creates the folder, and each missing one on its way, readable by its
    // owner only, when it is missing.
    Result<Listing> list() const;

    // The file that runs the shortcut `name`, opened and checked again now:
    // run it from this descriptor, not by its path. Refuses a name that is
    // not a listed shortcut (a path, a hidden file, a file that cannot run)
    // and one that may not run, with the reason.
    Result<TrustedFile> program(const QString &name) const;

private:
    QString m_folder;
    const AccountDirectory *m_accounts;
};

} // namespace tavlora
