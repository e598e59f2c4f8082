#pragma once

#include "settings/WidgetLibrary.h"
#include "settings/ui/LauncherSettingsSheet.h"

#include <QPointer>
#include <QWidget>

class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace tavlora {

class FolderChooser;

// The Widgets tab: a thin view over WidgetLibrary. The installed list's rows
// are updated in place whenever the model reports a change (so the list
// keeps its scroll position and focus); the pages list and the details are
// rebuilt.
class WidgetLibraryView final : public QWidget {
    Q_OBJECT

public:
    explicit WidgetLibraryView(WidgetLibrary::Setup setup, QWidget *parent = nullptr);

    WidgetLibrary &model() const { return *m_model; }

    // The controls, for tests.
    QPushButton *installButton() const { return m_install; }
    QToolButton *actionsButton() const { return m_actions; }
    QPushButton *modeButton(bool instances) const { return instances ? m_pagesMode : m_installedMode; }
    QLineEdit *searchField() const { return m_search; }
    QComboBox *categoryPicker() const { return m_category; }
    QWidget *list() const { return m_list; }
    // The details column: the package's details and, below them, its actions.
    QWidget *details() const { return m_detailsColumn; }
    QLabel *errorLabel() const { return m_error; }
    QLabel *noticeLabel() const { return m_notice; }
    LauncherSettingsSheet *launcherSheet() const { return m_sheet; }

private:
    static constexpr int detailsWidth = 280;
    static constexpr int detailsScrollBarRoom = 16;   // the details' right margin
    static constexpr int detailSpacing = 16;

    void build();
    QHBoxLayout *buildHeader();
    QWidget *buildModeSwitch();
    QHBoxLayout *buildFilters();
    void buildList();
    void buildDetailsColumn();
    void refresh();
    void refreshList();
    void refreshInstalledRows();
    void refreshPageGroups();
    void refreshDetails();
    QGridLayout *detailGrid(const WidgetPackage &package);
    void openLauncherSheet();
    QWidget *icon(const WidgetPackage &package, QWidget *parent) const;
    QPushButton *installedRow(const WidgetPackage &package);

    WidgetLibrary *m_model = nullptr;
    FolderChooser *m_chooser = nullptr;
    QPushButton *m_install = nullptr;
    QToolButton *m_actions = nullptr;
    QPushButton *m_installedMode = nullptr;
    QPushButton *m_pagesMode = nullptr;
    QLineEdit *m_search = nullptr;
    QComboBox *m_category = nullptr;
    QWidget *m_list = nullptr;
    QScrollArea *m_listArea = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QList<QPushButton *> m_rows;
    QLabel *m_noMatches = nullptr;
    QVBoxLayout *m_pagesLayout = nullptr;
    QLabel *m_loadErrors = nullptr;
    QWidget *m_detailsArea = nullptr;
    QWidget *m_detailsColumn = nullptr;
    QWidget *m_details = nullptr;
    QVBoxLayout *m_detailsLayout = nullptr;
    QVBoxLayout *m_detailsActions = nullptr;
    QLabel *m_error = nullptr;
    QLabel *m_notice = nullptr;
    QPointer<LauncherSettingsSheet> m_sheet;
};

} // namespace tavlora
