#pragma once

#include "platform/Alerts.h"
#include "platform/Workspace.h"
#include "settings/ReleaseFeed.h"
#include "settings/UpdateChecker.h"

#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>
#include <optional>

namespace tavlora::test {

// A feed that records requests and answers when the test says so.
class FakeReleaseFeed final : public ReleaseFeed {
public:
    struct Request {
        QUrl url;
        qint64 bodyLimit = 0;
        std::function<void(FeedResponse)> done;
    };

    void fetch(const QUrl &url, qint64 bodyLimit, std::function<void(FeedResponse)> done) override
    {
        requests.append({url, bodyLimit, std::move(done)});
    }

    // Answers the oldest open request.
    void answer(const FeedResponse &response)
    {
        Request request = requests.takeFirst();
        ++answered;
        request.done(response);
    }

    QList<Request> requests;   // not yet answered
    int answered = 0;
};

// Records alerts; each is answered by the test (or at once with autoAnswer).
class FakeAlerts final : public AlertPresenter {
public:
    void present(const Alert &alert, std::function<void(int)> done) override
    {
        shown.append(alert);
        if (autoAnswer >= 0) {
            done(autoAnswer);
            return;
        }
        open.append(std::move(done));
    }

    void choose(int button) { open.takeFirst()(button); }
    QStringList titles() const
    {
        QStringList list;
        for (const Alert &alert : shown)
            list << alert.title;
        return list;
    }

    QList<Alert> shown;
    QList<std::function<void(int)>> open;
    int autoAnswer = -1;
};

class FakeWorkspace final : public Workspace {
public:
    // A handler that gives up after it started says `lateFailure`.
    bool open(const QUrl &url, LateFailure failed) override
    {
        opened.append(url);
        if (openSucceeds && lateFailure && failed)
            failed(*lateFailure);
        return openSucceeds;
    }
    void reveal(const QString &path, LateFailure failed) override
    {
        revealed.append(path);
        if (lateFailure && failed)
            failed(*lateFailure);
    }
    // The verdict comes at once, or when the test gives it.
    void openWatched(const QUrl &url, std::function<void(bool)> done) override
    {
        const bool verdict = open(url, {});
        if (holdsVerdicts)
            pendingVerdicts.append([done = std::move(done), verdict] { done(verdict); });
        else
            done(verdict);
    }
    void giveVerdict() { pendingVerdicts.takeFirst()(); }

    QList<QUrl> opened;
    QStringList revealed;
    bool openSucceeds = true;
    std::optional<QString> lateFailure;
    bool holdsVerdicts = false;
    QList<std::function<void()>> pendingVerdicts;
};

// The fakes an update checker talks to, and its setup on them.
struct FakeUpdateWorld {
    UpdateChecker::Setup setup(const Clock &clock, Scheduler &scheduler, UpdateDefaults &defaults)
    {
        UpdateChecker::Setup s;
        s.clock = &clock;
        s.scheduler = &scheduler;
        s.defaults = &defaults;
        s.feed = &network;
        s.alerts = &alerts;
        s.workspace = &workspace;
        s.releaseHost = QStringLiteral("tavlora.test");
        s.systemVersion = QStringLiteral("12.0.0");
        return s;
    }

    FakeReleaseFeed network;
    FakeAlerts alerts;
    FakeWorkspace workspace;
};

} // namespace tavlora::test
