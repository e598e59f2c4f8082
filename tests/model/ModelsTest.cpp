/*
 * Checks the small model types: board, palette and orientation values map to and from their raw
 * strings and JSON, widget kinds split a package ID off their raw value and can be minted as fresh
 * instances, and shortcuts round-trip through JSON. A decoding failure shows up either as a thrown
 * JsonDecodeError or as an empty result from decodeJson, and the cases pin which inputs take each
 * path.
 */
#include "model/JsonDecode.h"
#include "model/Models.h"

#include <QJsonDocument>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tavlora;

namespace {

// Wraps the text in brackets and returns the first array element, so a bare JSON value of any type
// can be parsed; malformed text yields an undefined value.
QJsonValue parse(const char *text)
{
    return QJsonDocument::fromJson(QByteArray("[") + text + "]").array().at(0);
}

} // namespace

TEST(Board, RawValuesRoundTripInOrder)
{
    // Raw strings in the order allBoards() lists them; the board at index i is expected to have
    // page number i + 1.
    const QStringList raw{"Overview", "Focus", "System", "Page 4", "Page 5", "Page 6", "Page 7", "Page 8"};
    ASSERT_EQ(allBoards().size(), 8);
    for (int i = 0; i < 8; ++i) {
        const Board b = allBoards()[i];
        EXPECT_EQ(rawValue(b), raw[i]);
        EXPECT_EQ(boardFromRawValue(raw[i]), b);
        EXPECT_EQ(pageNumber(b), i + 1);
        EXPECT_EQ(boardFromJson(toJson(b)), b);
    }
    // Raw value lookup is case-sensitive, so a lowercase name finds nothing.
    EXPECT_EQ(boardFromRawValue("overview"), std::nullopt);
    // JSON decoding throws rather than returning empty, both for an unknown name and for a value
    // that is not a string.
    EXPECT_THROW(boardFromJson(QJsonValue("Page 9")), JsonDecodeError);
    EXPECT_THROW(boardFromJson(QJsonValue(4)), JsonDecodeError);
}

TEST(Palette, RawValuesAndAccentColours)
{
    EXPECT_EQ(rawValue(Palette::mint), "Mint");
    EXPECT_EQ(paletteFromRawValue("Amber"), Palette::amber);
    // Lookup is case-sensitive here too, so lowercase "ice" is rejected even though Palette::ice
    // exists.
    EXPECT_EQ(paletteFromRawValue("ice"), std::nullopt);
    EXPECT_EQ(accentHex(Palette::mint), "#adebbf");
    EXPECT_EQ(accentHex(Palette::amber), "#ffc26e");
    EXPECT_EQ(accentHex(Palette::ice), "#99c9ff");
    EXPECT_THROW(paletteFromJson(QJsonValue("Rose")), JsonDecodeError);
}

TEST(LayoutOrientation, RawValuesAndAspectRatio)
{
    EXPECT_EQ(orientationFromRawValue("vertical"), LayoutOrientation::vertical);
    EXPECT_EQ(rawValue(LayoutOrientation::horizontal), "horizontal");
    // Ratios are width over height of a 1920 by 540 frame, inverted for vertical.
    EXPECT_DOUBLE_EQ(aspectRatio(LayoutOrientation::horizontal), 1920.0 / 540.0);
    EXPECT_DOUBLE_EQ(aspectRatio(LayoutOrientation::vertical), 540.0 / 1920.0);
}

TEST(WidgetKind, RawValueAndPackageID)
{
    // An empty raw string yields no kind from fromRawValue, whereas fromJson below accepts it.
    EXPECT_EQ(WidgetKind::fromRawValue(""), std::nullopt);
    EXPECT_EQ(WidgetKind::fromRawValue("today")->packageID(), "today");
    // The package ID is the text before the first @, so later @ signs stay in the dropped part.
    EXPECT_EQ(WidgetKind::fromRawValue("notes@a@b")->packageID(), "notes");
    EXPECT_EQ(WidgetKind::today.rawValue, "today");
    EXPECT_EQ(WidgetKind::machine.rawValue, "machine");
    // Files may hold the empty string; decoding takes it as it is.
    EXPECT_EQ(WidgetKind::fromJson(QJsonValue("")).rawValue, "");
    EXPECT_THROW(WidgetKind::fromJson(QJsonValue(3)), JsonDecodeError);
}

TEST(WidgetKind, InstanceHasPackageIDAndFreshUpperCaseUuid)
{
    const WidgetKind a = WidgetKind::instance("notes");
    const WidgetKind b = WidgetKind::instance("notes");
    // 42 characters: the five of "notes", one @ and a 36-character hyphenated UUID without braces.
    EXPECT_EQ(a.rawValue.size(), 42);
    EXPECT_EQ(a.packageID(), "notes");
    // Two instances of the same package differ because each draws its own UUID.
    EXPECT_NE(a, b);
    // \A and \z anchor the whole string, and only upper-case hex digits match.
    static const QRegularExpression uuid("\\Anotes@[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\z");
    EXPECT_TRUE(uuid.match(a.rawValue).hasMatch()) << a.rawValue.toStdString();
}

TEST(WidgetKind, DefaultsPerBoard)
{
    using W = WidgetKind;
    // Only the first three boards have defaults; the later pages start empty.
    EXPECT_EQ(W::defaults(Board::overview), QList<W>({W::today, W::pulse, W::timer, W::shortcuts}));
    EXPECT_EQ(W::defaults(Board::focus), QList<W>({W::today, W::timer, W::notes, W::shortcuts}));
    EXPECT_EQ(W::defaults(Board::system), QList<W>({W::pulse, W::network, W::machine}));
    for (Board b : {Board::page4, Board::page5, Board::page6, Board::page7, Board::page8})
        EXPECT_TRUE(W::defaults(b).isEmpty());
}

TEST(Shortcut, JsonRoundTripAndRequiredKeys)
{
    const Shortcut s{QUuid::createUuid(), "Finder", "com.apple.finder", "folder", std::nullopt};
    const QJsonObject o = s.toJson();
    // An absent path is left out of the object rather than written as null.
    EXPECT_FALSE(o.contains("path"));
    EXPECT_EQ(o.value("id").toString(), s.idString());
    EXPECT_EQ(s.idString(), s.idString().toUpper());
    EXPECT_EQ(Shortcut::fromJson(o), s);

    Shortcut withPath = s;
    withPath.path = "/usr/share/applications/a.desktop";
    EXPECT_EQ(Shortcut::fromJson(withPath.toJson()), withPath);

    // An explicit null path decodes to no path, the same as an absent key.
    const auto decoded = decodeJson<Shortcut>(parse(
        R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","name":"N","bundleID":"b","symbol":"s","path":null})"));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->path, std::nullopt);
    // A missing symbol makes decoding fail, as does an id that is not a UUID.
    EXPECT_FALSE(decodeJson<Shortcut>(parse(
        R"({"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","name":"N","bundleID":"b"})")));
    EXPECT_FALSE(decodeJson<Shortcut>(parse(R"({"id":"not-a-uuid","name":"N","bundleID":"b","symbol":"s"})")));
}
