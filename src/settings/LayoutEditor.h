#pragma once

#include "model/Models.h"
#include "model/PageLayout.h"
#include "widgets/WidgetPackage.h"

#include <QList>
#include <QObject>
#include <QString>

#include <optional>

namespace tavlora {

class AlertPresenter;
class VornStore;
class WidgetRegistry;

// What the Layouts tab edits and every edit it makes. The editor changes no
// layout itself: each edit reads the page's layout from the store, applies
// one page-layout operation and commits it through change(), which keeps the
// undo history shared by all pages. It follows the store's current page,
// page count and orientation. Main thread only.
class LayoutEditor final : public QObject {
    Q_OBJECT

public:
    struct Setup {
        VornStore *store = nullptr;          // required
        AlertPresenter *alerts = nullptr;    // required for reset and delete
    };

    struct HistoryEntry {
        Board board = Board::overview;
        PageLayout layout;
        bool operator==(const HistoryEntry &) const = default;
    };

    // A running size-slider drag: the page it started on and that page's
    // layout then.
    struct ResizeDrag {
        Board board = Board::overview;
        PageLayout start;
    };

    // One numbered tile of the page map.
    struct Tile {
        WidgetSection section;
        int number = 0;
        std::optional<QString> name;   // the package's name; none when empty or not installed
        QString symbol;
        bool selected = false;
        QString title;                 // name, "Unavailable" or "Add widget"
        QString accessibilityLabel;
        QString dragText;              // the tile's drag payload; empty for an empty section
        QString touchID;
    };

    // A drop taken before its text arrived: the page and section it fell on.
    struct PendingDrop {
        Board board = Board::overview;
        QString section;
    };

    // One resize row of the inspector.
    struct ResizeRow {
        QString title;                           // "Width" or "Height"
        double value = 0;
        QString valueText;                       // "34%"
        std::optional<PageLayout::Range> range;  // none: the hint instead of the controls
        QString hint;
        bool lessEnabled = false;
        bool moreEnabled = false;
        QString lessLabel;                       // "Decrease width"
        QString moreLabel;
        QString sliderLabel;                     // "Section width"
        QString lessTouchID;                     // "section-Width-less"
        QString moreTouchID;
    };

    // One arrangement button of the inspector.
    struct Arrangement {
        bool stacked = false;
        int count = 2;
        QString title;        // "Side by side", "Stack 2", "Stack 3"
        bool current = false;
        bool possible = false;
        bool enabled() const { return current || possible; }
    };

    // One preset button.
    struct PresetButton {
        PageLayout::Preset preset = PageLayout::Preset::single;
        QString title;        // the raw value
        PageLayout thumbnail; // display orientation, no widgets
        bool enabled = true;
        QString help;
        QString accessibilityLabel;
    };

    static constexpr int historyLimit = 30;
    static constexpr double resizeStep = 0.01;   // one press of minus or plus
    static inline const QString allCategories = QStringLiteral("All");

    static inline const QString title = QStringLiteral("Layouts");
    static inline const QString subtitle = QStringLiteral("Arrange your display. Drag widgets into sections.");
    static inline const QString savedText = QStringLiteral("Saved");
    static inline const QString resetTitle = QStringLiteral("Reset Page");
    static inline const QString resetHelp = QStringLiteral("Restore the example layout for this page");
    static inline const QString undoTitle = QStringLiteral("Undo");
    static inline const QString undoHelp = QStringLiteral("Undo the last layout change");
    static inline const QString deleteItem = QStringLiteral("Delete Page…");
    static inline const QString addPageLabel = QStringLiteral("Add page");
    static inline const QString footnote = QStringLiteral("Changes appear on your display immediately.");
    static inline const QString presetsCaption = QStringLiteral("LAYOUT PRESETS");
    static inline const QString emptyInspectorTitle = QStringLiteral("Select a section above");
    static inline const QString emptyInspectorText = QStringLiteral(
        "Add, replace or remove its widget, or split it into smaller sections. You can also drag widgets directly "
        "onto the display map.");
    static inline const QString inspectorNote =
        QStringLiteral("Drag a widget here to replace it. Click a library widget to fill a selected empty section.");
    static inline const QString configureTitle = QStringLiteral("Configure…");
    static inline const QString removeTitle = QStringLiteral("Remove Widget");
    static inline const QString libraryTitle = QStringLiteral("Widget library");
    static inline const QString searchPrompt = QStringLiteral("Find a widget");
    static inline const QString allCategoriesTitle = QStringLiteral("All categories");
    static inline const QString noMatches = QStringLiteral("No matching widgets");
    static inline const QString manageTitle = QStringLiteral("Manage Widgets…");
    static inline const QString libraryHelp =
        QStringLiteral("Click to fill an empty section. Drag onto an occupied section to replace it.");
    static inline const QString defaultSymbol = QStringLiteral("puzzlepiece.extension");

