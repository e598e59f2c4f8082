#include "widgets/WidgetEngineFlags.h"

#include <QList>

#include <algorithm>
#include <utility>

namespace tavlora {

namespace {

// What happens when the user already gave the switch.
enum class Merge {
    replace,     // ours wins
    extend,      // values that add up
    defaults,    // V8 flags: each of ours only where the user's do not set that flag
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
        // The engine looks up no name itself: every connection it makes goes
        // to the gate on 127.0.0.1, which resolves what a widget declared.
        // Otherwise a page's WebRTC has its server names (a note spelled into
        // them) sent to the system's resolver before the gate sees anything.
        {QByteArrayLiteral("--host-resolver-rules="), {QByteArrayLiteral("\"MAP * ~NOTFOUND , EXCLUDE 127.0.0.1\"")},
         Merge::replace},
        // Shared workers belong to no page, so Qt passes neither their own
        // script nor their WebSockets through a profile's interceptor.
        {QByteArrayLiteral("--disable-blink-features="),
         {QByteArrayLiteral("SharedWorker"), QByteArrayLiteral("WebTransport")},
         Merge::extend},
        // Every widget has a renderer of its own, so what V8 spends per
        // renderer counts a dozen times: a private copy of its builtins (kept
        // for shorter calls) and heap sizes tuned for speed cost ≈2.5 MB a
        // renderer, and the pages are small.
        {QByteArrayLiteral("--js-flags="),
         {QByteArrayLiteral("--no-short-builtin-calls"), QByteArrayLiteral("--optimize-for-size")},
         Merge::defaults},
    };
    return switches;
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

// The switches one by one, as the engine splits them: at blanks, but not
// inside double quotes (which stay, so that joining gives the same text).
QList<QByteArray> splitSwitches(const QByteArray &flags)
{
    QList<QByteArray> switches;
    QByteArray current;
    bool quoted = false;
    for (const char c : flags) {
        if (c == '"')
            quoted = !quoted;
        if (c == ' ' && !quoted) {
            if (!current.isEmpty())
                switches.append(std::exchange(current, {}));
            continue;
        }
        current += c;
    }
    if (!current.isEmpty())
        switches.append(current);
    return switches;
}

bool setsV8Flag(const QByteArray &list, const QByteArray &value)
{
    const QByteArray wanted = v8FlagName(value);
    const QList<QByteArray> given = list.simplified().replace(',', ' ').split(' ');
    return std::any_of(given.cbegin(), given.cend(),
                       [&](const QByteArray &flag) { return v8FlagName(flag) == wanted; });
}

} // namespace

QByteArray withWidgetEngineFlags(const QByteArray &existing)
{
    QList<QByteArray> flags = splitSwitches(existing);
    for (const Switch &wanted : engineSwitches()) {
        bool merged = false;
        for (QByteArray &flag : flags) {
            if (!flag.startsWith(wanted.name))
                continue;
            if (wanted.merge == Merge::defaults) {
                QByteArray list = flag.mid(wanted.name.size());
                for (const QByteArray &value : wanted.values) {
                    if (!setsV8Flag(list, value))
                        list += (list.isEmpty() ? QByteArray() : QByteArray(1, wanted.separator)) + value;
                }
                flag = wanted.name + list;
            } else if (wanted.merge == Merge::extend) {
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

QByteArray withWidgetEngineProxy(const QByteArray &existing, quint16 port)
{
    static const QList<QByteArray> proxySwitches = {"--proxy-server", "--proxy-bypass-list", "--proxy-pac-url",
                                                   "--no-proxy-server", "--proxy-auto-detect"};
    QList<QByteArray> flags = splitSwitches(existing);
    flags.removeIf([](const QByteArray &flag) {
        const qsizetype equals = flag.indexOf('=');
        return proxySwitches.contains(equals < 0 ? flag : flag.left(equals));
    });
    flags.append("--proxy-server=http://127.0.0.1:" + QByteArray::number(port));
    flags.append("--proxy-bypass-list=<-loopback>");
    return flags.join(' ');
}

void applyWidgetEngineProxy(quint16 port)
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", withWidgetEngineProxy(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"), port));
}

void applyWidgetEngineFlags()
{
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", withWidgetEngineFlags(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")));
}

} // namespace tavlora
