/*
 * Builds the settings window's content: a fixed-width sidebar listing the tabs with the installed
 * version below it, a one-pixel divider, and a content area that holds one tab view at a time. The
 * store's settings tab drives the selection. Clicking a sidebar row writes the store, and the
 * store's settingsTabChanged signal calls showSelectedTab, which moves the sidebar quietly and
 * replaces the content view only when the tab differs. The accent colour from preferences is built
 * into one style sheet, which is rebuilt only when that colour changes. Undo is passed on to the
 * layout editor only while that editor is the shown view.
 */
#include "settings/ui/SettingsView.h"

#include "app/VornStore.h"
#include "model/ui/ThemeColors.h"
#include "settings/ui/GeneralSettingsView.h"
#include "settings/ui/LayoutEditorView.h"
#include "settings/ui/SettingsControls.h"
#include "settings/ui/SettingsIcons.h"
#include "settings/ui/WidgetLibraryView.h"
#include "settings/UpdateChecker.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

namespace tavlora {

namespace {

// The icon that stands for each tab's symbol.
QIcon tabIcon(SettingsTab tab)
{
    // Each of the three tabs maps to its own icon; any other value falls through to an empty icon.
    switch (tab) {
    case SettingsTab::general:
        return settingsIcon(SettingsIcon::general);
    case SettingsTab::layouts:
        return settingsIcon(SettingsIcon::layouts);
    case SettingsTab::packages:
        return settingsIcon(SettingsIcon::widgets);
    }
    return {};
}

// The look of every control inside, in the dark scheme with the accent.
QString settingsStyleSheet(const QString &accentHex)
{
    const QString background = VornTheme::qColor(VornTheme::background).name();
    const QString surface = VornTheme::qColor(VornTheme::surface).name();
    const QString text = VornTheme::qColor(VornTheme::text).name();
    const QString muted = VornTheme::qColor(VornTheme::muted).name();
    const QString accent = VornTheme::qColor(accentHex).name();
    // In arg order, %1 to %5 are background, surface, text, muted and accent. For example, a
    // checked push button is filled with the accent (%5) and draws its text in the background
    // colour (%1).
    return QStringLiteral(
               "#settingsView { background: %1; }"
               "#settingsView QLabel { color: %3; background: transparent; }"
               "#settingsView QLabel[muted=\"true\"] { color: %4; }"
               "#settingsView QLabel:disabled { color: %4; }"
               "#settingsView QListWidget { background: transparent; color: %3; padding: 8px; outline: none; border: none; }"
               "#settingsView QListWidget::item { padding: 5px 8px; border-radius: 6px; }"
               "#settingsView QListWidget::item:selected { background: rgba(255, 255, 255, 0.10); color: %3; }"
               "#settingsView QPushButton, #settingsView QToolButton { color: %3; background: rgba(255, 255, 255, 0.08);"
               "  border: 1px solid rgba(255, 255, 255, 0.16); border-radius: 6px; padding: 4px 12px; }"
               "#settingsView QToolButton { padding: 2px 8px; }"
               "#settingsView QPushButton:pressed, #settingsView QToolButton:pressed { background: rgba(255, 255, 255, 0.18); }"
               "#settingsView QPushButton:checked { background: %5; color: %1; border-color: %5; }"
               "#settingsView QPushButton:disabled, #settingsView QToolButton:disabled { color: %4; }"
               "#settingsView QComboBox { color: %3; background: rgba(255, 255, 255, 0.08);"
               "  border: 1px solid rgba(255, 255, 255, 0.16); border-radius: 6px; padding: 3px 8px; }"
               "#settingsView QComboBox QAbstractItemView { background: %2; color: %3;"
               "  selection-background-color: %5; selection-color: %1; }"
               "#settingsFooter { padding: 16px; }")
        .arg(background, surface, text, muted, accent);
}

} // namespace

SettingsView::SettingsView(GeneralSettings::Setup setup, WidgetLibrary::Setup library, QWidget *parent)
    : QWidget(parent), m_setup(std::move(setup)), m_library(library)
{
    // The Widgets tab is built from m_library as it stands, so a missing store or workspace is
    // filled in from the General setup here, before any tab view exists.
    if (!m_library.store)
        m_library.store = m_setup.store;
    if (!m_library.workspace)
        m_library.workspace = m_setup.workspace;
    setObjectName(QStringLiteral("settingsView"));
    VornStore *store = m_setup.store;
    // The accent is remembered so the preferencesChanged handler below can skip restyling when
    // some other preference changed.
    m_accent = store->preferences().accentHex();
    setStyleSheet(settingsStyleSheet(m_accent));
    // A plain QWidget subclass paints a style sheet background only with this attribute, so the
    // #settingsView background rule depends on it.
    setAttribute(Qt::WA_StyledBackground);
    setMinimumSize(minimumWidth, minimumHeight);

    auto *stack = new QHBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(0);

    auto *sidebar = new QWidget(this);
    sidebar->setObjectName(QStringLiteral("settingsSidebar"));
    sidebar->setFixedWidth(sidebarWidth);
    auto *sidebarLayout = new QVBoxLayout(sidebar);
    sidebarLayout->setContentsMargins(0, 0, 0, 0);
    sidebarLayout->setSpacing(0);
    m_sidebar = new QListWidget(sidebar);
    m_sidebar->setFrameShape(QFrame::NoFrame);
    // Rows are added in allSettingsTabs order, so a row index is also an index into that list; the
    // currentRowChanged handler and showSelectedTab both rely on this.
    for (const SettingsTab tab : allSettingsTabs()) {
        auto *item = new QListWidgetItem(tabIcon(tab), rawValue(tab), m_sidebar);
        item->setData(Qt::UserRole, int(tab));
    }
    sidebarLayout->addWidget(m_sidebar, 1);
    m_footer = noteLabel(QStringLiteral("Tavlora ") + UpdateChecker::installedVersion(), 11, sidebar);
    m_footer->setObjectName(QStringLiteral("settingsFooter"));
    sidebarLayout->addWidget(m_footer);
    stack->addWidget(sidebar);

    auto *divider = new QFrame(this);
    divider->setFixedWidth(1);
    divider->setStyleSheet(QStringLiteral("background: rgba(255, 255, 255, 0.08);"));
    stack->addWidget(divider);

    auto *contentArea = new QWidget(this);
    m_contentLayout = new QVBoxLayout(contentArea);
    m_contentLayout->setContentsMargins(0, 0, 0, 0);
    m_contentLayout->setSpacing(0);
    stack->addWidget(contentArea, 1);

    // The sidebar writes the store; the store moves the sidebar and content.
    connect(m_sidebar, &QListWidget::currentRowChanged, this, [store](int row) {
        // A row of -1 (no selection) or one past the list is ignored, and a tab the store already
        // holds is not written again.
        if (row >= 0 && row < allSettingsTabs().size() && store->settingsTab() != allSettingsTabs()[row])
            store->setSettingsTab(allSettingsTabs()[row]);
    });
    connect(store, &VornStore::settingsTabChanged, this, &SettingsView::showSelectedTab);
    connect(store, &VornStore::preferencesChanged, this, [this, store] {
        // Only an accent change rebuilds the style sheet; setting a style sheet restyles every
        // child control.
        if (store->preferences().accentHex() == m_accent)
            return;
        m_accent = store->preferences().accentHex();
        setStyleSheet(settingsStyleSheet(m_accent));
    });
    // m_content is still null here, so the call below builds the first view whatever the tab is.
    m_shownTab = store->settingsTab();
    showSelectedTab();
}

void SettingsView::showSelectedTab()
{
    const SettingsTab tab = m_setup.store->settingsTab();
    {
        // Blocking signals stops setCurrentRow from firing currentRowChanged, so the store is not
        // written back from its own change.
        const QSignalBlocker quiet(m_sidebar);
        m_sidebar->setCurrentRow(int(allSettingsTabs().indexOf(tab)));
    }
    // A repeated signal for the tab already shown keeps the current view and its state.
    if (m_content && tab == m_shownTab)
        return;
    // The previous tab's view and its view state go.
    delete m_content;
    m_shownTab = tab;
    // The new view has no parent until addWidget puts it into the content area, which then owns
    // it.
    m_content = makeContent(tab);
    m_contentLayout->addWidget(m_content);
}

void SettingsView::undo()
{
    // qobject_cast gives null for any other view, or when no view exists, so undo does nothing
    // outside the Layouts tab.
    if (auto *editor = qobject_cast<LayoutEditorView *>(m_content.data()))
        editor->model().undo();
}

QWidget *SettingsView::makeContent(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::general:
        return new GeneralSettingsView(m_setup);
    case SettingsTab::layouts: {
        auto *editor = new LayoutEditorView(m_setup.store, m_setup.alerts, m_library.chooser);
        // The editor model's commit is re-emitted as this view's own layoutCommitted signal.
        connect(&editor->model(), &LayoutEditor::layoutCommitted, this, &SettingsView::layoutCommitted);
        return editor;
    }
    case SettingsTab::packages:
        return new WidgetLibraryView(m_library);
    }
    // Reached only for a value outside the three tabs; it shows an empty page.
    return new QWidget;
}

SettingsPlaceholderView::SettingsPlaceholderView(const QString &title, const QString &message, QWidget *parent)
    : QWidget(parent)
{
    // Shows a 22 px demi-bold heading over a 13 px note, and the stretch keeps both at the top.
    setObjectName(QStringLiteral("settingsPlaceholder"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->setSpacing(16);
    QLabel *heading = plainLabel(title, this);
    QFont font = heading->font();
    font.setPixelSize(22);
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    layout->addWidget(heading);
    layout->addWidget(noteLabel(message, 13, this));
    layout->addStretch(1);
}

} // namespace tavlora
