#include "platform/DesktopEntry.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QStandardPaths>

namespace tavlora {

namespace {

constexpr qint64 maximumEntryBytes = 1 << 20;   // desktop entries are small

} // namespace

std::optional<DesktopEntry> DesktopEntry::read(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || file.size() > maximumEntryBytes || !file.open(QIODevice::ReadOnly))
        return std::nullopt;

    // Only the unlocalised keys of the main group matter here.
    QHash<QString, QString> keys;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#'))
            continue;
        if (line.startsWith(u'[')) {
            inMainGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        const qsizetype eq = line.indexOf(u'=');
        if (!inMainGroup || eq <= 0)
            continue;
        const QString key = line.left(eq).trimmed();
        if (!keys.contains(key))
            keys.insert(key, line.mid(eq + 1).trimmed());
    }
    if (keys.value(QStringLiteral("Type")) != QStringLiteral("Application"))
        return std::nullopt;
    const QString exec = keys.value(QStringLiteral("Exec"));
    if (exec.isEmpty())
        return std::nullopt;
    return DesktopEntry{QFileInfo(path).fileName(), keys.value(QStringLiteral("Name")), exec,
                        keys.value(QStringLiteral("TryExec"))};
}

bool DesktopEntry::resolvable() const
{
    const QString program = !tryExec.isEmpty() ? tryExec : QProcess::splitCommand(exec).value(0);
    if (program.isEmpty())
        return false;
    if (program.contains(u'/')) {
        const QFileInfo file(program);
        return file.isAbsolute() && file.isFile() && file.isExecutable();
    }
    return !QStandardPaths::findExecutable(program).isEmpty();
}

} // namespace tavlora
