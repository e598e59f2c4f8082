#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace tavlora {

// Where hidraw devices come from: the sysfs paths of those present, and
// hot-plug of hidraw and input devices. udev on a real system; a fixture
// tree in tests.
class HidrawDiscovery {
public:
    enum class Subsystem { hidraw, input };
    using Listener = std::function<void(const QString &syspath, Subsystem subsystem, bool added)>;

    virtual ~HidrawDiscovery() = default;
    virtual QStringList presentHidraw() = 0;
    // Reports hot-plug on the main thread until stopWatching(); false when
    // watching is impossible.
    virtual bool watch(Listener listener) = 0;
    virtual void stopWatching() = 0;
};

} // namespace tavlora
