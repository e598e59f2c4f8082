/*
 * Lists and opens shortcuts. isShortcut is the name and file test both paths share, and
 * openTrustedFile then decides whether a passing file may run. list collects every passing name
 * and every refusal, while program repeats both checks for one name when it is about to run.
 */
#include "integrations/ShortcutFolder.h"

#include "integrations/TextRules.h"
#include "platform/Paths.h"
#include "platform/PrivateFiles.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace tavlora {

namespace {

bool isShortcut(const QString &folder, const QString &name)
{
    // Rejects names a listing cannot carry or that reach outside the folder, before touching the
    // file system.
    if (name.isEmpty() || name.startsWith(u'.') || name.contains(u'/') || name.contains(u'\n'))
        return false;
    const QByteArray path = QFile::encodeName(folder + u'/' + name);
    struct stat info {};
    // stat follows links, so a link to an executable regular file passes; access checks that this
    // process may execute it.
    return ::stat(path.constData(), &info) == 0 && S_ISREG(info.st_mode) && ::access(path.constData(), X_OK) == 0;
}

} // namespace

QString ShortcutFolder::forUser()
{
    return supportFolder() + QStringLiteral("/Shortcuts");
}

Result<ShortcutFolder::Listing> ShortcutFolder::list() const
{
    if (Result<void> made = ensurePrivateFolder(m_folder); !made)
        return made.error();
    QDir folder(m_folder);
    if (!folder.isReadable())
        return Error::fileSystem(QStringLiteral("Couldn’t read the folder “%1”.").arg(m_folder));
    Listing listing;
    // System adds entries such as sockets and FIFOs, which isShortcut drops. The unsorted listing
    // is sorted below.
    for (const QString &name : folder.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort)) {
        if (!isShortcut(m_folder, name))
            continue;
        // A file that fails the trust check is reported with its reason instead of failing the
        // whole listing.
        if (const Result<TrustedFile> trusted = openTrustedFile(m_folder + u'/' + name, *m_accounts); trusted)
            listing.names << name;
        else
            listing.refused << Refusal{name, trusted.error().message};
    }
    std::sort(listing.names.begin(), listing.names.end(), codePointLess);
    return listing;
}

Result<TrustedFile> ShortcutFolder::program(const QString &name) const
{
    if (!isShortcut(m_folder, name))
        return Error{QStringLiteral("“%1” is not a shortcut in %2").arg(name, m_folder)};
    Result<TrustedFile> trusted = openTrustedFile(m_folder + u'/' + name, *m_accounts);
    if (!trusted)
        return Error{QStringLiteral("“%1” may not run: %2").arg(name, trusted.error().message)};
    return trusted;
}

} // namespace tavlora
