// tavlora-shortcuts list
// tavlora-shortcuts run NAME
//
// The user's shortcuts for the automations widgets: the executable files in
// "Shortcuts" in Tavlora's data folder (~/.local/share/Vorn/Shortcuts, moved
// by XDG_DATA_HOME). "list" prints their names, one a line, creating the
// folder when it is missing; "run NAME" runs that file directly, without a
// shell, in the folder, and ends as it ends. A name that is not a listed
// shortcut is refused with status 1; errors go to standard error.
#include "integrations/ShortcutFolder.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "tavlora-shortcuts: %s\n", message.toUtf8().constData());
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray command = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const tavlora::ShortcutFolder folder(tavlora::ShortcutFolder::forUser());

    if (command == "list" && argc == 2) {
        const tavlora::Result<QStringList> names = folder.list();
        if (!names)
            return fail(names.error().message);
        QByteArray out;
        for (const QString &name : *names)
            out += name.toUtf8() + '\n';
        return std::fwrite(out.constData(), 1, size_t(out.size()), stdout) == size_t(out.size()) ? 0 : 1;
    }
    if (command == "run" && argc == 3) {
        const tavlora::Result<QString> program = folder.program(QString::fromLocal8Bit(argv[2]));
        if (!program)
            return fail(program.error().message);
        if (::chdir(QFile::encodeName(folder.path()).constData()) != 0)
            return fail(QString::fromLocal8Bit(std::strerror(errno)));
        const QByteArray path = QFile::encodeName(*program);
        char *const arguments[] = {const_cast<char *>(path.constData()), nullptr};
        ::execv(path.constData(), arguments);
        return fail(QStringLiteral("couldn’t run “%1”: %2")
                        .arg(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(std::strerror(errno))));
    }
    std::fputs("usage: tavlora-shortcuts list | run NAME\n", stderr);
    return 2;
}
