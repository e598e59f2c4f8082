/*
 * Builds the Widgets tab: a header with the library actions and Install, a switch between
 * installed packages and widgets placed on pages, search and category filters, a scrolling list,
 * and, in installed mode, a details column whose buttons stay pinned below it. The WidgetLibrary
 * model holds all the state. build makes the controls once, then refresh reads the model and
 * rewrites every control each time the model emits changed. User input goes straight to model
 * setters, which lead back to refresh, so controls that refresh writes into are guarded with
 * signal blockers. Installed rows are kept across refreshes by package id, while page groups and
 * details are rebuilt each time, with old widgets hidden and deleted later.
 */
#include "settings/ui/WidgetLibraryView.h"

#include "app/VornStore.h"
#include "model/ui/ThemeColors.h"
#include "settings/ui/LauncherSettingsSheet.h"
#include "settings/ui/SettingsControls.h"
#include "settings/ui/SettingsIcons.h"
#include "widgets/WidgetRegistry.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QHash>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavlora {

namespace {

// The muted flag is a dynamic property, which the settings view's style sheet rule
// QLabel[muted="true"] colours with the theme's muted colour.
QLabel *styledLabel(const QString &text, int pixelSize, bool bold, bool muted, QWidget *parent)
{
    QLabel *label = plainLabel(text, parent);
    QFont font = label->font();
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    label->setFont(font);
    if (muted)
        label->setProperty("muted", true);
    return label;
}

QFrame *divider(QWidget *parent)
{
    // The line is one pixel high; buildDetailsColumn reshapes one of these into a vertical line.
    auto *line = new QFrame(parent);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 0.10);"));
    return line;
}

// A vertical scroll area whose content is as wide as the area.
QScrollArea *scrollArea(QWidget *content, QWidget *parent)
{
    auto *area = new QScrollArea(parent);
    // A resizable widget makes the content follow the area's width, and the horizontal bar is
    // turned off so nothing scrolls sideways.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The second selector matches the viewport and the content widget, so the page background
    // shows through both.
    area->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    area->setWidget(content);
    return area;
}

