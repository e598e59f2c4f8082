#include "app/WidgetBridge.h"
#include "integrations/IntegrationServices.h"
#include "widgets/WidgetManifest.h"
#include "widgets/WidgetPackage.h"
#include "widgets/WidgetStateKeys.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

using namespace tavlora;

namespace {

QString guideText()
{
    QFile file(QStringLiteral(TAVLORA_DOCS_DIR "/widgets.md"));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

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

TEST(WidgetGuide, TheExamplePackageIsValid)
{
    const Result<WidgetPackage> package =
        WidgetPackage::read(QStringLiteral(TAVLORA_DOCS_DIR "/examples/hello.vornwidget"), false);
    ASSERT_TRUE(package.ok()) << package.error().message.toStdString();
    EXPECT_EQ(package->manifest.id, QStringLiteral("hello"));
}
