/*
 * Builds the layout editor's settings page around a LayoutEditor model, which it creates as its
 * child. build() creates the fixed frame once; after that every changed signal from the model runs
 * refresh(), which rebuilds the page tabs, map, inspector, presets and library from the model's
 * state. User actions, from clicks and direct touch alike, only call the model, and its changed
 * signal then redraws the page. Replaced widgets are hidden and deleted later, the inspector is
 * left alone while a slider drag runs, and library rows are reused, so the control the user is
 * working never disappears under them. When the model reports that a launcher is being configured,
 * a LauncherSettingsSheet opens, and closing it tells the model.
 */
#include "settings/ui/LayoutEditorView.h"

#include "app/VornStore.h"
#include "model/Theme.h"
#include "model/ui/ThemeColors.h"
#include "platform/linux/ui/MessageBoxAlerts.h"
#include "settings/ui/LayoutEditorParts.h"
#include "settings/ui/SettingsControls.h"
#include "settings/ui/SettingsIcons.h"
#include "touch/ui/TouchSurface.h"

#include <QComboBox>
#include <QFrame>
#include <QHash>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace tavlora {

namespace {

// Integer resolution of the size sliders: the range of sizes is mapped onto positions 0 to 1000.
constexpr int sliderSteps = 1000;
// The library panel's least width; buildLibraryPanel widens it when the detail text needs more.
constexpr int libraryWidth = 220;
// Right margin of the row list, kept free beside the rows and counted in the panel's width.
constexpr int rowsTrailing = 16;
// The window's scroll bars: 8 pixels and a margin of 2 on each side.
constexpr int scrollBarRoom = 12;

// Muted labels come from noteLabel and plain ones from plainLabel; either way the pixel size and
// weight given here replace the label's font.
QLabel *sizedLabel(const QString &text, int pixels, QFont::Weight weight, bool muted, QWidget *parent)
{
    QLabel *label = muted ? noteLabel(text, pixels, parent) : plainLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixels);
    font.setWeight(weight);
    label->setFont(font);
    return label;
}

// Builds a style-sheet colour from the colour's channels and an alpha given as a fraction, e.g.
// rgba(255, 255, 255, 0.04).
QString rgba(QColor color, double alpha)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(alpha);
}

QFrame *surfaceCard(QWidget *parent, int radius)
{
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("layoutCard"));
    // The object-name selector styles only the card itself, so its child widgets do not inherit
    // the background and radius.
    card->setStyleSheet(QStringLiteral("#layoutCard { background: %1; border-radius: %2px; }")
                            .arg(VornTheme::qColor(VornTheme::surface).name())
                            .arg(radius));
    return card;
}

void clearLayout(QLayout *layout)
{
    // Empties the layout. Widgets are hidden at once but deleted later, since the rebuild can run
    // inside a signal sent by one of them; the layout items themselves are deleted now.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

} // namespace

LayoutEditorView::LayoutEditorView(VornStore *store, AlertPresenter *alerts, FolderChooser *chooser, QWidget *parent)
    : QWidget(parent)
    , m_chooser(chooser)
{
    setObjectName(QStringLiteral("layoutEditor"));
    // With no presenter given, the view makes a MessageBoxAlerts of its own, held in a unique_ptr
    // so it lives exactly as long as the view; the model only gets the pointer.
    if (!alerts) {
        m_ownAlerts = std::make_unique<MessageBoxAlerts>();
        alerts = m_ownAlerts.get();
    }
    // Parented to the view, so the model is deleted with it.
    m_model = new LayoutEditor({store, alerts}, this);
    // The widgets must exist before refresh() fills them, and the connection is made before the
    // first refresh so no change is missed.
    build();
    connect(m_model, &LayoutEditor::changed, this, &LayoutEditorView::refresh);
    refresh();
}

LayoutEditorView::~LayoutEditorView() = default;

