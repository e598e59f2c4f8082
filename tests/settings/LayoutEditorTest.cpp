/*
 * Exercises LayoutEditor through the fixture. Covered areas include committing and undoing
 * layouts, what clears history, selection and drag, the page bar and its alerts, the page map with
 * drag-and-drop, the inspector with resize rows and arrangements, presets and the library panel.
 * Tests act through the editor and check the store, the preferences file on disk and the fake
 * alerts, because every commit goes into the store and the editor reads its page back from it.
 * Parameterised suites share one test body and print each case by its name.
 */
#include "settings/LayoutEditorFixture.h"

#include "widgets/WidgetDragPayload.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

using Axis = PageLayout::ResizeAxis;

// An empty subclass, so TEST_F cases get their own suite name over the shared fixture.
class LayoutEditorTest : public LayoutEditorFixture {};

// --- Commit path and undo ------------------------------------------------

TEST_F(LayoutEditorTest, IdenticalOrInvalidCommitChangesNothing)
{
    put(Board::overview, columns({QStringLiteral("clock"), QStringLiteral("notes")}));
    const PageLayout before = editor->layout();

    // Committing the layout that is already shown is refused: no entry and no save.
    EXPECT_FALSE(editor->change(before));
    PageLayout overlapping = before;
    // Moving column 2 to x = 0.3 makes it overlap column 1, which spans 0 to 0.5, so the layout is
    // invalid and is refused.
    overlapping.sections[1].x = 0.3;
    EXPECT_FALSE(editor->change(overlapping));

    EXPECT_TRUE(editor->history().isEmpty());
    // saved stays false because nothing was written.
    EXPECT_FALSE(editor->saved());
    EXPECT_EQ(editor->layout(), before);
}

TEST_F(LayoutEditorTest, CommitStoresSavesAndRecordsThePreviousLayout)
{
    put(Board::overview, columns({QStringLiteral("clock"), QStringLiteral("notes")}));
    const PageLayout before = editor->layout();
    const PageLayout after = columns({QStringLiteral("notes"), QStringLiteral("clock")});

    // The previous layout is pushed together with its board, so undo can go back to the right
    // page.
    EXPECT_TRUE(editor->change(after));

    EXPECT_EQ(editor->layout(), after);
    EXPECT_TRUE(editor->saved());
    ASSERT_EQ(editor->history().size(), 1);
    EXPECT_EQ(editor->history()[0], (LayoutEditor::HistoryEntry{Board::overview, before}));
    // Written at once, not 0.4 s later.
    const QJsonObject saved = readObject(VornStore::preferencesFile);
    EXPECT_EQ(PageLayout::fromJson(saved[QStringLiteral("pageLayouts")].toObject()[QStringLiteral("Overview")]), after);
}

TEST_F(LayoutEditorTest, ThirtyOneCommitsKeepThirtyAndThirtyUndosWalkBack)
{
    QList<PageLayout> states{editor->layout()};
    for (int i = 1; i <= 31; ++i) {
        // Section a widens by 0.01 per commit, from 0.21 to 0.51, with b filling the rest. Every
        // layout therefore differs from the one before and is accepted.
        const double w = 0.2 + 0.01 * i;
        states.append(makeLayout({{QStringLiteral("a"), QStringLiteral("clock"), 0, 0, w, 1},
                                  {QStringLiteral("b"), {}, w, 0, 1 - w, 1}}));
        ASSERT_TRUE(editor->change(states.last()));
    }
    // 31 commits push 31 entries, holding states[0] to states[30]. The limit keeps the newest 30,
    // so the oldest entry (the starting layout) is dropped and the first kept entry holds
    // states[1].
    EXPECT_EQ(editor->history().size(), LayoutEditor::historyLimit);
    EXPECT_EQ(editor->history().first().layout, states[1]);

    for (int k = 1; k <= 30; ++k) {
        ASSERT_TRUE(editor->canUndo());
        editor->undo();
        // Undo k restores states[31 − k]. The first undo gives states[30], and the thirtieth gives
        // states[1].
        EXPECT_EQ(editor->layout(), states[31 - k]) << "undo " << k;
    }
    EXPECT_FALSE(editor->canUndo());
    // Undo with an empty history leaves the layout at states[1].
    editor->undo();
    EXPECT_EQ(editor->layout(), states[1]);
}

TEST_F(LayoutEditorTest, UndoOfAnotherPagesEditSwitchesEditorAndDashboard)
{
    editor->selectPage(Board::focus);
    const PageLayout focusBefore = editor->layout();
    ASSERT_TRUE(editor->change(columns({QStringLiteral("clock"), {}})));
    editor->selectPage(Board::system);
    // The editor now shows another page and has a selection there, so the undo below must switch
    // back.
    editor->select(QStringLiteral("s1"));

    // Undoing an entry recorded for another page switches both the editor and the dashboard to
    // that page. It also drops the selection and restores that page's layout.
    editor->undo();

    EXPECT_EQ(editor->board(), Board::focus);
    EXPECT_EQ(store->preferences().board, Board::focus);
    EXPECT_EQ(editor->selected(), std::nullopt);
    EXPECT_EQ(store->layout(Board::focus), focusBefore);
    EXPECT_TRUE(editor->history().isEmpty());
}

