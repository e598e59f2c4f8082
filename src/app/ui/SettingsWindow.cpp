/*
 * Builds the settings window as a themed tab widget with one placeholder page per settings tab, in
 * the order of allSettingsTabs(). That list also maps tab indices to tabs in every method below.
 * Real content later replaces a placeholder through setTabContent without any tab change being
 * reported. A close request is handed to the owner's handler instead of closing the window.
 */
#include "app/ui/SettingsWindow.h"

#include "app/ui/ThemeColors.h"

#include <QCloseEvent>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tavlora {

namespace {

// The object name lets the style sheet's #settingsPage rule paint the page background.
QWidget *emptyPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("settingsPage"));
    return page;
}

} // namespace

SettingsWindow::SettingsWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(title);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, VornTheme::qColor(VornTheme::background));
    palette.setColor(QPalette::WindowText, VornTheme::qColor(VornTheme::text));
    setPalette(palette);
    setAutoFillBackground(true);

    // Thin, light scroll bars without a track, for every scroll area inside,
    // also those added later (a style sheet reaches new children).
    setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { width: 8px; background: transparent; margin: 2px; }"
        "QScrollBar:horizontal { height: 8px; background: transparent; margin: 2px; }"
        "QScrollBar::handle { background: rgba(255, 255, 255, 0.35); border-radius: 2px; min-height: 24px; min-width: 24px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"
        "QTabWidget::pane { border: none; }"
        "QTabBar::tab { background: transparent; color: %1; padding: 8px 18px; border: none; }"
        "QTabBar::tab:selected { color: %2; border-bottom: 2px solid %2; }"
        "QWidget#settingsPage { background: %3; }")
                      .arg(VornTheme::qColor(VornTheme::muted).name(), VornTheme::qColor(VornTheme::text).name(),
                           VornTheme::qColor(VornTheme::background).name()));

    m_tabs = new QTabWidget(this);
    for (const SettingsTab tab : allSettingsTabs())
        m_tabs->addTab(emptyPage(), rawValue(tab));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        // An index of -1, which QTabWidget reports when it holds no tabs, is ignored.
        if (index >= 0 && index < allSettingsTabs().size())
            Q_EMIT tabChosen(allSettingsTabs()[index]);
    });

    setMinimumSize(contentWidth, minimumHeight);
    resize(contentWidth, contentHeight);
}

SettingsTab SettingsWindow::currentTab() const
{
    // An index out of range, such as -1 with no tabs, falls back to the general tab.
    return allSettingsTabs().value(m_tabs->currentIndex(), SettingsTab::general);
}

void SettingsWindow::showTab(SettingsTab tab)
{
    m_tabs->setCurrentIndex(int(allSettingsTabs().indexOf(tab)));
}

void SettingsWindow::setTabContent(SettingsTab tab, QWidget *content)
{
    const int index = int(allSettingsTabs().indexOf(tab));
    // The selection is saved before the swap and restored under the signal blocker, so tabChosen
    // never fires for it.
    const int current = m_tabs->currentIndex();
    QWidget *old = m_tabs->widget(index);
    const QSignalBlocker quiet(m_tabs);   // the selection does not really change
    m_tabs->removeTab(index);
    m_tabs->insertTab(index, content, rawValue(tab));
    m_tabs->setCurrentIndex(current);
    // removeTab does not delete the page, so the old one is deleted here, after the new one is in
    // place.
    delete old;
}

void SettingsWindow::closeEvent(QCloseEvent *event)
{
    // The window stays open unless the handler acts on it. With no handler set, a close request
    // does nothing.
    event->ignore();   // hidden by its owner, never closed
    if (m_closeHandler)
        m_closeHandler();
}

} // namespace tavlora
