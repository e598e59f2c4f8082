#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tavlora {

// Starts a program that hands something to the desktop and returns once it
// has done so ("gio launch", "gio open", "xdg-open"): its exit status is the
// verdict, what it wrote to standard error the reason. It runs in the
// environment Tavlora was started with (LaunchEnvironment). `done` runs
// once on the main thread, with none on success, else the reason. What the
// program starts inherits its standard error and may write to it long
// after: that is read and dropped for as long as they keep it.
void startWatched(const QString &program, const QStringList &arguments,
                  std::function<void(std::optional<QString> error)> done);

// Hands a URL to the desktop's handler, watched: "gio open" where it is
// installed, which returns once the handler was started; xdg-open
// otherwise.
void openUrlWatched(const QString &url, std::function<void(std::optional<QString> error)> done);

// The reason a watched start failed, for the user: the last line the program
// wrote to standard error, without its own name and the target it repeats,
// then how it ended, e.g. "Unable to find terminal required for application
// (gio ended with exit status 1)".
QString watchedStartFailure(const QString &program, const QString &target, const QByteArray &errorOutput,
                            const QString &howItEnded);

} // namespace tavlora