TEST_F(LayoutEditorTest, SavedShowsOnlyAfterTheFileWasWritten)
{
    // A folder where the file belongs makes every write fail.
    QFile::remove(path(VornStore::preferencesFile));
    ASSERT_TRUE(QDir(folder()).mkdir(VornStore::preferencesFile));

    // The edit still applies and is recorded even though the write fails. saved stays false, and a
    // toast carries the save error.
    EXPECT_TRUE(editor->change(columns({QStringLiteral("clock"), {}})));
    EXPECT_FALSE(editor->saved());
    ASSERT_TRUE(store->toast().has_value());
    EXPECT_TRUE(store->toast()->startsWith(QStringLiteral("Couldn’t save settings: ")));
    EXPECT_EQ(editor->history().size(), 1);   // the edit itself stands

    editor->undo();
    // Undo also fails to write, so saved stays false.
    EXPECT_FALSE(editor->saved());

    // With the folder gone, the next commit writes the file and shows saved.
    ASSERT_TRUE(QDir(folder()).rmdir(VornStore::preferencesFile));
    EXPECT_TRUE(editor->change(columns({QStringLiteral("notes"), {}})));
    EXPECT_TRUE(editor->saved());
}

// What clears the history, the selection and the drag.
struct ClearingCase {
    const char *name;
    // Applies the change under test, given the fixture and the editor.
    std::function<void(LayoutEditorFixture &, LayoutEditor &)> act;
    // True where the change is expected to hide the saved state as well.
    bool hidesSaved;
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const ClearingCase &c, std::ostream *os) { *os << c.name; }
};

class LayoutEditorClearingTest : public LayoutEditorFixture, public ::testing::WithParamInterface<ClearingCase> {};

