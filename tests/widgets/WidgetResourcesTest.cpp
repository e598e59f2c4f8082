#include "widgets/WidgetResources.h"

#include "support/PackageFixture.h"
#include "support/TempDir.h"

#include <QFile>
#include <QJsonArray>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

const QString noOriginsPolicy = QStringLiteral(
    "default-src 'none'; script-src vorn-widget:; style-src vorn-widget: 'unsafe-inline'; "
    "img-src vorn-widget: data: ; font-src vorn-widget:; connect-src 'none'; frame-src 'none'; "
    "object-src 'none'; base-uri 'none'; form-action 'none'");

struct Served {
    TempDir dir;
    WidgetPackage package;
    QString sdk;

    explicit Served(const QJsonObject &manifest = validManifest())
    {
        const QString root = writePackage(dir, QStringLiteral("p.vornwidget"), manifest,
                                          {{QStringLiteral("index.html"), "<p>entry</p>"},
                                           {QStringLiteral("Loud.HTML"), "<p>loud</p>"},
                                           {QStringLiteral("old.htm"), "<p>old</p>"},
                                           {QStringLiteral("app.js"), "run()"},
                                           {QStringLiteral("style.css"), "p{}"},
                                           {QStringLiteral("data.xyzzy"), "?"},
                                           {QStringLiteral("img/logo.png"), "png"},
                                           {QStringLiteral("font.woff2"), "font"},
                                           {QStringLiteral("sp ace.txt"), "spaced"}});
        dir.write(QStringLiteral("WidgetSDK/vorn.js"), "window.Vorn = {}");
        sdk = dir.file(QStringLiteral("WidgetSDK"));
        dir.write(QStringLiteral("WidgetSDK/help.html"), "<p>sdk</p>");
        package = WidgetPackage::read(root, false).value();
    }

    Result<WidgetResourceReply> get(const QString &url) const
    {
        return serveWidgetResource(QUrl(url), package, sdk);
    }
};

} // namespace