QColor LayoutEditorView::accent() const
{
    // Read from the preferences on each call, so a refresh picks up a changed accent.
    return VornTheme::qColor(m_model->store().preferences().accentHex());
}

void LayoutEditorView::build()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(24, 24, 24, 24);
    outer->setSpacing(18);
    outer->addLayout(buildHeader());
    outer->addLayout(buildPageBar());

    // The page column takes all spare width (stretch 1); the library keeps its fixed width.
    auto *main = new QHBoxLayout;
    main->setSpacing(20);
    main->addLayout(buildPageColumn(), 1);
    auto *divider = new QFrame(this);
    divider->setFixedWidth(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 0.08);"));
    main->addWidget(divider);

    main->addWidget(buildLibraryPanel());
    outer->addLayout(main, 1);
}

// Titles, the saved mark, Reset and Undo.
QHBoxLayout *LayoutEditorView::buildHeader()
{
    LayoutEditor *model = m_model;
    auto *header = new QHBoxLayout;
    header->setSpacing(10);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(5);
    titles->addWidget(sizedLabel(LayoutEditor::title, 22, QFont::DemiBold, false, this));
    QLabel *subtitle = sizedLabel(LayoutEditor::subtitle, 12, QFont::Normal, true, this);
    subtitle->setWordWrap(false);
    titles->addWidget(subtitle);
    header->addLayout(titles);
    header->addStretch(1);
    // The visible text carries a tick; the accessible name is the plain text.
    m_saved = sizedLabel(QStringLiteral("✓ ") + LayoutEditor::savedText, 11, QFont::Normal, false, this);
    m_saved->setAccessibleName(LayoutEditor::savedText);
    header->addWidget(m_saved, 0, Qt::AlignTop);
    m_reset = new QPushButton(LayoutEditor::resetTitle, this);
    m_reset->setAutoDefault(false);
    m_reset->setToolTip(LayoutEditor::resetHelp);
    // Reset is reached both by click and by a direct touch with the id "reset-page".
    connect(m_reset, &QPushButton::clicked, model, &LayoutEditor::resetPage);
    directTouch(m_reset, QStringLiteral("reset-page"), [model] { model->resetPage(); });
    header->addWidget(m_reset, 0, Qt::AlignTop);
    m_undo = new QPushButton(settingsIcon(SettingsIcon::undo), LayoutEditor::undoTitle, this);
    m_undo->setAutoDefault(false);
    m_undo->setToolTip(LayoutEditor::undoHelp);
    connect(m_undo, &QPushButton::clicked, model, &LayoutEditor::undo);
    header->addWidget(m_undo, 0, Qt::AlignTop);
    return header;
}

// The page tabs and the page's caption.
QHBoxLayout *LayoutEditorView::buildPageBar()
{
    auto *bar = new QHBoxLayout;
    bar->setSpacing(8);
    // The tabs sit in a scroll area 40 high with both scroll bars off, so extra tabs clip instead
    // of growing the bar.
    auto *strip = new QScrollArea(this);
    strip->setFrameShape(QFrame::NoFrame);
    strip->setFixedHeight(40);
    strip->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    strip->setWidgetResizable(true);
    strip->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
    auto *tabs = new QWidget;
    tabs->setStyleSheet(QStringLiteral("background: transparent;"));
    m_tabRow = new QHBoxLayout(tabs);
    m_tabRow->setContentsMargins(0, 0, 0, 0);
    m_tabRow->setSpacing(6);
    strip->setWidget(tabs);
    bar->addWidget(strip, 1);
    // Empty until refresh() sets the model's caption.
    m_caption = sizedLabel(QString(), 11, QFont::Normal, true, this);
    bar->addWidget(m_caption);
    return bar;
}