TEST_P(LayoutEditorClearingTest, ClearsHistorySelectionAndDrag)
{
    ASSERT_TRUE(editor->change(columns({QStringLiteral("clock"), {}})));
    editor->select(QStringLiteral("s1"));
    // A commit, a selection and a resize drag are set up first, so each case can show that it
    // clears all three.
    editor->beginResize();

    GetParam().act(*this, *editor);

    EXPECT_TRUE(editor->history().isEmpty());
    EXPECT_EQ(editor->selected(), std::nullopt);
    EXPECT_FALSE(editor->resizeDrag().has_value());
    // Three cases keep saved true from the first commit; only the orientation case expects it
    // false.
    EXPECT_EQ(editor->saved(), !GetParam().hidesSaved);
    // After every case, the editor's board matches the dashboard's board.
    EXPECT_EQ(editor->board(), store->preferences().board);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutEditorClearingTest,
    ::testing::Values(
        ClearingCase{"addPage", [](LayoutEditorFixture &, LayoutEditor &e) { e.addPage(); }, false},
        ClearingCase{"deletePage",
                     [](LayoutEditorFixture &f, LayoutEditor &e) {
                         // Answers the confirmation with button 0 (Delete Page) as soon as it is
                         // shown.
                         f.alerts.autoAnswer = 0;
                         e.deletePage(Board::system);
                     },
                     false},
        ClearingCase{"storePageCount",
                     [](LayoutEditorFixture &f, LayoutEditor &) {
                         f.store->updatePreferences([](Preferences &p) { p.pageCount = 5; });
                     },
                     false},
        ClearingCase{"orientation",
                     [](LayoutEditorFixture &f, LayoutEditor &) {
                         f.store->updatePreferences(
                             [](Preferences &p) { p.orientation = LayoutOrientation::vertical; });
                     },
                     true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LayoutEditorTest, PageChangeElsewhereMovesTheEditor)
{
    editor->select(QStringLiteral("s1"));
    // A page change made elsewhere moves the editor to that page and drops the selection.
    store->updatePreferences([](Preferences &p) { p.board = Board::system; });
    EXPECT_EQ(editor->board(), Board::system);
    EXPECT_EQ(editor->selected(), std::nullopt);
}

// --- Page bar ------------------------------------------------------------------

struct ResetCase {
    Board board;
    QString title;
    QString message;
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const ResetCase &c, std::ostream *os) { *os << c.title.toStdString(); }
};

class LayoutEditorResetTest : public LayoutEditorFixture, public ::testing::WithParamInterface<ResetCase> {};

TEST_P(LayoutEditorResetTest, AsksWithThePagesTexts)
{
    // Eight pages, so that pages 4, 5 and 8 exist and can be selected.
    setPageCount(8);
    editor->selectPage(GetParam().board);
    editor->resetPage();
    ASSERT_EQ(alerts.shown.size(), 1);
    EXPECT_EQ(alerts.shown[0].title, GetParam().title);
    EXPECT_EQ(alerts.shown[0].message, GetParam().message);
    EXPECT_EQ(alerts.shown[0].buttons, (QStringList{QStringLiteral("Reset Page"), QStringLiteral("Cancel")}));
}

// The first three boards restore their example layouts, and later pages clear to one empty
// section. The two messages say so.
const QString restoreText =
    QStringLiteral("Restore this page’s example layout. Other pages keep their layouts. You can undo this change.");
const QString clearText = QStringLiteral("Clear this page to one empty section. You can undo this change.");

INSTANTIATE_TEST_SUITE_P(Pages, LayoutEditorResetTest,
                         ::testing::Values(ResetCase{Board::overview, QStringLiteral("Reset Page 1?"), restoreText},
                                           ResetCase{Board::focus, QStringLiteral("Reset Page 2?"), restoreText},
                                           ResetCase{Board::system, QStringLiteral("Reset Page 3?"), restoreText},
                                           ResetCase{Board::page4, QStringLiteral("Reset Page 4?"), clearText},
                                           ResetCase{Board::page5, QStringLiteral("Reset Page 5?"), clearText},
                                           ResetCase{Board::page8, QStringLiteral("Reset Page 8?"), clearText}));

TEST_F(LayoutEditorTest, ResetRestoresTheExampleOnceAndCancelKeepsThePage)
{
    editor->selectPage(Board::focus);
    put(Board::focus, columns({QStringLiteral("clock"), QStringLiteral("notes")}));
    const PageLayout custom = editor->layout();

    editor->resetPage();
    // Button 1 is Cancel, so the custom layout stays.
    alerts.choose(1);
    EXPECT_EQ(editor->layout(), custom);

    editor->select(QStringLiteral("s1"));
    editor->resetPage();
    // Button 0 resets. The example layout replaces the page, the selection is dropped and one
    // entry is recorded.
    alerts.choose(0);
    EXPECT_EQ(editor->layout(), store->exampleLayout(Board::focus));
    EXPECT_EQ(editor->selected(), std::nullopt);
    EXPECT_EQ(editor->history().size(), 1);

    // Already the example: nothing to record.
    editor->resetPage();
    alerts.choose(0);
    EXPECT_EQ(editor->history().size(), 1);
}

TEST_F(LayoutEditorTest, ResetOfALaterPageClearsItToOneEmptySection)
{
    // addPage adds page 4 and moves the editor there, so the reset below acts on page 4.
    editor->addPage();
    put(Board::page4, columns({QStringLiteral("clock"), QStringLiteral("notes")}));
    alerts.autoAnswer = 0;
    editor->resetPage();
    // One empty section gives 0 widgets; the caption keeps the plural even for 1 section.
    EXPECT_EQ(editor->caption(), QStringLiteral("0 widgets · 1 sections"));
}

TEST_F(LayoutEditorTest, DeleteWithOnePageIsDisabledAndAsksNothing)
{
    setPageCount(1);
    EXPECT_FALSE(editor->canDeletePage());
    // With only one page, the call is ignored without showing an alert.
    editor->deletePage(Board::overview);
    EXPECT_TRUE(alerts.shown.isEmpty());
    EXPECT_EQ(store->pages().size(), 1);
}

TEST_F(LayoutEditorTest, DeleteAsksWithCancelOnReturnAndRenumbers)
{
    put(Board::system, columns({QStringLiteral("machine")}));
    // Deletes page 2 while page 3 holds machine.
    editor->deletePage(Board::focus);
    ASSERT_EQ(alerts.shown.size(), 1);
    const Alert &alert = alerts.shown[0];
    EXPECT_EQ(alert.title, QStringLiteral("Delete Page 2?"));
    EXPECT_EQ(alert.message,
              QStringLiteral("This removes the page and its widget layout. Remaining pages will be renumbered. "
                             "Installed widgets remain available in the library. This cannot be undone."));
    EXPECT_EQ(alert.buttons, (QStringList{QStringLiteral("Delete Page"), QStringLiteral("Cancel")}));
    // The default button is Cancel (index 1), so pressing Return doesn't delete. The alert is
    // marked destructive.
    EXPECT_EQ(alert.defaultButton, 1);
    EXPECT_TRUE(alert.destructive);

    alerts.choose(0);
    // Three pages become two, and the old page 3's layout now sits on the second board (focus).
    EXPECT_EQ(store->pages().size(), 2);
    EXPECT_EQ(widgetsOn(Board::focus), QStringList{QStringLiteral("machine")});
    EXPECT_EQ(editor->board(), store->preferences().board);
    EXPECT_TRUE(editor->saved());
}

TEST_F(LayoutEditorTest, AddingStopsAtEightPages)
{
    setPageCount(7);
    EXPECT_TRUE(editor->canAddPage());
    // From seven pages, adding makes page 8 and moves both the editor and the dashboard to it.
    editor->addPage();
    EXPECT_EQ(editor->board(), Board::page8);
    EXPECT_EQ(store->preferences().board, Board::page8);
    EXPECT_FALSE(editor->canAddPage());
    // At eight pages, adding changes nothing.
    editor->addPage();
    EXPECT_EQ(store->pages().size(), 8);
}

TEST_F(LayoutEditorTest, PageTitlesAndTouchIDsFollowTheBoardOrder)
{
    EXPECT_EQ(LayoutEditor::pageTitle(Board::overview), QStringLiteral("Page 1"));
    EXPECT_EQ(LayoutEditor::pageTitle(Board::page4), QStringLiteral("Page 4"));
    // Touch IDs use the board's raw name: Overview for page 1 and "Page 4", with its space, for
    // later pages.
    EXPECT_EQ(LayoutEditor::pageTouchID(Board::overview), QStringLiteral("layout-page-Overview"));
    EXPECT_EQ(LayoutEditor::pageTouchID(Board::page4), QStringLiteral("layout-page-Page 4"));
}

TEST_F(LayoutEditorTest, CaptionCountsWidgetsAndSections)
{
    put(Board::overview, columns({QStringLiteral("clock"), {}, QStringLiteral("notes")}));
    // Two of the three sections hold widgets.
    EXPECT_EQ(editor->caption(), QStringLiteral("2 widgets · 3 sections"));
}

// --- Page map and drops -------------------------------------------------------

TEST_F(LayoutEditorTest, TilesNumberAndNameTheirSections)
{
    // gone@1 names no installed package, so its tile is shown as unavailable.
    put(Board::overview, columns({QStringLiteral("notes"), {}, QStringLiteral("gone@1")}));
    const QList<LayoutEditor::Tile> tiles = editor->tiles();
    ASSERT_EQ(tiles.size(), 3);

    EXPECT_EQ(tiles[0].number, 1);
    EXPECT_EQ(tiles[0].title, QStringLiteral("Sticky Notes"));
    EXPECT_EQ(tiles[0].symbol, QStringLiteral("note.text"));
    EXPECT_EQ(tiles[0].accessibilityLabel, QStringLiteral("Section 1, Sticky Notes"));
    // The drag text is the section's stored widget value, prefixed with vorn-widget:.
    EXPECT_EQ(tiles[0].dragText, QStringLiteral("vorn-widget:notes"));
    EXPECT_EQ(tiles[0].touchID, QStringLiteral("layout-section-s1"));

    EXPECT_EQ(tiles[1].title, QStringLiteral("Add widget"));
    EXPECT_EQ(tiles[1].accessibilityLabel, QStringLiteral("Section 2, empty"));
    // An empty section has no drag text, so it offers nothing to drag.
    EXPECT_EQ(tiles[1].dragText, QString());

    EXPECT_EQ(tiles[2].name, std::nullopt);
    EXPECT_EQ(tiles[2].title, QStringLiteral("Unavailable"));
    // An unavailable widget falls back to the default symbol.
    EXPECT_EQ(tiles[2].symbol, LayoutEditor::defaultSymbol);
    EXPECT_EQ(tiles[2].accessibilityLabel, QStringLiteral("Section 3, unavailable widget"));
}

struct DropCase {
    const char *name;
    QString text;
    QString target;
    QStringList after;   // "*" stands for a new instance of clock
    bool selects;
    qsizetype entries;   // history entries afterwards
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const DropCase &c, std::ostream *os) { *os << c.name; }
};

