#include "widgets/WidgetEngineFlags.h"

#include "widgets/EngineSwitches.h"

#include "support/MessageCapture.h"
#include "support/ScopedEnvironment.h"

#include <QList>
#include <QMap>

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

const QByteArray policy = "--force-webrtc-ip-handling-policy=disable_non_proxied_udp";
const QByteArray resolver = "--host-resolver-rules=\"MAP * ~NOTFOUND , EXCLUDE 127.0.0.1\"";
const QByteArray blink = "--disable-blink-features=SharedWorker,WebTransport";
const QByteArray v8 = "--js-flags=--no-short-builtin-calls,--optimize-for-size";

QByteArray line(std::initializer_list<QByteArray> switches)
{
    return QList<QByteArray>(switches).join(' ');
}

} // namespace

TEST(WidgetEngineFlags, AddsTheWidgetSwitchesAndKeepsTheUsersOwn)
{
    const struct {
        QByteArray existing;
        QByteArray expected;
    } cases[] = {
        {"", line({policy, resolver, blink, v8})},
        {"  --disable-gpu ", line({"--disable-gpu", policy, resolver, blink, v8})},
        // A weaker policy of the user's is replaced; a list is extended once.
        {"--force-webrtc-ip-handling-policy=default --disable-blink-features=Foo,Bar --lang=de",
         line({policy, "--disable-blink-features=Foo,Bar,SharedWorker,WebTransport", "--lang=de", resolver, v8})},
        {"--disable-blink-features=WebTransport --js-flags=",
         line({"--disable-blink-features=WebTransport,SharedWorker", v8, policy, resolver})},
        {"--disable-blink-features=", line({blink, policy, resolver, v8})},
        // The user's own V8 flags stay as they are, tabs and all; ours only
        // fill in what they leave unset, whichever way they spell it.
        {"--js-flags=--max-old-space-size=64\t--lite-mode",
         line({"--js-flags=--max-old-space-size=64\t--lite-mode,--no-short-builtin-calls,--optimize-for-size", policy,
               resolver, blink})},
        {"--js-flags=--short_builtin_calls,--nooptimize-for-size",
         line({"--js-flags=--short_builtin_calls,--nooptimize-for-size", policy, resolver, blink})},
        {"--js-flags=--optimize-for-size=false",
         line({"--js-flags=--optimize-for-size=false,--no-short-builtin-calls", policy, resolver, blink})},
        // Rules of the user's that would let the engine look names up give
        // way whole, quoted blanks and all; another quoted value stays whole.
        {"--host-resolver-rules=\"MAP * 10.0.0.1 , EXCLUDE x\" --user-agent=\"A B  C\"",
         line({resolver, "--user-agent=\"A B  C\"", policy, blink, v8})},
        {"--host-resolver-rules=", line({resolver, policy, blink, v8})},
    };
    for (const auto &c : cases)
        EXPECT_EQ(withWidgetEngineFlags(c.existing).flags, c.expected) << c.existing.constData();
}

TEST(WidgetEngineFlags, ApplyingTwiceChangesNothingMore)
{
    const QByteArray once = withWidgetEngineFlags("--disable-gpu --js-flags=--lite-mode --user-agent=\"A B\"").flags;
    EXPECT_EQ(withWidgetEngineFlags(once).flags, once);
    const QByteArray proxied = withWidgetEngineProxy(once, 7).flags;
    EXPECT_EQ(withWidgetEngineProxy(proxied, 7).flags, proxied);
    EXPECT_TRUE(withWidgetEngineFlags(proxied).dropped.isEmpty());
    EXPECT_TRUE(withWidgetEngineProxy(proxied, 7).dropped.isEmpty());
}

TEST(WidgetEngineFlags, TheProxyReplacesAQuotedProxySwitchWhole)
{
    EXPECT_EQ(withWidgetEngineProxy("--proxy-bypass-list=\"a.example b.example\" --disable-gpu", 9).flags,
              "--proxy-bypass-list=<-loopback> --disable-gpu --proxy-server=http://127.0.0.1:9");
}

namespace {

// What the engine reads from the variable once the application has merged
// its switches in and pointed the engine at the gate on port 7, and the
// user's switches that gave way.
struct Applied {
    QMap<QByteArray, QByteArray> read;
    QList<QByteArray> dropped;
};

Applied applied(const QByteArray &variable)
{
    const WidgetEngineFlags merged = withWidgetEngineFlags(variable);
    const WidgetEngineFlags proxied = withWidgetEngineProxy(merged.flags, 7);
    Applied result{{}, merged.dropped + proxied.dropped};
    for (const EngineSwitch &s : readEngineSwitches(proxied.flags))
        result.read.insert(s.name, s.value);
    return result;
}

// Ours, as the engine reads them, and `kept` of the user's beside them.
QMap<QByteArray, QByteArray> oursAnd(const QMap<QByteArray, QByteArray> &kept)
{
    QMap<QByteArray, QByteArray> read = kept;
    read.insert("force-webrtc-ip-handling-policy", "disable_non_proxied_udp");
    read.insert("host-resolver-rules", "MAP * ~NOTFOUND , EXCLUDE 127.0.0.1");
    read.insert("disable-blink-features", "SharedWorker,WebTransport");
    read.insert("js-flags", "--no-short-builtin-calls,--optimize-for-size");
    read.insert("proxy-server", "http://127.0.0.1:7");
    read.insert("proxy-bypass-list", "<-loopback>");
    return read;
}

std::string described(const QMap<QByteArray, QByteArray> &read)
{
    QByteArray text;
    for (auto it = read.cbegin(); it != read.cend(); ++it)
        text += '[' + it.key() + '=' + it.value() + ']';
    return text.toStdString();
}

} // namespace