// Empties a layout and its nested layouts. The widgets go later: the
// button being pressed may be among them.
void clear(QLayout *layout)
{
    // takeAt(0) is repeated until it returns null. Nested layouts are emptied first, and each
    // widget is hidden at once but deleted only once control returns to the event loop, so a
    // button whose click started this can finish its handler.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (item->layout())
            clear(item->layout());
        if (QWidget *widget = item->widget()) {
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

QString card(const QColor &fill)
{
    // Qt style sheets take alpha as a fraction here. For example, the row highlight with alphaF
    // 0.12 gives rgba(r, g, b, 0.12), with the accent's red, green and blue.
    return QStringLiteral("background: rgba(%1, %2, %3, %4); border-radius: 10px; border: none;")
        .arg(fill.red())
        .arg(fill.green())
        .arg(fill.blue())
        .arg(fill.alphaF());
}

} // namespace

WidgetLibraryView::WidgetLibraryView(WidgetLibrary::Setup setup, QWidget *parent)
    : QWidget(parent), m_chooser(setup.chooser)
{
    // The model is a child of this view, so it is deleted with it. build must come before refresh,
    // because refresh writes into controls that build creates.
    setObjectName(QStringLiteral("widgetLibrary"));
    m_model = new WidgetLibrary(setup, this);
    build();
    refresh();
    // The connections are made after the first refresh, and from then on every model change
    // rebuilds the shown state.
    connect(m_model, &WidgetLibrary::changed, this, &WidgetLibraryView::refresh);
    connect(m_model, &WidgetLibrary::launcherSheetRequested, this, &WidgetLibraryView::openLauncherSheet);
}

void WidgetLibraryView::build()
{
    // From top to bottom: the header, the mode switch, the filters, the list with the details
    // column, and then the error and notice lines.
    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(16);
    stack->addLayout(buildHeader());
    stack->addWidget(buildModeSwitch());
    stack->addLayout(buildFilters());

    // The list, and in installed mode the details column.
    auto *main = new QHBoxLayout;
    main->setSpacing(20);
    buildList();
    // The list takes all spare width with stretch 1, while the details area keeps the column's
    // fixed width.
    main->addWidget(m_listArea, 1);
    buildDetailsColumn();
    main->addWidget(m_detailsArea);
    stack->addLayout(main, 1);

    // The error and notice labels start empty; refresh fills them and shows each one only when the
    // model has that message.
    m_error = styledLabel(QString(), 11, false, false, this);
    m_error->setObjectName(QStringLiteral("libraryError"));
    m_error->setStyleSheet(QStringLiteral("color: #ff453a;"));
    m_error->setWordWrap(true);
    stack->addWidget(m_error);

    m_notice = styledLabel(QString(), 11, false, true, this);
    m_notice->setObjectName(QStringLiteral("libraryNotice"));
    m_notice->setWordWrap(true);
    stack->addWidget(m_notice);
}

// Title and line, the library actions, Install….
QHBoxLayout *WidgetLibraryView::buildHeader()
{
    WidgetLibrary *model = m_model;
    auto *header = new QHBoxLayout;
    auto *titles = new QVBoxLayout;
    titles->setSpacing(5);
    titles->addWidget(styledLabel(QStringLiteral("Widgets"), 22, true, false, this));
    titles->addWidget(
        styledLabel(QStringLiteral("Manage your library and configure widgets on your pages."), 13, false, true, this));
    header->addLayout(titles);
    header->addStretch(1);
    m_actions = new QToolButton(this);
    // InstantPopup opens the menu when the button is pressed, rather than waiting for a held
    // press.
    m_actions->setText(QStringLiteral("⋯"));
    m_actions->setIcon(settingsIcon(SettingsIcon::more));
    m_actions->setToolTip(QStringLiteral("Library actions"));
    m_actions->setAccessibleName(QStringLiteral("Library actions"));
    m_actions->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(m_actions);
    // Each menu entry calls a model slot directly; any result comes back through the model's
    // changed signal.
    menu->addAction(QStringLiteral("Open Included Widgets Folder"), model, &WidgetLibrary::openIncludedFolder);
    menu->addAction(QStringLiteral("Open Custom Widgets Folder"), model, &WidgetLibrary::openCustomFolder);
    menu->addAction(QStringLiteral("Reload Widgets"), model, &WidgetLibrary::reload);
    m_actions->setMenu(menu);
    header->addWidget(m_actions);
    m_install = new QPushButton(QStringLiteral("Install…"), this);
    connect(m_install, &QPushButton::clicked, model, &WidgetLibrary::install);
    header->addWidget(m_install);
    return header;
}

QWidget *WidgetLibraryView::buildModeSwitch()
{
    WidgetLibrary *model = m_model;
    auto *modes = new QWidget(this);
    modes->setFixedWidth(280);
    modes->setAccessibleName(QStringLiteral("Show widgets"));
    auto *modesLayout = new QHBoxLayout(modes);
    modesLayout->setContentsMargins(0, 0, 0, 0);
    modesLayout->setSpacing(0);
    m_installedMode = new QPushButton(QStringLiteral("Installed"), modes);
    m_pagesMode = new QPushButton(QStringLiteral("On Your Pages"), modes);
    // A QButtonGroup is exclusive by default, so at most one mode stays checked; refresh then sets
    // both buttons from the model.
    auto *group = new QButtonGroup(modes);
    for (QPushButton *button : {m_installedMode, m_pagesMode}) {
        button->setCheckable(true);
        group->addButton(button);
        modesLayout->addWidget(button, 1);
    }
    // A click only tells the model which mode it wants. The model's change leads to refresh, which
    // checks the buttons and shows or hides the details column.
    connect(m_installedMode, &QPushButton::clicked, model, [model] { model->setShowsInstances(false); });
    connect(m_pagesMode, &QPushButton::clicked, model, [model] { model->setShowsInstances(true); });
    return modes;
}

QHBoxLayout *WidgetLibraryView::buildFilters()
{
    WidgetLibrary *model = m_model;
    auto *filters = new QHBoxLayout;
    m_search = new QLineEdit(this);
    m_search->setPlaceholderText(QStringLiteral("Find a widget"));
    m_search->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: rgba(255, 255, 255, 0.08);"
                                           " border: 1px solid rgba(255, 255, 255, 0.16); border-radius: 6px;"
                                           " padding: 4px 8px; }")
                                .arg(VornTheme::qColor(VornTheme::text).name()));
    // Every keystroke goes to setSearch. refresh writes the text back only when it differs from
    // the model's search.
    connect(m_search, &QLineEdit::textChanged, model, &WidgetLibrary::setSearch);
    filters->addWidget(m_search, 1);
    m_category = new QComboBox(this);
    m_category->setAccessibleName(QStringLiteral("Category"));
    // activated fires only on a user's choice, not on refresh's clear and addItem calls. The item
    // data holds the raw choice, so the label "All categories" still sends
    // WidgetLibrary::allCategories.
    connect(m_category, &QComboBox::activated, this,
            [this](int index) { m_model->setCategory(m_category->itemData(index).toString()); });
    filters->addWidget(m_category);
    return filters;
}