TEST(WidgetResources, ServesPackageAndSdkFilesWithTheirTypes)
{
    const Served s;
    const QByteArray prefix = policyPrefix(s.package.manifest);
    struct Case {
        const char *url;
        QByteArray mimeType;
        QByteArray body;
    };
    const std::vector<Case> cases = {
        {"vorn-widget://widget/index.html", "text/html", prefix + "<p>entry</p>"},
        {"vorn-widget://widget/Loud.HTML", "text/html", prefix + "<p>loud</p>"},
        {"vorn-widget://widget/app.js", "text/javascript", "run()"},
        {"vorn-widget://widget/style.css", "text/css", "p{}"},
        {"vorn-widget://widget/img/logo.png", "image/png", "png"},
        {"vorn-widget://widget/font.woff2", "font/woff2", "font"},
        {"vorn-widget://widget/data.xyzzy", "application/octet-stream", "?"},
        {"vorn-widget://widget/sp%20ace.txt", "text/plain", "spaced"},
        {"vorn-widget://widget/./index.html?x=1#top", "text/html", prefix + "<p>entry</p>"},
        {"vorn-widget://widget/_vorn/vorn.js", "text/javascript", "window.Vorn = {}"},
        {"vorn-widget://widget/_vorn/help.html", "text/html", prefix + "<p>sdk</p>"},
        // An HTML document without the policy must not render as a page.
        {"vorn-widget://widget/old.htm", "text/plain", "<p>old</p>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url);
        const Result<WidgetResourceReply> reply = s.get(QString::fromUtf8(c.url));
        ASSERT_TRUE(reply.ok()) << reply.error().message.toStdString();
        EXPECT_EQ(reply->mimeType, c.mimeType);
        EXPECT_EQ(reply->body, c.body);
    }
    EXPECT_EQ(WidgetResourceReply::textEncoding(), "utf-8");
}

TEST(WidgetResources, RefusedRequests)
{
    const Served s;
    const QString origin = QStringLiteral("Invalid resource origin");
    const QString path = QStringLiteral("Invalid resource path");
    const std::vector<std::pair<const char *, QString>> cases = {
        {"vorn-widget://other/index.html", origin},
        {"vorn-widget://widget.evil/index.html", origin},
        {"vorn-widget:index.html", origin},
        {"", origin},
        {"vorn-widget://widget/", path},
        {"vorn-widget://widget", path},
        {"vorn-widget://widget//etc/passwd", path},
        {"vorn-widget://widget/img/%2E%2E/%2E%2E/secret", path},
        {"vorn-widget://widget/img%5Clogo.png", path},
        {"vorn-widget://widget/index.html%00.png", path},
        {"vorn-widget://widget/_vorn/", path},
        {"vorn-widget://widget/_vorn/%2E%2E/p.vornwidget/index.html", path},
        {"vorn-widget://widget/_vorn/.", QStringLiteral("Resource is outside package")},
    };
    for (const auto &[url, message] : cases) {
        SCOPED_TRACE(url);
        EXPECT_EQ(s.get(QString::fromUtf8(url)).error(), Error{message});
    }
}

TEST(WidgetResources, MissingLinkedAndSpecialFilesFail)
{
    const Served s;
    ASSERT_TRUE(QFile::link(s.dir.file(QStringLiteral("WidgetSDK/vorn.js")),
                            s.package.root + QStringLiteral("/linked.js")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(s.package.root + QStringLiteral("/pipe.js")).constData(), 0600), 0);

    EXPECT_EQ(s.get(QStringLiteral("vorn-widget://widget/linked.js")).error(),
              Error{QStringLiteral("Symbolic links are not allowed")});
    for (const char *url : {"vorn-widget://widget/missing.js", "vorn-widget://widget/pipe.js",
                            "vorn-widget://widget/img"}) {
        SCOPED_TRACE(url);
        const Result<WidgetResourceReply> reply = s.get(QString::fromUtf8(url));
        ASSERT_FALSE(reply.ok());
        EXPECT_EQ(reply.error().kind, Error::Kind::fileSystem);
        EXPECT_FALSE(reply.error().message.isEmpty());
    }
}

TEST(WidgetResources, SizeLimitIsOnTheFileBeforeThePrefix)
{
    Served s;
    s.dir.write(QStringLiteral("p.vornwidget/limit.html"), QByteArray(maximumResourceBytes, 'a'));
    s.dir.write(QStringLiteral("p.vornwidget/over.bin"), QByteArray(maximumResourceBytes + 1, 'a'));

    const Result<WidgetResourceReply> limit = s.get(QStringLiteral("vorn-widget://widget/limit.html"));
    ASSERT_TRUE(limit.ok());
    EXPECT_EQ(limit->body.size(), maximumResourceBytes + policyPrefix(s.package.manifest).size());
    EXPECT_EQ(s.get(QStringLiteral("vorn-widget://widget/over.bin")).error(),
              Error{QStringLiteral("Resource is too large")});
}

TEST(WidgetResources, PolicyWithoutAndWithOrigins)
{
    WidgetManifest manifest;
    EXPECT_EQ(contentSecurityPolicy(manifest), noOriginsPolicy);
    manifest.networkOrigins = QStringList{};
    EXPECT_EQ(contentSecurityPolicy(manifest), noOriginsPolicy);

    manifest.networkOrigins = QStringList{QStringLiteral("https://b.example.com"),
                                          QStringLiteral("https://a.example.com:8443")};
    EXPECT_EQ(contentSecurityPolicy(manifest),
              QStringLiteral("default-src 'none'; script-src vorn-widget:; style-src vorn-widget: 'unsafe-inline'; "
                             "img-src vorn-widget: data: https://b.example.com https://a.example.com:8443; "
                             "font-src vorn-widget:; connect-src https://b.example.com https://a.example.com:8443 "
                             "wss://b.example.com wss://a.example.com:8443; "
                             "frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'"));
    EXPECT_EQ(policyPrefix(manifest),
              "<!doctype html><meta http-equiv=\"Content-Security-Policy\" content=\""
                  + contentSecurityPolicy(manifest).toUtf8() + "\">");
}
