/*
 * Covers reading, normalising and writing Preferences. Missing or null keys keep their defaults,
 * out-of-range page counts and boards are pulled into range, and a broken page layout is dropped
 * alone, yet a present key of the wrong type fails the whole decodeJson read with an error
 * message. Further tests pin the colour getters' fallbacks, how a page's widgets are chosen
 * between a valid layout and the stored order, widget swapping, and the writer's key count and
 * round trip.
 */
#include "model/JsonDecode.h"
#include "model/Preferences.h"

#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace tavlora;

namespace {

// A parse error is recorded as a test failure without stopping the test, and the returned object
// is then empty.
QJsonObject parse(const QByteArray &text)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(text, &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << text.toStdString();
    return doc.object();
}

// The fixture directory comes from TAVLORA_TEST_FIXTURES; a failed open is recorded as a failure
// and leads to an empty object.
QJsonObject fixture(const QString &name)
{
    QFile f(QStringLiteral(TAVLORA_TEST_FIXTURES "/preferences/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return parse(f.readAll());
}

Preferences read(const QByteArray &text)
{
    return Preferences::fromJson(parse(text));
}

// Builds the kind straight from the text, skipping the empty-string check of fromRawValue.
WidgetKind kind(const char *raw)
{
    return WidgetKind{QString::fromUtf8(raw)};
}

// Two half-page columns "L" and "R"; an empty raw value leaves that column empty, since
// fromRawValue rejects it.
PageLayout twoColumns(const char *left, const char *right)
{
    return PageLayout{{{"L", WidgetKind::fromRawValue(left), 0, 0, 0.5, 1},
                       {"R", WidgetKind::fromRawValue(right), 0.5, 0, 0.5, 1}}};
}

} // namespace

TEST(Preferences, EmptyObjectReadsAsDefaults)
{
    const Preferences p = read("{}");
    EXPECT_TRUE(p.launchers.isEmpty());
    EXPECT_EQ(p.orientation, LayoutOrientation::horizontal);
    EXPECT_EQ(p.palette, Palette::mint);
    EXPECT_EQ(p.primaryAccent, std::nullopt);
    EXPECT_EQ(p.customAccent, std::nullopt);
    EXPECT_EQ(p.pageCount, 3);
    EXPECT_EQ(p.board, Board::overview);
    EXPECT_TRUE(p.widgetOrders.isEmpty());
    EXPECT_TRUE(p.pageLayouts.isEmpty());
    EXPECT_TRUE(p.widgetStorage.isEmpty());
    EXPECT_TRUE(p.directTouch);
    EXPECT_FALSE(p.showSeconds);
    EXPECT_EQ(p.focusMinutes, 25);
    EXPECT_EQ(p.note, "");
    EXPECT_EQ(p.displayID, std::nullopt);
    // Defaults include six shortcuts, each with a fresh id and no path.
    ASSERT_EQ(p.shortcuts.size(), 6);
    QStringList names;
    for (const Shortcut &s : p.shortcuts) {
        names << s.name;
        EXPECT_FALSE(s.id.isNull());
        EXPECT_EQ(s.path, std::nullopt);
    }
    EXPECT_EQ(names, QStringList({"Files", "Browser", "Music", "Notes", "Terminal", "Settings"}));
    QStringList ids;
    for (const Shortcut &s : p.shortcuts)
        ids << s.bundleID;
    EXPECT_EQ(ids, QStringList({"com.apple.finder", "com.apple.Safari", "com.apple.Music", "com.apple.Notes",
                                "com.apple.Terminal", "com.apple.systempreferences"}));
    EXPECT_EQ(p.shortcuts[5].symbol, "slider.horizontal.3");
    EXPECT_NE(p.shortcuts[0].id, Preferences().shortcuts[0].id);   // fresh ids each time
}

TEST(Preferences, FileWithMissingNullAndBrokenKeys)
{
    const Preferences p = Preferences::fromJson(fixture("tolerant.json"));
    EXPECT_EQ(p.orientation, LayoutOrientation::horizontal);   // null keeps the default
    EXPECT_EQ(p.palette, Palette::amber);
    EXPECT_EQ(p.primaryAccent, std::nullopt);
    EXPECT_EQ(p.customAccent, "#EDF0E");   // kept as text, never used
    // A custom accent that is not a full colour falls back to the palette's colour.
    EXPECT_EQ(p.accentHex(), "#ffc26e");
    EXPECT_EQ(p.pageCount, 8);
    EXPECT_EQ(p.board, Board::page6);
    EXPECT_TRUE(p.directTouch);
    EXPECT_TRUE(p.showSeconds);
    // 500 minutes is kept as read; no upper limit applies.
    EXPECT_EQ(p.focusMinutes, 500);
    EXPECT_EQ(p.note, "Buy milk");
    EXPECT_EQ(p.displayID, std::nullopt);
    EXPECT_EQ(p.shortcuts.size(), 6);
    ASSERT_EQ(p.launchers.size(), 1);
    EXPECT_EQ(p.launchers.first().application, "custom");
    // Stored orders keep duplicates; widgets() drops them later.
    EXPECT_EQ(p.widgetOrders.value("Overview"), QList<WidgetKind>({WidgetKind::timer, WidgetKind::timer, WidgetKind::notes}));
    EXPECT_EQ(p.widgetStorage.value("notes@A").value("note"), "x");
    // Only the one well-formed, valid page layout survives; the others
    // (missing height, no sections, not an object, 13 sections) are dropped
    // each on its own.
    EXPECT_EQ(p.pageLayouts.keys(), QStringList({"Page 6"}));
    EXPECT_EQ(p.pageLayouts.value("Page 6").sections[1].widget, std::nullopt);
}

TEST(Preferences, PageCountAndBoardNormalisation)
{
    struct Case {
        QByteArray json;
        int pageCount;
        Board board;
    };
    // pageCount is clamped to 1..8 and null keeps the default 3; a board whose page number exceeds
    // pageCount falls back to Overview, so Page 6 survives only with six pages and System, page 3,
    // survives with three.
    const Case cases[] = {
        {R"({"pageCount":0})", 1, Board::overview},
        {R"({"pageCount":12})", 8, Board::overview},
        {R"({"pageCount":-5})", 1, Board::overview},
        {R"({"pageCount":1e300})", 8, Board::overview},
        {R"({"pageCount":null})", 3, Board::overview},
        {R"({"board":"Page 6","pageCount":3})", 3, Board::overview},
        {R"({"board":"Page 6","pageCount":6})", 6, Board::page6},
        {R"({"board":"System"})", 3, Board::system},
        {R"({"board":"Page 4"})", 3, Board::overview},
    };
    for (const Case &c : cases) {
        const Preferences p = read(c.json);
        EXPECT_EQ(p.pageCount, c.pageCount) << c.json.toStdString();
        EXPECT_EQ(p.board, c.board) << c.json.toStdString();
    }
}

TEST(Preferences, WrongTypesFailTheWholeRead)
{
    // Each text has a present key of the wrong type or an unknown name, and any one fails the
    // whole read. The 2.5 and 25.5 cases show integers must be whole, displayID must fit in an
    // unsigned 32-bit value, a launcher needs both keys and a shortcut needs its symbol.
    const QByteArray cases[] = {
        R"([])",
        R"("text")",
        R"({"launchers":[]})",
        R"({"launchers":{"k":{"application":"custom"}}})",
        R"({"launchers":{"k":{"application":1,"path":""}}})",
        R"({"orientation":"diagonal"})",
        R"({"orientation":1})",
        R"({"palette":"Rose"})",
        R"({"customAccent":5})",
        R"({"primaryAccent":true})",
        R"({"board":"Page 9"})",
        R"({"pageCount":"3"})",
        R"({"pageCount":2.5})",
        R"({"widgetOrders":{"Overview":"today"}})",
        R"({"widgetOrders":{"Overview":[1]}})",
        R"({"widgetStorage":{"k":{"a":1}}})",
        R"({"directTouch":"yes"})",
        R"({"showSeconds":0})",
        R"({"focusMinutes":"25"})",
        R"({"focusMinutes":25.5})",
        R"({"note":[]})",
        R"({"displayID":-1})",
        R"({"displayID":4294967296})",
        R"({"displayID":"1"})",
        R"({"shortcuts":{}})",
        R"({"shortcuts":[{"id":"1B4E28BA-2FA1-11D2-883F-0016D3CCA427","name":"A","bundleID":"b"}]})",
    };
    for (const QByteArray &json : cases) {
        // Bracket wrapping lets the non-object texts parse too.
        const QJsonValue value = QJsonDocument::fromJson("[" + json + "]").array().at(0);
        QString error;
        EXPECT_FALSE(decodeJson<Preferences>(value, &error)) << json.toStdString();
        EXPECT_FALSE(error.isEmpty()) << json.toStdString();
    }
}

TEST(Preferences, PresentValuesAreTakenAsTheyAre)
{
    const Preferences p = read(R"({"focusMinutes":500,"shortcuts":[],"displayID":4294967295,
                                   "primaryAccent":"#ABCDEF","note":"n","directTouch":false})");
    EXPECT_EQ(p.focusMinutes, 500);
    EXPECT_TRUE(p.shortcuts.isEmpty());
    // The largest unsigned 32-bit value is accepted.
    EXPECT_EQ(p.displayID, 4294967295u);
    // A well-formed primary accent is returned as stored, upper-case included.
    EXPECT_EQ(p.primaryHex(), "#ABCDEF");
    EXPECT_FALSE(p.directTouch);
}

TEST(Preferences, StoredLauncherNamesAreKept)
{
    // Files written with the earlier default names keep them; only new
    // preferences get the desktop-neutral ones.
    const Preferences p = read(R"({"shortcuts":[
        {"id":"6F9619FF-8B86-D011-B42D-00C04FC964FF","name":"Finder","bundleID":"com.apple.finder","symbol":"folder"},
        {"id":"7F9619FF-8B86-D011-B42D-00C04FC964FF","name":"Safari","bundleID":"com.apple.Safari","symbol":"safari"}]})");
    ASSERT_EQ(p.shortcuts.size(), 2);
    EXPECT_EQ(p.shortcuts[0].name, "Finder");
    EXPECT_EQ(p.shortcuts[1].name, "Safari");
    // Shortcuts survive a write and reread unchanged, ids included.
    EXPECT_EQ(Preferences::fromJson(p.toJson()).shortcuts, p.shortcuts);
}

