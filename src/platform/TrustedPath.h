#pragma once

#include "platform/AccountDirectory.h"
#include "platform/Error.h"

#include <QString>

namespace tavlora {

// A file opened to be run as the user (openTrustedFile). What runs should be
// this descriptor, never the path again: the path may lead elsewhere by now.
class TrustedFile {
public:
    TrustedFile(int descriptor, QString path, QString resolvedPath)
        : m_descriptor(descriptor), m_path(std::move(path)), m_resolvedPath(std::move(resolvedPath))
    {
    }
    ~TrustedFile();
    TrustedFile(TrustedFile &&other) noexcept;
    TrustedFile &operator=(TrustedFile &&other) noexcept;
    TrustedFile(const TrustedFile &) = delete;
    TrustedFile &operator=(const TrustedFile &) = delete;

    // Close-on-exec; open for reading where the user may read the file,
    // else only for running it.
    int descriptor() const { return m_descriptor; }
    // The path it was opened by.
    const QString &path() const { return m_path; }
    // Where the walk found it: absolute, every link on the way followed.
    // Each step of it was checked, so only the user or root can make it
    // lead to another file.
    const QString &resolvedPath() const { return m_resolvedPath; }

private:
    int m_descriptor;
    QString m_path;
    QString m_resolvedPath;
};

// Opens a file that may be run as the user, checked as ssh checks its key
// files, but along the whole way: every folder from the root down to the
// file, every symbolic link on the way and the file itself are owned by the
// user or root, and no folder nor the file is writable by anyone else, so
// nobody else can have planted or changed what runs, nor swap a step of the
// way. A folder or the file may be writable by its owner's private group
// too (isPrivateGroup, as `accounts` tell), as Debian's ssh allows for
// umask 002 set-ups. A root-owned folder with the sticky bit (such as /tmp) may be on the
// way, as nobody can replace another's entries in it; the step in it must
// still be the user's or root's. Links are followed by the walk itself, one
// step at a time, each step checked on the descriptor it opened, so what is
// checked is what is opened. The error names the first place that fails
// and why.
Result<TrustedFile> openTrustedFile(const QString &path,
                                    const AccountDirectory &accounts = AccountDirectory::system());

} // namespace tavlora