// The page map, the panel's size, the inspector and the presets, with the
// footnote under them.
QVBoxLayout *LayoutEditorView::buildPageColumn()
{
    // Vertical scrolling only; the column's width follows the window.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *left = new QWidget;
    left->setObjectName(QStringLiteral("layoutEditorLeft"));
    auto *column = new QVBoxLayout(left);
    // The 20-pixel right margin keeps the column's content clear of its vertical scroll bar.
    column->setContentsMargins(0, 0, 20, 0);
    column->setSpacing(12);
    m_map = new PageMapView(*m_model, left);
    column->addWidget(m_map);
    auto *device = new QHBoxLayout;
    QLabel *edge = sizedLabel(QStringLiteral("▭ XENEON EDGE"), 9, QFont::DemiBold, true, left);
    QFont spaced = edge->font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 1.5);
    edge->setFont(spaced);
    edge->setWordWrap(false);
    device->addWidget(edge);
    device->addStretch(1);
    // Filled by refresh() with the display's size for the current orientation.
    m_panelSize = sizedLabel(QString(), 10, QFont::Normal, true, left);
    QFont mono = m_panelSize->font();
    mono.setStyleHint(QFont::Monospace);
    mono.setFamily(QStringLiteral("monospace"));
    m_panelSize->setFont(mono);
    device->addWidget(m_panelSize);
    column->addLayout(device);

    m_inspector = surfaceCard(left, 10);
    // A fixed height, so switching between the empty text and a selected section's controls never
    // moves the presets below.
    m_inspector->setFixedHeight(210);
    // Holds a single body widget, which rebuildInspector replaces.
    auto *inspectorLayout = new QVBoxLayout(m_inspector);
    inspectorLayout->setContentsMargins(14, 14, 14, 14);
    column->addWidget(m_inspector);

    QLabel *presetsCaption = sizedLabel(LayoutEditor::presetsCaption, 10, QFont::DemiBold, true, left);
    QFont tracked = presetsCaption->font();
    tracked.setLetterSpacing(QFont::AbsoluteSpacing, 1.4);
    presetsCaption->setFont(tracked);
    column->addWidget(presetsCaption);
    // Filled by rebuildPresets on each refresh.
    m_presetRow = new QHBoxLayout;
    m_presetRow->setSpacing(8);
    column->addLayout(m_presetRow);
    column->addStretch(1);
    scroll->setWidget(left);
    // The footnote stands under the scrolling column, so a window of the
    // usual height never shows it cut in half at the column's edge.
    auto *leftSide = new QVBoxLayout;
    leftSide->setSpacing(12);
    leftSide->addWidget(scroll, 1);
    m_footnote = sizedLabel(LayoutEditor::footnote, 11, QFont::Normal, true, this);
    leftSide->addWidget(m_footnote);

    return leftSide;
}

