#include "settings/AppRelease.h"

#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>

#include <gtest/gtest.h>

using namespace tavlora;

namespace {

const QString host = QStringLiteral("tavlora.test");

AppRelease release(const QString &version = QStringLiteral("1.2.0"), qint64 build = 42)
{
    return {version, build, QStringLiteral("12"), QStringLiteral("https://tavlora.test/downloads/Tavlora-1.2.0.deb"),
            QStringLiteral("Faster pages.")};
}

} // namespace

TEST(AppRelease, VersionComponents)
{
    const struct {
        const char *text;
        std::optional<VersionTriple> expected;
    } cases[] = {
        {"1", VersionTriple{1, 0, 0}},
        {"1.2", VersionTriple{1, 2, 0}},
        {"1.2.0", VersionTriple{1, 2, 0}},
        {"01.2", VersionTriple{1, 2, 0}},
        {"1.10", VersionTriple{1, 10, 0}},
        {"999999.0.999999", VersionTriple{999999, 0, 999999}},
        {"0000000000001", VersionTriple{1, 0, 0}},
        {"1.2.3.4", std::nullopt},
        {"1..2", std::nullopt},
        {"1.", std::nullopt},
        {".1", std::nullopt},
        {"", std::nullopt},
        {"1a", std::nullopt},
        {"+1", std::nullopt},
        {"-1", std::nullopt},
        {" 1", std::nullopt},
        {"1000000", std::nullopt},
        {"99999999999999999999", std::nullopt},
        {"\xd9\xa3", std::nullopt},   // an Arabic-Indic three: a digit, not an ASCII one
    };
    for (const auto &c : cases)
        EXPECT_EQ(AppRelease::components(QString::fromUtf8(c.text)), c.expected) << c.text;
    EXPECT_GT(*AppRelease::components(QStringLiteral("1.10")), *AppRelease::components(QStringLiteral("1.9")));
}

TEST(AppRelease, DecodeNeedsEveryKeyWithItsType)
{
    QJsonObject good{{"version", "1.2.0"}, {"build", 42}, {"minimumSystemVersion", "12"},
                     {"downloadURL", "https://tavlora.test/downloads/Tavlora-1.2.0.deb"},
                     {"notes", "Faster pages."}, {"extra", true}};
    const auto decoded = AppRelease::decode(QJsonDocument(good).toJson());
    ASSERT_TRUE(decoded.ok());
    EXPECT_EQ(*decoded, release());

    for (const char *key : {"version", "build", "minimumSystemVersion", "downloadURL", "notes"}) {
        QJsonObject missing = good;
        missing.remove(QLatin1String(key));
        EXPECT_FALSE(AppRelease::decode(QJsonDocument(missing).toJson()).ok()) << key;
        QJsonObject wrongType = good;
        wrongType.insert(QLatin1String(key), QJsonValue(QJsonArray()));
        EXPECT_FALSE(AppRelease::decode(QJsonDocument(wrongType).toJson()).ok()) << key;
    }
    QJsonObject fraction = good;
    fraction.insert(QStringLiteral("build"), 42.5);
    EXPECT_FALSE(AppRelease::decode(QJsonDocument(fraction).toJson()).ok());
    QJsonObject textBuild = good;
    textBuild.insert(QStringLiteral("build"), QStringLiteral("42"));
    EXPECT_FALSE(AppRelease::decode(QJsonDocument(textBuild).toJson()).ok());
    EXPECT_FALSE(AppRelease::decode("[]").ok());
    EXPECT_FALSE(AppRelease::decode("{").ok());
}

TEST(AppRelease, ComparesVersionThenBuildWithinTheSystemLimit)
{
    const struct {
        const char *offered;
        qint64 build;
        const char *installed;
        qint64 installedBuild;
        const char *minimum;
        const char *system;
        bool newer;
    } cases[] = {
        {"1.2.0", 42, "1.1.9", 99, "12", "12.0.0", true},
        {"1.2", 42, "1.2.0", 41, "12", "12.0.0", true},    // equal versions: the build decides
        {"1.2", 42, "1.2.0", 42, "12", "12.0.0", false},
        {"1.2", 42, "1.2.0", 43, "12", "12.0.0", false},
        {"1.10", 1, "1.9", 500, "12", "12.0.0", true},
        {"1.2.0", 42, "1.3", 0, "12", "12.0.0", false},    // installed is higher
        {"1.2.0", 42, "0.0.0", 0, "12", "12.0.0", true},   // no version in this build
        {"1.2.0", 42, "1.0", 1, "12.1", "12.0.0", false},  // needs a newer system
        {"1.2.0", 42, "1.0", 1, "12", "12.0.1", true},
    };
    for (const auto &c : cases) {
        AppRelease r = release(QString::fromUtf8(c.offered), c.build);
        r.minimumSystemVersion = QString::fromUtf8(c.minimum);
        const auto result = r.isNewer(QString::fromUtf8(c.installed), c.installedBuild, QString::fromUtf8(c.system), host);
        ASSERT_TRUE(result.ok()) << c.offered << " " << c.installed;
        EXPECT_EQ(*result, c.newer) << c.offered << "(" << c.build << ") vs " << c.installed << "(" << c.installedBuild << ")";
    }
}

