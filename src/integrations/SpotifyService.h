#pragma once

#include "integrations/ServiceCallbacks.h"

#include <QJsonObject>
#include <QObject>

#include <optional>

namespace tavlora {

// The Spotify desktop application behind "spotify": the player state and
// its controls. Operations run on the main thread; `changed` reports news.
class SpotifyService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QJsonObject state() const = 0;
    // One poll of the player; never fails.
    virtual void refresh(Done done) = 0;
    // Makes the service connected and polls.
    virtual void connectPlayer(Completion done) = 0;
    // One player command ("toggle", "next", "volume", "seek", "playURI", …).
    virtual void command(const QString &action, std::optional<double> value, std::optional<QString> uri,
                         Completion done) = 0;

Q_SIGNALS:
    void changed();
};

} // namespace tavlora