QWidget *LayoutEditorView::buildLibraryPanel()
{
    LayoutEditor *model = m_model;
    auto *library = new QWidget(this);
    // 220 points, or wider where the desktop's font needs more for a row's
    // "12 on this view · add another" (rows, their trailing space and a
    // scroll bar beside them).
    QFont detailFont = font();
    detailFont.setPixelSize(LibraryRowView::detailPixels);
    // The width of the detail text for 12 placements in the desktop font at the rows' detail size.
    const int detailWidth = QFontMetrics(detailFont).horizontalAdvance(LayoutEditor::placementsText(12));
    // If that text is 150 pixels wide, a row needs widthFor(150) = 228, plus 16 and 12 makes 256,
    // wider than 220, so the panel is 256 wide.
    library->setFixedWidth(std::max(libraryWidth, LibraryRowView::widthFor(detailWidth) + rowsTrailing + scrollBarRoom));
    auto *libraryColumn = new QVBoxLayout(library);
    libraryColumn->setContentsMargins(0, 0, 0, 0);
    libraryColumn->setSpacing(12);
    auto *libraryHeader = new QHBoxLayout;
    libraryHeader->addWidget(sizedLabel(LayoutEditor::libraryTitle, 13, QFont::DemiBold, false, library));
    libraryHeader->addStretch(1);
    m_count = sizedLabel(QString(), 12, QFont::Normal, true, library);
    libraryHeader->addWidget(m_count);
    libraryColumn->addLayout(libraryHeader);
    m_search = new QLineEdit(library);
    m_search->setPlaceholderText(LayoutEditor::searchPrompt);
    m_search->setAccessibleName(LayoutEditor::searchPrompt);
    m_search->setClearButtonEnabled(true);
    m_search->setStyleSheet(QStringLiteral(
        "QLineEdit { color: %1; background: rgba(255, 255, 255, 0.06); border: 1px solid rgba(255, 255, 255, 0.16);"
        " border-radius: 6px; padding: 4px 6px; }")
                                .arg(VornTheme::qColor(VornTheme::text).name()));
    // Each keystroke goes straight to the model; rebuildLibrary writes the text back only when the
    // two differ.
    connect(m_search, &QLineEdit::textChanged, model, &LayoutEditor::setSearch);
    libraryColumn->addWidget(m_search);
    m_category = new QComboBox(library);
    m_category->setAccessibleName(QStringLiteral("Category"));
    connect(m_category, &QComboBox::currentIndexChanged, this, [this, model](int index) {
        // Clearing the box reports index -1, which is ignored; otherwise the item's data, not its
        // shown title, goes to the model.
        if (index >= 0)
            model->setCategory(m_category->itemData(index).toString());
    });
    libraryColumn->addWidget(m_category);
    auto *rowsScroll = new QScrollArea(library);
    rowsScroll->setFrameShape(QFrame::NoFrame);
    rowsScroll->setWidgetResizable(true);
    rowsScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *rows = new QWidget;
    rows->setObjectName(QStringLiteral("libraryRows"));
    auto *rowsColumn = new QVBoxLayout(rows);
    rowsColumn->setContentsMargins(0, 0, rowsTrailing, 0);
    rowsColumn->setSpacing(7);
    m_rowList = new QVBoxLayout;
    m_rowList->setSpacing(7);
    rowsColumn->addLayout(m_rowList);
    // Shown by rebuildLibrary only when no package matches.
    m_noMatches = sizedLabel(LayoutEditor::noMatches, 11, QFont::Normal, true, rows);
    m_noMatches->setContentsMargins(8, 8, 8, 8);
    rowsColumn->addWidget(m_noMatches);
    rowsColumn->addStretch(1);
    rowsScroll->setWidget(rows);
    libraryColumn->addWidget(rowsScroll, 1);
    auto *manage =
        new QPushButton(settingsIcon(SettingsIcon::manage), LayoutEditor::manageTitle, library);
    manage->setAutoDefault(false);
    // Only a click wires this button; it has no direct-touch id.
    connect(manage, &QPushButton::clicked, model, &LayoutEditor::manageWidgets);
    libraryColumn->addWidget(manage, 0, Qt::AlignHCenter);
    return library;
}

void LayoutEditorView::refresh()
{
    const QColor tint = accent();
    // The saved mark shows only while the model reports the page saved, drawn in the accent
    // colour.
    m_saved->setVisible(m_model->saved());
    m_saved->setStyleSheet(QStringLiteral("color: %1;").arg(tint.name()));
    m_undo->setEnabled(m_model->canUndo());
    m_caption->setText(m_model->caption());
    // The size shown follows the orientation: the same two numbers, swapped for a vertical
    // display.
    m_panelSize->setText(m_model->store().preferences().orientation == LayoutOrientation::horizontal
                             ? QStringLiteral("2560 × 720")
                             : QStringLiteral("720 × 2560"));
    rebuildPageBar();
    m_map->rebuild();
    // A running slider drag keeps its slider.
    if (!m_model->resizeDrag())
        rebuildInspector();
    rebuildPresets();
    rebuildLibrary();
    // The m_sheet check keeps later refreshes from opening a second sheet while one is open.
    if (m_model->configuringLauncher() && !m_sheet)
        openLauncherSheet();
}

