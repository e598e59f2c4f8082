#pragma once

#include "platform/CommandRunner.h"

#include <QHash>
#include <QList>

#include <functional>

namespace tavlora::test {

// Records every command and answers with scripted exit statuses, per
// systemctl verb (the argument after "--user"); 0 when nothing is scripted.
class FakeCommandRunner final : public CommandRunner {
public:
    struct Call {
        QString program;
        QStringList arguments;
        int timeoutMs = 0;
    };

    QHash<QString, QList<int>> answers;   // verb -> exit statuses, one per call; the last repeats
    QList<Call> calls;
    std::function<void(const Call &)> onRun;   // sees each call as it is made

    int run(const QString &program, const QStringList &arguments, int timeoutMs) override
    {
        calls << Call{program, arguments, timeoutMs};
        if (onRun)
            onRun(calls.last());
        const QString verb = arguments.value(1);
        QList<int> &queue = answers[verb];
        if (queue.isEmpty())
            return 0;
        return queue.size() == 1 ? queue.first() : queue.takeFirst();
    }

    QList<QStringList> argumentLists() const
    {
        QList<QStringList> lists;
        for (const Call &call : calls)
            lists << call.arguments;
        return lists;
    }
};

} // namespace tavlora::test
