#include "IncludedWidgetFixtures.h"
#include "PageHarness.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

#include <gtest/gtest.h>

#include <ostream>

using tavlora::test::PageHarness;

namespace {

// A push that moves a bar's end or a dial's arc by less than a device pixel
// is set at once: animating it repaints the page for the whole transition
// and shows nothing. A move a person sees keeps its transition.
struct Motion {
    const char *widget;
    const char *element;    // the id of what moves
    const char *property;   // the animated style property
    const char *start;      // state keys of the first push
    const char *tiny;       // a change well below a device pixel
    const char *large;      // a change of many pixels
};

const Motion kMotions[] = {
    {"memory", "fill", "width",
     R"({"metrics": {"memoryUsed": 13000000000, "memoryTotal": 34359738368}})",
     R"({"metrics": {"memoryUsed": 13004000000, "memoryTotal": 34359738368}})",
     R"({"metrics": {"memoryUsed": 26000000000, "memoryTotal": 34359738368}})"},
    {"today", "day-bar", "width",
     R"({"now": 1781524800000})",
     R"({"now": 1781524860000})",
     R"({"now": 1781546400000})"},
    {"spotify-controls", "elapsed-bar", "width",
     R"({"spotify": {"connected": true, "title": "T", "duration": 243.9, "position": 61.5, "playing": true, "volume": 64}})",
     R"({"spotify": {"connected": true, "title": "T", "duration": 243.9, "position": 61.55, "playing": true, "volume": 64}})",
     R"({"spotify": {"connected": true, "title": "T", "duration": 243.9, "position": 180, "playing": true, "volume": 64}})"},
    {"timer", "ring", "stroke-dashoffset",
     R"({"focus": {"secondsLeft": 3600, "duration": 3600, "running": true, "completed": false, "minutes": 60}})",
     R"({"focus": {"secondsLeft": 3599, "duration": 3600, "running": true, "completed": false, "minutes": 60}})",
     R"({"focus": {"secondsLeft": 1800, "duration": 3600, "running": true, "completed": false, "minutes": 60}})"},
};

void PrintTo(const Motion &motion, std::ostream *out) { *out << motion.widget << " #" << motion.element; }

QJsonObject keys(const char *json) { return QJsonDocument::fromJson(json).object(); }

class IncludedWidgetMotion : public ::testing::TestWithParam<Motion> {
protected:
    std::unique_ptr<PageHarness> page;

    void open(const QString &id)
    {
        const QJsonArray size = tavlora::test::widgetStateFixture(id).value("size").toArray({480, 540});
        PageHarness::Options options;
        options.packageFolder = tavlora::test::includedPackageFolder(id);
        options.width = size.at(0).toInt();
        options.height = size.at(1).toInt();
        page = std::make_unique<PageHarness>(options);
        ASSERT_TRUE(page->load(QUrl(QStringLiteral("vorn-widget://widget/index.html"))));
        ASSERT_FALSE(page->waitForPosted(QStringLiteral("ready")).isEmpty());
    }

    void push(const QString &id, const char *json)
    {
        page->update(tavlora::test::widgetStateWith(id, keys(json)));
    }

    // The transitions running on the element, by property (the read
    // brings the page's style up to date first).
    std::string running(const char *element)
    {
        const QJsonArray names = page->evalJson(QStringLiteral(
            "document.getElementById('%1').getAnimations().map(function (a) { return a.transitionProperty; })")
                                                    .arg(QLatin1String(element)))
                                     .toArray();
        QStringList out;
        for (const QJsonValue &v : names)
            out << v.toString();
        return out.join(u',').toStdString();
    }

    // The property's value as the page shows it now.
    std::string shown(const Motion &m)
    {
        return page->eval(QStringLiteral("getComputedStyle(document.getElementById('%1'))['%2']")
                              .arg(QLatin1String(m.element), QLatin1String(m.property)))
            .toString()
            .toStdString();
    }

    void finishTransitions(const char *element)
    {
        page->eval(QStringLiteral("document.getElementById('%1').getAnimations().forEach(function (a) { a.finish(); })")
                       .arg(QLatin1String(element)));
    }
};

TEST_P(IncludedWidgetMotion, AnimatesOnlyAChangeAPersonCanSee)
{
    const Motion &m = GetParam();
    const QString id = QString::fromLatin1(m.widget);
    ASSERT_NO_FATAL_FAILURE(open(id));

    push(id, m.start);
    finishTransitions(m.element);
    ASSERT_EQ(running(m.element), "");
    const std::string before = shown(m);

    push(id, m.tiny);
    EXPECT_EQ(running(m.element), "") << "a change below a device pixel was animated";
    // The small change itself is shown.
    EXPECT_NE(shown(m), before);

    // A change a person sees after one that was set at once: animated.
    push(id, m.large);
    EXPECT_EQ(running(m.element), m.property);
    EXPECT_TRUE(page->consoleErrors().isEmpty()) << page->consoleErrors().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(BarsAndDials, IncludedWidgetMotion, ::testing::ValuesIn(kMotions),
                         [](const ::testing::TestParamInfo<Motion> &info) {
                             return QString::fromLatin1(info.param.widget).remove('-').toStdString();
                         });

} // namespace