void LayoutEditorView::openLauncherSheet()
{
    // Called only when configuringLauncher() holds a kind, which is dereferenced here; its raw
    // value becomes the sheet's instance id.
    const std::optional<WidgetKind> kind = m_model->configuringLauncher();
    m_sheet = new LauncherSettingsSheet(m_model->store(), kind->rawValue, m_chooser, this);
    // The sheet deletes itself on close, and its finished signal, sent on Save and Cancel, tells
    // the model to stop configuring.
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    connect(m_sheet, &QDialog::finished, m_model, &LayoutEditor::dismissLauncher);
    // open() shows the sheet window-modal and returns at once, so refresh() continues without
    // waiting.
    m_sheet->open();
}

void LayoutEditorView::rebuildPageBar()
{
    LayoutEditor *model = m_model;
    // The tab that was just clicked is among those removed; clearLayout deletes it only later,
    // after its click handler has returned.
    clearLayout(m_tabRow);
    m_tabs.clear();
    const QColor tint = accent();
    const QColor muted = VornTheme::qColor(VornTheme::muted);
    for (const Board board : m_model->pages()) {
        // The page being edited gets a checked tab in the accent colour; the others are muted.
        const bool edited = board == m_model->board();
        auto *tab = new QPushButton(LayoutEditor::pageTitle(board));
        tab->setAutoDefault(false);
        tab->setCheckable(true);
        tab->setChecked(edited);
        QFont font = tab->font();
        font.setPixelSize(12);
        font.setWeight(QFont::Medium);
        tab->setFont(font);
        tab->setStyleSheet(QStringLiteral("QPushButton { color: %1; background: %2; border: none; border-radius: 8px;"
                                          " padding: 9px 10px; }")
                               .arg(edited ? tint.name() : muted.name(), edited ? rgba(tint, 0.15) : rgba(Qt::white, 0.04)));
        // Each lambda copies the model pointer and its page, so it does not depend on the loop or
        // on this view.
        connect(tab, &QPushButton::clicked, model, [model, board] { model->selectPage(board); });
        directTouch(tab, LayoutEditor::pageTouchID(board), [model, board] { model->selectPage(board); });
        tab->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(tab, &QWidget::customContextMenuRequested, tab, [tab, model, board](const QPoint &at) {
            QMenu menu(tab);
            // Its one item cannot be undone: drawn as destructive.
            menu.setStyleSheet(QStringLiteral("QMenu::item { color: #ff453a; } QMenu::item:disabled { color: %1; }")
                                   .arg(VornTheme::qColor(VornTheme::muted).name()));
            QAction *remove = menu.addAction(LayoutEditor::deleteItem);
            remove->setEnabled(model->canDeletePage());
            // menu.exec blocks until the menu closes and returns the chosen action, or null.
            if (menu.exec(tab->mapToGlobal(at)) == remove)
                QMetaObject::invokeMethod(model, [model, board] { model->deletePage(board); }, Qt::QueuedConnection);
        });
        m_tabRow->addWidget(tab);
        m_tabs.append(tab);
    }
    auto *add = new QToolButton;
    add->setText(QStringLiteral("+"));
    add->setIcon(settingsIcon(SettingsIcon::add));
    add->setFixedSize(28, 32);
    add->setAccessibleName(LayoutEditor::addPageLabel);
    add->setToolTip(LayoutEditor::addPageLabel);
    add->setEnabled(m_model->canAddPage());
    connect(add, &QToolButton::clicked, model, &LayoutEditor::addPage);
    // The touch target is created with the same enabled state as the button.
    directTouch(add, QStringLiteral("add-page"), [model] { model->addPage(); }, m_model->canAddPage());
    m_tabRow->addWidget(add);
    m_tabRow->addStretch(1);
    m_add = add;
}

