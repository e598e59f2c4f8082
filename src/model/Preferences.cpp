/*
 * Stores and serialises the user's preferences and answers which widgets each board shows.
 * widgets() prefers a valid page layout, then a stored widget order, then the board's defaults,
 * removing repeats from the last two. swapWidgets exchanges two widgets inside the layout when it
 * holds both; otherwise it swaps them in the list and saves the result as an order override.
 * fromJson keeps a default for every key that is absent. It drops invalid page layouts one by one,
 * and it moves the board back to the overview when its page lies beyond pageCount.
 */
#include "model/Preferences.h"

#include "model/JsonDecode.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tavlora {

namespace {

// The first occurrence wins and order is kept: [a, b, a] becomes [a, b].
QList<WidgetKind> withoutRepeats(const QList<WidgetKind> &list)
{
    QList<WidgetKind> result;
    QSet<WidgetKind> seen;
    for (const WidgetKind &kind : list) {
        if (!seen.contains(kind)) {
            seen.insert(kind);
            result.append(kind);
        }
    }
    return result;
}

template <typename T, typename Decode>
QMap<QString, T> decodeMap(const QJsonValue &value, const QString &what, Decode decode)
{
    // Every key of the object is decoded through the given function.
    QMap<QString, T> map;
    const QJsonObject o = json::object(value, what);
    for (auto it = o.begin(); it != o.end(); ++it)
        map.insert(it.key(), decode(it.value()));
    return map;
}

QList<WidgetKind> decodeWidgetList(const QJsonValue &value)
{
    QList<WidgetKind> list;
    for (const QJsonValue &v : json::array(value, QStringLiteral("widgetOrders entry")))
        list.append(WidgetKind::fromJson(v));
    return list;
}

QMap<QString, QString> decodeStringMap(const QJsonValue &value)
{
    return decodeMap<QString>(value, QStringLiteral("widgetStorage entry"), [](const QJsonValue &v) {
        return json::string(v, QStringLiteral("widgetStorage value"));
    });
}

// Each page's layout is read on its own: a broken or invalid one is dropped
// without taking the other pages' layouts with it.
QMap<QString, PageLayout> decodePageLayouts(const QJsonValue &value)
{
    QMap<QString, PageLayout> layouts;
    // A non-object value yields no layouts instead of a decoding error.
    if (!value.isObject())
        return layouts;
    const QJsonObject o = value.toObject();
    for (auto it = o.begin(); it != o.end(); ++it) {
        const std::optional<PageLayout> layout = decodeJson<PageLayout>(it.value());
        if (layout && layout->isValid())
            layouts.insert(it.key(), *layout);
    }
    return layouts;
}

// A display number must fit 32 unsigned bits; anything else is a wrong type.
quint32 decodeDisplayID(const QJsonValue &value)
{
    const double v = json::number(value, QStringLiteral("displayID"));
    // The negated test also rejects NaN. For example, 3.5 and −1 fail, while 4294967295 passes.
    if (!(v >= 0 && v <= double(std::numeric_limits<quint32>::max()) && std::trunc(v) == v))
        json::fail(QStringLiteral("displayID: expected an unsigned 32-bit number"));
    return quint32(v);
}

} // namespace

bool isHexColor(const QString &text)
{
    // \A and \z anchor the whole string, so "#12ab3F" matches but "#12ab3F\n" and "#abc" do not.
    static const QRegularExpression pattern(QStringLiteral("\\A#[0-9a-fA-F]{6}\\z"));
    return pattern.match(text).hasMatch();
}

QList<Shortcut> Preferences::defaultShortcuts()
{
    // Each call creates new QUuids, so two calls produce shortcuts with different ids.
    const auto make = [](const char *name, const char *bundleID, const char *symbol) {
        return Shortcut{QUuid::createUuid(), QString::fromLatin1(name), QString::fromLatin1(bundleID),
                        QString::fromLatin1(symbol), std::nullopt};
    };
    return {make("Files", "com.apple.finder", "folder"),
            make("Browser", "com.apple.Safari", "safari"),
            make("Music", "com.apple.Music", "music.note"),
            make("Notes", "com.apple.Notes", "note.text"),
            make("Terminal", "com.apple.Terminal", "terminal"),
            make("Settings", "com.apple.systempreferences", "slider.horizontal.3")};
}

QString Preferences::primaryHex() const
{
    // If the accent is unset or not a six-digit hex colour, the default primary colour is used.
    if (primaryAccent && isHexColor(*primaryAccent))
        return *primaryAccent;
    return defaultPrimaryHex;
}

QString Preferences::accentHex() const
{
    if (customAccent && isHexColor(*customAccent))
        return *customAccent;
    return tavlora::accentHex(palette);
}

QList<WidgetKind> Preferences::widgets(Board on) const
{
    const QString key = rawValue(on);
    const auto layout = pageLayouts.constFind(key);
    // A stored layout is used only when it passes isValid; otherwise the code falls through to the
    // order, then to the defaults.
    if (layout != pageLayouts.constEnd() && layout->isValid())
        return layout->widgets();
    const auto order = widgetOrders.constFind(key);
    if (order != widgetOrders.constEnd())
        return withoutRepeats(*order);
    return withoutRepeats(WidgetKind::defaults(on));
}

