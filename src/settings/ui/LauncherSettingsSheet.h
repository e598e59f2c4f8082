#pragma once

#include "settings/LauncherSettings.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace tavlora {

// The "Quick Launch" sheet: a thin window-modal dialog over
// LauncherSettings. Closes itself on Cancel and after a successful Save.
class LauncherSettingsSheet final : public QDialog {
    Q_OBJECT

public:
    static constexpr int sheetWidth = 450;

    LauncherSettingsSheet(VornStore &store, const QString &instanceID, FolderChooser *chooser,
                          QWidget *parent = nullptr);

    LauncherSettings &model() const { return *m_model; }

    // The controls, for tests.
    QComboBox *applicationPicker() const { return m_picker; }
    QLineEdit *pathField() const { return m_path; }
    QToolButton *browseButton() const { return m_browse; }
    QWidget *pathRow() const { return m_pathRow; }
    QLabel *errorLabel() const { return m_error; }
    QPushButton *saveButton() const { return m_save; }

private:
    void applyStyle();
    void addHeading(QVBoxLayout *stack);
    void addPicker(QVBoxLayout *stack);
    void addPathRow(QVBoxLayout *stack);
    void addError(QVBoxLayout *stack);
    void addButtons(QVBoxLayout *stack);
    void refresh();
    // The height the contents need at the sheet's width, taken again when
    // the path row or the error shows or hides.
    void fitHeight();

    LauncherSettings *m_model = nullptr;
    QComboBox *m_picker = nullptr;
    QWidget *m_pathRow = nullptr;
    QLineEdit *m_path = nullptr;
    QToolButton *m_browse = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_save = nullptr;
    QPushButton *m_cancel = nullptr;
};

} // namespace tavlora
