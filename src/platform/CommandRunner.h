#pragma once

#include <QString>
#include <QStringList>

namespace tavlora {

// Runs a program synchronously with an argument list (never a shell), its
// output discarded, and waits at most timeoutMs for it.
class CommandRunner {
public:
    virtual ~CommandRunner() = default;
    // The exit status; -1 when the program could not start, crashed or ran
    // past the time-out (it is then killed).
    virtual int run(const QString &program, const QStringList &arguments, int timeoutMs) = 0;
};

} // namespace tavlora
