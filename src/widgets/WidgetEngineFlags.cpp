#include "widgets/WidgetEngineFlags.h"

#include <QList>

namespace tavlora {

namespace {

struct Switch {
    QByteArray name;             // with its dashes and "="
    QList<QByteArray> values;    // more than one only for a list
    bool list;                   // comma-separated values that add up
};

const QList<Switch> &isolationSwitches()
{
    static const QList<Switch> switches = {
        {QByteArrayLiteral("--force-webrtc-ip-handling-policy="), {QByteArrayLiteral("disable_non_proxied_udp")}, false},
        // Shared workers belong to no page, so Qt passes neither their own
        // script nor their WebSockets through a profile's interceptor.
        {QByteArrayLiteral("--disable-blink-features="),
         {QByteArrayLiteral("SharedWorker"), QByteArrayLiteral("WebTransport")},
         true},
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
                QList<QByteArray> values = flag.mid(wanted.name.size()).split(',');
                values.removeAll(QByteArray());
                for (const QByteArray &value : wanted.values) {
                    if (!values.contains(value))
                        values.append(value);
                }
                flag = wanted.name + values.join(',');
            } else {
                flag = wanted.name + wanted.values.join(',');
            }
            merged = true;
        }
        if (!merged)
            flags.append(wanted.name + wanted.values.join(','));
    }
    return flags.join(' ');
}

void applyWidgetIsolationFlags()
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", withWidgetIsolationFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
}

} // namespace tavlora
