#include "platform/linux/WatchedStart.h"

#include <QProcess>
#include <QStandardPaths>

#include <memory>
#include <utility>

namespace tavlora {

void startWatched(const QString &program, const QStringList &arguments,
                  std::function<void(std::optional<QString> error)> done)
{
    const QString path = QStandardPaths::findExecutable(program);
    if (path.isEmpty()) {
        done(QStringLiteral("The program “%1” isn’t installed.").arg(program));
        return;
    }
    auto *process = new QProcess;
    process->setProgram(path);
    process->setArguments(arguments);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    auto report = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(done));
    auto finish = [process, report](std::optional<QString> error) {
        if (*report)
            std::exchange(*report, nullptr)(std::move(error));
        process->deleteLater();
    };
    QObject::connect(process, &QProcess::finished, process, [finish](int code, QProcess::ExitStatus status) {
        if (status == QProcess::NormalExit && code == 0)
            finish(std::nullopt);
        else
            finish(QStringLiteral("The application could not be started."));
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            finish(process->errorString());
    });
    process->start();
}

} // namespace tavlora
