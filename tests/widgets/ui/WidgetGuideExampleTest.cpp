/*
 * Loads the documentation's example widget package in a page harness at 320 by 240 and drives it
 * end to end. The package must pass the package policy and the page must post ready. It must show
 * values from a pushed update and post its controls. A tap on its counter must post a storage.set
 * command with the count raised by one.
 */
#include "PageHarness.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>

#include <gtest/gtest.h>

using tavlora::test::PageHarness;

// The guide's example is what authors copy first: it must run under the
// package policy and show what it is pushed.
TEST(WidgetGuideExample, ShowsItsStateAndStoresATap)
{
    PageHarness::Options options;
    options.packageFolder = QStringLiteral(TAVLORA_DOCS_DIR "/examples/hello.vornwidget");
    options.width = 320;
    options.height = 240;
    PageHarness page(options);
    // An empty problem text means the package was accepted; comparing as strings prints the
    // problem if not.
    ASSERT_EQ(page.packageProblem().toStdString(), "");
    ASSERT_TRUE(page.load(QUrl(QStringLiteral("vorn-widget://widget/index.html"))));
    ASSERT_FALSE(page.waitForPosted(QStringLiteral("ready")).isEmpty());

    // The stored taps value is the string "2", and cpu 41.6 is expected to appear rounded as 42.
    page.update(QJsonObject{{"apiVersion", 1},
                            {"instanceID", "hello"},
                            {"now", 1781521200000.0},
                            {"showSeconds", false},
                            {"touchMode", false},
                            {"theme", QJsonObject{{"accent", "#adebbf"}, {"primary", "#edf0e6"}, {"mode", "dark"}}},
                            {"metrics", QJsonObject{{"name", "workstation"}, {"cpu", 41.6}}},
                            {"storage", QJsonObject{{"taps", "2"}}}});
    QString shown;
    // Polls the body text and keeps the last one seen, so a timeout prints what was shown.
    EXPECT_TRUE(page.waitFor([&] {
        shown = page.eval(QStringLiteral("document.body.innerText")).toString();
        return shown.contains(QLatin1String("Hello, workstation")) && shown.contains(QLatin1String("42 % CPU"))
            && shown.contains(QLatin1String("Tapped 2 times"));
    })) << shown.toStdString();
    EXPECT_FALSE(page.waitForPosted(QStringLiteral("controls"))[QStringLiteral("items")].toArray().isEmpty());

    page.eval(QStringLiteral("document.getElementById('count').click(); true"));
    const QJsonObject command = page.waitForPosted(QStringLiteral("command"));
    EXPECT_EQ(command.value("method").toString(), QStringLiteral("storage.set"));
    // One tap from the stored "2" must store "3", again as a string.
    EXPECT_EQ(command.value("arguments").toObject(), (QJsonObject{{"key", "taps"}, {"value", "3"}}));
    EXPECT_TRUE(page.consoleErrors().isEmpty()) << page.consoleErrors().join('\n').toStdString();
}
