// tavlora-shortcuts list
// tavlora-shortcuts run [--time-limit SECONDS] NAME
//
// The user's shortcuts for the automations widgets: the executable files in
// "Shortcuts" in Tavlora's data folder (~/.local/share/Vorn/Shortcuts, moved
// by XDG_DATA_HOME). "list" prints their names, one a line, creating the
// folder (and the folders on its way) when it is missing; each file that
// may not run (it, a folder on its way from the root or a link on the way
// is not the user's or root's, or others may change it) is named on
// standard error with the reason instead. "run NAME" opens and checks that
// file again and runs the file it opened, directly, without a shell, in
// the folder (a script gets the path the check resolved as its own, $0,
// and is refused when that path no longer leads to the file checked), and
// ends as it ends: when the file itself exits, whatever it started in the
// background. A file that still runs after two minutes (or the given limit)
// is ended (SIGTERM to our process group, so to what it started as well;
// SIGKILL to the file two seconds later) and the run fails with status 124.
// A name that is not a listed shortcut is refused with status 1; errors go
// to standard error.
#include "integrations/ShortcutFolder.h"
#include "platform/linux/ChildProcess.h"

#include <QByteArray>
#include <QFile>
#include <QProcessEnvironment>
#include <QString>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int fail(const QString &message)
{
    std::fprintf(stderr, "tavlora-shortcuts: %s\n", message.toUtf8().constData());
    return 1;
}

// Runs the shortcut with our own standard streams, in our process group (so
// a terminal's Ctrl+C reaches it, and so does the end of our group, which is
// how the dashboard ends a run), and ends as it ends.
int run(const tavlora::ShortcutFolder &folder, const QString &name, double timeLimit)
{
    const tavlora::Result<tavlora::TrustedFile> program = folder.program(name);
    if (!program)
        return fail(program.error().message);
    if (::chdir(QFile::encodeName(folder.path()).constData()) != 0)
        return fail(QString::fromLocal8Bit(std::strerror(errno)));
    tavlora::ChildProcessRequest request;
    request.program = program->resolvedPath();
    request.programFile = program->descriptor();
    request.environment = QProcessEnvironment::systemEnvironment().toStringList();
    request.input = request.output = request.error = tavlora::ChildProcessRequest::Stream::inherited;
    request.group = tavlora::ChildProcessRequest::Group::callers;
    // At the limit our whole group gets SIGTERM, the shortcut and what it
    // started; we stay to report it (the shortcut starts with SIGTERM at its
    // default). A group of our own, so that it never reaches whoever started
    // us (a shell job and the dashboard give us one already).
    if (::getpgrp() != ::getpid())
        ::setpgid(0, 0);
    std::signal(SIGTERM, SIG_IGN);
    request.timeoutSeconds = timeLimit;
    const tavlora::Result<tavlora::ChildProcessEnd> end = tavlora::runChildProcess(request);
    if (!end)
        return fail(QStringLiteral("couldn’t run “%1”: %2").arg(name, end.error().message));
    if (end->timedOut) {
        fail(QStringLiteral("“%1” ran longer than %2 seconds and was ended").arg(name).arg(timeLimit));
        return 124;
    }
    if (!end->waitStatus)
        return 1;
    const int status = *end->waitStatus;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

int main(int argc, char **argv)
{
    const QByteArray command = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const tavlora::ShortcutFolder folder(tavlora::ShortcutFolder::forUser());

    if (command == "list" && argc == 2) {
        const tavlora::Result<tavlora::ShortcutFolder::Listing> listing = folder.list();
        if (!listing)
            return fail(listing.error().message);
        for (const tavlora::ShortcutFolder::Refusal &refusal : listing->refused)
            fail(QStringLiteral("“%1” may not run: %2").arg(refusal.name, refusal.reason));
        QByteArray out;
        for (const QString &name : listing->names)
            out += name.toUtf8() + '\n';
        return std::fwrite(out.constData(), 1, size_t(out.size()), stdout) == size_t(out.size()) ? 0 : 1;
    }
    if (command == "run" && argc == 3)
        return run(folder, QString::fromLocal8Bit(argv[2]), tavlora::ShortcutFolder::timeLimitSeconds);
    if (command == "run" && argc == 5 && QByteArray(argv[2]) == "--time-limit") {
        bool valid = false;
        const double limit = QByteArray(argv[3]).toDouble(&valid);
        if (valid && limit > 0)
            return run(folder, QString::fromLocal8Bit(argv[4]), limit);
    }
    std::fputs("usage: tavlora-shortcuts list | run [--time-limit SECONDS] NAME\n", stderr);
    return 2;
}
