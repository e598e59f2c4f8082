#include "widgets/ui/WidgetWebPage.h"

#include "support/PageScript.h"
#include "support/WaitUntil.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QWebEnginePage>
#include <QWebEngineProfile>

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

// The texts of a configuration reach the script as they are, whatever they
// hold: quotes of both kinds, a backslash, line breaks (a line separator
// ends a line in older JavaScript), a closing script tag.
TEST(WidgetScriptCall, ConfigurationTextsReachTheScriptAsTheyAre)
{
    QWebEngineProfile profile;
    QWebEnginePage page(&profile);
    bool loaded = false;
    QObject::connect(&page, &QWebEnginePage::loadFinished, [&loaded](bool ok) { loaded = ok; });
    page.setHtml(QStringLiteral("<html><body>plain</body></html>"), QUrl(QStringLiteral("https://localhost/")));
    ASSERT_TRUE(waitUntil([&] { return loaded; }, 60'000));

    const QJsonObject config{{"text", QStringLiteral("it's a \"text\" \\ on\nlines\u2028and</script>")},
                             {"number", 200},
                             {"nested", QJsonObject{{"list", QJsonArray{1, "two"}}}}};
    const QString call = widgetScriptCall(QStringLiteral("// A script of ours.\n(function (config, more) {\n"
                                                         "    return [config, more];\n})\n"),
                                          config, {QStringLiteral("(function () { return 7; })()")});
    EXPECT_EQ(QJsonValue::fromVariant(runScript(page, call)), (QJsonArray{config, 7}));
}