void WidgetLibraryView::buildList()
{
    // The list widget has no parent until scrollArea's setWidget takes it.
    m_list = new QWidget;
    auto *listLayout = new QVBoxLayout(m_list);
    // The right margin of 16 keeps rows clear of the vertical scroll bar, which is always on.
    listLayout->setContentsMargins(0, 0, 16, 0);
    listLayout->setSpacing(8);
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(8);
    listLayout->addLayout(m_rowsLayout);
    // The list reads, from top to bottom: installed rows, the no-matches line, page groups, load
    // errors, then a stretch.
    m_noMatches = styledLabel(WidgetLibrary::noMatches, 13, false, true, m_list);
    listLayout->addWidget(m_noMatches);
    m_pagesLayout = new QVBoxLayout;
    m_pagesLayout->setSpacing(8);
    listLayout->addLayout(m_pagesLayout);
    m_loadErrors = styledLabel(QString(), 11, false, false, m_list);
    m_loadErrors->setObjectName(QStringLiteral("loadErrors"));
    m_loadErrors->setStyleSheet(QStringLiteral("color: #ff9f0a;"));
    m_loadErrors->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_loadErrors->setWordWrap(true);
    listLayout->addWidget(m_loadErrors);
    listLayout->addStretch(1);
    m_listArea = scrollArea(m_list, this);
    m_listArea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_listArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void WidgetLibraryView::buildDetailsColumn()
{
    m_detailsArea = new QWidget(this);
    auto *detailsOuter = new QHBoxLayout(m_detailsArea);
    detailsOuter->setContentsMargins(0, 0, 0, 0);
    detailsOuter->setSpacing(20);
    detailsOuter->addWidget(divider(m_detailsArea));
    // The divider is turned upright: a fixed width of 1, with the minimum and maximum height
    // replacing the fixed height of 1 that divider() set.
    detailsOuter->itemAt(0)->widget()->setFixedWidth(1);
    detailsOuter->itemAt(0)->widget()->setMinimumHeight(1);
    detailsOuter->itemAt(0)->widget()->setMaximumHeight(QWIDGETSIZE_MAX);
    m_detailsColumn = new QWidget(m_detailsArea);
    m_detailsColumn->setFixedWidth(detailsWidth);
    auto *column = new QVBoxLayout(m_detailsColumn);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(14);
    m_details = new QWidget;
    m_detailsLayout = new QVBoxLayout(m_details);
    // The right margin leaves room for the scroll bar, and detailGrid subtracts the same amount
    // when it works out half a row's width.
    m_detailsLayout->setContentsMargins(0, 0, detailsScrollBarRoom, 0);
    m_detailsLayout->setSpacing(14);
    column->addWidget(scrollArea(m_details, m_detailsColumn), 1);
    // The package's buttons stay in view below its details, however long
    // those are and however low the window.
    m_detailsActions = new QVBoxLayout;
    m_detailsActions->setSpacing(8);
    column->addLayout(m_detailsActions);
    detailsOuter->addWidget(m_detailsColumn);
}

void WidgetLibraryView::refresh()
{
    m_installedMode->setChecked(!m_model->showsInstances());
    m_pagesMode->setChecked(m_model->showsInstances());
    // When the user types, the model already holds the same text, so the field is left alone
    // rather than being set again.
    if (m_search->text() != m_model->search()) {
        const QSignalBlocker quiet(m_search);
        m_search->setText(m_model->search());
    }
    {
        const QSignalBlocker quiet(m_category);
        // The combo box is rebuilt on every refresh. findData gives -1 when the model's category
        // is not among the choices, which leaves nothing selected.
        m_category->clear();
        for (const QString &choice : m_model->categoryChoices())
            m_category->addItem(choice == WidgetLibrary::allCategories ? QStringLiteral("All categories") : choice,
                                choice);
        m_category->setCurrentIndex(m_category->findData(m_model->category()));
    }
    // error() and notice() are optional; each label is hidden when its value is absent.
    m_error->setText(m_model->error().value_or(QString()));
    m_error->setVisible(m_model->error().has_value());
    m_notice->setText(m_model->notice().value_or(QString()));
    m_notice->setVisible(m_model->notice().has_value());
    // The details column exists only in installed mode and is hidden while page placements are
    // shown.
    m_detailsArea->setVisible(!m_model->showsInstances());
    refreshList();
    refreshDetails();
}

QWidget *WidgetLibraryView::icon(const WidgetPackage &package, QWidget *parent) const
{
    // The manifest's symbol names a glyph of another platform: the tile
    // shows the package's initial in the accent colour instead.
    const QColor tint = VornTheme::qColor(m_model->accentHex());
    // The tile shows the first letter of the name, upper-cased; an empty name gives an empty tile.
    // It ignores the mouse so clicks reach the row under it.
    auto *tile = new QLabel(package.manifest.name.left(1).toUpper(), parent);
    tile->setTextFormat(Qt::PlainText);
    tile->setFixedSize(40, 40);
    tile->setAlignment(Qt::AlignCenter);
    QFont font = tile->font();
    font.setPixelSize(21);
    font.setBold(true);
    tile->setFont(font);
    tile->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(255, 255, 255, 0.04); border-radius: 9px; }")
                            .arg(tint.name()));
    tile->setAttribute(Qt::WA_TransparentForMouseEvents);
    return tile;
}

