#pragma once

#include "integrations/ServiceProcess.h"

#include <QCoreApplication>
#include <QPromise>

#include <memory>

namespace tavlora::test {

// Records the programs a service starts and lets the test answer each run
// when it chooses.
class FakeProcessRunner {
public:
    struct Call {
        QString program;
        QStringList arguments;
        double timeout = 0;
        std::shared_ptr<QPromise<Result<QString>>> promise;
    };

    ProcessRunner runner()
    {
        return [this](const QString &program, const QStringList &arguments, double timeout) {
            auto promise = std::make_shared<QPromise<Result<QString>>>();
            promise->start();
            calls.append(Call{program, arguments, timeout, promise});
            auto future = promise->future();
            if (autoAnswer) {
                promise->addResult(autoAnswer(calls.last()));
                promise->finish();
            }
            return future;
        };
    }

    // Finishes run `index` and lets its continuation run on this thread.
    void answer(qsizetype index, Result<QString> result)
    {
        auto &promise = *calls[index].promise;
        promise.addResult(std::move(result));
        promise.finish();
        settle();
    }

    static void settle()
    {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
    }

    QList<Call> calls;
    // When set, every run is answered at once with its result.
    std::function<Result<QString>(const Call &)> autoAnswer;
};

} // namespace tavlora::test
