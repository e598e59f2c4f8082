/*
 * Maps the three enumerations to and from their stored raw strings and gives each a few derived
 * values. It also implements widget-kind identifiers and the JSON form of shortcuts. Each
 * enumeration decodes by searching its all*() list for a matching rawValue, so a new case needs
 * both its list entry and its switch branch. Decoding failures throw JsonDecodeError through the
 * checked accessors.
 */
#include "model/Models.h"

#include "model/JsonDecode.h"

#include <algorithm>

namespace tavlora {

QString freshUuidString()
{
    // This is the same text form that Shortcut::idString produces.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

namespace {

// Reads an enumeration from its raw-value string; an unknown string fails.
template <typename Enum, typename FromRaw>
Enum enumFromJson(const QJsonValue &value, const QString &what, FromRaw fromRaw)
{
    const QString raw = json::string(value, what);
    const std::optional<Enum> parsed = fromRaw(raw);
    if (!parsed)
        json::fail(what + QStringLiteral(": unknown value \"") + raw + u'"');
    return *parsed;
}

template <typename Enum>
std::optional<Enum> findByRawValue(const QList<Enum> &all, const QString &raw)
{
    // This is a linear scan returning the first case whose raw value matches exactly, case
    // included.
    for (Enum e : all) {
        if (rawValue(e) == raw)
            return e;
    }
    return std::nullopt;
}

} // namespace

QList<Board> allBoards()
{
    // The order follows the enum's declaration, which pageNumber relies on.
    return {Board::overview, Board::focus, Board::system, Board::page4,
            Board::page5, Board::page6, Board::page7, Board::page8};
}

QString rawValue(Board board)
{
    switch (board) {
    case Board::overview: return QStringLiteral("Overview");
    case Board::focus: return QStringLiteral("Focus");
    case Board::system: return QStringLiteral("System");
    case Board::page4: return QStringLiteral("Page 4");
    case Board::page5: return QStringLiteral("Page 5");
    case Board::page6: return QStringLiteral("Page 6");
    case Board::page7: return QStringLiteral("Page 7");
    case Board::page8: return QStringLiteral("Page 8");
    }
    // This is reached only for a value outside the declared cases.
    return {};
}

std::optional<Board> boardFromRawValue(const QString &raw)
{
    return findByRawValue(allBoards(), raw);
}

int pageNumber(Board board)
{
    // For example, page4 has underlying value 3 and gives 4.
    return int(board) + 1;
}

QJsonValue toJson(Board board)
{
    return rawValue(board);
}

Board boardFromJson(const QJsonValue &value)
{
    return enumFromJson<Board>(value, QStringLiteral("board"), boardFromRawValue);
}

QList<Palette> allPalettes()
{
    return {Palette::mint, Palette::amber, Palette::ice};
}

QString rawValue(Palette palette)
{
    switch (palette) {
    case Palette::mint: return QStringLiteral("Mint");
    case Palette::amber: return QStringLiteral("Amber");
    case Palette::ice: return QStringLiteral("Ice");
    }
    return {};
}

std::optional<Palette> paletteFromRawValue(const QString &raw)
{
    return findByRawValue(allPalettes(), raw);
}

QString accentHex(Palette palette)
{
    switch (palette) {
    case Palette::mint: return QStringLiteral("#adebbf");
    case Palette::amber: return QStringLiteral("#ffc26e");
    case Palette::ice: return QStringLiteral("#99c9ff");
    }
    // A value outside the declared cases gets mint's accent.
    return QStringLiteral("#adebbf");
}

QJsonValue toJson(Palette palette)
{
    return rawValue(palette);
}

Palette paletteFromJson(const QJsonValue &value)
{
    return enumFromJson<Palette>(value, QStringLiteral("palette"), paletteFromRawValue);
}

QList<LayoutOrientation> allOrientations()
{
    return {LayoutOrientation::horizontal, LayoutOrientation::vertical};
}

QString rawValue(LayoutOrientation orientation)
{
    switch (orientation) {
    case LayoutOrientation::horizontal: return QStringLiteral("horizontal");
    case LayoutOrientation::vertical: return QStringLiteral("vertical");
    }
    return {};
}

std::optional<LayoutOrientation> orientationFromRawValue(const QString &raw)
{
    return findByRawValue(allOrientations(), raw);
}

double aspectRatio(LayoutOrientation orientation)
{
    // Horizontal gives about 3.556; vertical gives its reciprocal, about 0.281.
    return orientation == LayoutOrientation::horizontal ? 1920.0 / 540.0 : 540.0 / 1920.0;
}

QJsonValue toJson(LayoutOrientation orientation)
{
    return rawValue(orientation);
}

LayoutOrientation orientationFromJson(const QJsonValue &value)
{
    return enumFromJson<LayoutOrientation>(value, QStringLiteral("orientation"), orientationFromRawValue);
}

std::optional<WidgetKind> WidgetKind::fromRawValue(const QString &raw)
{
    // The empty string is rejected here, although fromJson accepts it.
    if (raw.isEmpty())
        return std::nullopt;
    return WidgetKind{raw};
}

WidgetKind WidgetKind::instance(const QString &packageID)
{
    // For example, a package "notes" gives "notes@" followed by a fresh upper-case UUID.
    return WidgetKind{packageID + u'@' + freshUuidString()};
}

QList<WidgetKind> WidgetKind::defaults(Board board)
{
    switch (board) {
    case Board::overview: return {today, pulse, timer, shortcuts};
    case Board::focus: return {today, timer, notes, shortcuts};
    case Board::system: return {pulse, network, machine};
    // Pages 4 to 8 start with no widgets.
    default: return {};
    }
}

QString WidgetKind::packageID() const
{
    // The split is at the first "@", so "a@b@c" gives "a", and a built-in kind without "@" is its
    // own package id.
    const qsizetype at = rawValue.indexOf(u'@');
    return at < 0 ? rawValue : rawValue.left(at);
}

WidgetKind WidgetKind::fromJson(const QJsonValue &value)
{
    // Any string is accepted here, with no check for emptiness.
    return WidgetKind{json::string(value, QStringLiteral("widget"))};
}

QString Shortcut::idString() const
{
    return id.toString(QUuid::WithoutBraces).toUpper();
}

QJsonObject Shortcut::toJson() const
{
    QJsonObject o{{QStringLiteral("id"), idString()},
                  {QStringLiteral("name"), name},
                  {QStringLiteral("bundleID"), bundleID},
                  {QStringLiteral("symbol"), symbol}};
    // With no path the key is omitted, which fromJson reads back as none.
    if (path)
        o.insert(QStringLiteral("path"), *path);
    return o;
}

Shortcut Shortcut::fromJson(const QJsonValue &value)
{
    const QJsonObject o = json::object(value, QStringLiteral("shortcut"));
    Shortcut s;
    const QString idText = json::string(json::required(o, QStringLiteral("id")), QStringLiteral("shortcut id"));
    s.id = QUuid::fromString(idText);
    // Only the 36-character brace-less form passes. Since fromString gives a null UUID for text it
    // cannot parse, a null result is accepted only when the text is exactly the null UUID's own
    // form.
    if (idText.size() != 36 || (s.id.isNull() && idText != QUuid().toString(QUuid::WithoutBraces)))
        json::fail(QStringLiteral("shortcut id: not a UUID"));
    s.name = json::string(json::required(o, QStringLiteral("name")), QStringLiteral("shortcut name"));
    s.bundleID = json::string(json::required(o, QStringLiteral("bundleID")), QStringLiteral("shortcut bundleID"));
    s.symbol = json::string(json::required(o, QStringLiteral("symbol")), QStringLiteral("shortcut symbol"));
    if (const auto path = json::optional(o, QStringLiteral("path")))
        s.path = json::string(*path, QStringLiteral("shortcut path"));
    return s;
}

} // namespace tavlora