void WidgetLibraryView::refreshList()
{
    // The scroll position is saved first. activate then lays out the rebuilt list at once, so the
    // scroll bar's range covers the new content before the old value is restored; without it, the
    // value could be clamped to the old range.
    const int scrolled = m_listArea->verticalScrollBar()->value();
    refreshInstalledRows();
    refreshPageGroups();
    const QStringList errors = m_model->registry().errors();
    m_loadErrors->setText(errors.join(u'\n'));
    m_loadErrors->setVisible(!errors.isEmpty());
    // A list rebuilt below the rows must not move what the user looks at.
    m_list->layout()->activate();
    m_listArea->verticalScrollBar()->setValue(scrolled);
}

QPushButton *WidgetLibraryView::installedRow(const WidgetPackage &package)
{
    // The packageID property lets refreshInstalledRows find this row again on later refreshes. The
    // name and category labels start empty and are filled there, where findChild looks them up by
    // object name.
    auto *row = new QPushButton(m_list);
    row->setObjectName(QStringLiteral("libraryRow"));
    row->setProperty("packageID", package.id());
    row->setCheckable(true);
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(12);
    QWidget *tile = icon(package, row);
    tile->setObjectName(QStringLiteral("rowIcon"));
    layout->addWidget(tile);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(4);
    QLabel *name = styledLabel(QString(), 14, true, false, row);
    name->setObjectName(QStringLiteral("rowName"));
    QLabel *category = styledLabel(QString(), 12, false, true, row);
    category->setObjectName(QStringLiteral("rowCategory"));
    for (QLabel *label : {name, category})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    texts->addWidget(name);
    texts->addWidget(category);
    layout->addLayout(texts);
    layout->addStretch(1);
    row->setMinimumHeight(64);
    const QString id = package.id();
    // The model and id are captured by value. A click asks the model to select the package, and
    // the next refresh sets the row's checked state from isHighlighted.
    connect(row, &QPushButton::clicked, m_model, [model = m_model, id] { model->select(id); });
    return row;
}