void LayoutEditorView::rebuildInspector()
{
    LayoutEditor *model = m_model;
    // The old body may hold the button whose click led here, so it is hidden now and deleted
    // later.
    if (m_inspectorBody) {
        m_inspectorBody->hide();
        m_inspectorBody->deleteLater();
    }
    // These lists only point into the body being replaced; they are refilled below.
    m_arrangements.clear();
    m_sliders.clear();
    m_inspectorBody = new QWidget(m_inspector);
    m_inspector->layout()->addWidget(m_inspectorBody);
    auto *column = new QVBoxLayout(m_inspectorBody);
    column->setContentsMargins(0, 0, 0, 0);

    const std::optional<WidgetSection> selection = m_model->selection();
    // With nothing selected the inspector shows only a title and a wrapped hint, and returns
    // early.
    if (!selection) {
        column->setSpacing(8);
        column->addWidget(sizedLabel(LayoutEditor::emptyInspectorTitle, 13, QFont::DemiBold,
                                     false, m_inspectorBody));
        QLabel *text = sizedLabel(LayoutEditor::emptyInspectorText, 12, QFont::Normal, true, m_inspectorBody);
        text->setWordWrap(true);
        column->addWidget(text);
        column->addStretch(1);
        return;
    }
    column->setSpacing(12);
    auto *header = new QHBoxLayout;
    auto *names = new QVBoxLayout;
    names->setSpacing(4);
    names->addWidget(sizedLabel(m_model->sectionName(*selection), 13, QFont::DemiBold, false, m_inspectorBody));
    names->addWidget(sizedLabel(LayoutEditor::sizeText(*selection), 11, QFont::Normal, true, m_inspectorBody));
    header->addLayout(names);
    header->addStretch(1);
    // Configure appears only for a launcher section and asks the model to start configuring it;
    // refresh then opens the sheet.
    if (LayoutEditor::isLauncher(*selection)) {
        auto *configure = new QPushButton(LayoutEditor::configureTitle, m_inspectorBody);
        configure->setAutoDefault(false);
        connect(configure, &QPushButton::clicked, model, &LayoutEditor::configureLauncher);
        header->addWidget(configure);
    }
    auto *remove = new QPushButton(LayoutEditor::removeTitle, m_inspectorBody);
    remove->setAutoDefault(false);
    // Remove is enabled only when the section holds a widget.
    remove->setEnabled(selection->widget.has_value());
    remove->setStyleSheet(QStringLiteral("QPushButton:enabled { color: #ff6b6b; }"));
    connect(remove, &QPushButton::clicked, model, &LayoutEditor::removeWidget);
    header->addWidget(remove);
    column->addLayout(header);

    addResizeRow(column, *selection, PageLayout::ResizeAxis::width);
    addResizeRow(column, *selection, PageLayout::ResizeAxis::height);

    auto *arrangements = new QHBoxLayout;
    arrangements->setSpacing(8);
    const QString id = selection->id;
    // Three fixed arrangements: two side by side (not stacked), two stacked and three stacked.
    for (const auto &[stacked, count] : {std::pair{false, 2}, std::pair{true, 2}, std::pair{true, 3}}) {
        auto *button = new ArrangementButtonView(m_model->arrangement(id, stacked, count), accent(), m_inspectorBody);
        connect(button, &QAbstractButton::clicked, model,
                [model, id, stacked, count] { model->arrange(id, stacked, count); });
        arrangements->addWidget(button);
        m_arrangements.append(button);
    }
    arrangements->addStretch(1);
    column->addLayout(arrangements);
    column->addWidget(sizedLabel(LayoutEditor::inspectorNote, 11, QFont::Normal, true, m_inspectorBody));
    column->addStretch(1);
}