// However the user spells a switch that would take widgets round the gate or
// let the engine look names up, ours hold: theirs is dropped and named, and
// nothing of ours lands where the engine no longer reads switches.
TEST(WidgetEngineFlags, NoSpellingOfTheUsersTakesWidgetsRoundTheGate)
{
    const QByteArray gpu = "disable-gpu";
    const struct {
        QByteArray variable;
        QMap<QByteArray, QByteArray> kept;
        QList<QByteArray> dropped;
    } cases[] = {
        {"", {}, {}},
        {"--disable-gpu \"--no-proxy-server\"", {{gpu, ""}}, {"no-proxy-server"}},
        {"-no-proxy-server", {}, {"no-proxy-server"}},
        {"--disable-gpu \"  --no-proxy-server \" \t-no-proxy-server", {{gpu, ""}}, {"no-proxy-server"}},
        {"--no-proxy-server= --proxy-server", {}, {"proxy-server", "no-proxy-server"}},
        // After a lone "--" the engine reads no switch: ours go before it,
        // and what followed it, which the engine never read, is left out.
        {"--disable-gpu --", {{gpu, ""}}, {}},
        {"--disable-gpu -- leftover", {{gpu, ""}}, {}},
        {"--disable-gpu \"--\" --no-proxy-server", {{gpu, ""}}, {}},
        {"-proxy-pac-url=http://pac.example/p.pac", {}, {"proxy-pac-url"}},
        {"\"--proxy-server=socks5://x:1\"", {}, {"proxy-server"}},
        {"--proxy-auto-detect -proxy-bypass-list=*", {}, {"proxy-bypass-list", "proxy-auto-detect"}},
        {"--force-webrtc-ip-handling-policy=default", {}, {"force-webrtc-ip-handling-policy"}},
        {"--host-resolver-rules=\"MAP * 1.2.3.4\"", {}, {"host-resolver-rules"}},
        {"\"--host-resolver-rules=MAP * 1.2.3.4\"", {}, {"host-resolver-rules"}},
        {"-host-resolver-rules=MAP\" * \"1.2.3.4", {}, {"host-resolver-rules"}},
        // Unquoted, the rule ends at its first blank; the rest are arguments.
        {"--host-resolver-rules=MAP * 1.2.3.4", {}, {"host-resolver-rules"}},
        {"--host-resolver-rules= --host-resolver-rules=\"MAP * 1.2.3.4\"", {}, {"host-resolver-rules"}},
        // The engine matches names exactly on Linux: these are other
        // switches, which nothing asks about.
        {"\"--HOST-RESOLVER-RULES=MAP * 1.2.3.4\" ---no-proxy-server",
         {{"HOST-RESOLVER-RULES", "MAP * 1.2.3.4"}, {"-no-proxy-server", ""}}, {}},
        // Ours given already change nothing, and are not reported.
        {"--proxy-server=http://127.0.0.1:7 --proxy-bypass-list=<-loopback>", {}, {}},
    };
    for (const auto &c : cases) {
        const Applied result = applied(c.variable);
        EXPECT_EQ(result.read, oursAnd(c.kept)) << c.variable.constData() << " read as " << described(result.read);
        EXPECT_EQ(result.dropped, c.dropped) << c.variable.constData();
    }
}

// Each dropped switch is named in the log, once however often it was given.
TEST(WidgetEngineFlags, TheLogNamesEachDroppedSwitchOnce)
{
    ScopedEnvironment environment;
    environment.set("QTWEBENGINE_CHROMIUM_FLAGS", "--no-proxy-server -no-proxy-server --host-resolver-rules=x --lang=de");
    const MessageCapture log;
    applyWidgetEngineFlags();
    applyWidgetEngineProxy(7);
    const QStringList warnings = log.warnings();
    ASSERT_EQ(warnings.size(), 2) << warnings.join(u'\n').toStdString();
    EXPECT_TRUE(warnings[0].startsWith(QStringLiteral("Ignoring --host-resolver-rules "))) << warnings[0].toStdString();
    EXPECT_TRUE(warnings[1].startsWith(QStringLiteral("Ignoring --no-proxy-server "))) << warnings[1].toStdString();
    EXPECT_EQ(readEngineSwitches(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS")).size(), 7);
}
