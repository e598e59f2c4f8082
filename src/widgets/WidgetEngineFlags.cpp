#include "widgets/WidgetEngineFlags.h"

#include "widgets/EngineSwitches.h"
#include "widgets/GateRefusalLog.h"

#include <algorithm>

namespace tavlora {

namespace {

// What happens when the user already gave the switch.
enum class Merge {
    replace,     // ours holds; a value of the user's that differs is dropped
    remove,      // the user's is dropped, and we give none
    extend,      // values that add up
    defaults,    // V8 flags: each of ours only where the user's do not set that flag
};

struct Switch {
    QByteArray name;             // without its dashes
    QList<QByteArray> values;    // more than one only to extend a list
    Merge merge;
    char separator = ',';        // between the values of a list
};

const QList<Switch> &engineSwitches()
{
    static const QList<Switch> switches = {
        {QByteArrayLiteral("force-webrtc-ip-handling-policy"), {QByteArrayLiteral("disable_non_proxied_udp")},
         Merge::replace},
        // The engine looks up no name itself: every connection it makes goes
        // to the gate on 127.0.0.1, which resolves what a widget declared.
        // Otherwise a page's WebRTC has its server names (a note spelled into
        // them) sent to the system's resolver before the gate sees anything.
        {QByteArrayLiteral("host-resolver-rules"), {QByteArrayLiteral("MAP * ~NOTFOUND , EXCLUDE 127.0.0.1")},
         Merge::replace},
        // Shared workers belong to no page, so Qt passes neither their own
        // script nor their WebSockets through a profile's interceptor.
        {QByteArrayLiteral("disable-blink-features"),
         {QByteArrayLiteral("SharedWorker"), QByteArrayLiteral("WebTransport")},
         Merge::extend},
        // Every widget has a renderer of its own, so what V8 spends per
        // renderer counts a dozen times: a private copy of its builtins (kept
        // for shorter calls) and heap sizes tuned for speed cost ≈2.5 MB a
        // renderer, and the pages are small.
        {QByteArrayLiteral("js-flags"),
         {QByteArrayLiteral("--no-short-builtin-calls"), QByteArrayLiteral("--optimize-for-size")},
         Merge::defaults},
    };
    return switches;
}

QList<Switch> proxySwitches(quint16 port)
{
    return {
        {QByteArrayLiteral("proxy-server"), {"http://127.0.0.1:" + QByteArray::number(port)}, Merge::replace},
        {QByteArrayLiteral("proxy-bypass-list"), {QByteArrayLiteral("<-loopback>")}, Merge::replace},
        // Each of these goes before a proxy server, and takes the engine
        // straight out or wherever a script or the network says.
        {QByteArrayLiteral("no-proxy-server"), {}, Merge::remove},
        {QByteArrayLiteral("proxy-pac-url"), {}, Merge::remove},
        {QByteArrayLiteral("proxy-auto-detect"), {}, Merge::remove},
    };
}

// "--no-foo_bar", "--nofoo-bar=1" and "--foo-bar" all set V8's "foo-bar", as
// V8 reads them.
QByteArray v8FlagName(QByteArray flag)
{
    while (flag.startsWith('-'))
        flag.remove(0, 1);
    if (const qsizetype equals = flag.indexOf('='); equals >= 0)
        flag.truncate(equals);
    flag.replace('_', '-');
    if (flag.startsWith("no"))
        flag.remove(0, flag.startsWith("no-") ? 3 : 2);
    return flag;
}

bool setsV8Flag(const QByteArray &list, const QByteArray &value)
{
    const QByteArray wanted = v8FlagName(value);
    const QList<QByteArray> given = list.simplified().replace(',', ' ').split(' ');
    return std::any_of(given.cbegin(), given.cend(),
                       [&](const QByteArray &flag) { return v8FlagName(flag) == wanted; });
}

// Ours, merged with `given`, the value the user gave (if any).
QByteArray mergedValue(const Switch &wanted, const QByteArray &given)
{
    if (wanted.merge == Merge::defaults) {
        QByteArray list = given;
        for (const QByteArray &value : wanted.values) {
            if (!setsV8Flag(list, value))
                list += (list.isEmpty() ? QByteArray() : QByteArray(1, wanted.separator)) + value;
        }
        return list;
    }
    if (wanted.merge == Merge::extend) {
        QList<QByteArray> values = given.split(wanted.separator);
        values.removeAll(QByteArray());
        for (const QByteArray &value : wanted.values) {
            if (!values.contains(value))
                values.append(value);
        }
        return values.join(wanted.separator);
    }
    return wanted.values.join(wanted.separator);
}

WidgetEngineFlags merged(const QByteArray &existing, const QList<Switch> &wanted)
{
    WidgetEngineFlags result;
    QList<EngineSwitch> switches = readEngineSwitches(existing);
    for (const Switch &ours : wanted) {
        const auto given = std::find_if(switches.begin(), switches.end(),
                                        [&](const EngineSwitch &s) { return s.name == ours.name; });
        if (given == switches.end()) {
            if (ours.merge != Merge::remove)
                switches.append({ours.name, mergedValue(ours, {})});
        } else if (ours.merge == Merge::remove) {
            result.dropped.append(ours.name);
            switches.erase(given);
        } else {
            const QByteArray value = mergedValue(ours, given->value);
            if (value != given->value && ours.merge == Merge::replace)
                result.dropped.append(ours.name);
            given->value = value;
        }
    }
    result.flags = writeEngineSwitches(switches);
    return result;
}

void apply(const WidgetEngineFlags &result)
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", result.flags);
    for (const QByteArray &name : result.dropped)
        qCWarning(lcWidgetNetwork,
                  "Ignoring --%s in QTWEBENGINE_CHROMIUM_FLAGS: widgets reach the network only through "
                  "Tavlora’s network gate, and the engine looks up no name itself.",
                  name.constData());
}

} // namespace

WidgetEngineFlags withWidgetEngineFlags(const QByteArray &existing)
{
    return merged(existing, engineSwitches());
}

WidgetEngineFlags withWidgetEngineProxy(const QByteArray &existing, quint16 port)
{
    return merged(existing, proxySwitches(port));
}

void applyWidgetEngineFlags()
{
    apply(withWidgetEngineFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
}

void applyWidgetEngineProxy(quint16 port)
{
    apply(withWidgetEngineProxy(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), port));
}

} // namespace tavlora