TEST(Preferences, HugeFocusMinutesAreClampedNotOverflowed)
{
    // Out-of-range doubles are clamped to the int limits.
    EXPECT_EQ(read(R"({"focusMinutes":1e300})").focusMinutes, std::numeric_limits<int>::max());
    EXPECT_EQ(read(R"({"focusMinutes":-1e300})").focusMinutes, std::numeric_limits<int>::min());
}

TEST(Preferences, OneBrokenPageLayoutLeavesTheOthers)
{
    const Preferences p = read(R"({"note":"kept","pageLayouts":{
        "Overview":{"sections":[{"id":"a","x":0,"y":0,"width":1,"height":1,"widget":"today"}]},
        "Focus":{"widgets":[]},
        "System":{"sections":[{"id":"a","x":0,"y":0,"width":1}]}}})");
    // Broken page layouts do not stop the other keys from reading.
    EXPECT_EQ(p.note, "kept");
    EXPECT_EQ(p.pageLayouts.keys(), QStringList({"Overview"}));
    // A pageLayouts value that is not an object gives no layouts instead of failing.
    EXPECT_TRUE(read(R"({"pageLayouts":[1,2]})").pageLayouts.isEmpty());
}

TEST(Preferences, ColourGetters)
{
    struct Case {
        std::optional<QString> stored;
        QString primary;
    };
    // primaryHex returns the stored text only when it is # plus six hex digits; a missing #, five
    // digits, a trailing newline or bad digits all give the default.
    const Case cases[] = {
        {std::nullopt, "#edf0e6"},
        {"#A1B2C3", "#A1B2C3"},
        {"edf0e6", "#edf0e6"},
        {"#edf0e", "#edf0e6"},
        {"#edf0e6\n", "#edf0e6"},
        {"#gggggg", "#edf0e6"},
    };
    for (const Case &c : cases) {
        Preferences p;
        p.primaryAccent = c.stored;
        EXPECT_EQ(p.primaryHex(), c.primary) << c.stored.value_or("none").toStdString();
    }
    Preferences p;
    p.palette = Palette::amber;
    EXPECT_EQ(p.accentHex(), "#ffc26e");
    // customAccent replaces the palette colour only in the # form; without the # the palette
    // colour returns.
    p.customAccent = "#123456";
    EXPECT_EQ(p.accentHex(), "#123456");
    p.customAccent = "123456";
    EXPECT_EQ(p.accentHex(), "#ffc26e");
}

