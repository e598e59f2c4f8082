#include "app/WidgetBridge.h"
#include "integrations/IntegrationServices.h"
#include "widgets/WidgetManifest.h"
#include "widgets/WidgetPackage.h"
#include "widgets/WidgetStateKeys.h"

#include "support/PackageFixture.h"
#include "support/TempDir.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

using namespace tavlora;

namespace {

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

QString guideText() { return readText(QStringLiteral(TAVLORA_DOCS_DIR "/widgets.md")); }

const QString examplesFolder = QStringLiteral(TAVLORA_DOCS_DIR "/examples");

// The lines of one "## " section of the guide.
QStringList section(const QString &guide, const QString &heading)
{
    QStringList lines;
    bool inside = false;
    for (const QString &line : guide.split(u'\n')) {
        if (line.startsWith(QLatin1String("## ")))
            inside = line == QLatin1String("## ") + heading;
        else if (inside)
            lines << line;
    }
    return lines;
}

// Table rows of a section whose first cell is a name in backticks, with the
// second cell's backticked name where it has one.
QMap<QString, QString> namedRows(const QStringList &lines)
{
    static const QRegularExpression row(QStringLiteral("^\\| `([^`]+)` \\|(?: `([^`]+)` \\|)?"));
    QMap<QString, QString> rows;
    for (const QString &line : lines) {
        const auto match = row.match(line);
        if (match.hasMatch())
            rows.insert(match.captured(1), match.captured(2));
    }
    return rows;
}

QSet<QString> keysOf(const QMap<QString, QString> &rows)
{
    const QStringList keys = rows.keys();
    return QSet<QString>(keys.begin(), keys.end());
}

QString listed(QStringList names)
{
    names.sort();
    return names.join(QLatin1String(", "));
}

QString listed(const QSet<QString> &names) { return listed(QStringList(names.begin(), names.end())); }

} // namespace

// The author's guide is read by people writing packages: the names in its
// tables are the ones the program checks, no more and no fewer.
TEST(WidgetGuide, PermissionsAreExactlyTheSupportedOnes)
{
    const QString guide = guideText();
    ASSERT_FALSE(guide.isEmpty());
    const QStringList supported = WidgetManifest::supportedPermissions();
    EXPECT_EQ(listed(keysOf(namedRows(section(guide, QStringLiteral("Permissions"))))),
              listed(QSet<QString>(supported.begin(), supported.end())));
}

TEST(WidgetGuide, CommandsAreExactlyTheAppsWithTheirPermissions)
{
    QMap<QString, QString> expected = WidgetBridge::actions();
    for (const auto &[command, permission] : IntegrationServices::commands())
        expected.insert(command, permission);

    const QMap<QString, QString> documented = namedRows(section(guideText(), QStringLiteral("Commands")));
    EXPECT_EQ(listed(keysOf(documented)), listed(keysOf(expected)));
    for (auto it = expected.begin(); it != expected.end(); ++it)
        EXPECT_EQ(documented.value(it.key()), it.value()) << it.key().toStdString();
}

TEST(WidgetGuide, StateKeysAreExactlyTheOnesAPageCanReceive)
{
    QSet<QString> expected;
    for (const WidgetBridge::StateKeyInfo &info : WidgetBridge::stateKeys())
        expected.insert(info.name);
    EXPECT_EQ(listed(keysOf(namedRows(section(guideText(), QStringLiteral("The state object"))))),
              listed(expected));
}

TEST(WidgetGuide, ManifestKeysAreExactlyTheOnesTheReaderKnows)
{
    WidgetManifest everything;
    everything.category = QStringLiteral("c");
    everything.symbol = QStringLiteral("s");
    everything.networkOrigins = QStringList();
    everything.preferredWidth = 300;
    everything.boardWidths = QList<QPair<QString, double>>();
    EXPECT_EQ(listed(keysOf(namedRows(section(guideText(), QStringLiteral("The manifest"))))),
              listed(everything.toJson().keys()));
}

