#pragma once

#include "integrations/ServiceCallbacks.h"

#include <QJsonObject>
#include <QObject>

namespace tavlora {

// Audio outputs, volume, mute and the microphone meter behind "audio".
// Operations run on the main thread; `changed` reports news.
class AudioService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Empty until the first refresh.
    virtual QJsonObject state() const = 0;
    // Rebuilds the state; cheap, never fails, reports nothing.
    virtual void refresh() = 0;
    virtual Result<void> setVolume(double value) = 0;
    virtual Result<void> mute() = 0;
    virtual Result<void> output(const QString &id) = 0;
    // Toggles the microphone meter.
    virtual void microphone(Completion done) = 0;
    // Stops the meter when it runs; nothing otherwise.
    virtual void stopMicrophone() = 0;

Q_SIGNALS:
    void changed();
};

} // namespace tavlora
