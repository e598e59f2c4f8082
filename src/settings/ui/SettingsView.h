#pragma once

#include "model/Models.h"
#include "model/SettingsTab.h"
#include "settings/GeneralSettings.h"
#include "settings/WidgetLibrary.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QListWidget;
class QVBoxLayout;

namespace tavlora {

// The settings window's content: a sidebar of the tabs with the installed
// version below, a divider, and the selected tab's view. The store's
// settings tab is the one source of the selection; only the selected tab's
// view exists.
class SettingsView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int minimumWidth = 1080;
    static constexpr int minimumHeight = 630;
    static constexpr int sidebarWidth = 175;

    // What the tabs need: the General tab's setup (store, touch, updates,
    // workspace, screens, paths) and the Widgets tab's (its folder chooser
    // and alerts; the store and workspace come from the General tab's when
    // it names none).
    explicit SettingsView(GeneralSettings::Setup setup, WidgetLibrary::Setup library = {},
                          QWidget *parent = nullptr);

    SettingsTab shownTab() const { return m_shownTab; }
    QWidget *content() const { return m_content; }
    QListWidget *sidebar() const { return m_sidebar; }
    QLabel *footer() const { return m_footer; }

public Q_SLOTS:
    // The Edit menu's Undo where no text field takes it: the layout editor's
    // undo while the Layouts tab is shown, else nothing.
    void undo();

Q_SIGNALS:
    // The layout editor committed a layout (the dashboard animates it).
    void layoutCommitted(Board board);

private:
    void showSelectedTab();
    QWidget *makeContent(SettingsTab tab);

    GeneralSettings::Setup m_setup;
    WidgetLibrary::Setup m_library;
    QListWidget *m_sidebar = nullptr;
    QLabel *m_footer = nullptr;
    QVBoxLayout *m_contentLayout = nullptr;
    QPointer<QWidget> m_content;
    SettingsTab m_shownTab = SettingsTab::general;
    QString m_accent;
};

// What a tab without its editor shows.
class SettingsPlaceholderView final : public QWidget {
    Q_OBJECT

public:
    SettingsPlaceholderView(const QString &title, const QString &message, QWidget *parent = nullptr);
};

} // namespace tavlora