class LayoutEditorDropTest : public LayoutEditorFixture, public ::testing::WithParamInterface<DropCase> {};

TEST_P(LayoutEditorDropTest, PlacesSwapsOrIgnores)
{
    // The page holds notes@a in s1, nothing in s2 and the unavailable gone@1 in s3.
    put(Board::overview, columns({QStringLiteral("notes@a"), {}, QStringLiteral("gone@1")}));
    // takeDrop fixes the target before the payload arrives, and deliver applies the payload to it.
    const LayoutEditor::PendingDrop drop = editor->takeDrop(GetParam().target);
    editor->deliver(drop, GetParam().text);

    QStringList shown = widgetsOn(Board::overview);
    for (QString &w : shown) {
        // A new clock instance gets a 36-character id after clock@, so it is replaced by * before
        // the comparison.
        if (QRegularExpression(QStringLiteral("^clock@[0-9A-Fa-f-]{36}$")).match(w).hasMatch())
            w = QStringLiteral("*");
    }
    EXPECT_EQ(shown, GetParam().after);
    EXPECT_EQ(editor->selected(), GetParam().selects ? std::optional<QString>(GetParam().target) : std::optional<QString>());
    EXPECT_EQ(editor->history().size(), GetParam().entries);
}

// A package payload puts a new instance of its package on the target, replacing what was there,
// even when the value carries an instance suffix. A widget payload swaps within the page, moves an
// unavailable widget already on the page, or places an installed one from elsewhere. Dropping a
// widget on itself selects the target but records nothing. Unknown widgets, foreign text and empty
// values change nothing and select nothing.
INSTANTIATE_TEST_SUITE_P(
    Payloads, LayoutEditorDropTest,
    ::testing::Values(
        DropCase{"packageOntoOccupied", "vorn-package:clock", "s1", {"*", "", "gone@1"}, true, 1},
        DropCase{"packageOntoEmpty", "vorn-package:clock", "s2", {"notes@a", "*", "gone@1"}, true, 1},
        DropCase{"packageInstanceValue", "vorn-package:clock@old", "s2", {"notes@a", "*", "gone@1"}, true, 1},
        DropCase{"widgetSwapsWithinPage", "vorn-widget:notes@a", "s3", {"gone@1", "", "notes@a"}, true, 1},
        DropCase{"unavailableWidgetMoves", "vorn-widget:gone@1", "s2", {"notes@a", "gone@1", ""}, true, 1},
        DropCase{"widgetOntoItself", "vorn-widget:notes@a", "s1", {"notes@a", "", "gone@1"}, true, 0},
        DropCase{"installedWidgetFromElsewhere", "vorn-widget:machine@x", "s2", {"notes@a", "machine@x", "gone@1"}, true, 1},
        DropCase{"unknownWidgetNotOnPage", "vorn-widget:gone@2", "s2", {"notes@a", "", "gone@1"}, false, 0},
        DropCase{"foreignText", "hello", "s2", {"notes@a", "", "gone@1"}, false, 0},
        DropCase{"emptyTileText", "", "s2", {"notes@a", "", "gone@1"}, false, 0},
        DropCase{"emptyValue", "vorn-package:", "s2", {"notes@a", "", "gone@1"}, false, 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LayoutEditorTest, DropThatArrivesAfterAPageChangeIsDiscarded)
{
    put(Board::overview, columns({QStringLiteral("notes@a"), {}}));
    const LayoutEditor::PendingDrop drop = editor->takeDrop(QStringLiteral("s2"));
    // Changing page between takeDrop and deliver makes the drop stale.
    editor->selectPage(Board::focus);
    const PageLayout focus = editor->layout();

    // The stale drop is discarded: neither the old page nor the new one changes, and nothing is
    // recorded.
    editor->deliver(drop, QStringLiteral("vorn-package:clock"));

    EXPECT_EQ(widgetsOn(Board::overview), (QStringList{QStringLiteral("notes@a"), QString()}));
    EXPECT_EQ(editor->layout(), focus);
    EXPECT_TRUE(editor->history().isEmpty());
}

TEST_F(LayoutEditorTest, UnreadableDropChangesNothing)
{
    put(Board::overview, columns({QStringLiteral("notes@a"), {}}));
    // nullopt stands for a payload that couldn't be read, so there is no selection and no entry.
    editor->deliver(editor->takeDrop(QStringLiteral("s2")), std::nullopt);
    EXPECT_EQ(editor->selected(), std::nullopt);
    EXPECT_TRUE(editor->history().isEmpty());
}

// --- Inspector -----------------------------------------------------------------

TEST_F(LayoutEditorTest, InspectorNamesAndSizesTheSelection)
{
    put(Board::overview, columns({QStringLiteral("notes@a"), {}, QStringLiteral("gone@1"), QStringLiteral("shortcuts@u")}));
    const QList<WidgetSection> s = editor->layout().sections;
    EXPECT_EQ(editor->sectionName(s[0]), QStringLiteral("Sticky Notes"));
    EXPECT_EQ(editor->sectionName(s[1]), QStringLiteral("Empty section"));
    EXPECT_EQ(editor->sectionName(s[2]), QStringLiteral("Widget unavailable"));
    // Four columns are each 0.25 wide, which reads as 25% wide and 100% tall.
    EXPECT_EQ(LayoutEditor::sizeText(s[0]), QStringLiteral("25% wide · 100% tall"));
    // percent rounds to the nearest whole percent: 0.125 gives 13 and 0.335 gives 34.
    EXPECT_EQ(LayoutEditor::percent(0.125), 13);
    EXPECT_EQ(LayoutEditor::percent(0.335), 34);

    EXPECT_FALSE(LayoutEditor::isLauncher(s[0]));
    EXPECT_TRUE(LayoutEditor::isLauncher(s[3]));
    // A bare shortcuts kind, or one with an @ instance, counts as a launcher. A longer name that
    // merely starts with shortcuts doesn't.
    EXPECT_TRUE(LayoutEditor::isLauncher(WidgetSection{QStringLiteral("x"), WidgetKind::shortcuts}));
    EXPECT_FALSE(LayoutEditor::isLauncher(WidgetSection{QStringLiteral("x"), WidgetKind{QStringLiteral("shortcutsx")}}));

    editor->select(QStringLiteral("s4"));
    editor->configureLauncher();
    // configureLauncher takes the selected section's widget value, which dismissLauncher clears.
    EXPECT_EQ(editor->configuringLauncher(), WidgetKind{QStringLiteral("shortcuts@u")});
    editor->dismissLauncher();
    EXPECT_EQ(editor->configuringLauncher(), std::nullopt);

    editor->select(QStringLiteral("s1"));
    editor->removeWidget();
    EXPECT_EQ(widgetsOn(Board::overview)[0], QString());
    // Removing the widget keeps the now empty section selected and records one entry.
    EXPECT_EQ(editor->selected(), QStringLiteral("s1"));
    EXPECT_EQ(editor->history().size(), 1);

    editor->select(QStringLiteral("missing"));
    // Selecting an id that isn't on the page yields no selection.
    EXPECT_EQ(editor->selection(), std::nullopt);
}

TEST_F(LayoutEditorTest, ResizeRowsOfferRangesOrHints)
{
    // Section a is 0.1 wide beside b at 0.9, both full height.
    put(Board::overview, makeLayout({{QStringLiteral("a"), QStringLiteral("clock"), 0, 0, 0.1, 1},
                                     {QStringLiteral("b"), {}, 0.1, 0, 0.9, 1}}));
    const WidgetSection a = editor->layout().sections[0];

    const LayoutEditor::ResizeRow width = editor->resizeRow(a, Axis::width);
    ASSERT_TRUE(width.range.has_value());
    // At 0.1 the minus is disabled; the 0.09 request below shows that 0.1 is the floor.
    EXPECT_FALSE(width.lessEnabled);
    EXPECT_TRUE(width.moreEnabled);
    EXPECT_EQ(width.valueText, QStringLiteral("10%"));
    EXPECT_EQ(width.lessLabel, QStringLiteral("Decrease width"));
    EXPECT_EQ(width.moreLabel, QStringLiteral("Increase width"));
    EXPECT_EQ(width.sliderLabel, QStringLiteral("Section width"));
    EXPECT_EQ(width.lessTouchID, QStringLiteral("section-Width-less"));
    EXPECT_EQ(width.moreTouchID, QStringLiteral("section-Width-more"));

    const LayoutEditor::ResizeRow height = editor->resizeRow(a, Axis::height);
    // A full-height section alone in its column has no height range, only a hint.
    EXPECT_FALSE(height.range.has_value());
    EXPECT_EQ(height.hint, QStringLiteral("Stack two sections to adjust height"));
    EXPECT_EQ(height.valueText, QStringLiteral("100%"));
    EXPECT_EQ(height.lessTouchID, QStringLiteral("section-Height-less"));

    // A touch on the minus at the limit keeps the section there.
    editor->resizeBy(QStringLiteral("a"), Axis::width, 0.09);
    EXPECT_NEAR(editor->layout().sections[0].width, 0.1, 1e-9);

    editor->resizeBy(QStringLiteral("a"), Axis::width, 0.11);
    EXPECT_NEAR(editor->layout().sections[0].width, 0.11, 1e-9);
    EXPECT_EQ(editor->history().size(), 1);

    // A single full-width section can't change width either, so it also gets a hint instead of a
    // range.
    put(Board::overview, columns({QStringLiteral("clock")}));
    const LayoutEditor::ResizeRow full = editor->resizeRow(editor->layout().sections[0], Axis::width);
    EXPECT_FALSE(full.range.has_value());
    EXPECT_EQ(full.hint, QStringLiteral("Split side by side to adjust width"));
    EXPECT_EQ(full.valueText, QStringLiteral("100%"));
}

TEST_F(LayoutEditorTest, SliderDragRecordsOneEntryWhenItEnds)
{
    put(Board::overview, columns({QStringLiteral("clock"), {}}));
    const PageLayout start = editor->layout();

    // During a drag, each value changes the layout live but neither records nor saves until
    // endResize.
    editor->beginResize();
    for (double w : {0.45, 0.4, 0.35})
        editor->setResizeValue(QStringLiteral("s1"), Axis::width, w);
    EXPECT_NEAR(editor->layout().sections[0].width, 0.35, 1e-9);
    EXPECT_TRUE(editor->history().isEmpty());
    EXPECT_FALSE(editor->saved());

    // endResize records one entry, holding the layout from before the drag, and saves.
    editor->endResize();
    ASSERT_EQ(editor->history().size(), 1);
    EXPECT_EQ(editor->history()[0], (LayoutEditor::HistoryEntry{Board::overview, start}));
    EXPECT_TRUE(editor->saved());

    // Back where it started: nothing to undo, yet saved.
    const PageLayout now = editor->layout();
    editor->beginResize();
    editor->setResizeValue(QStringLiteral("s1"), Axis::width, 0.3);
    // Ending back at the starting width records nothing.
    editor->setResizeValue(QStringLiteral("s1"), Axis::width, now.sections[0].width);
    editor->endResize();
    EXPECT_EQ(editor->history().size(), 1);

    // Outside a drag a value commits at once.
    editor->setResizeValue(QStringLiteral("s1"), Axis::width, 0.5);
    EXPECT_EQ(editor->history().size(), 2);
}

TEST_F(LayoutEditorTest, SliderDragEndsWithThePageItStartedOn)
{
    put(Board::overview, columns({QStringLiteral("clock"), {}}));
    put(Board::focus, columns({QStringLiteral("notes"), {}}));
    const PageLayout overviewStart = store->layout(Board::overview);
    const PageLayout focusLayout = store->layout(Board::focus);

    editor->beginResize();
    editor->setResizeValue(QStringLiteral("s1"), Axis::width, 0.3);
    // A swipe on the dashboard during the drag.
    store->updatePreferences([](Preferences &p) { p.board = Board::focus; });

    // The board change ends the drag, and the widths dragged so far are committed as an entry for
    // overview.
    EXPECT_FALSE(editor->resizeDrag().has_value());
    ASSERT_EQ(editor->history().size(), 1);
    EXPECT_EQ(editor->history()[0].board, Board::overview);

    // The rest of the gesture touches nothing.
    editor->setResizeValue(QStringLiteral("s1"), Axis::width, 0.2);
    editor->endResize();
    EXPECT_EQ(store->layout(Board::focus), focusLayout);

    // Undo returns to overview and restores its starting layout. Focus stays untouched throughout.
    editor->undo();
    EXPECT_EQ(editor->board(), Board::overview);
    EXPECT_EQ(store->layout(Board::overview), overviewStart);
    EXPECT_EQ(store->layout(Board::focus), focusLayout);
}

// One arrangement button: the section, whether it stacks or splits side by side, how many parts,
// and the expected current and possible flags for the given layout and orientation.
struct ArrangementCase {
    const char *name;
    PageLayout layout;
    LayoutOrientation orientation;
    QString section;
    bool stacked;
    int count;
    bool current;
    bool possible;
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const ArrangementCase &c, std::ostream *os) { *os << c.name; }
};

class LayoutEditorArrangementTest : public LayoutEditorFixture,
                                    public ::testing::WithParamInterface<ArrangementCase> {};

TEST_P(LayoutEditorArrangementTest, CurrentAndPossible)
{
    const ArrangementCase &c = GetParam();
    store->updatePreferences([&](Preferences &p) { p.orientation = c.orientation; });
    put(Board::overview, c.layout);   // display orientation
    ASSERT_EQ(editor->layout(), c.layout);
    const LayoutEditor::Arrangement button = editor->arrangement(c.section, c.stacked, c.count);
    EXPECT_EQ(button.current, c.current);
    EXPECT_EQ(button.possible, c.possible);
}

// Twelve sections in a 6 × 2 grid, each 1/6 wide and half the page tall.
PageLayout twelve()
{
    QList<SectionShape> shapes;
    for (int i = 0; i < 12; ++i)
        shapes.append({QStringLiteral("s") + QString::number(i + 1), {}, (i % 6) / 6.0, (i / 6) * 0.5, 1 / 6.0, 0.5});
    return makeLayout(shapes);
}

// s1 and s2 are stacked in a 0.6-wide left column, and s3 fills the right at full height.
PageLayout stackedPair()
{
    return makeLayout({{QStringLiteral("s1"), {}, 0, 0, 0.6, 0.5},
                       {QStringLiteral("s2"), {}, 0, 0.5, 0.6, 0.5},
                       {QStringLiteral("s3"), {}, 0.6, 0, 0.4, 1}});
}

// Splitting s1 of two columns into two is the current arrangement; with three columns it is merely
// possible, and with twelve sections nothing fits. In vertical orientation, the 0.6-wide section
// can't split. Stacking s1 two high matches stackedPair, three high still fits and four doesn't. A
// full-height column can stack two.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutEditorArrangementTest,
    ::testing::Values(
        ArrangementCase{"twoSideBySideIsCurrent", columns({{}, {}}), LayoutOrientation::horizontal, "s1", false, 2, true, true},
        ArrangementCase{"threeColumnsNotCurrent", columns({{}, {}, {}}), LayoutOrientation::horizontal, "s1", false, 2, false, true},
        ArrangementCase{"twelveSectionsCannotSplit", twelve(), LayoutOrientation::horizontal, "s1", false, 2, false, false},
        ArrangementCase{"narrowHorizontalSplits", makeLayout({{"a", {}, 0, 0, 0.2, 1}, {"b", {}, 0.2, 0, 0.8, 1}}),
                        LayoutOrientation::horizontal, "a", false, 2, true, true},
        ArrangementCase{"verticalWidthSixTenthsCannotSplit",
                        makeLayout({{"top", {}, 0, 0, 0.6, 0.6}, {"s3", {}, 0, 0.6, 0.6, 0.4}, {"right", {}, 0.6, 0, 0.4, 1}}),
                        LayoutOrientation::vertical, "s3", false, 2, false, false},
        ArrangementCase{"stackTwoCurrent", stackedPair(), LayoutOrientation::horizontal, "s1", true, 2, true, true},
        ArrangementCase{"stackThreeFits", stackedPair(), LayoutOrientation::horizontal, "s1", true, 3, false, true},
        ArrangementCase{"stackFourTooShort", stackedPair(), LayoutOrientation::horizontal, "s1", true, 4, false, false},
        ArrangementCase{"fullHeightCanStackTwo", columns({{}, {}}), LayoutOrientation::horizontal, "s1", true, 2, false, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LayoutEditorTest, ArrangeSplitsAndStacksKeepingTheSelection)
{
    put(Board::overview, columns({QStringLiteral("clock"), {}}));
    editor->select(QStringLiteral("s1"));

    // Choosing the current arrangement records nothing.
    editor->arrange(QStringLiteral("s1"), false, 2);   // current: nothing
    EXPECT_TRUE(editor->history().isEmpty());

    // Stacking s1 two high adds one section (2 → 3), keeps the clock in s1 and keeps s1 selected.
    editor->arrange(QStringLiteral("s1"), true, 2);
    EXPECT_EQ(editor->layout().sections.size(), 3);
    EXPECT_EQ(editor->layout().sections[0].widget, WidgetKind{QStringLiteral("clock")});
    EXPECT_EQ(editor->selected(), QStringLiteral("s1"));
    EXPECT_EQ(editor->history().size(), 1);
}

// --- Presets -------------------------------------------------------------------

TEST_F(LayoutEditorTest, PresetsNeedRoomForThePagesWidgets)
{
    put(Board::overview, columns({QStringLiteral("clock"), QStringLiteral("notes"), QStringLiteral("machine")}));
    QStringList enabled;
    // Presets with fewer sections than the page's three widgets are disabled and carry this help
    // text.
    for (const LayoutEditor::PresetButton &b : editor->presets()) {
        if (b.enabled)
            enabled << b.title;
        else
            EXPECT_EQ(b.help, QStringLiteral("Remove widgets first to use fewer sections")) << b.title.toStdString();
    }
    EXPECT_EQ(enabled, (QStringList{"Three", "Four", "Six", "Featured"}));
    // Index 5 is the featured preset; the enabled list places it after Six.
    EXPECT_EQ(editor->presets()[5].help, QStringLiteral("Apply featured layout"));
    EXPECT_EQ(editor->presets()[1].accessibilityLabel, QStringLiteral("Two section layout"));

    // Two is disabled here, so applying it leaves the three sections as they are.
    editor->applyPreset(PageLayout::Preset::two);
    EXPECT_EQ(editor->layout().sections.size(), 3);
}

TEST_F(LayoutEditorTest, PresetCarriesWidgetsOverInOrder)
{
    put(Board::overview, columns({QStringLiteral("clock"), {}, QStringLiteral("notes")}));
    editor->select(QStringLiteral("s1"));
    // Widgets carry over in section order, skipping empty sections, so clock and notes fill the
    // first two of four. The selection is dropped and one entry is recorded.
    editor->applyPreset(PageLayout::Preset::four);
    EXPECT_EQ(widgetsOn(Board::overview), (QStringList{"clock", "notes", "", ""}));
    EXPECT_EQ(editor->selected(), std::nullopt);
    EXPECT_EQ(editor->history().size(), 1);
}

TEST_F(LayoutEditorTest, VerticalPresetThumbnailsAreTransposed)
{
    store->updatePreferences([](Preferences &p) { p.orientation = LayoutOrientation::vertical; });
    const PageLayout two = editor->presets()[1].thumbnail;
    // In vertical orientation, the Two thumbnail stacks: its second section starts at y 0.5 and
    // spans the full width.
    EXPECT_DOUBLE_EQ(two.sections[1].y, 0.5);
    EXPECT_DOUBLE_EQ(two.sections[1].width, 1);
}

// --- Library panel ---------------------------------------------------------------

struct SearchCase {
    const char *name;
    QString search;
    QString category;
    QStringList names;
    // Names the case in test listings instead of dumping its bytes.
    friend void PrintTo(const SearchCase &c, std::ostream *os) { *os << c.name; }
};

class LayoutEditorSearchTest : public LayoutEditorFixture, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(LayoutEditorSearchTest, FiltersByNameAuthorAndCategory)
{
    editor->setSearch(GetParam().search);
    editor->setCategory(GetParam().category);
    QStringList names;
    for (const WidgetPackage &p : editor->matches())
        names << p.manifest.name;
    EXPECT_EQ(names, GetParam().names);
    // The count covers every package, whatever the search or category.
    EXPECT_EQ(editor->packageCount(), 5);
}

// Search is case-insensitive over name and author but not id. A single space is searched as text
// and matches only Sticky Notes. "tav" with General matches Clock and Weather by author, and a
// category no package has matches nothing. Results come in name order.
INSTANTIATE_TEST_SUITE_P(
    Cases, LayoutEditorSearchTest,
    ::testing::Values(SearchCase{"everything", "", "All", {"Clock", "Launcher", "Machine", "Sticky Notes", "Weather"}},
                      SearchCase{"nameAnyCase", "STICKY", "All", {"Sticky Notes"}},
                      SearchCase{"author", "lind", "All", {"Sticky Notes"}},
                      SearchCase{"idAloneDoesNotMatch", "zebra", "All", {}},
                      SearchCase{"blankIsText", " ", "All", {"Sticky Notes"}},
                      SearchCase{"category", "", "Monitoring", {"Machine"}},
                      SearchCase{"categoryAndSearch", "tav", "General", {"Clock", "Weather"}},
                      SearchCase{"vanishedCategory", "", "Audio", {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(LayoutEditorTest, LibraryDetailCountsPlacementsOnThePage)
{
    // notes and notes@b both count as placements of the notes package.
    put(Board::overview, columns({QStringLiteral("notes"), QStringLiteral("notes@b"), {}}));
    const QList<WidgetPackage> packages = store->widgets().packages();
    ASSERT_EQ(packages.size(), 5);
    auto find = [&](const QString &id) {
        // Dereferences the find_if result, so every id looked up must be among the five packages
        // asserted above.
        return *std::find_if(packages.begin(), packages.end(), [&](const WidgetPackage &p) { return p.id() == id; });
    };
    // A package placed on this page shows its count there; an unplaced one shows its category.
    EXPECT_EQ(editor->libraryDetail(find(QStringLiteral("notes"))), QStringLiteral("2 on this view · add another"));
    EXPECT_EQ(editor->libraryDetail(find(QStringLiteral("machine"))), QStringLiteral("Monitoring"));
    EXPECT_EQ(LayoutEditor::libraryTouchID(QStringLiteral("notes")), QStringLiteral("layout-library-notes"));
}

TEST_F(LayoutEditorTest, AssignFillsTheSelectedOrFirstEmptySection)
{
    put(Board::overview, columns({QStringLiteral("notes"), {}, QStringLiteral("machine"), {}}));

    // With nothing selected, the clock goes to the first empty section, s2, which becomes
    // selected; s4 stays empty.
    EXPECT_TRUE(editor->assign(QStringLiteral("clock")));
    const QStringList after = widgetsOn(Board::overview);
    EXPECT_TRUE(after[1].startsWith(QStringLiteral("clock@")));
    EXPECT_EQ(after[3], QString());
    EXPECT_EQ(editor->selected(), QStringLiteral("s2"));

    // The selected section is now occupied.
    EXPECT_FALSE(editor->assign(QStringLiteral("clock")));
    EXPECT_EQ(widgetsOn(Board::overview), after);

    editor->select(QStringLiteral("s4"));
    EXPECT_TRUE(editor->assign(QStringLiteral("clock")));
    // The page now holds two clock instances, each from its own recorded assignment.
    EXPECT_EQ(editor->placements(QStringLiteral("clock")), 2);
    EXPECT_EQ(editor->history().size(), 2);
}

TEST_F(LayoutEditorTest, AssignWithAnOccupiedSelectionDoesNothing)
{
    put(Board::overview, columns({QStringLiteral("notes"), {}}));
    editor->select(QStringLiteral("s1"));
    // An occupied selection blocks the assignment rather than falling back to an empty section.
    EXPECT_FALSE(editor->assign(QStringLiteral("clock")));
    EXPECT_TRUE(editor->history().isEmpty());
}

TEST_F(LayoutEditorTest, ManageWidgetsOpensTheWidgetsTab)
{
    editor->manageWidgets();
    // manageWidgets switches the settings tab to the packages tab.
    EXPECT_EQ(store->settingsTab(), SettingsTab::packages);
}

} // namespace
