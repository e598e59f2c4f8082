/*
 * Declares the General tab widget. It owns a GeneralSettings model built from the Setup it is
 * given, and exposes its controls through accessors. The control pointers stay null until the
 * constructor's build fills them. m_displayChoices mirrors the display combo's items by index.
 */
#pragma once

#include "settings/GeneralSettings.h"

#include <QColor>
#include <QWidget>

#include <functional>

class QAbstractButton;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace tavlora {

class SettingsAccentPicker;
class SettingsSection;
class SettingsSwitch;

// The General tab: a thin view over GeneralSettings, which does what each
// control asks. Re-renders whenever the model reports a change.
class GeneralSettingsView final : public QWidget {
    Q_OBJECT

public:
    explicit GeneralSettingsView(GeneralSettings::Setup setup, QWidget *parent = nullptr);

    // m_model is set in the constructor, so this dereference is valid on any constructed view.
    GeneralSettings &model() const { return *m_model; }

    // The controls, for tests.
    SettingsAccentPicker *secondaryPicker() const { return m_secondary; }
    SettingsSwitch *secondsSwitch() const { return m_seconds; }
    QLabel *touchStatusLabel() const { return m_status; }
    QWidget *deviceAccessHelp() const { return m_help; }
    QComboBox *displayPicker() const { return m_display; }
    QAbstractButton *orientationButton(LayoutOrientation orientation) const;
    SettingsSwitch *automaticUpdatesSwitch() const { return m_automaticUpdates; }
    QLabel *focusLabel() const { return m_focusLabel; }
    QToolButton *focusUp() const { return m_focusUp; }
    // Finds only buttons made through addButton; the layout segments and the focus tool buttons
    // are not searched.
    QPushButton *button(const QString &title) const;

private:
    void build();
    // One section each, in the order the tab shows them.
    SettingsSection *buildAppearance(QWidget *parent);
    SettingsSection *buildTouch(QWidget *parent);
    SettingsSection *buildDisplay(QWidget *parent);
    SettingsSection *buildUpdates(QWidget *parent);
    SettingsSection *buildFocus(QWidget *parent);
    SettingsSection *buildPreview(QWidget *parent);
    // Returns a function that reads the model's current accent each time, for switches to tint
    // themselves.
    std::function<QColor()> accentTint() const;
    void refresh();
    void refreshDisplays();
    // Creates a non-default button that runs action on click and, when touchID is non-empty, on
    // direct touch, and records it in m_buttons.
    QPushButton *addButton(QWidget *parent, const QString &title, const QString &touchID, std::function<void()> action);

    GeneralSettings *m_model = nullptr;
    SettingsAccentPicker *m_primary = nullptr;
    SettingsAccentPicker *m_secondary = nullptr;
    SettingsSwitch *m_seconds = nullptr;
    SettingsSwitch *m_directTouch = nullptr;
    QLabel *m_status = nullptr;
    QWidget *m_help = nullptr;
    QComboBox *m_display = nullptr;
    // Same order as the combo's items, so a combo index looks up its DisplayChoice here.
    QList<DisplayChoice> m_displayChoices;
    QAbstractButton *m_horizontal = nullptr;
    QAbstractButton *m_vertical = nullptr;
    SettingsSwitch *m_automaticUpdates = nullptr;
    QLabel *m_focusLabel = nullptr;
    QToolButton *m_focusUp = nullptr;
    QToolButton *m_focusDown = nullptr;
    QList<QPushButton *> m_buttons;
};

} // namespace tavlora
