/*
 * Checks the bundled widget packages named in kIncluded in three layers: the registry must list
 * exactly those packages, each package folder must read as valid, declare the permissions its
 * fixture declares and pass textual checks on its sources, and each entry page is then loaded in a
 * PageHarness where fixture states are pushed and the page's text, overflow and DOM writes are
 * read back through eval. The parameterised tests run once per package id, and two single tests
 * check the network chart's scale floor and the clock's formatter reuse. Screenshots of each state
 * land in a folder beside the test program.
 */
#include "IncludedWidgetFixtures.h"
#include "PageHarness.h"
#include "support/TempDir.h"

#include "widgets/WidgetPackage.h"
#include "widgets/WidgetRegistry.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QUrl>

#include <gtest/gtest.h>

using tavlora::test::PageHarness;

namespace {

const QStringList &kIncluded = tavlora::test::kIncludedWidgets;

QString packageFolder(const QString &id) { return tavlora::test::includedPackageFolder(id); }
QJsonObject readJson(const QString &path) { return tavlora::test::readJsonObject(path); }

// The page may run only files of its own and of the SDK: no inline scripts,
// no inline event handlers, no string evaluation, nothing fetched from outside.
QStringList sourceProblems(const QString &folder)
{
    QStringList problems;
    // Walks every .html, .js and .css file under the folder, subfolders included; each problem is
    // reported with the bare file name, so two files of one name in different subfolders read
    // alike.
    QDirIterator it(folder, {"*.html", "*.js", "*.css"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QString text = QString::fromUtf8(f.readAll());
        const QString name = QFileInfo(path).fileName();
        // Every pattern is matched case-insensitively against the whole file text, so a single hit
        // anywhere adds one problem line for that pattern.
        auto check = [&](const char *pattern, const char *what) {
            if (QRegularExpression(QString::fromLatin1(pattern), QRegularExpression::CaseInsensitiveOption)
                    .match(text)
                    .hasMatch())
                problems << name + QStringLiteral(": ") + QString::fromLatin1(what);
        };
        if (path.endsWith(".html")) {
            // The negative lookahead skips tags that carry a src attribute: a tag reading script
            // src="a.js" passes, while a bare script tag is flagged.
            check("<script(?![^>]*\\bsrc=)[^>]*>", "inline script");
            // Any whitespace-preceded attribute inside a tag that starts with on and is followed
            // by letters and an equals sign counts, so onclick and onLoad are both caught.
            check("<[^>]+\\son[a-z]+\\s*=", "inline event handler");
            check("<style", "style element");
            // Catches double-quoted src or href values starting with http:, https: or the
            // protocol-relative //.
            check("(src|href)=\"(https?:)?//", "remote resource");
        }
        // These six checks run on all three file kinds, so a CSS file or an HTML file is also
        // scanned for script-like text.
        check("\\beval\\s*\\(", "eval");
        check("new\\s+Function\\s*\\(", "string evaluation");
        check("setTimeout\\s*\\(\\s*[\"']", "string timer");
        check("javascript:", "script URL");
        check("\\.innerHTML\\s*=", "HTML string insertion");
        check("@import|url\\(\\s*[\"']?https?:", "remote style");
    }
    return problems;
}

QJsonObject stateWith(const QString &id, const QJsonObject &keys) { return tavlora::test::widgetStateWith(id, keys); }

QString screenshotFolder()
{
    // Created on each call with mkpath, which succeeds when the folder already exists, so any test
    // can save into it first.
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/widget-screenshots");
    QDir().mkpath(folder);
    return folder;
}

class IncludedWidget : public ::testing::TestWithParam<QString> {};

TEST(IncludedWidgets, TheRegistryListsEveryNamedPackageWithoutErrors)
{
    tavlora::test::TempDir support;
    // The support folder is a fresh empty temporary directory, so only packages from the resources
    // directory can appear.
    tavlora::WidgetRegistry registry(support.path(), QStringLiteral(TAVLORA_RESOURCES_DIR));
    EXPECT_TRUE(registry.errors().isEmpty()) << registry.errors().join('\n').toStdString();
    QStringList ids;
    for (const tavlora::WidgetPackage &package : registry.packages()) {
        EXPECT_TRUE(package.bundled);
        ids << package.id();
    }
    for (const QString &id : kIncluded)
        EXPECT_TRUE(ids.contains(id)) << id.toStdString();
    // Together with the loop above this makes the match exact: every named id is present and the
    // registry lists no extra package.
    EXPECT_EQ(ids.size(), kIncluded.size());
}

TEST_P(IncludedWidget, PackageIsValidAndDeclaresExactlyWhatItReads)
{
    const QString id = GetParam();
    const QString folder = packageFolder(id);
    const auto package = tavlora::WidgetPackage::read(folder, true);
    ASSERT_TRUE(package.ok()) << package.error().message.toStdString();
    EXPECT_EQ(package->manifest.entry, QStringLiteral("index.html"));
    const QJsonObject manifest = readJson(folder + QStringLiteral("/manifest.json"));
    EXPECT_EQ(manifest.value("id").toString().toStdString(), id.toStdString());
    const QJsonObject fixture = tavlora::test::widgetStateFixture(id);
    ASSERT_FALSE(fixture.isEmpty()) << "no fixture for " << id.toStdString();
    // QJsonArray equality compares element by element, so the manifest must list the fixture's
    // permissions in the same order.
    EXPECT_EQ(manifest.value("permissions").toArray(), fixture.value("permissions").toArray());
    const QStringList problems = sourceProblems(folder);
    EXPECT_TRUE(problems.isEmpty()) << problems.join('\n').toStdString();
}

// Loads the entry page under the policy, pushes the fixture's states and
// checks what the page shows; writes one screenshot per state.
TEST_P(IncludedWidget, PageRunsUnderThePolicyAndRendersItsStates)
{
    const QString id = GetParam();
    const QString folder = packageFolder(id);
    const QJsonObject manifest = readJson(folder + QStringLiteral("/manifest.json"));
    const QJsonObject fixture = tavlora::test::widgetStateFixture(id);
    ASSERT_FALSE(fixture.isEmpty());

    // A fixture without a size uses 480 × 540; each state can override it with its own size below.
    const QJsonArray size = fixture.value("size").toArray({480, 540});
    PageHarness::Options options;
    options.packageFolder = folder;
    options.width = size.at(0).toInt();
    options.height = size.at(1).toInt();
    PageHarness page(options);
    // Compared as a string so that a non-empty problem text appears in the failure message.
    ASSERT_EQ(page.packageProblem().toStdString(), "");
    ASSERT_TRUE(page.load(QUrl(QStringLiteral("vorn-widget://widget/") + manifest.value("entry").toString())));
    // The page must post ready before any state is pushed; the eval then confirms both SDK globals
    // exist.
    ASSERT_FALSE(page.waitForPosted(QStringLiteral("ready")).isEmpty()) << id.toStdString();
    ASSERT_TRUE(page.eval(QStringLiteral("typeof Vorn === 'object' && typeof VornUI === 'object'")).toBool());

    const QJsonArray cases = fixture.value("states").toArray();
    ASSERT_FALSE(cases.isEmpty());
    for (qsizetype i = 0; i < cases.size(); ++i) {
        const QJsonObject c = cases.at(i).toObject();
        const QString label = c.value("label").toString();
        SCOPED_TRACE(QString(id + QLatin1Char('/') + label).toStdString());
        const QJsonArray caseSize = c.value("size").toArray(size);
        page.resize(caseSize.at(0).toInt(), caseSize.at(1).toInt());
        page.update(stateWith(id, c.value("state").toObject()));
        QString shown;
        const QJsonArray expected = c.value("expect").toArray();
        // shown is captured by reference so the last text read is still available for the failure
        // message if the wait times out.
        const bool found = page.waitFor([&] {
            shown = page.eval(QStringLiteral("document.body.innerText")).toString();
            for (const QJsonValue &e : expected)
                if (!shown.contains(e.toString()))
                    return false;
            return true;
        });
        EXPECT_TRUE(found) << "expected " << QJsonDocument(expected).toJson(QJsonDocument::Compact).toStdString()
                           << " in:\n" << shown.toStdString();
        // Substring checks on the whole visible text: any word containing one of these, such as
        // nullable, also fails the state.
        for (const char *bad : {"NaN", "undefined", "null", "[object", "Infinity"}) {
            EXPECT_FALSE(shown.contains(QLatin1String(bad))) << bad << " shown in:\n" << shown.toStdString();
        }
        for (const QJsonValue &e : c.value("absent").toArray()) {
            EXPECT_FALSE(shown.contains(e.toString())) << e.toString().toStdString() << " shown in:\n"
                                                       << shown.toStdString();
        }
        // Waiting for a settled frame first keeps the screenshot from showing the previous state.
        EXPECT_TRUE(page.waitForSettledFrame());
        // The file name is id-label.png, so two states sharing a label overwrite each other's
        // screenshot.
        page.grab().save(screenshotFolder() + QLatin1Char('/') + id + QLatin1Char('-') + label + ".png");
        // Touch controls are declared for what the page offers in its first state.
        if (i == 0 && fixture.value("controls").toBool()) {
            EXPECT_FALSE(page.waitForPosted(QStringLiteral("controls"))["items"].toArray().isEmpty());
        }
    }
    // Console errors accumulate over the whole run, so an error from any state fails the test once
    // at the end.
    EXPECT_TRUE(page.consoleErrors().isEmpty()) << page.consoleErrors().join('\n').toStdString();
}

// The narrowest section a page gives a widget, and a row a third of the
// section area high (516 canvas points less the insets).
constexpr int kNarrowWidth = 220;
// Integer division gives 516 / 3 = 172, so the row is 172 − 14 = 158 high.
constexpr int kThirdRowHeight = 516 / 3 - 14;

// Figures stay whole in the narrowest section and in a third-height row
// (the SDK lists figures that overflow their box), and pushing the same
// state again leaves the page untouched.
TEST_P(IncludedWidget, FiguresStayWholeInNarrowSectionsAndRepeatedPushesWriteNothing)
{
    const QString id = GetParam();
    const QString folder = packageFolder(id);
    const QJsonObject manifest = readJson(folder + QStringLiteral("/manifest.json"));
    const QJsonObject fixture = tavlora::test::widgetStateFixture(id);
    // Only the fixture's first state is used here; its presence is asserted by the test above.
    const QJsonObject first = fixture.value("states").toArray().at(0).toObject();
    const QJsonArray size = fixture.value("size").toArray({480, 540});

    PageHarness::Options options;
    options.packageFolder = folder;
    options.width = kNarrowWidth;
    options.height = size.at(1).toInt();
    PageHarness page(options);
    ASSERT_TRUE(page.load(QUrl(QStringLiteral("vorn-widget://widget/") + manifest.value("entry").toString())));
    ASSERT_FALSE(page.waitForPosted(QStringLiteral("ready")).isEmpty()) << id.toStdString();
    page.update(stateWith(id, first.value("state").toObject()));
    // A set instanceID shows that the pushed state has reached the SDK before any sizes are
    // checked.
    ASSERT_TRUE(page.waitFor([&] { return page.eval(QStringLiteral("!!(Vorn.state && Vorn.state.instanceID)")).toBool(); }));

    // The first box keeps the fixture height at 220 wide; the second shrinks it to 220 × 158.
    for (const QSize &box : {QSize(kNarrowWidth, size.at(1).toInt()), QSize(kNarrowWidth, kThirdRowHeight)}) {
        SCOPED_TRACE(QString("%1 x %2").arg(box.width()).arg(box.height()).toStdString());
        page.resize(box.width(), box.height());
        QStringList overflowing;
        // Layout follows the resize a frame later; the list settles when it does.
        page.waitFor([&] {
            overflowing = page.eval(QStringLiteral("VornUI.overflowing().join('\\n')")).toString().split('\n', Qt::SkipEmptyParts);
            // Requiring innerHeight to equal the box height stops an empty list taken before the
            // resize from ending the wait early.
            return overflowing.isEmpty() && page.eval(QStringLiteral("window.innerHeight")).toInt() == box.height();
        });
        // The wait's result is not asserted itself; this expectation reports whichever figures
        // still overflow when it ends.
        EXPECT_TRUE(overflowing.isEmpty()) << overflowing.join('\n').toStdString();
        // Only the tall box is saved here; the third-row box is saved after the loop.
        if (box.height() != kThirdRowHeight) {
            EXPECT_TRUE(page.waitForNextFrame());
            page.grab().save(screenshotFolder() + QLatin1Char('/') + id + QStringLiteral("-narrow-tall.png"));
        }
    }
    EXPECT_TRUE(page.waitForNextFrame());
    // The page is still at the last box size, so this screenshot shows the 220 × 158 layout.
    page.grab().save(screenshotFolder() + QLatin1Char('/') + id + QStringLiteral("-narrow.png"));

    // A push that changes nothing shown writes nothing to the page.
    page.eval(QStringLiteral("window.__mutations = [];"
                             "new MutationObserver(function (list) { list.forEach(function (m) {"
                             "  window.__mutations.push(m.type + ' ' + (m.target.id || m.target.nodeName) + ' ' + (m.attributeName || ''));"
                             "}); }).observe(document.documentElement, { subtree: true, childList: true, attributes: true, characterData: true });"
                             "true"));
    // The first state was already pushed before the resize checks, so both of these pushes repeat
    // a state the page already shows.
    page.update(stateWith(id, first.value("state").toObject()));
    page.update(stateWith(id, first.value("state").toObject()));
    ASSERT_TRUE(page.waitForNextFrame());   // writes the SDK leaves to a frame are made by then
    // Each entry reads mutation type, target id or node name, and attribute name; any entry means
    // a push rewrote the page.
    const QStringList mutations = page.eval(QStringLiteral("window.__mutations.join('\\n')")).toString().split('\n', Qt::SkipEmptyParts);
    EXPECT_TRUE(mutations.isEmpty()) << mutations.join('\n').toStdString();
    EXPECT_TRUE(page.consoleErrors().isEmpty()) << page.consoleErrors().join('\n').toStdString();
}

// Test names must be identifiers, so hyphens in a package id become underscores, turning an id a-b
// into a_b.
INSTANTIATE_TEST_SUITE_P(Packages, IncludedWidget, ::testing::ValuesIn(kIncluded.begin(), kIncluded.end()),
                         [](const ::testing::TestParamInfo<QString> &info) {
                             QString name = info.param;
                             return name.replace('-', '_').toStdString();
                         });

// A trickle of 1 KB/s stays a flat line near the bottom of a rate chart,
// whose scale never drops below 64 KB/s and says so.
TEST(IncludedWidgets, ARateChartKeepsATrickleInItsLowestTenth)
{
    const QString folder = packageFolder(QStringLiteral("network"));
    PageHarness::Options options;
    options.packageFolder = folder;
    options.width = 370;
    options.height = 526;
    PageHarness page(options);
    ASSERT_TRUE(page.load(QUrl(QStringLiteral("vorn-widget://widget/index.html"))));
    ASSERT_FALSE(page.waitForPosted(QStringLiteral("ready")).isEmpty());
    QJsonArray trickle;
    for (int i = 0; i < 90; ++i)
        trickle.append(i % 2 ? 1000.0 : 900.0);
    page.update(stateWith(QStringLiteral("network"),
                          {{"metrics", QJsonObject{{"download", 1000}, {"upload", 900},
                                                   {"downloadHistory", trickle}, {"uploadHistory", trickle}}}}));
    // Four paths in the chart means the histories have been drawn; only those with class line are
    // measured next.
    ASSERT_TRUE(page.waitFor([&] { return page.eval(QStringLiteral("document.querySelectorAll('#chart path').length")).toInt() == 4; }));
    // share is the fraction of the chart's height, measured up from its bottom, that the highest
    // line reaches.
    const QJsonValue result = page.evalJson(QStringLiteral(
        "(function () {"
        "  var chart = document.getElementById('chart').getBoundingClientRect();"
        "  var highest = Infinity;"
        "  document.querySelectorAll('#chart path.line').forEach(function (p) { highest = Math.min(highest, p.getBoundingClientRect().top); });"
        "  return { share: (chart.bottom - highest) / chart.height, label: document.querySelector('#chart .scale-top').textContent };"
        "})()"));
    // The defaults of -1 and 1 make a missing share fail these comparisons; -0.01 allows a sliver
    // below the chart's bottom edge.
    EXPECT_GT(result["share"].toDouble(-1), -0.01);
    EXPECT_LT(result["share"].toDouble(1), 0.1);
    EXPECT_EQ(result["label"].toString().toStdString(), "64 KB/s");
}

// The clock is formatted every second: a formatter is built once for each
// option set, not once for each push.
TEST(IncludedWidgets, TheClockBuildsItsFormattersOnce)
{
    PageHarness::Options options;
    options.packageFolder = packageFolder(QStringLiteral("today"));
    PageHarness page(options);
    ASSERT_TRUE(page.load(QUrl(QStringLiteral("vorn-widget://widget/index.html"))));
    ASSERT_FALSE(page.waitForPosted(QStringLiteral("ready")).isEmpty());
    // Only formatters built after this wrap are counted, so whatever the page built during load is
    // excluded.
    page.eval(QStringLiteral(
        "window.formattersBuilt = 0;"
        "(function () {"
        "  var Original = Intl.DateTimeFormat;"
        "  Intl.DateTimeFormat = function (locales, options) { window.formattersBuilt++; return new Original(locales, options); };"
        "})()"));
    const double noon = 1781524800000.0;
    for (int second = 1; second <= 5; ++second) {
        page.update(stateWith(QStringLiteral("today"), {{"now", noon + second * 1000.0}, {"showSeconds", true}}));
        // The seconds field follows the pushed offset, so second 3 expects :00:03 in the text.
        const QString expected = QStringLiteral(":00:0%1").arg(second);
        ASSERT_TRUE(page.waitFor([&] { return page.eval(QStringLiteral("document.body.innerText")).toString().contains(expected); }))
            << expected.toStdString();
    }
    // The time with seconds and the long date.
    EXPECT_EQ(page.eval(QStringLiteral("window.formattersBuilt")).toInt(), 2);
}

} // namespace
