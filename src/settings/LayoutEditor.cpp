/*
 * Carries out every Layouts-tab edit by reading the current page's layout from the store, applying
 * one PageLayout operation and committing it through change(). change() refuses invalid or
 * unchanged layouts, keeps the previous layout with its page in a history of at most 30 entries,
 * stores, emits layoutCommitted and saves. followStore() compares the store's preferences with the
 * last seen board, page count and orientation, and drops selection, history or a running drag as
 * needed. A slider drag writes the store live and records one history entry when it ends;
 * m_dragCut makes the rest of a drag that a page change cut short do nothing. Reset and delete ask
 * through alerts whose answers come later and are guarded by QPointer.
 */
#include "settings/LayoutEditor.h"

#include "app/VornStore.h"
#include "platform/Alerts.h"
#include "widgets/WidgetDragPayload.h"
#include "widgets/WidgetRegistry.h"

#include <QPointer>

#include <cmath>
#include <utility>

namespace tavlora {

namespace {

// Tolerance for comparing a value with a range bound, so rounding leaves no minus or plus button
// enabled at a limit: a value of 0.29999 against a lower bound of 0.3 disables minus.
constexpr double limitSlack = 0.0001;

QString axisTitle(PageLayout::ResizeAxis axis)
{
    return axis == PageLayout::ResizeAxis::width ? QStringLiteral("Width") : QStringLiteral("Height");
}

// Counts only sections that hold a widget; caption() and the preset checks use it.
int widgetCount(const PageLayout &layout)
{
    int count = 0;
    for (const WidgetSection &section : layout.sections)
        count += section.widget ? 1 : 0;
    return count;
}

} // namespace

LayoutEditor::LayoutEditor(Setup setup, QObject *parent)
    : QObject(parent)
    , m_setup(setup)
    , m_board(setup.store->preferences().board)
    , m_seenBoard(setup.store->preferences().board)
    , m_seenPageCount(setup.store->preferences().pageCount)
    , m_seenOrientation(setup.store->preferences().orientation)
{
    // Page switches, page-count changes and orientation changes made anywhere all arrive through
    // followStore().
    connect(m_setup.store, &VornStore::preferencesChanged, this, &LayoutEditor::followStore);
    // The map names a launcher by its entry, which changes with the entry.
    connect(m_setup.store, &VornStore::launchersChanged, this, &LayoutEditor::changed);
    // Installing or removing packages changes tile names, symbols and library rows.
    connect(&registry(), &WidgetRegistry::packagesChanged, this, &LayoutEditor::changed);
}

WidgetRegistry &LayoutEditor::registry() const
{
    return m_setup.store->widgets();
}

LayoutOrientation LayoutEditor::orientation() const
{
    return store().preferences().orientation;
}

void LayoutEditor::notify()
{
    Q_EMIT changed();
}

// Choosing a section also ends the ignoring of a cut drag.
void LayoutEditor::select(const std::optional<QString> &section)
{
    m_selected = section;
    m_dragCut = false;
    notify();
}

void LayoutEditor::dismissLauncher()
{
    m_configuringLauncher.reset();
    notify();
}

// Read from the store on each call, so it includes live drag writes.
PageLayout LayoutEditor::layout() const
{
    return store().layout(m_board);
}

std::optional<WidgetSection> LayoutEditor::selection() const
{
    if (!m_selected)
        return std::nullopt;
    for (const WidgetSection &section : layout().sections) {
        if (section.id == *m_selected)
            return section;
    }
    return std::nullopt;
}

// --- Following the store ---------------------------------------------------

void LayoutEditor::followStore()
{
    const Preferences &p = store().preferences();
    // A page-count change is tested first: the pages were renumbered, so history is cleared too. A
    // plain page switch keeps history because each entry names its own board.
    if (p.pageCount != m_seenPageCount) {
        m_seenPageCount = p.pageCount;
        m_seenBoard = p.board;
        // The pages were renumbered: no history entry or drag still names
        // the right page.
        m_board = p.board;
        m_selected.reset();
        m_history.clear();
        m_resizeDrag.reset();
    } else if (p.board != m_seenBoard) {
        m_seenBoard = p.board;
        endDragOnPageChange();
        m_board = p.board;
        m_selected.reset();
    }
    // Tested separately from the page checks, so a single preferences change can both switch the
    // page and reset for the new orientation.
    if (p.orientation != m_seenOrientation) {
        m_seenOrientation = p.orientation;
        m_history.clear();
        m_resizeDrag.reset();
        m_selected.reset();
        m_saved = false;
    }
    notify();
}

// A slider drag belongs to the page it started on: it ends there.
void LayoutEditor::endDragOnPageChange()
{
    // With no running drag there is nothing to end. Otherwise endResize() records and saves the
    // drag, and setting m_dragCut afterwards makes later slider values of the same gesture no-ops.
    if (!m_resizeDrag)
        return;
    endResize();
    m_dragCut = true;
}

void LayoutEditor::setBoard(Board board)
{
    m_board = board;
    m_selected.reset();
    // The store is written only when the page differs, so reselecting the current page writes
    // nothing.
    if (store().preferences().board != board)
        store().updatePreferences([board](Preferences &p) { p.board = board; });
}

// --- Commit path -------------------------------------------------------------

void LayoutEditor::record(Board board, const PageLayout &layout)
{
    // The oldest entries are trimmed: with 31 entries, remove(0, 1) keeps the newest 30.
    m_history.append({board, layout});
    if (m_history.size() > historyLimit)
        m_history.remove(0, m_history.size() - historyLimit);
}

void LayoutEditor::markSaved(bool written)
{
    // A failed write has its toast; "Saved" would claim otherwise.
    if (written)
        m_saved = true;
}

// Validity is checked in display orientation. Equal layouts return early so no empty undo steps
// pile up. The previous layout is recorded before setLayout so that undo restores it.
bool LayoutEditor::change(const PageLayout &layout)
{
    if (!layout.oriented(orientation()).isValid())
        return false;
    const Board board = m_board;
    const PageLayout before = store().layout(board);
    if (layout == before)
        return false;
    record(board, before);
    store().setLayout(layout, board);
    Q_EMIT layoutCommitted(board);
    markSaved(store().save());
    notify();
    return true;
}

void LayoutEditor::undo()
{
    // A running drag is ended first, which records its start; the undo below then takes that entry
    // and reverts the drag.
    endDragOnPageChange();
    if (m_history.isEmpty())
        return;
    const HistoryEntry entry = m_history.takeLast();
    m_board = entry.board;
    // Updating the seen board here keeps followStore() from treating this page switch as a page
    // change made elsewhere.
    m_seenBoard = entry.board;
    m_selected.reset();
    if (store().preferences().board != entry.board)
        store().updatePreferences([board = entry.board](Preferences &p) { p.board = board; });
    store().setLayout(entry.layout, entry.board);
    markSaved(store().save());
    notify();
}

// --- Page bar ----------------------------------------------------------------

QList<Board> LayoutEditor::pages() const
{
    return store().pages();
}

QString LayoutEditor::pageTitle(Board board)
{
    return QStringLiteral("Page ") + QString::number(pageNumber(board));
}

QString LayoutEditor::pageTouchID(Board board)
{
    return QStringLiteral("layout-page-") + rawValue(board);
}

void LayoutEditor::selectPage(Board board)
{
    if (!pages().contains(board))
        return;
    setBoard(board);
    notify();
}

bool LayoutEditor::canAddPage() const
{
    // At most eight pages; canDeletePage() needs at least two so one page always remains.
    return pages().size() < 8;
}

void LayoutEditor::addPage()
{
    // When the store refuses a new page, nothing changes.
    if (const std::optional<Board> added = store().addPage()) {
        m_board = *added;
        m_selected.reset();
        notify();
    }
}

bool LayoutEditor::canDeletePage() const
{
    return pages().size() >= 2;
}

void LayoutEditor::resetPage()
{
    if (!m_setup.alerts)
        return;
    const Board board = m_board;
    const int n = pageNumber(board);
    Alert alert;
    alert.title = QStringLiteral("Reset Page ") + QString::number(n) + u'?';
    // Pages numbered below 4 get the message about restoring an example layout, and later pages
    // the message about clearing. The layout itself comes from exampleLayout().
    alert.message = n < 4
        ? QStringLiteral("Restore this page’s example layout. Other pages keep their layouts. You can undo this change.")
        : QStringLiteral("Clear this page to one empty section. You can undo this change.");
    alert.buttons = {resetTitle, QStringLiteral("Cancel")};
    alert.escapeButton = 1;
    QPointer<LayoutEditor> self(this);
    // The page is captured, so an answer that arrives after a page switch does nothing. The reset
    // goes through change(), so it can be undone.
    m_setup.alerts->present(alert, [self, board](int button) {
        // An answer that comes after the page changed resets nothing.
        if (!self || button != 0 || self->m_board != board)
            return;
        self->change(self->store().exampleLayout(board));
        self->m_selected.reset();
        self->notify();
    });
}

void LayoutEditor::deletePage(Board board)
{
    if (!canDeletePage() || !m_setup.alerts)
        return;
    Alert alert;
    alert.title = QStringLiteral("Delete Page ") + QString::number(pageNumber(board)) + u'?';
    alert.message = QStringLiteral(
        "This removes the page and its widget layout. Remaining pages will be renumbered. Installed widgets remain "
        "available in the library. This cannot be undone.");
    alert.buttons = {QStringLiteral("Delete Page"), QStringLiteral("Cancel")};
    alert.destructive = true;
    alert.escapeButton = 1;
    alert.defaultButton = 1;
    QPointer<LayoutEditor> self(this);
    m_setup.alerts->present(alert, [self, board](int button) {
        // A refused deletion changes nothing. After a deletion the page follows the store, and
        // history and drag are dropped because pages were renumbered; the Saved mark takes the
        // store's last save result.
        if (!self || button != 0 || !self->store().deletePage(board))
            return;
        self->m_board = self->store().preferences().board;
        self->m_selected.reset();
        self->m_history.clear();
        self->m_resizeDrag.reset();
        self->markSaved(self->store().lastSaveSucceeded());
        self->notify();
    });
}

QString LayoutEditor::caption() const
{
    const PageLayout page = layout();
    // For example "4 widgets · 6 sections" when two of six sections are empty.
    return QString::number(widgetCount(page)) + QStringLiteral(" widgets · ") + QString::number(page.sections.size())
        + QStringLiteral(" sections");
}

// --- Page map ------------------------------------------------------------

QList<LayoutEditor::Tile> LayoutEditor::tiles() const
{
    QList<Tile> tiles;
    const PageLayout page = layout();
    for (qsizetype i = 0; i < page.sections.size(); ++i) {
        Tile tile;
        tile.section = page.sections[i];
        // Tiles are numbered 1-based in section order.
        tile.number = int(i) + 1;
        std::optional<WidgetPackage> package;
        // A widget whose package is not installed keeps name as none, so its title reads
        // "Unavailable".
        if (tile.section.widget)
            package = registry().package(*tile.section.widget);
        // A launcher is named by what it opens: six of them side by side
        // would otherwise all read "Launcher".
        if (package && isLauncher(tile.section))
            tile.name = store().launcherFace(tile.section.widget->rawValue).name;
        else if (package)
            tile.name = package->manifest.name;
        tile.symbol = package && package->manifest.symbol ? *package->manifest.symbol : defaultSymbol;
        tile.selected = m_selected == tile.section.id;
        tile.title = tile.name ? *tile.name
            : tile.section.widget ? QStringLiteral("Unavailable")
                                  : QStringLiteral("Add widget");
        const QString spoken = tile.name ? *tile.name
            : tile.section.widget ? QStringLiteral("unavailable widget")
                                  : QStringLiteral("empty");
        tile.accessibilityLabel = QStringLiteral("Section ") + QString::number(tile.number) + QStringLiteral(", ") + spoken;
        tile.dragText = WidgetDragPayload::forWidget(tile.section.widget);
        tile.touchID = sectionTouchID(tile.section.id);
        tiles.append(tile);
    }
    return tiles;
}

QString LayoutEditor::sectionTouchID(const QString &section)
{
    return QStringLiteral("layout-section-") + section;
}

LayoutEditor::PendingDrop LayoutEditor::takeDrop(const QString &section) const
{
    // The page is snapshotted so that deliver() can discard text that arrives after a page switch.
    return {m_board, section};
}

void LayoutEditor::deliver(const PendingDrop &drop, const std::optional<QString> &text)
{
    if (!text)
        return;
    const std::optional<WidgetDragPayload> payload = WidgetDragPayload::parse(*text);
    if (!payload || m_board != drop.board)
        return;
    PageLayout page = layout();
    const WidgetKind named{payload->value};
    // A widget whose package is missing may still be moved, but only when that same widget is
    // already on this page.
    if (!registry().package(named)) {
        // Only a widget of this page may be moved without its package.
        bool onPage = false;
        for (const WidgetSection &section : page.sections)
            onPage = onPage || (section.widget && section.widget->rawValue == payload->value);
        if (!onPage)
            return;
    }
    // A package payload places a new instance of that package; any other payload moves the named
    // widget as it is.
    const WidgetKind widget =
        payload->kind == WidgetDragPayload::Kind::package ? WidgetKind::instance(named.packageID()) : named;
    page.place(widget, drop.section);
    // change() may refuse the result, but the drop section is selected either way.
    change(page);
    m_selected = drop.section;
    notify();
}

// --- Inspector -----------------------------------------------------------------

QString LayoutEditor::sectionName(const WidgetSection &section) const
{
    if (!section.widget)
        return QStringLiteral("Empty section");
    if (const std::optional<WidgetPackage> package = registry().package(*section.widget))
        return package->manifest.name;
    return QStringLiteral("Widget unavailable");
}

int LayoutEditor::percent(double fraction)
{
    // Rounds half away from zero: 0.125 becomes 13.
    return int(std::round(fraction * 100));
}

QString LayoutEditor::sizeText(const WidgetSection &section)
{
    return QString::number(percent(section.width)) + QStringLiteral("% wide · ") + QString::number(percent(section.height))
        + QStringLiteral("% tall");
}

bool LayoutEditor::isLauncher(const WidgetSection &section)
{
    return section.widget && section.widget->packageID() == WidgetKind::shortcuts.rawValue;
}

void LayoutEditor::configureLauncher()
{
    const std::optional<WidgetSection> section = selection();
    if (!section || !isLauncher(*section))
        return;
    // While this is set, the launcher sheet for that widget is open; dismissLauncher() clears it.
    m_configuringLauncher = section->widget;
    notify();
}

void LayoutEditor::removeWidget()
{
    const std::optional<WidgetSection> section = selection();
    if (!section || !section->widget)
        return;
    PageLayout page = layout();
    // The section remains and only its widget is removed.
    page.clear(section->id);
    change(page);
}

LayoutEditor::ResizeRow LayoutEditor::resizeRow(const WidgetSection &section, PageLayout::ResizeAxis axis) const
{
    ResizeRow row;
    row.title = axisTitle(axis);
    const QString lower = row.title.toLower();
    row.value = axis == PageLayout::ResizeAxis::width ? section.width : section.height;
    row.valueText = QString::number(percent(row.value)) + u'%';
    // With no range, the row shows the hint instead of the controls. The bounds are compared using
    // limitSlack.
    row.range = layout().resizeRange(section.id, axis, orientation());
    row.hint = axis == PageLayout::ResizeAxis::width ? QStringLiteral("Split side by side to adjust width")
                                                     : QStringLiteral("Stack two sections to adjust height");
    if (row.range) {
        row.lessEnabled = row.value > row.range->lower + limitSlack;
        row.moreEnabled = row.range->upper - limitSlack > row.value;
    }
    row.lessLabel = QStringLiteral("Decrease ") + lower;
    row.moreLabel = QStringLiteral("Increase ") + lower;
    row.sliderLabel = QStringLiteral("Section ") + lower;
    // The touch IDs use the capitalised title, for example "section-Width-less".
    row.lessTouchID = QStringLiteral("section-") + row.title + QStringLiteral("-less");
    row.moreTouchID = QStringLiteral("section-") + row.title + QStringLiteral("-more");
    return row;
}

void LayoutEditor::resizeBy(const QString &section, PageLayout::ResizeAxis axis, double value)
{
    PageLayout page = layout();
    // An invalid result is refused by change().
    page.resize(section, axis, value, orientation());
    change(page);
}

void LayoutEditor::beginResize()
{
    m_dragCut = false;
    // Snapshots the page and its layout so endResize() can record one entry for the whole drag.
    m_resizeDrag = ResizeDrag{m_board, layout()};
}

void LayoutEditor::setResizeValue(const QString &section, PageLayout::ResizeAxis axis, double value)
{
    if (m_dragCut)
        return;
    PageLayout page = layout();
    page.resize(section, axis, value, orientation());
    // Without beginResize(), each value is a full commit, with its own history entry and save.
    if (!m_resizeDrag) {
        change(page);
        return;
    }
    // Live: the dashboard follows the knob; one history entry at the end.
    store().setLayout(page, m_resizeDrag->board);
}

void LayoutEditor::endResize()
{
    // A cut drag's end only clears the flag. Otherwise a history entry is recorded only if the
    // final layout differs from the start, and the store is saved once.
    if (std::exchange(m_dragCut, false) || !m_resizeDrag)
        return;
    const ResizeDrag drag = *std::exchange(m_resizeDrag, std::nullopt);
    if (drag.start != store().layout(drag.board))
        record(drag.board, drag.start);
    markSaved(store().save());
    notify();
}

LayoutEditor::Arrangement LayoutEditor::arrangement(const QString &section, bool stacked, int count) const
{
    Arrangement button;
    button.stacked = stacked;
    button.count = count;
    button.title = stacked ? QStringLiteral("Stack ") + QString::number(count) : QStringLiteral("Side by side");
    const PageLayout page = layout();
    // Current when the section's aligned group already has exactly count sections.
    button.current = page.alignedGroup(section, stacked).size() == count;
    if (stacked) {
        button.possible = page.canStack(section, count, orientation());
    } else {
        const qsizetype index = [&] {
            for (qsizetype i = 0; i < page.sections.size(); ++i) {
                if (page.sections[i].id == section)
                    return i;
            }
            return qsizetype(-1);
        }();
        // The narrowest a section may be in display orientation.
        const double minimum =
            orientation() == LayoutOrientation::horizontal ? PageLayout::minimumWidth : PageLayout::minimumHeight;
        // Side by side halves the section, so it needs a free section slot and a half width of at
        // least the minimum. A section 0.5 wide halves to 0.25 and qualifies only if 0.25 reaches
        // that minimum.
        button.possible = page.sections.size() < PageLayout::maximumSections && index >= 0
            && page.sections[index].width / 2 >= minimum;
    }
    return button;
}

void LayoutEditor::arrange(const QString &section, bool stacked, int count)
{
    const Arrangement button = arrangement(section, stacked, count);
    // Current or impossible arrangements do nothing. Side by side always splits into two.
    if (button.current || !button.possible)
        return;
    PageLayout page = layout();
    if (stacked)
        page.stack(section, count, orientation());
    else
        page.split(section, false, 2, orientation());
    change(page);
}

// --- Presets -------------------------------------------------------------------

QList<LayoutEditor::PresetButton> LayoutEditor::presets() const
{
    const int widgets = widgetCount(layout());
    QList<PresetButton> buttons;
    for (PageLayout::Preset preset : allPresets()) {
        PresetButton button;
        button.preset = preset;
        button.title = rawValue(preset);
        button.thumbnail = PageLayout::preset(preset, {}).oriented(orientation());
        // A preset needs at least as many sections as placed widgets: with four widgets, a
        // three-section preset is disabled.
        button.enabled = button.thumbnail.sections.size() >= widgets;
        button.help = button.enabled ? QStringLiteral("Apply ") + button.title.toLower() + QStringLiteral(" layout")
                                     : QStringLiteral("Remove widgets first to use fewer sections");
        button.accessibilityLabel = button.title + QStringLiteral(" section layout");
        buttons.append(button);
    }
    return buttons;
}

void LayoutEditor::applyPreset(PageLayout::Preset preset)
{
    const PageLayout page = layout();
    // The check is repeated so that an unavailable preset is never applied, and the page's widgets
    // are carried into the new layout.
    if (PageLayout::preset(preset, {}).sections.size() < widgetCount(page))
        return;
    change(PageLayout::preset(preset, page.widgets()).oriented(orientation()));
    m_selected.reset();
    notify();
}

// --- Library panel -------------------------------------------------------------

void LayoutEditor::setSearch(const QString &search)
{
    // Equal values return early so no redundant changed() is emitted.
    if (m_search == search)
        return;
    m_search = search;
    notify();
}

void LayoutEditor::setCategory(const QString &category)
{
    if (m_category == category)
        return;
    m_category = category;
    notify();
}

QStringList LayoutEditor::categories() const
{
    return registry().categories();
}

int LayoutEditor::packageCount() const
{
    return int(registry().packages().size());
}

QList<WidgetPackage> LayoutEditor::matches() const
{
    QList<WidgetPackage> shown;
    for (const WidgetPackage &package : registry().packages()) {
        // All matches every category. An empty search matches every package; otherwise the name or
        // the author must contain it, ignoring case.
        if (m_category != allCategories && package.manifest.categoryName() != m_category)
            continue;
        if (!m_search.isEmpty() && !package.manifest.name.contains(m_search, Qt::CaseInsensitive)
            && !package.manifest.author.contains(m_search, Qt::CaseInsensitive))
            continue;
        shown.append(package);
    }
    return shown;
}

int LayoutEditor::placements(const QString &packageID) const
{
    int count = 0;
    for (const WidgetSection &section : layout().sections)
        count += section.widget && section.widget->packageID() == packageID ? 1 : 0;
    return count;
}

QString LayoutEditor::libraryDetail(const WidgetPackage &package) const
{
    const int n = placements(package.id());
    // Unplaced packages show their category, and placed ones their count.
    return n == 0 ? package.manifest.categoryName() : placementsText(n);
}

QString LayoutEditor::placementsText(int count)
{
    return QString::number(count) + QStringLiteral(" on this view · add another");
}

QString LayoutEditor::libraryTouchID(const QString &packageID)
{
    return QStringLiteral("layout-library-") + packageID;
}

bool LayoutEditor::assign(const QString &packageID)
{
    PageLayout page = layout();
    const std::optional<QString> target = page.emptyTarget(m_selected);
    // With no empty section, nothing is placed and false is returned.
    if (!target)
        return false;
    page.place(WidgetKind::instance(packageID), *target);
    const bool stored = change(page);
    // The target is selected even if change() refused the layout.
    m_selected = target;
    notify();
    return stored;
}

void LayoutEditor::manageWidgets()
{
    // Switches the settings tab through the store rather than holding the tab itself.
    store().setSettingsTab(SettingsTab::packages);
}

} // namespace tavlora
