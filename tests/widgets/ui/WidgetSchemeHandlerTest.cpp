/*
 * Checks that the handler serves a widget package inside a real web page and keeps the text of
 * each failed request. WidgetPage writes a package to a temporary folder: an index page with a
 * classic script, an `_vorn/` SDK script, a module that imports another module, and an inline
 * script. It also writes a WidgetSDK folder, installs the handler for the widget scheme on its own
 * profile, and loads pages through it. One test checks the served page's policy, files and
 * encoding; the other checks refused hosts, missing files and the requestFailed signal.
 */
#include "widgets/ui/WidgetSchemeHandler.h"

#include "widgets/WidgetResources.h"

#include "support/PageScript.h"
#include "support/PackageFixture.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QEventLoop>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

#include <memory>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// One off-the-record profile and page serving a package through the handler.
struct WidgetPage {
    TempDir dir;
    std::unique_ptr<QWebEngineProfile> profile = std::make_unique<QWebEngineProfile>();
    WidgetSchemeHandler *handler = nullptr;
    std::unique_ptr<QWebEnginePage> page;
    std::optional<bool> loaded;

    WidgetPage()
    {
        const QString root = writePackage(
            dir, QStringLiteral("p.vornwidget"), validManifest(),
            {{QStringLiteral("index.html"),
              "<html><head><script src=\"app.js\"></script><script src=\"_vorn/vorn.js\"></script>"
              "<script type=\"module\" src=\"module.js\"></script>"
              "<script>window.inlineRan = true;</script></head><body><p>Served</p></body></html>"},
             {QStringLiteral("app.js"), "window.appLoaded = 'from the package';"},
             {QStringLiteral("module.js"), "import { word } from './lib/word.js'; window.moduleLoaded = word;"},
             {QStringLiteral("lib/word.js"), "export const word = 'from a module';"}});
        dir.write(QStringLiteral("WidgetSDK/vorn.js"), "window.sdkLoaded = 'from the SDK';");
        // The handler gets the package read from root and the WidgetSDK folder; the sdkLoaded
        // check shows that `_vorn/vorn.js` in the page is served from that folder.
        handler = new WidgetSchemeHandler(WidgetPackage::read(root, false).value(),
                                          dir.file(QStringLiteral("WidgetSDK")), profile.get());
        profile->installUrlSchemeHandler(widgetScheme, handler);
        page = std::make_unique<QWebEnginePage>(profile.get());
        // Records the outcome of each load so that load() can wait for it.
        QObject::connect(page.get(), &QWebEnginePage::loadFinished, [this](bool ok) { loaded = ok; });
    }

    bool load(const QString &url)
    {
        // Clears the last outcome, so a finished earlier load is not taken for this one.
        loaded.reset();
        page->load(QUrl(url));
        // Returns false both when waitUntil gives up and when the load finished with ok false.
        return waitUntil([this] { return loaded.has_value(); }) && *loaded;
    }

    QVariant evaluate(const QString &script)
    {
        return runScript(*page, script);
    }

    // Releases the page first, ahead of the profile it was made on and the folder the handler
    // reads.
    ~WidgetPage() { page.reset(); }
};

} // namespace

TEST(WidgetSchemeHandler, ServesThePageWithItsPolicyAndFiles)
{
    WidgetPage w;
    ASSERT_TRUE(w.load(QStringLiteral("vorn-widget://widget/index.html")));

    const WidgetManifest manifest = WidgetManifest::fromJson(validManifest()).value();
    EXPECT_EQ(w.evaluate(QStringLiteral(
                             "document.querySelector('meta[http-equiv=\"Content-Security-Policy\"]').content"))
                  .toString(),
              contentSecurityPolicy(manifest));
    EXPECT_EQ(w.evaluate(QStringLiteral("document.body.textContent")).toString(), "Served");
    EXPECT_EQ(w.evaluate(QStringLiteral("window.appLoaded")).toString(), "from the package");
    EXPECT_EQ(w.evaluate(QStringLiteral("window.sdkLoaded")).toString(), "from the SDK");
    EXPECT_EQ(w.evaluate(QStringLiteral("window.moduleLoaded")).toString(), "from a module");
    // The policy is in force: inline scripts do not run.
    EXPECT_EQ(w.evaluate(QStringLiteral("String(window.inlineRan)")).toString(), "undefined");
    EXPECT_EQ(w.evaluate(QStringLiteral("document.contentType + ' ' + document.characterSet")).toString(),
              "text/html UTF-8");
    // A request that succeeded leaves no failure text behind.
    EXPECT_TRUE(w.handler->failureText(QUrl(QStringLiteral("vorn-widget://widget/index.html"))).isEmpty());
}

TEST(WidgetSchemeHandler, KeepsTheTextOfAFailedRequestForTheHost)
{
    WidgetPage w;
    QStringList signalled;
    QObject::connect(w.handler, &WidgetSchemeHandler::requestFailed,
                     [&signalled](const QUrl &, const QString &message) { signalled.append(message); });

    const QUrl other(QStringLiteral("vorn-widget://elsewhere/index.html"));
    // Only the host "widget" is served; any other host fails the whole load.
    EXPECT_FALSE(w.load(other.toString()));
    EXPECT_EQ(w.handler->failureText(other), "Invalid resource origin");

    const QUrl missing(QStringLiteral("vorn-widget://widget/missing.html"));
    EXPECT_FALSE(w.load(missing.toString()));
    // The text for a missing file names the file that was asked for.
    EXPECT_TRUE(w.handler->failureText(missing).contains(QLatin1String("missing.html")))
        << w.handler->failureText(missing).toStdString();
    // The fragment is ignored when failure texts are looked up.
    EXPECT_EQ(w.handler->failureText(QUrl(missing.toString() + QStringLiteral("#part"))),
              w.handler->failureText(missing));
    // One signal for each failed request, in the order they failed.
    EXPECT_EQ(signalled.size(), 2);
    EXPECT_EQ(signalled.first(), "Invalid resource origin");
}