void WidgetLibraryView::refreshInstalledRows()
{
    const bool shown = !m_model->showsInstances();
    // In pages mode the match list is empty, so every kept row ends up in the deletion loop below.
    const QList<WidgetPackage> matches = shown ? m_model->matches() : QList<WidgetPackage>();
    QHash<QString, QPushButton *> kept;
    for (QPushButton *row : std::as_const(m_rows))
        kept.insert(row->property("packageID").toString(), row);
    // Taking an item removes only its layout entry; the row widget stays a child of m_list and can
    // be re-added.
    while (QLayoutItem *item = m_rowsLayout->takeAt(0))
        delete item;   // the row itself stays
    m_rows.clear();
    const QColor surface = VornTheme::qColor(VornTheme::surface);
    QColor highlight = VornTheme::qColor(m_model->accentHex());
    // The highlight is the accent at 12% opacity, used as the card fill of a highlighted row.
    highlight.setAlphaF(0.12f);
    const QString tint = VornTheme::qColor(m_model->accentHex()).name();
    for (const WidgetPackage &package : matches) {
        // take removes the row from kept, so whatever is left after the loop belongs to packages
        // that no longer match.
        QPushButton *row = kept.take(package.id());
        if (!row)
            row = installedRow(package);
        const bool highlighted = m_model->isHighlighted(package);
        row->setAccessibleName(package.manifest.name);
        row->setChecked(highlighted);
        const QString style = QStringLiteral("QPushButton#libraryRow { %1 text-align: left; padding: 0; }")
                                  .arg(card(highlighted ? highlight : surface));
        // Style sheets are compared before being set, because setting one restyles the widget even
        // when the text is the same.
        if (row->styleSheet() != style)
            row->setStyleSheet(style);
        row->findChild<QLabel *>(QStringLiteral("rowName"))->setText(package.manifest.name);
        row->findChild<QLabel *>(QStringLiteral("rowCategory"))->setText(package.manifest.categoryName());
        auto *tile = row->findChild<QLabel *>(QStringLiteral("rowIcon"));
        tile->setText(package.manifest.name.left(1).toUpper());
        const QString tileStyle = QStringLiteral(
            "QLabel { color: %1; background: rgba(255, 255, 255, 0.04); border-radius: 9px; }").arg(tint);
        if (tile->styleSheet() != tileStyle)
            tile->setStyleSheet(tileStyle);
        // Re-adding rows in match order also reorders rows that were kept.
        m_rowsLayout->addWidget(row);
        row->setVisible(true);
        m_rows.append(row);
    }
    for (QPushButton *gone : std::as_const(kept)) {
        gone->hide();
        gone->deleteLater();
    }
    // The no-matches line shows only in installed mode with an empty match list.
    m_noMatches->setVisible(shown && matches.isEmpty());
}