TEST(Preferences, WidgetsOfAPage)
{
    Preferences p;
    // A page with no defaults and no stored order has no widgets.
    EXPECT_TRUE(p.widgets(Board::page4).isEmpty());
    EXPECT_EQ(p.widgets(Board::overview), WidgetKind::defaults(Board::overview));
    p.widgetOrders["Overview"] = {WidgetKind::timer, WidgetKind::timer, WidgetKind::notes};
    // Duplicates in the stored order are dropped, keeping the first.
    EXPECT_EQ(p.widgets(Board::overview), QList<WidgetKind>({WidgetKind::timer, WidgetKind::notes}));
    // An explicitly empty order stays empty rather than falling back to defaults.
    p.widgetOrders["Focus"] = {};
    EXPECT_TRUE(p.widgets(Board::focus).isEmpty());

    // A valid layout wins over the stored order: widgets come in section order.
    p.pageLayouts["Overview"] = twoColumns("b", "a");
    EXPECT_EQ(p.widgets(Board::overview), QList<WidgetKind>({kind("b"), kind("a")}));
    p.pageLayouts["Overview"].sections[1].x = 0.4;   // overlapping: the order counts again
    EXPECT_EQ(p.widgets(Board::overview), QList<WidgetKind>({WidgetKind::timer, WidgetKind::notes}));
}