namespace {

// The guide's code blocks in a language (```js, ```html …), each with the
// line of text before it.
struct CodeBlock {
    QString language;
    QString lead;
    QString text;
};

QList<CodeBlock> codeBlocks(const QString &guide)
{
    static const QRegularExpression block(QStringLiteral("(?:^|\\n)([^\\n]*)\\n\\n```(\\w+)\\n(.*?)\\n```"),
                                          QRegularExpression::DotMatchesEverythingOption);
    QList<CodeBlock> blocks;
    for (auto it = block.globalMatch(guide); it.hasNext();) {
        const auto match = it.next();
        blocks.append({match.captured(2), match.captured(1), match.captured(3)});
    }
    return blocks;
}

QStringList exampleFiles()
{
    QStringList files;
    QDirIterator it(examplesFolder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

// The rows of the guide's table of examples: folder → permissions.
QMap<QString, QStringList> exampleRows(const QString &guide)
{
    static const QRegularExpression row(QStringLiteral("^\\| `([a-z-]+\\.vornwidget)` \\| ([^|]+) \\|"));
    static const QRegularExpression name(QStringLiteral("`([a-z]+)`"));
    QMap<QString, QStringList> rows;
    for (const QString &line : section(guide, QStringLiteral("Examples"))) {
        const auto match = row.match(line);
        if (!match.hasMatch())
            continue;
        QStringList permissions;
        for (auto it = name.globalMatch(match.captured(2)); it.hasNext();)
            permissions << it.next().captured(1);
        rows.insert(match.captured(1), permissions);
    }
    return rows;
}

// The parameter names a helper is declared with in an SDK script.
std::optional<QStringList> declaredParameters(const QString &script, const QString &function)
{
    const QRegularExpression declaration(QStringLiteral("function ") + function + QStringLiteral("\\(([^)]*)\\)"));
    const auto match = declaration.match(script);
    if (!match.hasMatch())
        return std::nullopt;
    QStringList names = match.captured(1).split(u',', Qt::SkipEmptyParts);
    for (QString &n : names)
        n = n.trimmed();
    return names;
}

// Every `Object.member(a, b)` the guide writes, with the names inside the
// brackets, once per place; a rest parameter ("…children") is left out.
QMap<QString, QList<QStringList>> documentedCalls(const QString &guide, const QString &object)
{
    const QRegularExpression call(QStringLiteral("`") + object + QStringLiteral("\\.(\\w+)\\(([^)`]*)\\)`"));
    QMap<QString, QList<QStringList>> calls;
    for (auto it = call.globalMatch(guide); it.hasNext();) {
        const auto match = it.next();
        QStringList names;
        for (const QString &part : match.captured(2).split(u',', Qt::SkipEmptyParts)) {
            if (!part.trimmed().startsWith(QStringLiteral("…")))
                names << part.trimmed();
        }
        calls[match.captured(1)].append(names);
    }
    return calls;
}

// The members an SDK script puts on its object: "name: value" pairs in the
// object literal that starts at `start`.
QStringList exportedMembers(const QString &script, const QString &start)
{
    const qsizetype from = script.indexOf(start);
    const qsizetype to = script.indexOf(QStringLiteral("\n    }"), from);
    static const QRegularExpression member(QStringLiteral("(?:^|[,{\\s])(\\w+):"));
    QStringList names;
    for (auto it = member.globalMatch(script.mid(from, to - from)); it.hasNext();)
        names << it.next().captured(1);
    return names;
}

} // namespace

// Every block of code the guide shows is a whole file of an example or a
// piece of one, word for word: the examples run in a web view (their own
// tests), so what an author copies from the guide runs too.
TEST(WidgetGuide, EveryCodeBlockIsPartOfAnExample)
{
    const QList<CodeBlock> blocks = codeBlocks(guideText());
    ASSERT_GE(blocks.size(), 4);
    QStringList sources;
    for (const QString &path : exampleFiles())
        sources << readText(path);
    for (const CodeBlock &block : blocks) {
        const bool found = std::any_of(sources.begin(), sources.end(),
                                       [&](const QString &source) { return source.contains(block.text); });
        EXPECT_TRUE(found) << block.language.toStdString() << " block after \"" << block.lead.toStdString()
                           << "\" is in no example";
    }
}

// A block introduced with a file name ("`hello.js`:") is that file of the
// first example, whole.
TEST(WidgetGuide, TheFirstWidgetsFilesAreShownWhole)
{
    static const QRegularExpression fileName(QStringLiteral("`([\\w.-]+\\.(?:json|html|css|js))`[^`]*:$"));
    int shown = 0;
    for (const CodeBlock &block : codeBlocks(guideText())) {
        const auto match = fileName.match(block.lead);
        if (!match.hasMatch())
            continue;
        ++shown;
        const QString file = examplesFolder + QStringLiteral("/hello.vornwidget/") + match.captured(1);
        EXPECT_EQ(block.text + u'\n', readText(file)) << file.toStdString();
    }
    EXPECT_EQ(shown, QDir(examplesFolder + QStringLiteral("/hello.vornwidget")).entryList(QDir::Files).size());
}

// The guide lists every example with the permissions its manifest asks for;
// each is a valid package whose folder is named as an install names it.
TEST(WidgetGuide, TheExamplesTableListsEveryValidExample)
{
    const QMap<QString, QStringList> rows = exampleRows(guideText());
    const QStringList folders = QDir(examplesFolder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    EXPECT_EQ(listed(rows.keys()), listed(folders));
    for (const QString &folder : folders) {
        const Result<WidgetPackage> package = WidgetPackage::read(examplesFolder + u'/' + folder, false);
        ASSERT_TRUE(package.ok()) << folder.toStdString() << ": " << package.error().message.toStdString();
        EXPECT_EQ(QString(package->manifest.id + QStringLiteral(".vornwidget")), folder);
        EXPECT_EQ(package->manifest.permissions, rows.value(folder)) << folder.toStdString();
    }
    for (const QString permission : {"audio", "ai", "project", "automations"}) {
        EXPECT_TRUE(std::any_of(rows.begin(), rows.end(), [&](const QStringList &p) { return p.contains(permission); }))
            << "no example reads " << permission.toStdString();
    }
}

// Each `VornUI.f(a, b)` and `Vorn.f(a)` of the guide names the parameters
// the SDK declares, and every member the SDK offers is in the guide.
TEST(WidgetGuide, SdkSignaturesAreTheSdksOwn)
{
    const QString guide = guideText();
    const QString sdk = QStringLiteral(TAVLORA_RESOURCES_DIR "/WidgetSDK/");
    const struct {
        QString object;
        QString script;
        QString exports;
    } objects[] = {
        {QStringLiteral("VornUI"), readText(sdk + QStringLiteral("vorn-ui.js")), QStringLiteral("window.VornUI = Object.freeze({")},
        {QStringLiteral("Vorn"), readText(sdk + QStringLiteral("vorn.js")), QStringLiteral("var api = {")},
    };
    for (const auto &sdkObject : objects) {
        const QMap<QString, QList<QStringList>> calls = documentedCalls(guide, sdkObject.object);
        const QStringList members = exportedMembers(sdkObject.script, sdkObject.exports);
        ASSERT_FALSE(members.isEmpty()) << sdkObject.object.toStdString();
        for (const QString &member : members) {
            const std::string name = QString(sdkObject.object + u'.' + member).toStdString();
            if (member.startsWith(u'_'))
                continue;   // the protocol's own calls, named but not for use
            const std::optional<QStringList> parameters = declaredParameters(sdkObject.script, member);
            if (!parameters) {
                EXPECT_TRUE(guide.contains(u'`' + sdkObject.object + u'.' + member + u'`')) << name;
                continue;
            }
            // Each place names the parameters in order (a call may leave
            // out trailing optional ones); one place names them all.
            ASSERT_TRUE(calls.contains(member)) << name << " is not in the guide";
            bool whole = false;
            for (const QStringList &named : calls.value(member)) {
                EXPECT_EQ(named, parameters->mid(0, named.size())) << name;
                whole = whole || named == *parameters;
            }
            EXPECT_TRUE(whole) << name << " is never shown with " << parameters->join(", ").toStdString();
        }
        for (const QString &documented : calls.keys())
            EXPECT_TRUE(members.contains(documented)) << sdkObject.object.toStdString() << '.' << documented.toStdString();
    }
}

// The errors the guide's manifest table gives are the reader's own texts.
TEST(WidgetGuide, ManifestErrorsAreTheProgramsOwn)
{
    const QString manifestSection = section(guideText(), QStringLiteral("The manifest")).join(u'\n')
        + section(guideText(), QStringLiteral("The package folder")).join(u'\n');
    const auto without = [](const char *key) {
        QJsonObject manifest = test::validManifest();
        manifest.remove(QLatin1String(key));
        return manifest;
    };
    const auto with = [](const char *key, const QJsonValue &value) {
        QJsonObject manifest = test::validManifest();
        manifest.insert(QLatin1String(key), value);
        return manifest;
    };
    const QList<QJsonObject> broken{
        without("version"),
        with("version", ""),
        with("name", ""),
        with("id", "9lives"),
        with("apiVersion", 2),
        with("category", " "),
        with("permissions", QJsonArray{"camera"}),
        with("permissions", "audio"),
        with("networkOrigins", QJsonArray{"http://example.org"}),
        with("preferredWidth", 219),
        with("entry", "missing.html"),
    };
    for (const QJsonObject &manifest : broken) {
        test::TempDir dir;
        const Result<WidgetPackage> read =
            WidgetPackage::read(test::writePackage(dir, QStringLiteral("w.vornwidget"), manifest), false);
        ASSERT_FALSE(read.ok());
        const QString message = read.error().message;
        EXPECT_TRUE(manifestSection.contains(u'"' + message + u'"')) << message.toStdString();
    }
}
