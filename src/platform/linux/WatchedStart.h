#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tavlora {

// Starts a program that hands something to the desktop and returns once it
// has done so ("gio launch", "gio open"): its exit status is the verdict.
// `done` runs once on the main thread, with none on success, else the
// reason. The program's output is not kept: what it starts inherits it and
// may write to it long after.
void startWatched(const QString &program, const QStringList &arguments,
                  std::function<void(std::optional<QString> error)> done);

} // namespace tavlora