TEST(AppRelease, RecordChecks)
{
    EXPECT_TRUE(release().isNewer(QStringLiteral("1.0"), 1, QStringLiteral("12.0.0"), host).ok());
    EXPECT_FALSE(release(QStringLiteral("1.2.3.4")).isNewer(QStringLiteral("1.0"), 1, QStringLiteral("12.0.0"), host).ok());
    EXPECT_FALSE(release().isNewer(QStringLiteral("1.0-beta"), 1, QStringLiteral("12.0.0"), host).ok());
    EXPECT_FALSE(release().isNewer(QStringLiteral("1.0"), 1, QStringLiteral(""), host).ok());
    AppRelease badMinimum = release();
    badMinimum.minimumSystemVersion = QStringLiteral("12.x");
    EXPECT_FALSE(badMinimum.isNewer(QStringLiteral("1.0"), 1, QStringLiteral("12.0.0"), host).ok());
    EXPECT_FALSE(release(QStringLiteral("1.2.0"), 0).isNewer(QStringLiteral("1.0"), 1, QStringLiteral("12.0.0"), host).ok());
    EXPECT_TRUE(release(QStringLiteral("1.2.0"), 1).isNewer(QStringLiteral("1.0"), 1, QStringLiteral("12.0.0"), host).ok());

    // Notes count user-perceived characters: "e" with a combining accent is one.
    AppRelease notes = release();
    notes.notes = QString(4000, u'x');
    EXPECT_TRUE(notes.isNewer(QStringLiteral("1.0"), 1, QStringLiteral("12.0.0"), host).ok());
    notes.notes = QString(4000, u'x') + u'x';
    EXPECT_FALSE(notes.isNewer(QStringLiteral("1.0"), 1, QStringLiteral("12.0.0"), host).ok());
    notes.notes = QStringLiteral("e\u0301").repeated(4000);
    EXPECT_TRUE(notes.isNewer(QStringLiteral("1.0"), 1, QStringLiteral("12.0.0"), host).ok());
}

TEST(AppRelease, DownloadUrlRule)
{
    const struct {
        const char *url;
        bool accepted;
    } cases[] = {
        {"https://tavlora.test/downloads/Tavlora-1.2.0.deb", true},
        {"https://tavlora.test/downloads/Tavlora-.deb", true},
        {"http://tavlora.test/downloads/Tavlora-1.2.0.deb", false},
        {"HTTPS://tavlora.test/downloads/Tavlora-1.2.0.deb", false},
        {"https://Tavlora.test/downloads/Tavlora-1.2.0.deb", false},
        {"https://example.com/downloads/Tavlora-1.2.0.deb", false},
        {"https://tavlora.test.example.com/downloads/Tavlora-1.2.0.deb", false},
        {"https://tavlora.test:443/downloads/Tavlora-1.2.0.deb", false},
        {"https://user@tavlora.test/downloads/Tavlora-1.2.0.deb", false},
        {"https://user:secret@tavlora.test/downloads/Tavlora-1.2.0.deb", false},
        {"https://tavlora.test/downloads/Tavlora-1.2.0.deb?x=1", false},
        {"https://tavlora.test/downloads/Tavlora-1.2.0.deb?", false},
        {"https://tavlora.test/downloads/Tavlora-1.2.0.deb#top", false},
        {"https://tavlora.test/Tavlora-1.2.0.deb", false},
        {"https://tavlora.test/downloads/tavlora-1.2.0.deb", false},
        {"https://tavlora.test/downloads/Tavlora-1.2.0.dmg", false},
        {"https://tavlora.test/downloads/Tavlora-1.2.0.deb/", false},
        {"https://tavlora.test", false},
        {"", false},
        // Dot segments, which a browser resolves to another path.
        {"https://tavlora.test/downloads/Tavlora-../../../evil/x.deb", false},
        {"https://tavlora.test/downloads/Tavlora-1/../../x.deb", false},
        {"https://tavlora.test/downloads/Tavlora-1/./x.deb", false},
        {"https://tavlora.test/downloads/Tavlora-1/%2e%2e/x.deb", false},
        {"https://tavlora.test/downloads/Tavlora-1/%2E%2E/x.deb", false},
        {"https://tavlora.test/downloads/Tavlora-1/.%2E/x.deb", false},
        {"https://tavlora.test/downloads/Tavlora-1/%2e./x.deb", false},
        {"https://tavlora.test/downloads/Tavlora-1/%2e/x.deb", false},
        {"https://tavlora.test/downloads/Tavlora-1\\..\\x.deb", false},
        {"https://tavlora.test/downloads/Tavlora-1.2.0/x.deb", true},
        {"https://tavlora.test/downloads/Tavlora-1..2.deb", true},
        {"https://tavlora.test/downloads/Tavlora-1/...deb", true},
    };
    for (const auto &c : cases) {
        AppRelease r = release();
        r.downloadURL = QString::fromUtf8(c.url);
        EXPECT_EQ(r.isNewer(QStringLiteral("1.0"), 1, QStringLiteral("12.0.0"), host).ok(), c.accepted) << c.url;
    }
}

TEST(AppRelease, BuildNumberText)
{
    EXPECT_EQ(buildNumber(QStringLiteral("42")), 42);
    EXPECT_EQ(buildNumber(QStringLiteral("+7")), 7);
    EXPECT_EQ(buildNumber(QStringLiteral("-3")), -3);
    EXPECT_EQ(buildNumber(QStringLiteral("4.2")), 0);
    EXPECT_EQ(buildNumber(QStringLiteral("x")), 0);
    EXPECT_EQ(buildNumber(QString()), 0);
}