TEST(Preferences, SwapWidgets)
{
    Preferences p;
    p.pageLayouts["Overview"] = twoColumns("a", "b");
    p.widgetOrders["Overview"] = {kind("a"), kind("b")};
    // With a layout the two widgets trade sections and the stored order is left as it was.
    p.swapWidgets(kind("a"), kind("b"), Board::overview);
    EXPECT_EQ(p.pageLayouts["Overview"], twoColumns("b", "a"));
    EXPECT_EQ(p.widgetOrders["Overview"], QList<WidgetKind>({kind("a"), kind("b")}));

    // Without a layout the order changes.
    Preferences q;
    // Without a layout the default order is copied into widgetOrders and the two entries trade
    // places.
    q.swapWidgets(WidgetKind::today, WidgetKind::shortcuts, Board::overview);
    EXPECT_EQ(q.widgetOrders["Overview"],
              QList<WidgetKind>({WidgetKind::shortcuts, WidgetKind::pulse, WidgetKind::timer, WidgetKind::today}));
    // Swapping a widget with itself or with one not on the page changes nothing.
    q.swapWidgets(WidgetKind::pulse, WidgetKind::pulse, Board::overview);
    q.swapWidgets(WidgetKind::pulse, kind("absent"), Board::overview);
    EXPECT_EQ(q.widgetOrders["Overview"],
              QList<WidgetKind>({WidgetKind::shortcuts, WidgetKind::pulse, WidgetKind::timer, WidgetKind::today}));
    Preferences r;
    // Such a no-op also writes no default order for the page.
    r.swapWidgets(WidgetKind::pulse, WidgetKind::pulse, Board::overview);
    EXPECT_FALSE(r.widgetOrders.contains("Overview"));
}

TEST(Preferences, WriterKeysAndRoundTrip)
{
    Preferences p;
    // Defaults write 13 keys; setting the three optional values adds theirs, giving 16.
    EXPECT_EQ(p.toJson().size(), 13);

    p.primaryAccent = "#112233";
    p.customAccent = "#445566";
    p.displayID = 7;
    p.orientation = LayoutOrientation::vertical;
    p.palette = Palette::ice;
    p.pageCount = 5;
    p.board = Board::page5;
    p.launchers["shortcuts@X"] = {"custom", "/opt/app.desktop"};
    p.widgetOrders["Page 5"] = {kind("a")};
    p.pageLayouts["Page 5"] = twoColumns("a", "");
    p.widgetStorage["a"] = {{"k", "v"}};
    p.note = "n";
    p.focusMinutes = 40;
    p.showSeconds = true;
    p.directTouch = false;
    const QJsonObject o = p.toJson();
    EXPECT_EQ(o.size(), 16);

    // The object goes through serialised text and back, so the reread sees what a file would hold.
    const Preferences back = Preferences::fromJson(QJsonDocument::fromJson(QJsonDocument(o).toJson()).object());
    EXPECT_EQ(back.toJson(), o);
    EXPECT_EQ(back.shortcuts, p.shortcuts);
    EXPECT_EQ(back.pageLayouts, p.pageLayouts);
}
