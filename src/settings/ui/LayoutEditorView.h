#pragma once

#include "settings/LayoutEditor.h"
#include "settings/ui/LauncherSettingsSheet.h"

#include <QList>
#include <QPointer>
#include <QWidget>

#include <memory>

class QAbstractButton;
class QComboBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QSlider;
class QVBoxLayout;

namespace tavlora {

class FolderChooser;

class AlertPresenter;
class ArrangementButtonView;
class LibraryRowView;
class PageMapView;
class PresetButtonView;

// The Layouts tab: a thin view over LayoutEditor. The header, page bar,
// map, inspector, presets and library are rebuilt from the model whenever
// it reports a change; while a size slider is dragged the inspector stays
// as it is so the slider keeps its grab.
class LayoutEditorView final : public QWidget {
    Q_OBJECT

public:
    // `alerts` none: the desktop's message boxes. `chooser` is the launcher
    // sheet's open panel; none chooses nothing.
    LayoutEditorView(VornStore *store, AlertPresenter *alerts, FolderChooser *chooser = nullptr,
                     QWidget *parent = nullptr);
    ~LayoutEditorView() override;

    LayoutEditor &model() const { return *m_model; }

    // The controls, for tests.
    QLabel *savedLabel() const { return m_saved; }
    QPushButton *resetButton() const { return m_reset; }
    QPushButton *undoButton() const { return m_undo; }
    QList<QAbstractButton *> pageTabs() const { return m_tabs; }
    QAbstractButton *addPageButton() const { return m_add; }
    QLabel *captionLabel() const { return m_caption; }
    QLabel *footnote() const { return m_footnote; }
    PageMapView *map() const { return m_map; }
    QWidget *inspector() const { return m_inspector; }
    QList<PresetButtonView *> presetButtons() const { return m_presets; }
    QList<ArrangementButtonView *> arrangementButtons() const { return m_arrangements; }
    QList<QSlider *> sliders() const { return m_sliders; }
    QLineEdit *searchField() const { return m_search; }
    QComboBox *categoryMenu() const { return m_category; }
    QList<LibraryRowView *> libraryRows() const { return m_rows; }
    QLabel *libraryCount() const { return m_count; }
    QLabel *emptyLibraryLabel() const { return m_noMatches; }
    LauncherSettingsSheet *launcherSheet() const { return m_sheet; }

private:
    void build();
    QHBoxLayout *buildHeader();
    QHBoxLayout *buildPageBar();
    QVBoxLayout *buildPageColumn();
    QWidget *buildLibraryPanel();
    void refresh();
    void rebuildPageBar();
    void rebuildInspector();
    void rebuildPresets();
    void rebuildLibrary();
    void openLauncherSheet();
    void addResizeRow(QVBoxLayout *column, const WidgetSection &section, PageLayout::ResizeAxis axis);
    QColor accent() const;

    std::unique_ptr<AlertPresenter> m_ownAlerts;
    LayoutEditor *m_model = nullptr;
    FolderChooser *m_chooser = nullptr;
    QPointer<LauncherSettingsSheet> m_sheet;

    QLabel *m_saved = nullptr;
    QPushButton *m_reset = nullptr;
    QPushButton *m_undo = nullptr;
    QHBoxLayout *m_tabRow = nullptr;
    QList<QAbstractButton *> m_tabs;
    QAbstractButton *m_add = nullptr;
    QLabel *m_caption = nullptr;
    PageMapView *m_map = nullptr;
    QLabel *m_panelSize = nullptr;
    QLabel *m_footnote = nullptr;
    QWidget *m_inspector = nullptr;
    QWidget *m_inspectorBody = nullptr;
    QList<ArrangementButtonView *> m_arrangements;
    QList<QSlider *> m_sliders;
    QHBoxLayout *m_presetRow = nullptr;
    QList<PresetButtonView *> m_presets;
    QLabel *m_count = nullptr;
    QLineEdit *m_search = nullptr;
    QComboBox *m_category = nullptr;
    QVBoxLayout *m_rowList = nullptr;
    QList<LibraryRowView *> m_rows;
    QLabel *m_noMatches = nullptr;
};

} // namespace tavlora
