/*
 * Tests how the store keeps its pages. The page count is clamped to one through eight. Adding and
 * deleting pages moves layouts and widget orders along with them. A page without a valid layout
 * falls back to one row sized by the widget manifests. Other tests cover swapping widgets, storing
 * layouts, launching shortcuts through the fake launcher, and stopping the focus timers of widgets
 * on a deleted page. Preferences are written as compact JSON before the store is made, and most
 * checks read preferences.json back.
 */
#include "app/StoreFixture.h"

#include "model/WidgetLayout.h"
#include "support/PackageFixture.h"

#include <QJsonArray>
#include <QRegularExpression>

using namespace tavlora;
using namespace tavlora::test;

namespace {

WidgetKind kind(const QString &raw)
{
    return WidgetKind{raw};
}

// Equal-width, full-height columns with ids "0", "1" and so on; three widgets give width 1/3 at x
// = 0, 1/3 and 2/3.
PageLayout columns(const QList<QString> &widgets)
{
    PageLayout layout;
    const double width = 1.0 / widgets.size();
    for (qsizetype i = 0; i < widgets.size(); ++i)
        layout.sections.append({QString::number(i), kind(widgets[i]), width * i, 0, width, 1});
    return layout;
}

// Equal but for section ids, which an empty example section makes afresh.
void expectSameShape(const PageLayout &a, const PageLayout &b)
{
    ASSERT_EQ(a.sections.size(), b.sections.size());
    for (qsizetype i = 0; i < a.sections.size(); ++i) {
        // Takes the id from b before comparing, so ids are the only difference allowed.
        WidgetSection s = a.sections[i];
        s.id = b.sections[i].id;
        EXPECT_EQ(s, b.sections[i]) << i;
    }
}

QByteArray preferencesWith(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Keys are board names such as "Focus", matching how pageLayouts is stored.
QJsonObject layoutsOf(const QMap<QString, PageLayout> &layouts)
{
    QJsonObject o;
    for (auto it = layouts.begin(); it != layouts.end(); ++it)
        o.insert(it.key(), it.value().toJson());
    return o;
}

} // namespace

TEST_F(StoreTest, PagesFollowThePageCountWithinOneToEight)
{
    // 3 shows 3, 0 and −4 show 1, and 12 shows 8; the pages are always a prefix of allBoards().
    for (const auto &[count, shown] : QList<std::pair<int, int>>{{3, 3}, {0, 1}, {-4, 1}, {12, 8}}) {
        const auto store = makeStore();
        store->updatePreferences([count](Preferences &p) { p.pageCount = count; });
        EXPECT_EQ(store->pages(), allBoards().mid(0, shown)) << count;
    }
}

TEST_F(StoreTest, AddingAPageSeedsItsExampleMakesItCurrentAndWritesAtOnce)
{
    const auto store = makeStore();
    int rebuilt = 0;
    store->setPagesChangedCallback([&] { ++rebuilt; });

    // With the default three pages, the next page is page4.
    EXPECT_EQ(store->addPage(), Board::page4);
    EXPECT_EQ(store->preferences().pageCount, 4);
    EXPECT_EQ(store->preferences().board, Board::page4);
    expectSameShape(store->preferences().pageLayouts.value("Page 4"), PageLayout::example(Board::page4));
    EXPECT_EQ(store->preferences().widgetOrders.value("Page 4"), PageLayout::example(Board::page4).widgets());
    // Read without advancing time: adding a page writes at once instead of waiting for the save
    // delay.
    EXPECT_EQ(readObject("preferences.json").value("pageCount").toInt(), 4);   // no waiting
    EXPECT_EQ(rebuilt, 1);

    // Fill up to eight; one more is refused with nullopt, and the count stays at 8.
    while (store->pages().size() < 8)
        store->addPage();
    EXPECT_EQ(store->addPage(), std::nullopt);
    EXPECT_EQ(store->preferences().pageCount, 8);
}

TEST_F(StoreTest, DeletingAPageMovesTheLaterOnesDown)
{
    struct Case {
        const char *name;
        Board deleted;
        Board current;
        QList<QString> remainingFirstWidgets;   // first widget of each remaining page
        Board newCurrent;
    };
    // Pages start with widgets a, b and c. The cases show the current page moving down with its
    // content. When the current page itself is deleted, its position is kept, or it becomes the
    // new last page if that position is past the end.
    const QList<Case> cases = {
        {"focus while current", Board::focus, Board::focus, {"a", "c"}, Board::focus},
        {"overview while system is current", Board::overview, Board::system, {"b", "c"}, Board::focus},
        {"the last page while current", Board::system, Board::system, {"a", "b"}, Board::focus},
        {"a later page keeps the current one", Board::system, Board::overview, {"a", "b"}, Board::overview},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own folder, so every store starts from its own preferences.
        folderName = QString::fromUtf8(c.name);
        write("preferences.json",
              preferencesWith({{"pageCount", 3},
                               {"board", rawValue(c.current)},
                               {"pageLayouts", layoutsOf({{"Overview", columns({"a", "a2"})},
                                                          {"Focus", columns({"b"})},
                                                          {"System", columns({"c", "c2", "c3"})}})}}));
        const auto store = makeStore();
        int rebuilt = 0;
        store->setPagesChangedCallback([&] { ++rebuilt; });

        ASSERT_TRUE(store->deletePage(c.deleted));
        const Preferences &p = store->preferences();
        EXPECT_EQ(p.pageCount, 2);
        EXPECT_EQ(p.board, c.newCurrent);
        for (qsizetype j = 0; j < c.remainingFirstWidgets.size(); ++j) {
            // Only the first two boards remain, so only they are checked.
            const QString board = rawValue(allBoards()[j]);
            EXPECT_EQ(p.pageLayouts.value(board).sections.first().widget, kind(c.remainingFirstWidgets[j]));
            EXPECT_EQ(p.widgetOrders.value(board), p.pageLayouts.value(board).widgets());
        }
        EXPECT_FALSE(p.pageLayouts.contains("System"));
        EXPECT_FALSE(p.widgetOrders.contains("System"));
        // Deleting a page writes at once, as adding does.
        EXPECT_EQ(readObject("preferences.json").value("pageCount").toInt(), 2);
        EXPECT_EQ(rebuilt, 1);
    }
}

TEST_F(StoreTest, DeletingIsRefusedForTheOnlyPageOrAPageNotShown)
{
    write("preferences.json", preferencesWith({{"pageCount", 1}}));
    const auto store = makeStore();
    // 400 ms lets any startup write finish, so the removal below shows that the refused deletes
    // write nothing.
    time.advance(400);
    remove("preferences.json");
    // Overview is the only page; Focus is not shown with a page count of 1.
    EXPECT_FALSE(store->deletePage(Board::overview));
    EXPECT_FALSE(store->deletePage(Board::focus));
    time.advance(1000);
    EXPECT_FALSE(exists("preferences.json"));
}

TEST_F(StoreTest, ARecreatedPageGetsNewInstancesOfWidgetsShownElsewhere)
{
    const auto store = makeStore();
    // Deleting Overview moves Focus and System down one place, so Focus now holds System's
    // example.
    ASSERT_TRUE(store->deletePage(Board::overview));   // System's example moves to Focus
    const std::optional<Board> added = store->addPage();
    ASSERT_EQ(added, Board::system);

    const PageLayout example = PageLayout::example(Board::system);
    const PageLayout seeded = store->layout(Board::system);
    ASSERT_EQ(seeded.sections.size(), example.sections.size());
    // The copy key is the original key, "-copy-", and an uppercase UUID.
    const QRegularExpression copyKey(QStringLiteral(
        "\\A(.+)-copy-[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\z"));
    for (qsizetype i = 0; i < example.sections.size(); ++i) {
        if (!example.sections[i].widget)
            continue;
        const WidgetKind original = *example.sections[i].widget;
        const WidgetKind renamed = *seeded.sections[i].widget;
        const QRegularExpressionMatch m = copyKey.match(renamed.rawValue);
        ASSERT_TRUE(m.hasMatch()) << renamed.rawValue.toStdString();
        EXPECT_EQ(m.captured(1), original.rawValue);
        // The renamed instance still belongs to the original package.
        EXPECT_EQ(renamed.packageID(), original.packageID());
    }
}

TEST_F(StoreTest, SwappingTwoWidgetsOnTheCurrentPage)
{
    write("preferences.json", preferencesWith({{"board", "Focus"},
                                               {"pageLayouts", layoutsOf({{"Focus", columns({"a", "b", "c"})}})}}));
    const auto store = makeStore();
    // Lets the startup write finish before the swap.
    time.advance(400);
    // a and c trade places; b in the middle stays.
    store->swapWidgets(kind("a"), kind("c"));
    EXPECT_EQ(store->layout(Board::focus).widgets(), QList<WidgetKind>({kind("c"), kind("b"), kind("a")}));
    time.advance(400);
    EXPECT_EQ(Preferences::fromJson(readObject("preferences.json")).pageLayouts.value("Focus").widgets(),
              QList<WidgetKind>({kind("c"), kind("b"), kind("a")}));
}

TEST_F(StoreTest, APageWithoutAValidLayoutShowsOneRowSizedByTheManifests)
{
    QJsonObject wide = validManifest("wide", "Wide");
    // wide prefers 600, or 900 on the Focus board; plain gives no width.
    wide.insert("preferredWidth", 600);
    wide.insert("boardWidths", QJsonObject{{"Focus", 900}});
    QJsonObject plain = validManifest("plain", "Plain");
    writePackage(resources, "Widgets/wide.vornwidget", wide);
    writePackage(resources, "Widgets/plain.vornwidget", plain);

    PageLayout broken = columns({"x"});
    broken.sections.first().width = 0.01;   // too narrow: not valid
    write("preferences.json",
          preferencesWith({{"widgetOrders", QJsonObject{{"Overview", QJsonArray{"wide", "plain@B", "missing"}},
                                                        {"Focus", QJsonArray{"wide@A", "plain"}}}},
                           {"pageLayouts", layoutsOf({{"Focus", broken}})}}));
    const auto store = makeStore();

    const QList<WidgetKind> overview{kind("wide"), kind("plain@B"), kind("missing")};
    // Overview has no stored layout, so its widget order becomes a row; plain@B and the missing
    // package give no preferred width.
    EXPECT_EQ(store->layout(Board::overview),
              PageLayout::row(overview, WidgetLayout::widths({600, std::nullopt, std::nullopt}, 1892, 14)));
    const QList<WidgetKind> focus{kind("wide@A"), kind("plain")};
    // Focus uses its board-specific 900, and the wide@A instance takes its width from the wide
    // manifest.
    EXPECT_EQ(store->layout(Board::focus), PageLayout::row(focus, WidgetLayout::widths({900, std::nullopt}, 1892, 14)));
    EXPECT_FALSE(store->preferences().pageLayouts.value("Focus").isValid());   // the row is not stored

    // Vertical orientation turns the same fallback row.
    store->updatePreferences([](Preferences &p) { p.orientation = LayoutOrientation::vertical; });
    EXPECT_EQ(store->layout(Board::overview),
              PageLayout::row(overview, WidgetLayout::widths({600, std::nullopt, std::nullopt}, 1892, 14))
                  .oriented(LayoutOrientation::vertical));
}

TEST_F(StoreTest, SetLayoutStoresTheHorizontalFormAndDropsInvalidOnes)
{
    const auto store = makeStore();
    // Both the startup save and the orientation save finish, then the file is removed so any later
    // write shows.
    time.advance(400);
    store->updatePreferences([](Preferences &p) { p.orientation = LayoutOrientation::vertical; });
    time.advance(400);
    remove("preferences.json");

    PageLayout invalid = columns({"a"});
    invalid.sections.first().height = 0.01;   // stored as a sliver too narrow to be valid
    store->setLayout(invalid, Board::overview);
    time.advance(1000);
    // The invalid layout is dropped without a write.
    EXPECT_FALSE(exists("preferences.json"));

    const PageLayout shown = columns({"a", "b"}).oriented(LayoutOrientation::vertical);
    // The vertical layout is stored in horizontal form, the widget order is taken from it, and the
    // layout comes back vertical.
    store->setLayout(shown, Board::overview);
    EXPECT_EQ(store->preferences().pageLayouts.value("Overview"), columns({"a", "b"}));
    EXPECT_EQ(store->preferences().widgetOrders.value("Overview"), QList<WidgetKind>({kind("a"), kind("b")}));
    EXPECT_EQ(store->layout(Board::overview), shown);
}

TEST_F(StoreTest, LaunchingOpensTheApplicationOrSaysWhyNot)
{
    const auto store = makeStore();
    const Shortcut finder = LauncherConfiguration::standard().first();
    Shortcut custom{QUuid::createUuid(), "Editor", "org.example.Editor", "app", "/apps/editor.desktop"};

    // Nothing is located yet, so the store reports the app as not installed.
    store->launch(finder);
    EXPECT_EQ(store->toast(), QStringLiteral("Files isn’t installed. Choose another app in Settings."));

    launcher.located.insert(finder.bundleID, "/apps/files.desktop");
    launcher.existing.insert("/apps/files.desktop");
    store->launch(finder);
    EXPECT_EQ(launcher.opened, QStringList({"/apps/files.desktop"}));

    // A chosen path that is gone is not replaced by the identifier's app.
    launcher.located.insert(custom.bundleID, "/apps/other-editor.desktop");
    launcher.existing.insert("/apps/other-editor.desktop");
    store->launch(custom);
    EXPECT_EQ(store->toast(), QStringLiteral("Editor isn’t installed. Choose another app in Settings."));
    EXPECT_EQ(launcher.opened.size(), 1);

    launcher.existing.insert("/apps/editor.desktop");
    launcher.failure = QStringLiteral("No such program");
    store->launch(custom);
    // Advancing by zero lets the store handle the reported failure and set its toast.
    time.advance(0);
    EXPECT_EQ(store->toast(), QStringLiteral("Couldn’t open Editor: No such program"));
}

// Widgets that leave with their page stop their focus timers where they
// are: none of them ends later with a toast nobody can place.
TEST_F(StoreTest, DeletingAPageStopsTheFocusTimersOfItsWidgets)
{
    QJsonObject timer = validManifest(QStringLiteral("timer"), QStringLiteral("Focus Timer"));
    timer.insert(QStringLiteral("permissions"), QJsonArray{QStringLiteral("focus")});
    writePackage(resources, QStringLiteral("Widgets/timer.vornwidget"), timer);
    writePackage(resources, QStringLiteral("Widgets/notes.vornwidget"), validManifest(QStringLiteral("notes")));
    const auto store = makeStore(true);
    // Overview holds timer and timer@gone; Focus holds timer@kept and notes, which has no focus
    // permission.
    store->setLayout(columns({QStringLiteral("timer"), QStringLiteral("timer@gone")}), Board::overview);
    store->setLayout(columns({QStringLiteral("timer@kept"), QStringLiteral("notes")}), Board::focus);
    store->setFocusMinutes(1);
    for (const QString &copy : {QStringLiteral("timer@gone"), QStringLiteral("timer@kept")}) {
        ASSERT_TRUE(store->controlFocusCopy(copy, QStringLiteral("focus.setMinutes"), 1).ok());
        ASSERT_TRUE(store->controlFocusCopy(copy, QStringLiteral("focus.toggle"), std::nullopt).ok());
    }
    store->toggleFocus();
    // 20 s into the one-minute timers, 40 s remain.
    time.advance(20'000);

    // After the delete, timer@kept is the only focus-permitted widget left; the main timer and
    // timer@gone stop with 40 s left, and the stopped main timer is written at once.
    ASSERT_TRUE(store->deletePage(Board::overview));
    EXPECT_FALSE(store->focus().isRunning());
    EXPECT_EQ(store->focus().remaining, 40);
    EXPECT_FALSE(store->focusCopy(QStringLiteral("timer@gone")).isRunning());
    EXPECT_EQ(store->focusCopy(QStringLiteral("timer@gone")).remaining, 40);
    EXPECT_TRUE(store->focusCopy(QStringLiteral("timer@kept")).isRunning());
    EXPECT_FALSE(FocusSession::fromJson(readObject("focus.json")).isRunning());

    // Only the copy still on a page completes, with its one toast.
    time.advance(60'000);
    EXPECT_TRUE(store->focusCopy(QStringLiteral("timer@kept")).completed);
    EXPECT_FALSE(store->focus().completed);
    EXPECT_FALSE(store->focusCopy(QStringLiteral("timer@gone")).completed);
    // No chime: the main timer never completes, and copies never chime.
    EXPECT_EQ(sound.plays, 0);
}

// The main timer goes on while another page still shows a widget that
// runs it.
TEST_F(StoreTest, DeletingAPageKeepsTheMainTimerWhileAnotherPageShowsIt)
{
    QJsonObject timer = validManifest(QStringLiteral("timer"), QStringLiteral("Focus Timer"));
    timer.insert(QStringLiteral("permissions"), QJsonArray{QStringLiteral("focus")});
    writePackage(resources, QStringLiteral("Widgets/timer.vornwidget"), timer);
    QJsonObject clock = validManifest(QStringLiteral("clock"), QStringLiteral("Clock"));
    clock.insert(QStringLiteral("permissions"), QJsonArray{QStringLiteral("focus")});
    // Both packages carry the focus permission, so clock on Focus still shows the main timer after
    // Overview goes.
    writePackage(resources, QStringLiteral("Widgets/clock.vornwidget"), clock);
    const auto store = makeStore(true);
    store->setLayout(columns({QStringLiteral("timer")}), Board::overview);
    store->setLayout(columns({QStringLiteral("clock")}), Board::focus);
    store->toggleFocus();
    ASSERT_TRUE(store->deletePage(Board::overview));
    EXPECT_TRUE(store->focus().isRunning());
}