void WidgetLibraryView::refreshPageGroups()
{
    // Page groups are cleared in either mode, so none are left over after switching back to
    // installed mode.
    clear(m_pagesLayout);
    if (!m_model->showsInstances())
        return;
    const QColor surface = VornTheme::qColor(VornTheme::surface);
    for (const PageGroup &group : m_model->pageGroups()) {
        QLabel *heading = styledLabel(group.heading, 14, true, true, m_list);
        heading->setContentsMargins(0, 12, 0, 0);
        m_pagesLayout->addWidget(heading);
        for (const PlacedWidget &placed : group.widgets) {
            auto *row = new QFrame(m_list);
            row->setObjectName(QStringLiteral("placedRow"));
            row->setStyleSheet(QStringLiteral("QFrame#placedRow { %1 }").arg(card(surface)));
            auto *layout = new QHBoxLayout(row);
            layout->setContentsMargins(12, 12, 12, 12);
            layout->setSpacing(12);
            layout->addWidget(icon(placed.package, row));
            auto *texts = new QVBoxLayout;
            texts->setSpacing(3);
            texts->addWidget(styledLabel(placed.package.manifest.name, 14, true, false, row));
            texts->addWidget(styledLabel(placed.subtitle, 12, false, true, row));
            layout->addLayout(texts);
            layout->addStretch(1);
            // Only launcher placements get a Configure button, which passes the placement's kind
            // to the model.
            if (placed.launcher) {
                auto *configure = new QPushButton(QStringLiteral("Configure…"), row);
                connect(configure, &QPushButton::clicked, m_model,
                        [model = m_model, kind = placed.kind] { model->configureLauncher(kind); });
                layout->addWidget(configure);
            }
            auto *show = new QPushButton(QStringLiteral("Show in Layout"), row);
            // The group's board is captured by value, so the button opens the page that this group
            // lists.
            connect(show, &QPushButton::clicked, m_model,
                    [model = m_model, board = group.board] { model->showInLayout(board); });
            layout->addWidget(show);
            m_pagesLayout->addWidget(row);
        }
    }
    // The pages note is appended after the groups, even when there are no groups.
    QLabel *note = styledLabel(WidgetLibrary::pagesNote, 11, false, true, m_list);
    note->setContentsMargins(0, 10, 0, 0);
    m_pagesLayout->addWidget(note);
}

void WidgetLibraryView::refreshDetails()
{
    // Both the details and their buttons are rebuilt on each refresh. The old Uninstall button may
    // be the one whose click led here, so clear deletes it later.
    clear(m_detailsLayout);
    clear(m_detailsActions);
    const std::optional<WidgetPackage> selected = m_model->selectedPackage();
    if (!selected) {
        // With no selected package, the column shows the no-matches text instead of details.
        m_detailsLayout->addWidget(styledLabel(WidgetLibrary::noMatches, 13, false, true, m_details));
        m_detailsLayout->addStretch(1);
        return;
    }
    // The package is copied so the button lambdas below can hold their own copy.
    const WidgetPackage package = *selected;
    // The icon beside the name and the details two to a row where they fit:
    // all of it stays in view in the window's smallest height.
    auto *heading = new QHBoxLayout;
    heading->setSpacing(12);
    heading->addWidget(icon(package, m_details), 0, Qt::AlignTop);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(3);
    QLabel *name = styledLabel(package.manifest.name, 20, true, false, m_details);
    name->setObjectName(QStringLiteral("detailsName"));
    name->setWordWrap(true);
    titles->addWidget(name);
    titles->addWidget(styledLabel(package.manifest.categoryName(), 13, false, true, m_details));
    heading->addLayout(titles, 1);
    m_detailsLayout->addLayout(heading);
    m_detailsLayout->addWidget(divider(m_details));
    m_detailsLayout->addLayout(detailGrid(package));
    m_detailsLayout->addWidget(divider(m_details));
    QLabel *note = styledLabel(WidgetLibrary::note(package), 13, false, true, m_details);
    note->setWordWrap(true);
    m_detailsLayout->addWidget(note);
    m_detailsLayout->addStretch(1);
    // The buttons are parented to the column, outside the scroll area, so they stay visible below
    // the details.
    auto *reveal = new QPushButton(QStringLiteral("Show in File Manager"), m_detailsColumn);
    connect(reveal, &QPushButton::clicked, m_model, [model = m_model, package] { model->reveal(package); });
    m_detailsActions->addWidget(reveal, 0, Qt::AlignLeft);
    // The Uninstall button appears only for packages that WidgetLibrary::canUninstall allows.
    if (WidgetLibrary::canUninstall(package)) {
        auto *uninstall = new QPushButton(QStringLiteral("Uninstall"), m_detailsColumn);
        uninstall->setObjectName(QStringLiteral("uninstall"));
        uninstall->setStyleSheet(QStringLiteral("QPushButton#uninstall { color: #ff453a; }"));
        connect(uninstall, &QPushButton::clicked, m_model, [model = m_model, package] { model->uninstall(package); });
        m_detailsActions->addWidget(uninstall, 0, Qt::AlignLeft);
    }
}

