#pragma once

#include "platform/ScriptRunner.h"

#include <QList>

namespace tavlora::test {

// A scripting host whose presence the test sets and whose answers the test
// gives when it chooses: every run and probe waits until answered.
class FakeScriptRunner final : public ScriptRunner {
public:
    struct State {
        bool installed = true;
        bool running = true;
        std::optional<QString> openError;
        QStringList sources;          // every script run, in order
        int opens = 0;
        int probes = 0;
        QList<Replied> pendingRuns;
        QList<Probed> pendingProbes;
        QList<Opened> pendingOpens;
    };

    explicit FakeScriptRunner(State &state) : m_s(state) {}

    bool isInstalled() const override { return m_s.installed; }
    bool isRunning() const override { return m_s.running; }
    void open(Opened done) override
    {
        ++m_s.opens;
        m_s.pendingOpens.append(std::move(done));
    }
    void probePermission(Probed done) override
    {
        ++m_s.probes;
        m_s.pendingProbes.append(std::move(done));
    }
    void run(const QString &source, Replied done) override
    {
        m_s.sources.append(source);
        m_s.pendingRuns.append(std::move(done));
    }

private:
    State &m_s;
};

// Answers a waiting run (the oldest unless told), probe or open.
inline void answerRun(FakeScriptRunner::State &s, ScriptRunner::Reply reply, qsizetype index = 0)
{
    s.pendingRuns.takeAt(index)(std::move(reply));
}

inline void answerProbe(FakeScriptRunner::State &s, bool granted)
{
    s.pendingProbes.takeFirst()(granted);
}

inline void answerOpen(FakeScriptRunner::State &s)
{
    s.pendingOpens.takeFirst()(s.openError);
}

} // namespace tavlora::test
