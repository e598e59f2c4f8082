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
         "--force-webrtc-ip-handling-policy=disable_non_proxied_udp --disable-blink-features=SharedWorker,WebTransport"},
        {"  --disable-gpu ",
         "--disable-gpu --force-webrtc-ip-handling-policy=disable_non_proxied_udp "
         "--disable-blink-features=SharedWorker,WebTransport"},
        // A weaker policy of the user's is replaced; a list is extended once.
        {"--force-webrtc-ip-handling-policy=default --disable-blink-features=Foo,Bar --lang=de",
         "--force-webrtc-ip-handling-policy=disable_non_proxied_udp "
         "--disable-blink-features=Foo,Bar,SharedWorker,WebTransport --lang=de"},
        {"--disable-blink-features=WebTransport",
         "--disable-blink-features=WebTransport,SharedWorker --force-webrtc-ip-handling-policy=disable_non_proxied_udp"},
        {"--disable-blink-features=",
         "--disable-blink-features=SharedWorker,WebTransport --force-webrtc-ip-handling-policy=disable_non_proxied_udp"},
        // The user's own V8 flags stay as they are, tabs and all.
        {"--js-flags=--max-old-space-size=64\t--lite-mode",
         "--js-flags=--max-old-space-size=64\t--lite-mode --force-webrtc-ip-handling-policy=disable_non_proxied_udp "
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