    explicit LayoutEditor(Setup setup, QObject *parent = nullptr);

    VornStore &store() const { return *m_setup.store; }
    WidgetRegistry &registry() const;

    // State.
    Board board() const { return m_board; }
    const std::optional<QString> &selected() const { return m_selected; }
    void select(const std::optional<QString> &section);
    const QList<HistoryEntry> &history() const { return m_history; }
    bool saved() const { return m_saved; }
    const std::optional<WidgetKind> &configuringLauncher() const { return m_configuringLauncher; }
    void dismissLauncher();
    const std::optional<ResizeDrag> &resizeDrag() const { return m_resizeDrag; }

    // The edited page as the store shows it, and the selected section on it.
    PageLayout layout() const;
    std::optional<WidgetSection> selection() const;

    // Commit path: refuses an invalid or unchanged layout; otherwise records
    // the previous one, stores and saves. True when the layout was stored.
    bool change(const PageLayout &layout);
    bool canUndo() const { return !m_history.isEmpty(); }
    void undo();

    // Page bar.
    QList<Board> pages() const;
    static QString pageTitle(Board board);     // "Page 1"
    static QString pageTouchID(Board board);   // "layout-page-Overview"
    void selectPage(Board board);
    bool canAddPage() const;
    void addPage();
    bool canDeletePage() const;
    void resetPage();
    void deletePage(Board board);
    QString caption() const;                   // "4 widgets · 6 sections"

    // Page map.
    QList<Tile> tiles() const;
    static QString sectionTouchID(const QString &section);
    PendingDrop takeDrop(const QString &section) const;
    // The text of a taken drop; none when it could not be read.
    void deliver(const PendingDrop &drop, const std::optional<QString> &text);

    // Inspector.
    QString sectionName(const WidgetSection &section) const;
    static QString sizeText(const WidgetSection &section);   // "50% wide · 100% tall"
    static bool isLauncher(const WidgetSection &section);
    void configureLauncher();
    void removeWidget();
    ResizeRow resizeRow(const WidgetSection &section, PageLayout::ResizeAxis axis) const;
    void resizeBy(const QString &section, PageLayout::ResizeAxis axis, double value);
    void beginResize();
    void setResizeValue(const QString &section, PageLayout::ResizeAxis axis, double value);
    void endResize();
    Arrangement arrangement(const QString &section, bool stacked, int count) const;
    void arrange(const QString &section, bool stacked, int count);

    // Presets.
    QList<PresetButton> presets() const;
    void applyPreset(PageLayout::Preset preset);

    // Library panel.
    const QString &search() const { return m_search; }
    void setSearch(const QString &search);
    const QString &category() const { return m_category; }
    void setCategory(const QString &category);
    QStringList categories() const;
    int packageCount() const;
    QList<WidgetPackage> matches() const;
    int placements(const QString &packageID) const;
    QString libraryDetail(const WidgetPackage &package) const;
    static QString placementsText(int count);   // "2 on this view · add another"
    static QString libraryTouchID(const QString &packageID);
    // Places a new instance of the package into the selected empty
    // section, else the first empty one; true when it was placed.
    bool assign(const QString &packageID);
    void manageWidgets();

    static int percent(double fraction);   // rounded half away from zero

Q_SIGNALS:
    // Anything the editor shows changed.
    void changed();
    // A layout was committed through change() on this page (the dashboard
    // animates it).
    void layoutCommitted(Board board);

private:
    void followStore();
    void endDragOnPageChange();
    void record(Board board, const PageLayout &layout);
    void markSaved(bool written);
    void setBoard(Board board);
    LayoutOrientation orientation() const;
    void notify();

    Setup m_setup;
    Board m_board;
    std::optional<QString> m_selected;
    QString m_search;
    QString m_category = allCategories;
    QList<HistoryEntry> m_history;
    bool m_saved = false;
    std::optional<WidgetKind> m_configuringLauncher;
    std::optional<ResizeDrag> m_resizeDrag;
    // Set when a page change ended a drag: the rest of that gesture is
    // ignored until it ends or another section is chosen.
    bool m_dragCut = false;

    // What the store showed at the last look, to tell what changed.
    Board m_seenBoard;
    int m_seenPageCount = 0;
    LayoutOrientation m_seenOrientation;
};

} // namespace tavlora
