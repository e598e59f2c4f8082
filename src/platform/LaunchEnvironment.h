#pragma once

#include <QByteArray>
#include <QProcessEnvironment>

namespace tavlora {

// The environment Tavlora was started with, for the programs it starts for
// the user: applications, the handlers of URLs and meeting links, the file
// manager and shortcuts. The process changes its own environment for its
// web engine and Qt (QT_QPA_PLATFORM, QT_QUICK_BACKEND,
// QTWEBENGINE_CHROMIUM_FLAGS), and none of that may reach them: a Qt
// program would run on XWayland, a web-engine program without its sandbox
// or GPU.
class LaunchEnvironment {
public:
    // Where a record travels to a new run of the program (restart).
    static constexpr char handedDownVariable[] = "TAVLORA_STARTED_WITH";

    // Records the environment as it is now: first thing in main(), before
    // anything changes it. A run that an earlier one started after
    // handDown() takes the earlier record instead, and removes it from its
    // own environment.
    static void record();

    // The environment for a launched program: the recorded one, or this
    // process's own when nothing was recorded; never with the activation
    // token of our own start, which is spent.
    static QProcessEnvironment forLaunchedPrograms();

    // Right before this process replaces itself with a new run of the
    // program (exec): puts the record where record() finds it.
    static void handDown();

    // The record a process started with `environment` keeps.
    static QProcessEnvironment recordedFrom(const QProcessEnvironment &environment);
    // The value of handedDownVariable that carries `recorded`.
    static QByteArray encoded(const QProcessEnvironment &recorded);
};

} // namespace tavlora
