#include "widgets/WidgetEngineFlags.h"

#include <QList>

namespace tavlora {

namespace {

struct Switch {
    QByteArray name;    // with its dashes and "="
    QByteArray value;
    bool list;          // comma-separated values that add up
};

const QList<Switch> &isolationSwitches()
{
    static const QList<Switch> switches = {
        {QByteArrayLiteral("--force-webrtc-ip-handling-policy="), QByteArrayLiteral("disable_non_proxied_udp"), false},
        {QByteArrayLiteral("--disable-blink-features="), QByteArrayLiteral("WebTransport"), true},
    };
    return switches;
}

} // namespace

QByteArray withWidgetIsolationFlags(const QByteArray &existing)
{
    QList<QByteArray> flags = existing.simplified().split(' ');
    flags.removeAll(QByteArray());
    for (const Switch &wanted : isolationSwitches()) {
        bool merged = false;
        for (QByteArray &flag : flags) {
            if (!flag.startsWith(wanted.name))
                continue;
            if (wanted.list) {
                const QList<QByteArray> values = flag.mid(wanted.name.size()).split(',');
                if (!values.contains(wanted.value))
                    flag += (values.join().isEmpty() ? QByteArray() : QByteArrayLiteral(",")) + wanted.value;
            } else {
                flag = wanted.name + wanted.value;
            }
            merged = true;
        }
        if (!merged)
            flags.append(wanted.name + wanted.value);
    }
    return flags.join(' ');
}

void applyWidgetIsolationFlags()
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", withWidgetIsolationFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
}

} // namespace tavlora
