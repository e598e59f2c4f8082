#include "widgets/WidgetRequestPolicy.h"

#include "support/PackageFixture.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

struct Case {
    const char *url;
    bool allowed;
};

WidgetManifest manifestWith(const QJsonArray &permissions, const QJsonArray &origins = {})
{
    QJsonObject json = validManifest();
    json["permissions"] = permissions;
    if (!origins.isEmpty())
        json["networkOrigins"] = origins;
    return WidgetManifest::fromJson(json).value();
}

void expectDecisions(const WidgetRequestPolicy &policy, std::initializer_list<Case> cases)
{
    for (const Case &c : cases)
        EXPECT_EQ(policy.allows(QUrl(QString::fromUtf8(c.url))), c.allowed) << c.url;
}

} // namespace

TEST(WidgetRequestPolicy, WithoutNetworkOnlyThePackageItselfIsReachable)
{
    const WidgetRequestPolicy policy(manifestWith({"notes", "storage"}));
    expectDecisions(policy, {
        {"vorn-widget://widget/index.html", true},
        {"vorn-widget://widget/_vorn/vorn.js", true},
        {"vorn-widget://widget/img/a%20b.png?x=1#top", true},
        {"vorn-widget://WIDGET/index.html", true},
        {"vorn-widget://wid%67et/index.html", true},      // the same host, percent-encoded
        {"data:text/plain,hello", true},
        {"data:image/png;base64,iVBORw0KGgo=", true},
        {"blob:vorn-widget://widget/3f1c2a6e-0000-4000-8000-000000000000", true},
        // Another host of the scheme, or the host dressed up.
        {"vorn-widget://other/index.html", false},
        {"vorn-widget://widget.evil/index.html", false},
        {"vorn-widget://widget./index.html", false},
        {"vorn-widget://user@widget/index.html", false},
        {"vorn-widget://widget:80/index.html", false},
        {"vorn-widget:///index.html", false},
        // Blobs of any other origin.
        {"blob:https://api.example.com/3f1c2a6e-0000-4000-8000-000000000000", false},
        {"blob:null/3f1c2a6e-0000-4000-8000-000000000000", false},
        // Every way out.
        {"https://api.example.com/", false},
        {"http://127.0.0.1:8080/steal?note=pin", false},
        {"ws://127.0.0.1:8080/", false},
        {"wss://api.example.com/", false},
        {"file:///etc/passwd", false},
        {"ftp://example.com/", false},
        {"about:blank", false},
        {"qrc:/qtwebchannel/qwebchannel.js", false},
        {"", false},
    });
}

TEST(WidgetRequestPolicy, WithNetworkExactlyTheDeclaredOriginsAreReachable)
{
    const WidgetRequestPolicy policy(manifestWith(
        {"network"}, {"https://api.example.com", "https://data.example.org:8443", "https://xn--bcher-kva.example",
                      "https://explicit.example.net:443"}));
    expectDecisions(policy, {
        {"https://api.example.com/", true},
        {"https://api.example.com/v1/items?q=1#frag", true},
        {"https://api.example.com:443/v1", true},          // the default port written out
        {"https://API.Example.COM/", true},
        {"https://api%2Eexample.com/", true},               // percent-encoded dot: the same host
        {"https://data.example.org:8443/feed", true},
        {"https://bücher.example/", true},                  // IDN in Unicode and in punycode
        {"https://xn--bcher-kva.example/", true},
        {"https://explicit.example.net/", true},
        {"https://explicit.example.net:443/", true},
        {"wss://api.example.com/live", true},               // a WebSocket to a declared origin
        {"wss://data.example.org:8443/live", true},
        {"vorn-widget://widget/index.html", true},
        // Near misses.
        {"https://api.example.com:8443/", false},
        {"https://data.example.org/feed", false},           // 443 is not the declared 8443
        {"https://api.example.com./", false},               // a trailing dot is another origin
        {"https://user:secret@api.example.com/", false},
        {"https://user@api.example.com/", false},
        {"http://api.example.com/", false},
        {"ws://api.example.com/", false},
        {"wss://data.example.org/live", false},
        {"wss://user@api.example.com/", false},
        {"https://api.example.com.evil.net/", false},
        {"https://evil.net/api.example.com", false},
        {"https://example.com/", false},
        {"https://sub.api.example.com/", false},
        {"https://bucher.example/", false},
        {"vorn-widget://api.example.com/", false},
        {"blob:https://api.example.com/3f1c2a6e-0000-4000-8000-000000000000", false},
    });
}

TEST(WidgetRequestPolicy, OriginsCountOnlyWithTheNetworkPermission)
{
    const WidgetRequestPolicy policy(manifestWith({"notes"}, {"https://api.example.com"}));
    EXPECT_FALSE(policy.allows(QUrl("https://api.example.com/")));
    EXPECT_TRUE(policy.allows(QUrl("vorn-widget://widget/index.html")));
}

TEST(WidgetRequestPolicy, RefusalsAreKeyedByOrigin)
{
    EXPECT_EQ(WidgetRequestPolicy::originKey(QUrl("https://API.example.com/a?b")), "https://api.example.com");
    EXPECT_EQ(WidgetRequestPolicy::originKey(QUrl("http://127.0.0.1:8080/x")), "http://127.0.0.1:8080");
    EXPECT_EQ(WidgetRequestPolicy::originKey(QUrl("data:text/plain,secret")), "data:");
    EXPECT_EQ(WidgetRequestPolicy::originKey(QUrl("https://bücher.example/")), "https://xn--bcher-kva.example");
}
