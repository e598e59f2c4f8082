#pragma once

#include "platform/Error.h"

#include <QString>
#include <QStringList>

namespace tavlora {

// The user's shortcuts: every executable regular file in one folder (a link
// counts when it leads to one), named by its file name. Hidden files and
// names that hold a line break (which a listing of one name a line cannot
// carry) are left out.
class ShortcutFolder {
public:
    explicit ShortcutFolder(QString folder) : m_folder(std::move(folder)) {}

    // "Shortcuts" in the per-user support folder.
    static QString forUser();

    const QString &path() const { return m_folder; }

    // The names in code-point order; creates the folder (readable by its
    // owner only) when it is missing.
    Result<QStringList> list() const;

    // The file that runs the shortcut `name`; refuses a name that is not a
    // listed shortcut (a path, a hidden file, a file that cannot run).
    Result<QString> program(const QString &name) const;

private:
    QString m_folder;
};

} // namespace tavlora
