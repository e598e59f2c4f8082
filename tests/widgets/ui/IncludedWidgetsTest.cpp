#include "PageHarness.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QSet>
#include <QTextBoundaryFinder>
#include <QUrl>

#include <gtest/gtest.h>

using tavlora::test::PageHarness;

namespace {

// Every package id that the example layouts and the default pages name.
const QStringList kIncluded = {"cpu",    "gpu",      "memory",          "disk",             "network",
                               "today",  "agenda",   "shortcuts",       "spotify-artwork",  "spotify-controls",
                               "pulse",  "timer",    "notes",           "machine"};

QString widgetsFolder() { return QStringLiteral(TAVLORA_RESOURCES_DIR) + QStringLiteral("/Widgets"); }
QString packageFolder(const QString &id) { return widgetsFolder() + QLatin1Char('/') + id + QStringLiteral(".vornwidget"); }

QJsonObject readJson(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

int graphemes(const QString &text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

// Checks a package folder against the package format: the manifest's keys,
// types and limits, the folder limits and the entry page. Returns the first
// broken rule, or an empty text.
QString packageProblem(const QString &folder)
{
    const QFileInfo root(folder);
    if (root.isSymLink())
        return QStringLiteral("package folder is a link");
    int items = 0;
    qint64 bytes = 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.isSymLink())
            return QStringLiteral("link inside the package: ") + info.filePath();
        ++items;
        bytes += info.isFile() ? info.size() : 0;
    }
    if (items > 250 || bytes > 10000000)
        return QStringLiteral("package exceeds 10 MB or 250 files");

    QFile file(folder + QStringLiteral("/manifest.json"));
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("no manifest");
    const QByteArray raw = file.readAll();
    if (raw.size() > 16384)
        return QStringLiteral("manifest too large");
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(raw, &error);
    if (!doc.isObject())
        return QStringLiteral("manifest is not a JSON object: ") + error.errorString();
    const QJsonObject m = doc.object();

    static const QSet<QString> known = {"apiVersion",  "id",       "name",         "version",
                                        "author",      "category", "symbol",       "entry",
                                        "permissions", "networkOrigins", "preferredWidth", "boardWidths"};
    for (const QString &key : m.keys())
        if (!known.contains(key))
            return QStringLiteral("unknown key ") + key;
    if (!m.value("apiVersion").isDouble() || m.value("apiVersion").toDouble() != 1)
        return QStringLiteral("apiVersion must be 1");
    for (const char *key : {"id", "name", "version", "author", "entry"})
        if (!m.value(key).isString())
            return QStringLiteral("missing text ") + key;
    if (!QRegularExpression(QStringLiteral("\\A[a-z][a-z0-9.-]{0,79}\\z")).match(m.value("id").toString()).hasMatch())
        return QStringLiteral("invalid id");
    const QString name = m.value("name").toString();
    if (name.isEmpty() || graphemes(name) > 80 || m.value("version").toString().isEmpty())
        return QStringLiteral("invalid identity");
    if (m.contains("category")) {
        const QString category = m.value("category").toString();
        if (!m.value("category").isString() || category.trimmed().isEmpty() || graphemes(category) > 40)
            return QStringLiteral("invalid category");
    }
    if (m.contains("symbol") && !m.value("symbol").isString())
        return QStringLiteral("symbol must be text");
    static const QSet<QString> permissions = {"metrics",  "focus",    "notes",    "shortcuts", "storage",
                                              "network",  "spotify",  "audio",    "calendar",  "reminders",
                                              "activity", "automations", "project", "ai"};
    if (!m.value("permissions").isArray())
        return QStringLiteral("permissions must be an array");
    QSet<QString> declared;
    for (const QJsonValue &p : m.value("permissions").toArray()) {
        if (!p.isString() || !permissions.contains(p.toString()))
            return QStringLiteral("unsupported permission");
        declared << p.toString();
    }
    if (m.contains("networkOrigins")) {
        if (!m.value("networkOrigins").isArray())
            return QStringLiteral("networkOrigins must be an array");
        const QRegularExpression origin(QStringLiteral("\\Ahttps://[a-z0-9.-]+(:[1-9][0-9]*)?\\z"));
        for (const QJsonValue &o : m.value("networkOrigins").toArray()) {
            const QUrl url(o.toString());
            if (!declared.contains("network") || !origin.match(o.toString()).hasMatch() || !url.isValid()
                || url.host().isEmpty())
                return QStringLiteral("network origins must be explicit HTTPS origins with the network permission");
        }
    }
    QList<QJsonValue> widths;
    if (m.contains("boardWidths")) {
        if (!m.value("boardWidths").isObject())
            return QStringLiteral("boardWidths must be an object");
        for (const QJsonValue &w : m.value("boardWidths").toObject())
            widths << w;
    }
    if (m.contains("preferredWidth"))
        widths << m.value("preferredWidth");
    for (const QJsonValue &w : widths)
        if (!w.isDouble() || w.toDouble() < 220 || w.toDouble() > 1100)
            return QStringLiteral("widths must be between 220 and 1100");
    const QString entry = m.value("entry").toString();
    if (entry.isEmpty() || entry.startsWith('/') || entry.contains('\\') || entry.split('/').contains(".."))
        return QStringLiteral("invalid entry path");
    const QFileInfo entryInfo(folder + QLatin1Char('/') + entry);
    if (entryInfo.suffix().toLower() != QLatin1String("html") || !entryInfo.isFile())
        return QStringLiteral("entry must be an existing HTML file");
    return {};
}

// The page may run only files of its own and of the SDK: no inline scripts,
// no inline event handlers, no string evaluation, nothing fetched from outside.
QStringList sourceProblems(const QString &folder)
{
    QStringList problems;
    QDirIterator it(folder, {"*.html", "*.js", "*.css"}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        const QString text = QString::fromUtf8(f.readAll());
        const QString name = QFileInfo(path).fileName();
        auto check = [&](const char *pattern, const char *what) {
            if (QRegularExpression(QString::fromLatin1(pattern), QRegularExpression::CaseInsensitiveOption)
                    .match(text)
                    .hasMatch())
                problems << name + QStringLiteral(": ") + QString::fromLatin1(what);
        };
        if (path.endsWith(".html")) {
            check("<script(?![^>]*\\bsrc=)[^>]*>", "inline script");
            check("<[^>]+\\son[a-z]+\\s*=", "inline event handler");
            check("<style", "style element");
            check("(src|href)=\"(https?:)?//", "remote resource");
        }
        check("\\beval\\s*\\(", "eval");
        check("new\\s+Function\\s*\\(", "string evaluation");
        check("setTimeout\\s*\\(\\s*[\"']", "string timer");
        check("javascript:", "script URL");
        check("\\.innerHTML\\s*=", "HTML string insertion");
        check("@import|url\\(\\s*[\"']?https?:", "remote style");
    }
    return problems;
}

// The state every push carries, and the permission keys from a fixture.
QJsonObject stateWith(const QString &id, const QJsonObject &keys)
{
    QJsonObject state{{"apiVersion", 1},
                      {"instanceID", id},
                      {"now", 1781524800000.0}, // Monday, 15 June 2026, 12:00 UTC
                      {"theme", QJsonObject{{"accent", "#adebbf"}, {"primary", "#edf0e6"}, {"mode", "dark"}}},
                      {"showSeconds", false},
                      {"touchMode", true}};
    for (auto it = keys.begin(); it != keys.end(); ++it)
        state.insert(it.key(), it.value());
    return state;
}

QString screenshotFolder()
{
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/widget-screenshots");
    QDir().mkpath(folder);
    return folder;
}

class IncludedWidget : public ::testing::TestWithParam<QString> {};

TEST(IncludedWidgets, EveryNamedPackageIsIncluded)
{
    for (const QString &id : kIncluded)
        EXPECT_TRUE(QFileInfo(packageFolder(id) + QStringLiteral("/manifest.json")).isFile()) << id.toStdString();
}

TEST_P(IncludedWidget, PackageIsValidAndDeclaresExactlyWhatItReads)
{
    const QString id = GetParam();
    const QString folder = packageFolder(id);
    EXPECT_EQ(packageProblem(folder).toStdString(), "") << id.toStdString();
    const QJsonObject manifest = readJson(folder + QStringLiteral("/manifest.json"));
    EXPECT_EQ(manifest.value("id").toString().toStdString(), id.toStdString());
    const QJsonObject fixture = readJson(QStringLiteral(TAVLORA_TEST_FIXTURES "/widget-states/") + id + ".json");
    ASSERT_FALSE(fixture.isEmpty()) << "no fixture for " << id.toStdString();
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
    const QJsonObject fixture = readJson(QStringLiteral(TAVLORA_TEST_FIXTURES "/widget-states/") + id + ".json");
    ASSERT_FALSE(fixture.isEmpty());

    QStringList origins;
    for (const QJsonValue &o : manifest.value("networkOrigins").toArray())
        origins << o.toString();
    const QJsonArray size = fixture.value("size").toArray({480, 540});
    PageHarness::Options options;
    options.packageFolder = folder;
    options.networkOrigins = origins;
    options.width = size.at(0).toInt();
    options.height = size.at(1).toInt();
    PageHarness page(options);
    ASSERT_TRUE(page.load(QUrl(QStringLiteral("vorn-widget://widget/") + manifest.value("entry").toString())));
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
        const bool found = page.waitFor([&] {
            shown = page.eval(QStringLiteral("document.body.innerText")).toString();
            for (const QJsonValue &e : expected)
                if (!shown.contains(e.toString()))
                    return false;
            return true;
        }, 5000);
        EXPECT_TRUE(found) << "expected " << QJsonDocument(expected).toJson(QJsonDocument::Compact).toStdString()
                           << " in:\n" << shown.toStdString();
        for (const QString &bad : {"NaN", "undefined", "null", "[object", "Infinity"})
            EXPECT_FALSE(shown.contains(bad)) << bad.toStdString() << " shown in:\n" << shown.toStdString();
        for (const QJsonValue &e : c.value("absent").toArray())
            EXPECT_FALSE(shown.contains(e.toString())) << e.toString().toStdString() << " shown in:\n"
                                                       << shown.toStdString();
        // Let transitions settle before the picture is taken.
        page.waitFor([] { return false; }, 700);
        page.grab().save(screenshotFolder() + QLatin1Char('/') + id + QLatin1Char('-') + label + ".png");
        // Touch controls are declared for what the page offers in its first state.
        if (i == 0 && fixture.value("controls").toBool())
            EXPECT_FALSE(page.waitForPosted(QStringLiteral("controls"))["items"].toArray().isEmpty());
    }
    EXPECT_TRUE(page.consoleErrors().isEmpty()) << page.consoleErrors().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Packages, IncludedWidget, ::testing::ValuesIn(kIncluded.begin(), kIncluded.end()),
                         [](const ::testing::TestParamInfo<QString> &info) {
                             QString name = info.param;
                             return name.replace('-', '_').toStdString();
                         });

} // namespace