void LayoutEditorView::addResizeRow(QVBoxLayout *column, const WidgetSection &section, PageLayout::ResizeAxis axis)
{
    LayoutEditor *model = m_model;
    const LayoutEditor::ResizeRow row = m_model->resizeRow(section, axis);
    auto *line = new QHBoxLayout;
    line->setSpacing(8);
    QLabel *title = sizedLabel(row.title, 11, QFont::Normal, false, m_inspectorBody);
    title->setFixedWidth(42);
    line->addWidget(title);
    const QString id = section.id;
    // With a range the row gets −, a slider and +; without one only a one-line hint stands in
    // their place.
    if (row.range) {
        const double value = row.value;
        auto *less = new QToolButton(m_inspectorBody);
        less->setText(QStringLiteral("−"));
        less->setAccessibleName(row.lessLabel);
        less->setEnabled(row.lessEnabled);
        // Each step starts from the size captured when the row was built; the model's change
        // rebuilds the inspector, so the next press captures the new size.
        auto shrink = [model, id, axis, value] { model->resizeBy(id, axis, value - LayoutEditor::resizeStep); };
        connect(less, &QToolButton::clicked, model, shrink);
        directTouch(less, row.lessTouchID, shrink);
        line->addWidget(less);

        auto *slider = new QSlider(Qt::Horizontal, m_inspectorBody);
        slider->setAccessibleName(row.sliderLabel);
        slider->setRange(0, sliderSteps);
        const PageLayout::Range range = *row.range;
        // Maps a slider position onto the range: with 0.2 to 0.8, position 250 gives 0.2 + 0.6 ×
        // 0.25 = 0.35.
        auto toSize = [range](int position) {
            return range.lower + (range.upper - range.lower) * double(position) / sliderSteps;
        };
        // The inverse mapping, rounded: a value of 0.5 on 0.2 to 0.8 sits at 0.3 / 0.6 × 1000 =
        // 500. It is set before valueChanged is connected, so placing the slider sends nothing to
        // the model.
        slider->setValue(int(std::lround((value - range.lower) / (range.upper - range.lower) * sliderSteps)));
        // Press, each value and release frame the drag for the model; while it runs, refresh()
        // skips rebuilding the inspector, so this slider is not deleted under the pointer.
        connect(slider, &QSlider::sliderPressed, model, &LayoutEditor::beginResize);
        connect(slider, &QSlider::valueChanged, model,
                [model, id, axis, toSize](int position) { model->setResizeValue(id, axis, toSize(position)); });
        connect(slider, &QSlider::sliderReleased, model, &LayoutEditor::endResize);
        line->addWidget(slider, 1);
        m_sliders.append(slider);

        auto *more = new QToolButton(m_inspectorBody);
        more->setText(QStringLiteral("+"));
        more->setAccessibleName(row.moreLabel);
        more->setEnabled(row.moreEnabled);
        auto grow = [model, id, axis, value] { model->resizeBy(id, axis, value + LayoutEditor::resizeStep); };
        connect(more, &QToolButton::clicked, model, grow);
        directTouch(more, row.moreTouchID, grow);
        line->addWidget(more);
    } else {
        // One line, as the controls it stands for.
        QLabel *hint = sizedLabel(row.hint, 11, QFont::Normal, true, m_inspectorBody);
        hint->setWordWrap(false);
        line->addWidget(hint);
        line->addStretch(1);
    }
    // A fixed 40-pixel, right-aligned monospace label, so the values of the width and height rows
    // line up.
    QLabel *valueLabel = sizedLabel(row.valueText, 11, QFont::Normal, false, m_inspectorBody);
    QFont mono = valueLabel->font();
    mono.setFamily(QStringLiteral("monospace"));
    valueLabel->setFont(mono);
    valueLabel->setFixedWidth(40);
    valueLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    line->addWidget(valueLabel);
    column->addLayout(line);
}

