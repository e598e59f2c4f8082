#include "widgets/WidgetEngineFlags.h"

#include <gtest/gtest.h>

using namespace tavlora;

TEST(WidgetEngineFlags, AddsTheWidgetSwitchesAndKeepsTheUsersOwn)
{
    const struct {
        const char *existing;
        const char *expected;
    } cases[] = {
        {"",
         "--force-webrtc-ip-handling-policy=disable_non_proxied_udp --disable-blink-features=SharedWorker,WebTransport "
         "--js-flags=--no-short-builtin-calls,--optimize-for-size"},
        {"  --disable-gpu ",
         "--disable-gpu --force-webrtc-ip-handling-policy=disable_non_proxied_udp "
         "--disable-blink-features=SharedWorker,WebTransport --js-flags=--no-short-builtin-calls,--optimize-for-size"},
        // A weaker policy of the user's is replaced; a list is extended once.
        {"--force-webrtc-ip-handling-policy=default --disable-blink-features=Foo,Bar --lang=de",
         "--force-webrtc-ip-handling-policy=disable_non_proxied_udp "
         "--disable-blink-features=Foo,Bar,SharedWorker,WebTransport --lang=de "
         "--js-flags=--no-short-builtin-calls,--optimize-for-size"},
        {"--disable-blink-features=WebTransport --js-flags=",
         "--disable-blink-features=WebTransport,SharedWorker --js-flags=--no-short-builtin-calls,--optimize-for-size "
         "--force-webrtc-ip-handling-policy=disable_non_proxied_udp"},
        {"--disable-blink-features=",
         "--disable-blink-features=SharedWorker,WebTransport --force-webrtc-ip-handling-policy=disable_non_proxied_udp "
         "--js-flags=--no-short-builtin-calls,--optimize-for-size"},
        // The user's own V8 flags stay as they are, tabs and all; ours only
        // fill in what they leave unset, whichever way they spell it.
        {"--js-flags=--max-old-space-size=64\t--lite-mode",
         "--js-flags=--max-old-space-size=64\t--lite-mode,--no-short-builtin-calls,--optimize-for-size "
         "--force-webrtc-ip-handling-policy=disable_non_proxied_udp "
         "--disable-blink-features=SharedWorker,WebTransport"},
        {"--js-flags=--short_builtin_calls,--nooptimize-for-size",
         "--js-flags=--short_builtin_calls,--nooptimize-for-size "
         "--force-webrtc-ip-handling-policy=disable_non_proxied_udp "
         "--disable-blink-features=SharedWorker,WebTransport"},
        {"--js-flags=--optimize-for-size=false",
         "--js-flags=--optimize-for-size=false,--no-short-builtin-calls "
         "--force-webrtc-ip-handling-policy=disable_non_proxied_udp "
         "--disable-blink-features=SharedWorker,WebTransport"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(withWidgetEngineFlags(c.existing), QByteArray(c.expected)) << c.existing;
}

TEST(WidgetEngineFlags, ApplyingTwiceChangesNothingMore)
{
    const QByteArray once = withWidgetEngineFlags("--disable-gpu --js-flags=--lite-mode");
    EXPECT_EQ(withWidgetEngineFlags(once), once);
}
