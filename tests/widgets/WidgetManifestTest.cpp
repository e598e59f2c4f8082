/*
 * Checks how a widget manifest is decoded from JSON. Present, absent and null optional keys,
 * unknown keys and a round trip through toJson are covered. A wrong value type must fail as a
 * decoding error that names the key. Raw category strings must become display names.
 */
#include "widgets/WidgetManifest.h"

#include "support/PackageFixture.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

TEST(WidgetManifest, DecodesRequiredAndOptionalKeys)
{
    QJsonObject json = validManifest();
    // A null optional key is read as absent, not as an error.
    json.insert(QStringLiteral("symbol"), QJsonValue::Null);
    json.insert(QStringLiteral("category"), QStringLiteral("Audio"));
    json.insert(QStringLiteral("networkOrigins"), QJsonArray{QStringLiteral("https://a.example.com")});
    json.insert(QStringLiteral("boardWidths"), QJsonObject{{QStringLiteral("Focus"), 400}});
    // Unknown keys are ignored rather than rejected.
    json.insert(QStringLiteral("unknownKey"), true);

    const Result<WidgetManifest> manifest = WidgetManifest::fromJson(json);
    ASSERT_TRUE(manifest.ok()) << manifest.error().message.toStdString();
    // The value comes from validManifest, which the other keys are layered over.
    EXPECT_EQ(manifest->apiVersion, 1);
    EXPECT_EQ(manifest->category, QStringLiteral("Audio"));
    EXPECT_FALSE(manifest->symbol.has_value());
    EXPECT_FALSE(manifest->preferredWidth.has_value());
    EXPECT_EQ(manifest->networkOrigins, QStringList{QStringLiteral("https://a.example.com")});
    // Encoding and decoding again must give an equal manifest, so every field decoded here must
    // also be written by toJson.
    EXPECT_EQ(WidgetManifest::fromJson(manifest->toJson()).value(), *manifest);
}

TEST(WidgetManifest, WrongTypesAreDecodingFailures)
{
    // Each pair overrides one key of a valid manifest. A string number, a fraction, null, a scalar
    // where a list or object is expected, and a wrong element type each fail.
    const std::vector<std::pair<const char *, QJsonValue>> cases = {
        {"apiVersion", QStringLiteral("1")}, {"apiVersion", 1.5},      {"apiVersion", QJsonValue::Null},
        {"id", 7},                           {"entry", QJsonValue::Null}, {"permissions", QStringLiteral("ai")},
        {"permissions", QJsonArray{1}},      {"category", 3},          {"networkOrigins", QStringLiteral("https://a.b")},
        {"preferredWidth", QStringLiteral("300")}, {"boardWidths", QJsonObject{{QStringLiteral("Focus"), QStringLiteral("x")}}},
    };
    for (const auto &[key, value] : cases) {
        SCOPED_TRACE(key);
        QJsonObject json = validManifest();
        json.insert(QLatin1String(key), value);
        const Result<WidgetManifest> manifest = WidgetManifest::fromJson(json);
        ASSERT_FALSE(manifest.ok());
        EXPECT_EQ(manifest.error().kind, Error::Kind::decoding);
        // The message must contain the key so the author can find the bad entry.
        EXPECT_TRUE(manifest.error().message.contains(QLatin1String(key)));
    }
}

TEST(WidgetManifest, CategoryName)
{
    // A missing category becomes "General". Otherwise the text is trimmed, lower-cased and each
    // word capitalised, except that "ai" in any case becomes "AI".
    const std::vector<std::pair<std::optional<QString>, QString>> cases = {
        {std::nullopt, QStringLiteral("General")},
        {QStringLiteral("ai"), QStringLiteral("AI")},
        {QStringLiteral(" Ai "), QStringLiteral("AI")},
        {QStringLiteral("AUDIO"), QStringLiteral("Audio")},
        {QStringLiteral("  audio tools \n"), QStringLiteral("Audio Tools")},
        {QStringLiteral("machine learning"), QStringLiteral("Machine Learning")},
        // Only white space starts a word: apostrophes, hyphens and digits do not.
        {QStringLiteral("it's news"), QStringLiteral("It's News")},
        {QStringLiteral("self-hosted"), QStringLiteral("Self-hosted")},
        {QStringLiteral("3d printing"), QStringLiteral("3d Printing")},
        {QStringLiteral("home\tlab"), QStringLiteral("Home\tLab")},
    };
    for (const auto &[category, expected] : cases) {
        // A fresh manifest per case, so only the category differs.
        WidgetManifest manifest;
        manifest.category = category;
        EXPECT_EQ(manifest.categoryName(), expected);
    }
}