void LayoutEditorView::rebuildPresets()
{
    LayoutEditor *model = m_model;
    clearLayout(m_presetRow);
    m_presets.clear();
    for (const LayoutEditor::PresetButton &preset : m_model->presets()) {
        // Created without a parent; adding it to the row's layout gives it the layout's widget as
        // parent.
        auto *button = new PresetButtonView(preset, nullptr);
        const PageLayout::Preset which = preset.preset;
        connect(button, &QAbstractButton::clicked, model, [model, which] { model->applyPreset(which); });
        m_presetRow->addWidget(button);
        m_presets.append(button);
    }
}

void LayoutEditorView::rebuildLibrary()
{
    LayoutEditor *model = m_model;
    // The count shows the model's package count, not the number of rows that match the search.
    m_count->setText(QString::number(m_model->packageCount()));
    // The text is written back only when it differs, so a refresh caused by typing does not reset
    // the field under the cursor.
    if (m_search->text() != m_model->search())
        m_search->setText(m_model->search());

    // The box is only refilled when its item data differ from the "all" entry followed by the
    // model's categories, so an unchanged list keeps its popup and state.
    QStringList values{LayoutEditor::allCategories};
    values += m_model->categories();
    QStringList shown;
    for (int i = 0; i < m_category->count(); ++i)
        shown << m_category->itemData(i).toString();
    if (shown != values) {
        // Signals are blocked so clearing and refilling do not send index changes, and with them
        // setCategory calls, back to the model.
        const QSignalBlocker quiet(m_category);
        m_category->clear();
        m_category->addItem(LayoutEditor::allCategoriesTitle, LayoutEditor::allCategories);
        for (const QString &name : m_model->categories())
            m_category->addItem(name, name);
    }
    {
        // Selecting the model's category is also done with signals blocked, so syncing the box
        // never writes back to the model.
        const QSignalBlocker quiet(m_category);
        int index = m_category->findData(m_model->category());
        if (index < 0) {
            // A category no package has any longer stays chosen.
            m_category->addItem(m_model->category(), m_model->category());
            index = m_category->count() - 1;
        }
        m_category->setCurrentIndex(index);
    }

    // Rows are kept and updated in place, so the list keeps its scroll
    // position and the clicked row its focus; only rows of packages that
    // left the list go, and new ones come.
    QHash<QString, LibraryRowView *> kept;
    // The current rows are indexed by package id for reuse below.
    for (LibraryRowView *row : std::as_const(m_rows))
        kept.insert(row->packageID(), row);
    // The layout forgets the rows without deleting them; matching rows are added back in the new
    // order.
    while (QLayoutItem *item = m_rowList->takeAt(0))
        delete item;   // the row itself stays
    m_rows.clear();
    const QList<WidgetPackage> matches = m_model->matches();
    for (const WidgetPackage &package : matches) {
        const QString id = package.id();
        // take() removes the row from the map, so what is left in kept afterwards are the rows
        // whose packages no longer match.
        LibraryRowView *row = kept.take(id);
        if (row) {
            row->setPackage(package, m_model->libraryDetail(package), accent());
        } else {
            // New rows go into the widget that holds the row list.
            row = new LibraryRowView(package, m_model->libraryDetail(package), accent(), m_rowList->parentWidget());
            // Only new rows are connected; a reused row keeps its connection, whose package id
            // never changes.
            connect(row, &QAbstractButton::clicked, model, [model, id] { model->assign(id); });
            directTouch(row, LayoutEditor::libraryTouchID(id), [model, id] { model->assign(id); });
        }
        m_rowList->addWidget(row);
        // Makes the row visible again, since a newly created child of an already shown widget
        // stays hidden until shown.
        row->setVisible(true);
        m_rows.append(row);
    }
    // Rows of packages that left the list are hidden now and deleted later, as one of them may
    // have sent the signal behind this refresh.
    for (LibraryRowView *gone : std::as_const(kept)) {
        gone->hide();
        gone->deleteLater();
    }
    // The "no matches" note shows only when no package matches.
    m_noMatches->setVisible(matches.isEmpty());
}

} // namespace tavlora
