#include "widgets/WidgetEngineFlags.h"

#include <QList>

namespace tavlora {

namespace {

// What happens when the user already gave the switch.
enum class Merge {
    replace,     // ours wins
    extend,      // values that add up
};

struct Switch {
    QByteArray name;             // with its dashes and "="
    QList<QByteArray> values;    // more than one only to extend a list
    Merge merge;
    char separator = ',';        // between the values of a list
};

const QList<Switch> &engineSwitches()
{
    static const QList<Switch> switches = {
        {QByteArrayLiteral("--force-webrtc-ip-handling-policy="), {QByteArrayLiteral("disable_non_proxied_udp")},
         Merge::replace},
        // Shared workers belong to no page, so Qt passes neither their own
        // script nor their WebSockets through a profile's interceptor.
        {QByteArrayLiteral("--disable-blink-features="),
         {QByteArrayLiteral("SharedWorker"), QByteArrayLiteral("WebTransport")},
         Merge::extend},
    };
    return switches;
}

} // namespace

QByteArray withWidgetEngineFlags(const QByteArray &existing)
{
    QList<QByteArray> flags = existing.split(' ');
    flags.removeAll(QByteArray());
    for (const Switch &wanted : engineSwitches()) {
        bool merged = false;
        for (QByteArray &flag : flags) {
            if (!flag.startsWith(wanted.name))
                continue;
            if (wanted.merge == Merge::extend) {
                QList<QByteArray> values = flag.mid(wanted.name.size()).split(wanted.separator);
                values.removeAll(QByteArray());
                for (const QByteArray &value : wanted.values) {
                    if (!values.contains(value))
                        values.append(value);
                }
                flag = wanted.name + values.join(wanted.separator);
            } else {
                flag = wanted.name + wanted.values.join(wanted.separator);
            }
            merged = true;
        }
        if (!merged)
            flags.append(wanted.name + wanted.values.join(wanted.separator));
    }
    return flags.join(' ');
}

void applyWidgetEngineFlags()
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", withWidgetEngineFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
}

} // namespace tavlora
