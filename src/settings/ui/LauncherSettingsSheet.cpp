/*
 * A fixed-width, window-modal dialog for one launcher instance's settings. It creates a
 * LauncherSettings model for the store and instance id, then builds the heading, application
 * picker, path row, error line and buttons from top to bottom. It mirrors the model's draft into
 * the controls on each changed signal. Edits go to the model as they happen. Save accepts only
 * when the model's save returns true, while Cancel or Escape rejects. After every refresh the
 * height is recomputed for the fixed width, so rows being shown or hidden and wrapped text still
 * fit.
 */
#include "settings/ui/LauncherSettingsSheet.h"

#include "model/ui/ThemeColors.h"
#include "settings/ui/SettingsControls.h"
#include "settings/ui/SettingsIcons.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

namespace tavlora {

LauncherSettingsSheet::LauncherSettingsSheet(VornStore &store, const QString &instanceID, FolderChooser *chooser,
                                             QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("launcherSheet"));
    setWindowTitle(LauncherSettings::title);
    // Window modality blocks input to the parent window only, not to the whole application.
    setWindowModality(Qt::WindowModal);
    setFixedWidth(sheetWidth);
    applyStyle();

    // The model must exist before addPathRow, which connects the path field and the browse button
    // to it.
    m_model = new LauncherSettings(store, instanceID, chooser, this);

    auto *stack = new QVBoxLayout(this);
    stack->setContentsMargins(24, 24, 24, 24);
    stack->setSpacing(18);
    addHeading(stack);
    addPicker(stack);
    addPathRow(stack);
    addError(stack);
    addButtons(stack);

    refresh();
    connect(m_model, &LauncherSettings::changed, this, &LauncherSettingsSheet::refresh);
}

void LauncherSettingsSheet::applyStyle()
{
    // The theme colours are resolved once, at construction, into the names filling the style
    // sheet's placeholders.
    const QString background = VornTheme::qColor(VornTheme::background).name();
    const QString text = VornTheme::qColor(VornTheme::text).name();
    const QString muted = VornTheme::qColor(VornTheme::muted).name();
    setStyleSheet(QStringLiteral("#launcherSheet { background: %1; }"
                                 "#launcherSheet QLabel { color: %2; background: transparent; }"
                                 "#launcherSheet QLabel[muted=\"true\"] { color: %3; }"
                                 "#launcherSheet QLabel#launcherError { color: #ff453a; }"
                                 // The path field shows its frame when empty and unfocused too.
                                 "#launcherSheet QLineEdit { color: %2; background: rgba(255, 255, 255, 0.06);"
                                 "  border: 1px solid rgba(255, 255, 255, 0.22); border-radius: 6px; padding: 4px 6px; }"
                                 "#launcherSheet QLineEdit:focus { border-color: rgba(255, 255, 255, 0.45); }"
                                 "#launcherSheet QToolButton { background: rgba(255, 255, 255, 0.08);"
                                 "  border: 1px solid rgba(255, 255, 255, 0.22); border-radius: 6px; padding: 3px 6px; }")
                      .arg(background, text, muted));
    // Lets the #launcherSheet background rule paint the dialog itself.
    setAttribute(Qt::WA_StyledBackground);
}