void Preferences::swapWidgets(const WidgetKind &a, const WidgetKind &b, Board on)
{
    const QString key = rawValue(on);
    const auto layout = pageLayouts.find(key);
    if (layout != pageLayouts.end()) {
        const auto holds = [&](const WidgetKind &kind) {
            return std::find_if(layout->sections.cbegin(), layout->sections.cend(),
                                [&](const WidgetSection &s) { return s.widget == kind; });
        };
        const auto sectionOfA = holds(a);
        const auto sectionOfB = holds(b);
        // Placing a into b's section makes the two sections trade contents, as place does.
        if (sectionOfA != layout->sections.cend() && sectionOfB != layout->sections.cend()) {
            layout->place(a, sectionOfB->id);
            return;
        }
    }
    QList<WidgetKind> list = widgets(on);
    const qsizetype i = list.indexOf(a);
    const qsizetype j = list.indexOf(b);
    // Swapping a widget with itself, or with one not on the board, changes nothing.
    if (a == b || i < 0 || j < 0)
        return;
    list.swapItemsAt(i, j);
    // The swapped list is stored as this board's order, replacing any earlier one.
    widgetOrders.insert(key, list);
}

QJsonObject Preferences::toJson() const
{
    QJsonObject launchersObject;
    for (auto it = launchers.begin(); it != launchers.end(); ++it)
        launchersObject.insert(it.key(), it.value().toJson());
    QJsonObject orders;
    for (auto it = widgetOrders.begin(); it != widgetOrders.end(); ++it) {
        QJsonArray list;
        for (const WidgetKind &kind : it.value())
            list.append(kind.toJson());
        orders.insert(it.key(), list);
    }
    QJsonObject storage;
    for (auto it = widgetStorage.begin(); it != widgetStorage.end(); ++it) {
        QJsonObject entries;
        for (auto entry = it.value().begin(); entry != it.value().end(); ++entry)
            entries.insert(entry.key(), entry.value());
        storage.insert(it.key(), entries);
    }
    QJsonObject layouts;
    for (auto it = pageLayouts.begin(); it != pageLayouts.end(); ++it)
        layouts.insert(it.key(), it.value().toJson());
    QJsonArray shortcutList;
    for (const Shortcut &s : shortcuts)
        shortcutList.append(s.toJson());

    QJsonObject o{{QStringLiteral("launchers"), launchersObject},
                  {QStringLiteral("orientation"), tavlora::toJson(orientation)},
                  {QStringLiteral("palette"), tavlora::toJson(palette)},
                  {QStringLiteral("board"), tavlora::toJson(board)},
                  {QStringLiteral("pageCount"), pageCount},
                  {QStringLiteral("directTouch"), directTouch},
                  {QStringLiteral("showSeconds"), showSeconds},
                  {QStringLiteral("focusMinutes"), focusMinutes},
                  {QStringLiteral("note"), note},
                  {QStringLiteral("shortcuts"), shortcutList},
                  {QStringLiteral("widgetOrders"), orders},
                  {QStringLiteral("widgetStorage"), storage},
                  {QStringLiteral("pageLayouts"), layouts}};
    if (primaryAccent)
        o.insert(QStringLiteral("primaryAccent"), *primaryAccent);
    if (customAccent)
        o.insert(QStringLiteral("customAccent"), *customAccent);
    // The value is widened to qint64 so numbers above the int range are written as is.
    if (displayID)
        o.insert(QStringLiteral("displayID"), qint64(*displayID));
    return o;
}

Preferences Preferences::fromJson(const QJsonValue &value)
{
    const QJsonObject o = json::object(value, QStringLiteral("preferences"));
    const auto present = [&](const char *key) { return json::optional(o, QString::fromLatin1(key)); };
    Preferences p;

    if (const auto v = present("launchers"))
        p.launchers = decodeMap<LauncherConfiguration>(*v, QStringLiteral("launchers"), LauncherConfiguration::fromJson);
    if (const auto v = present("orientation"))
        p.orientation = orientationFromJson(*v);
    if (const auto v = present("palette"))
        p.palette = paletteFromJson(*v);
    if (const auto v = present("customAccent"))
        p.customAccent = json::string(*v, QStringLiteral("customAccent"));
    if (const auto v = present("primaryAccent"))
        p.primaryAccent = json::string(*v, QStringLiteral("primaryAccent"));
    if (const auto v = present("board"))
        p.board = boardFromJson(*v);
    if (const auto v = present("pageCount"))
        p.pageCount = int(json::integer(*v, QStringLiteral("pageCount"), 1, 8));
    // This check runs after both keys are read, so it uses whichever pageCount is in effect,
    // stored or default.
    if (pageNumber(p.board) > p.pageCount)
        p.board = Board::overview;
    if (const auto v = present("widgetOrders"))
        p.widgetOrders = decodeMap<QList<WidgetKind>>(*v, QStringLiteral("widgetOrders"), decodeWidgetList);
    if (const auto v = present("pageLayouts"))
        p.pageLayouts = decodePageLayouts(*v);
    if (const auto v = present("widgetStorage"))
        p.widgetStorage = decodeMap<QMap<QString, QString>>(*v, QStringLiteral("widgetStorage"), decodeStringMap);
    if (const auto v = present("directTouch"))
        p.directTouch = json::boolean(*v, QStringLiteral("directTouch"));
    if (const auto v = present("showSeconds"))
        p.showSeconds = json::boolean(*v, QStringLiteral("showSeconds"));
    if (const auto v = present("focusMinutes"))
        p.focusMinutes = int(json::integer(*v, QStringLiteral("focusMinutes"), std::numeric_limits<int>::min(),
                                           std::numeric_limits<int>::max()));
    if (const auto v = present("note"))
        p.note = json::string(*v, QStringLiteral("note"));
    if (const auto v = present("displayID"))
        p.displayID = decodeDisplayID(*v);
    if (const auto v = present("shortcuts")) {
        // The stored list replaces what p already held rather than being added to it.
        p.shortcuts.clear();
        for (const QJsonValue &s : json::array(*v, QStringLiteral("shortcuts")))
            p.shortcuts.append(Shortcut::fromJson(s));
    }
    return p;
}

} // namespace tavlora
