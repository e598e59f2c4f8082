#include "app/ui/SettingsWindow.h"

#include "app/ui/ThemeColors.h"

#include <QCloseEvent>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tavlora {

SettingsWindow::SettingsWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(title);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, VornTheme::qColor(VornTheme::background));
    palette.setColor(QPalette::WindowText, VornTheme::qColor(VornTheme::text));
    setPalette(palette);
    setAutoFillBackground(true);

    m_tabs = new QTabWidget(this);
    for (const SettingsTab tab : allSettingsTabs())
        m_tabs->addTab(new QWidget, rawValue(tab));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_tabs);
    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) {
        if (index >= 0 && index < allSettingsTabs().size())
            Q_EMIT tabChosen(allSettingsTabs()[index]);
    });

    setMinimumSize(contentWidth, minimumHeight);
    resize(contentWidth, contentHeight);
}

SettingsTab SettingsWindow::currentTab() const
{
    return allSettingsTabs().value(m_tabs->currentIndex(), SettingsTab::general);
}

void SettingsWindow::showTab(SettingsTab tab)
{
    m_tabs->setCurrentIndex(int(allSettingsTabs().indexOf(tab)));
}

void SettingsWindow::setTabContent(SettingsTab tab, QWidget *content)
{
    const int index = int(allSettingsTabs().indexOf(tab));
    const bool current = m_tabs->currentIndex() == index;
    QWidget *old = m_tabs->widget(index);
    m_tabs->removeTab(index);
    m_tabs->insertTab(index, content, rawValue(tab));
    if (current)
        m_tabs->setCurrentIndex(index);
    delete old;
}

void SettingsWindow::closeEvent(QCloseEvent *event)
{
    event->ignore();   // hidden by its owner, never closed
    if (m_closeHandler)
        m_closeHandler();
}

} // namespace tavlora
