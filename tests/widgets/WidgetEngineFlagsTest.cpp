#include "widgets/WidgetEngineFlags.h"

#include <QList>

#include <gtest/gtest.h>

using namespace tavlora;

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
        EXPECT_EQ(withWidgetEngineFlags(c.existing), c.expected) << c.existing.constData();
}

TEST(WidgetEngineFlags, ApplyingTwiceChangesNothingMore)
{
    const QByteArray once = withWidgetEngineFlags("--disable-gpu --js-flags=--lite-mode --user-agent=\"A B\"");
    EXPECT_EQ(withWidgetEngineFlags(once), once);
    EXPECT_EQ(withWidgetEngineProxy(withWidgetEngineProxy(once, 7), 7), withWidgetEngineProxy(once, 7));
}

TEST(WidgetEngineFlags, TheProxyReplacesAQuotedProxySwitchWhole)
{
    EXPECT_EQ(withWidgetEngineProxy("--proxy-bypass-list=\"a.example b.example\" --disable-gpu", 9),
              "--disable-gpu --proxy-server=http://127.0.0.1:9 --proxy-bypass-list=<-loopback>");
}