QGridLayout *WidgetLibraryView::detailGrid(const WidgetPackage &package)
{
    auto *grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(detailSpacing);
    grid->setVerticalSpacing(12);
    // Both columns stretch equally, so each takes half of the grid's width.
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // This half width is what a value's widest line must fit into to share a row.
    const int half = (detailsWidth - detailsScrollBarRoom - detailSpacing) / 2;
    int row = 0;
    int column = 0;
    for (const LibraryDetail &detail : WidgetLibrary::details(package)) {
        auto *cell = new QVBoxLayout;
        cell->setSpacing(3);
        cell->addWidget(styledLabel(detail.label, 11, false, true, m_details));
        QLabel *value = styledLabel(detail.value, 13, false, false, m_details);
        value->setObjectName(QStringLiteral("detail-") + detail.label.toLower());
        value->setWordWrap(true);
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        cell->addWidget(value);
        // A value that needs more than half the width on one line (a list
        // of origins, a long name) has the whole row: nothing is cut.
        const QFontMetrics metrics(value->font());
        bool fitsHalf = true;
        // A value with several lines fits only if every line fits.
        for (const QString &line : detail.value.split(u'\n'))
            fitsHalf = fitsHalf && metrics.horizontalAdvance(line) <= half;
        // A wide value cannot start in the right column, so it moves to a new row. For example,
        // with details A fitting, B wide, and C and D fitting, A goes to (0,0), B to (1,0) across
        // both columns, C to (2,0) and D to (2,1).
        if (!fitsHalf && column == 1) {
            ++row;
            column = 0;
        }
        grid->addLayout(cell, row, column, 1, fitsHalf ? 1 : 2, Qt::AlignTop);
        // After a wide value or a right-column cell, the next detail starts a new row; otherwise
        // it takes the right column.
        if (!fitsHalf || column == 1) {
            ++row;
            column = 0;
        } else {
            column = 1;
        }
    }
    return grid;
}

void WidgetLibraryView::openLauncherSheet()
{
    // The sheet opens only while the model names a launcher kind to configure.
    const std::optional<WidgetKind> kind = m_model->configuringLauncher();
    if (!kind)
        return;
    // Any earlier sheet is deleted before a new one is made, so only one is open.
    delete m_sheet;
    m_sheet = new LauncherSettingsSheet(m_model->store(), kind->rawValue, m_chooser, this);
    m_sheet->setAttribute(Qt::WA_DeleteOnClose);
    // Closing the sheet tells the model through launcherSheetClosed, and WA_DeleteOnClose frees
    // the sheet. open() shows it as a window-modal dialog.
    connect(m_sheet, &QDialog::finished, m_model, &WidgetLibrary::launcherSheetClosed);
    m_sheet->open();
}

} // namespace tavlora
