#pragma once

#include "settings/SettingsTab.h"

#include <QWidget>

#include <functional>

class QTabWidget;

namespace tavlora {

// The settings window: one tab per settings tab, following the store's
// selection. Closing it only hides it through its owner.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int contentWidth = 1080;
    static constexpr int contentHeight = 700;
    static constexpr int minimumHeight = 630;
    static inline const QString title = QStringLiteral("Tavlora Settings");

    explicit SettingsWindow(QWidget *parent = nullptr);

    void setCloseHandler(std::function<void()> handler) { m_closeHandler = std::move(handler); }
    SettingsTab currentTab() const;
    void showTab(SettingsTab tab);
    // Replaces a tab's content (the tabs start empty).
    void setTabContent(SettingsTab tab, QWidget *content);
    QTabWidget *tabs() const { return m_tabs; }

Q_SIGNALS:
    void tabChosen(SettingsTab tab);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QTabWidget *m_tabs = nullptr;
    std::function<void()> m_closeHandler;
};

} // namespace tavlora
