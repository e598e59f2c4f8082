#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace tavlora {

// How one program is run to its end (runChildProcess).
struct ChildProcessRequest {
    // What a standard stream of the child is: the null device, ours, or a
    // pipe whose content the run hands back (at most one stream).
    enum class Stream { null, inherited, captured };
    // What happens when the captured output passes `cap`: the run ends (the
    // child is terminated and the run counts as failed), or the rest is read
    // and dropped.
    enum class BeyondCap { endsRun, dropped };

    // Which process group the child runs in, and so what the time-out ends:
    // a new group of its own, ended as a whole (SIGTERM, then SIGKILL); or
    // the caller's, which gets the SIGTERM as a whole (the caller must ignore
    // SIGTERM) while the SIGKILL goes to the child alone.
    enum class Group { own, callers };

    QString program;   // a path; no search
    // When set, what runs: this open file. A program runs from it, whatever
    // its path holds by now (`program` only names it, as argv[0]). A script
    // (#!) runs by `program`, which its interpreter opens again and shows
    // the script as its own path ($0), so that must be a path only the user
    // can change (TrustedFile::resolvedPath); the start fails when it no
    // longer names this file.
    int programFile = -1;
    QStringList arguments;
    QStringList environment;   // "NAME=value": exactly these
    Stream input = Stream::null;
    Stream output = Stream::captured;
    Stream error = Stream::null;
    Group group = Group::own;
    // Whether quitting ends the run's own group (endAllChildProcesses); not
    // for an opener whose group holds the application it started.
    bool endedAtQuit = true;
    std::optional<double> timeoutSeconds;
    qint64 cap = 2'000'000;
    BeyondCap beyondCap = BeyondCap::endsRun;
    int killGraceMs = 2'000;
};

// How a run ended.
struct ChildProcessEnd {
    std::optional<int> waitStatus;   // none when the status was lost (reaped by someone else)
    QByteArray captured;             // at most `cap` bytes
    bool timedOut = false;
    bool overCap = false;
    std::optional<int> readError;    // errno of a failed read of the captured stream

    // Exit status 0, within the time-out and, when the cap ends runs, within it.
    bool succeeded(const ChildProcessRequest &request) const;
    // "exit status 3", "signal 9", for messages.
    QString statusText() const;
};

// Starts the program and blocks the calling thread until the child itself
// has exited (or was ended at the time-out). The run is over when the child
// exits, whatever it started: programs it left running in the background
// keep running, and keep the captured pipe, whose buffered bytes are taken
// and the rest drained and dropped elsewhere. The error is the system's text
// when the program cannot be started.
Result<ChildProcessEnd> runChildProcess(const ChildProcessRequest &request);

// At quit: ends every run in flight (SIGTERM to its group, SIGKILL for what
// is left after `graceMs`) and any run started afterwards at once.
void endAllChildProcesses(int graceMs);

} // namespace tavlora
