#pragma once

#include "integrations/ServiceCallbacks.h"

#include <QJsonObject>
#include <QObject>

#include <functional>

namespace tavlora {

// AI coding-agent sessions and the Claude Code status line behind "ai".
// Operations run on the main thread; `changed` reports news.
class AIActivityService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QJsonObject state() const = 0;
    // Scans the local session transcripts; never fails.
    virtual void refresh(Done done) = 0;
    // Installs the status-line script off the main thread (it reads and
    // rewrites the user's Claude Code settings); `done` gets the message for
    // the user, or the error, on the main thread.
    virtual void connectClaude(std::function<void(Result<QString>)> done) = 0;

Q_SIGNALS:
    void changed();
};

} // namespace tavlora