void LauncherSettingsSheet::addHeading(QVBoxLayout *stack)
{
    QLabel *title = plainLabel(LauncherSettings::title, this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(22);
    titleFont.setBold(true);
    title->setFont(titleFont);
    stack->addWidget(title);
    QLabel *subtitle = plainLabel(LauncherSettings::subtitle, this);
    // This property matches the QLabel[muted="true"] rule, giving the subtitle the muted colour.
    subtitle->setProperty("muted", true);
    stack->addWidget(subtitle);
}

void LauncherSettingsSheet::addPicker(QVBoxLayout *stack)
{
    auto *pickerRow = new QHBoxLayout;
    pickerRow->addWidget(plainLabel(LauncherSettings::pickerLabel, this));
    m_picker = new QComboBox(this);
    m_picker->setAccessibleName(LauncherSettings::pickerLabel);
    for (const LauncherChoice &choice : LauncherSettings::choices()) {
        // The custom choice gets a separator above it. Each item's data holds its application,
        // which both activated and findData use.
        if (choice.application == LauncherConfiguration::custom)
            m_picker->insertSeparator(m_picker->count());
        m_picker->addItem(choice.title, choice.application);
    }
    connect(m_picker, &QComboBox::activated, this,
            [this](int index) { m_model->setApplication(m_picker->itemData(index).toString()); });
    pickerRow->addWidget(m_picker, 1);
    stack->addLayout(pickerRow);
}

void LauncherSettingsSheet::addPathRow(QVBoxLayout *stack)
{
    m_pathRow = new QWidget(this);
    auto *pathStack = new QVBoxLayout(m_pathRow);
    pathStack->setContentsMargins(0, 0, 0, 0);
    pathStack->setSpacing(6);
    auto *pathLine = new QHBoxLayout;
    m_path = new QLineEdit(m_pathRow);
    m_path->setPlaceholderText(LauncherSettings::pathPlaceholder);
    m_path->setAccessibleName(QStringLiteral("Application path"));
    // textEdited, unlike textChanged, does not fire for setText, so refresh writing the draft path
    // does not echo back to the model.
    connect(m_path, &QLineEdit::textEdited, m_model, &LauncherSettings::setPath);
    pathLine->addWidget(m_path, 1);
    m_browse = new QToolButton(m_pathRow);
    // The folder button the help below names.
    m_browse->setIcon(settingsIcon(SettingsIcon::folder));
    m_browse->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_browse->setToolTip(LauncherSettings::browseHelp);
    m_browse->setAccessibleName(QStringLiteral("Choose application"));
    connect(m_browse, &QToolButton::clicked, m_model, &LauncherSettings::browse);
    pathLine->addWidget(m_browse);
    pathStack->addLayout(pathLine);
    QLabel *help = noteLabel(LauncherSettings::pathHelp, 11, m_pathRow);
    help->setWordWrap(true);
    pathStack->addWidget(help);
    stack->addWidget(m_pathRow);
}

void LauncherSettingsSheet::addError(QVBoxLayout *stack)
{
    m_error = plainLabel(QString(), this);
    m_error->setObjectName(QStringLiteral("launcherError"));
    m_error->setWordWrap(true);
    stack->addWidget(m_error);
}

void LauncherSettingsSheet::addButtons(QVBoxLayout *stack)
{
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_save = new QPushButton(QStringLiteral("Save"), this);
    // Save is the default button, so Enter presses it.
    m_save->setDefault(true);
    m_save->setAutoDefault(true);
    m_cancel->setAutoDefault(false);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);   // Escape rejects too
    connect(m_save, &QPushButton::clicked, this, [this] {
        // When save returns false, the sheet stays open.
        if (m_model->save())
            accept();
    });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_save);
    stack->addLayout(buttons);
}

void LauncherSettingsSheet::refresh()
{
    const LauncherConfiguration &draft = m_model->draft();
    {
        const QSignalBlocker quiet(m_picker);
        m_picker->setCurrentIndex(m_picker->findData(draft.application));   // -1: no known choice
    }
    // The comparison skips setText when the field already holds the draft path. Otherwise, typing
    // would go to the model, come back through changed and reset the cursor.
    if (m_path->text() != draft.path)
        m_path->setText(draft.path);
    // The path row's visibility follows the model; fitHeight below then resizes the sheet.
    m_pathRow->setVisible(m_model->showsPath());
    // A missing error shows an empty, hidden label.
    m_error->setText(m_model->error().value_or(QString()));
    m_error->setVisible(m_model->error().has_value());
    fitHeight();
}

void LauncherSettingsSheet::fitHeight()
{
    ensurePolished();   // the style sheet's paddings are part of the controls' heights
    QLayout *stack = layout();
    // Invalidating before activating makes the layout recompute with the rows just shown or
    // hidden, before its height is read.
    stack->invalidate();
    stack->activate();
    // Wrapped texts (the path help, an error) take more lines at this width
    // than the minimum size alone allows for.
    setFixedHeight(stack->hasHeightForWidth() ? stack->totalHeightForWidth(sheetWidth) : stack->totalSizeHint().height());
}

} // namespace tavlora
