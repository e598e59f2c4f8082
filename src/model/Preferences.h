#pragma once

#include "model/LauncherConfiguration.h"
#include "model/Models.h"
#include "model/PageLayout.h"

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace tavlora {

// The user's settings, kept in "preferences.json". Maps are keyed by board
// raw value or widget instance key.
struct Preferences {
    QMap<QString, LauncherConfiguration> launchers;
    LayoutOrientation orientation = LayoutOrientation::horizontal;
    Palette palette = Palette::mint;
    std::optional<QString> primaryAccent;
    std::optional<QString> customAccent;
    int pageCount = 3;
    Board board = Board::overview;
    QMap<QString, QList<WidgetKind>> widgetOrders;
    QMap<QString, PageLayout> pageLayouts;   // always in the horizontal frame
    QMap<QString, QMap<QString, QString>> widgetStorage;
    bool directTouch = true;
    bool showSeconds = false;
    int focusMinutes = 25;
    QString note;
    std::optional<quint32> displayID;
    QList<Shortcut> shortcuts = defaultShortcuts();

    static QList<Shortcut> defaultShortcuts();   // fresh ids on every call
    static inline const QString defaultPrimaryHex = QStringLiteral("#edf0e6");

    // The colours in use: the custom ones when well formed, else the defaults.
    QString primaryHex() const;
    QString accentHex() const;

    QList<WidgetKind> widgets(Board board) const;
    void swapWidgets(const WidgetKind &a, const WidgetKind &b, Board board);

    QJsonObject toJson() const;
    bool operator==(const Preferences &) const = default;
    // Tolerant reader: missing or null keys keep their defaults; a value of
    // the wrong type fails the read, except in "pageLayouts", where a broken
    // or invalid page's layout is dropped on its own.
    static Preferences fromJson(const QJsonValue &value);   // throws JsonDecodeError
};

// True when the whole text is "#" and six hexadecimal digits.
bool isHexColor(const QString &text);

} // namespace tavlora
