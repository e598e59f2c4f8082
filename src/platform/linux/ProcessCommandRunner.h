/*
 * Implements CommandRunner by running the program with QProcess.
 */
#pragma once

#include "platform/CommandRunner.h"

namespace tavlora {

class ProcessCommandRunner final : public CommandRunner {
public:
    int run(const QString &program, const QStringList &arguments, int timeoutMs) override;
};

} // namespace tavlora
