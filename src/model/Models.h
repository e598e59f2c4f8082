#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

namespace tavlora {

// A fresh random UUID in canonical upper-case text, without braces.
QString freshUuidString();

// The eight dashboard pages, in their fixed order.
enum class Board { overview, focus, system, page4, page5, page6, page7, page8 };

QList<Board> allBoards();
QString rawValue(Board board);
std::optional<Board> boardFromRawValue(const QString &raw);
int pageNumber(Board board);   // position in allBoards() plus one
QJsonValue toJson(Board board);
Board boardFromJson(const QJsonValue &value);   // throws JsonDecodeError

// The accent palettes, in their fixed order.
enum class Palette { mint, amber, ice };

QList<Palette> allPalettes();
QString rawValue(Palette palette);
std::optional<Palette> paletteFromRawValue(const QString &raw);
QString accentHex(Palette palette);   // "#rrggbb"
QJsonValue toJson(Palette palette);
Palette paletteFromJson(const QJsonValue &value);   // throws JsonDecodeError

// The dashboard's orientation; the stored frame of layouts is horizontal.
enum class LayoutOrientation { horizontal, vertical };

QList<LayoutOrientation> allOrientations();
QString rawValue(LayoutOrientation orientation);
std::optional<LayoutOrientation> orientationFromRawValue(const QString &raw);
// Width over height of the reference canvas (1920 x 540 or 540 x 1920).
double aspectRatio(LayoutOrientation orientation);
QJsonValue toJson(LayoutOrientation orientation);
LayoutOrientation orientationFromJson(const QJsonValue &value);   // throws JsonDecodeError

// The identity of one widget instance on a page; the part before the first
// "@" is the id of the package it shows. The raw value is also the
// instance key under which per-instance values are kept.
struct WidgetKind {
    QString rawValue;

    static const WidgetKind today;
    static const WidgetKind pulse;
    static const WidgetKind timer;
    static const WidgetKind shortcuts;
    static const WidgetKind notes;
    static const WidgetKind network;
    static const WidgetKind machine;

    static std::optional<WidgetKind> fromRawValue(const QString &raw);
    static WidgetKind instance(const QString &packageID);   // "<id>@<UUID>"
    // The built-in widgets of a page with neither a layout nor an order.
    static QList<WidgetKind> defaults(Board board);

    QString packageID() const;

    QJsonValue toJson() const { return rawValue; }
    // Any string, the empty one included (files may hold it).
    static WidgetKind fromJson(const QJsonValue &value);   // throws JsonDecodeError

    bool operator==(const WidgetKind &) const = default;
};

inline const WidgetKind WidgetKind::today{QStringLiteral("today")};
inline const WidgetKind WidgetKind::pulse{QStringLiteral("pulse")};
inline const WidgetKind WidgetKind::timer{QStringLiteral("timer")};
inline const WidgetKind WidgetKind::shortcuts{QStringLiteral("shortcuts")};
inline const WidgetKind WidgetKind::notes{QStringLiteral("notes")};
inline const WidgetKind WidgetKind::network{QStringLiteral("network")};
inline const WidgetKind WidgetKind::machine{QStringLiteral("machine")};

inline size_t qHash(const WidgetKind &kind, size_t seed = 0) { return qHash(kind.rawValue, seed); }

// An application that a launcher opens.
struct Shortcut {
    QUuid id;
    QString name;
    QString bundleID;
    QString symbol;
    std::optional<QString> path;

    QString idString() const;   // upper-case canonical text
    QJsonObject toJson() const;
    static Shortcut fromJson(const QJsonValue &value);   // throws JsonDecodeError

    bool operator==(const Shortcut &) const = default;
};

} // namespace tavlora
