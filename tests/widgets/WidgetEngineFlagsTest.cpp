#include "widgets/WidgetEngineFlags.h"

#include <gtest/gtest.h>

using namespace tavlora;

TEST(WidgetEngineFlags, AddsTheIsolationSwitchesAndKeepsTheUsersOwn)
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
    };
    for (const auto &c : cases)
        EXPECT_EQ(withWidgetIsolationFlags(c.existing), QByteArray(c.expected)) << c.existing;
}

TEST(WidgetEngineFlags, ApplyingTwiceChangesNothingMore)
{
    const QByteArray once = withWidgetIsolationFlags("--disable-gpu");
    EXPECT_EQ(withWidgetIsolationFlags(once), once);
}
