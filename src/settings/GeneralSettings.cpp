/*
 * Backs the general settings page. Most getters read the store's preferences, and most setters
 * write them through updatePreferences, skipping writes that change nothing. The touch, update and
 * screen services in Setup are optional, and each getter or action falls back to a fixed answer or
 * does nothing when its service is absent. Changes from the store, the touch controller and the
 * update defaults are all forwarded as the single changed signal.
 */
#include "settings/GeneralSettings.h"

#include "app/VornStore.h"
#include "platform/Workspace.h"
#include "settings/FolderOpening.h"
#include "settings/UpdateChecker.h"
#include "touch/DirectTouchController.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>

namespace tavlora {

GeneralSettings::GeneralSettings(Setup setup, QObject *parent) : QObject(parent), m_setup(std::move(setup))
{
    VornStore *store = m_setup.store;
    // The last switch value seen, so preferencesChanged can tell a direct-touch change from any
    // other preference change.
    m_directTouch = store->preferences().directTouch;
    connect(store, &VornStore::preferencesChanged, this, &GeneralSettings::preferencesChanged);
    connect(store, &VornStore::focusChanged, this, &GeneralSettings::changed);
    if (m_setup.touch) {
        connect(m_setup.touch, &DirectTouchController::statusChanged, this, &GeneralSettings::changed);
        connect(m_setup.touch, &DirectTouchController::inputMonitoringDeniedChanged, this, &GeneralSettings::changed);
    }
    if (m_setup.updates)
        connect(&m_setup.updates->defaults(), &UpdateDefaults::automaticallyCheckChanged, this,
                &GeneralSettings::changed);
}

void GeneralSettings::preferencesChanged()
{
    // However the switch changed (click, touch, elsewhere), the controller
    // follows it.
    const bool directTouch = m_setup.store->preferences().directTouch;
    if (directTouch != m_directTouch) {
        m_directTouch = directTouch;
        // refreshMode runs only when the switch actually flipped, while changed is emitted for
        // every preference change.
        if (m_setup.touch)
            m_setup.touch->refreshMode();
    }
    Q_EMIT changed();
}

ThemeColor GeneralSettings::primaryColor() const
{
    return VornTheme::color(m_setup.store->preferences().primaryHex());
}

ThemeColor GeneralSettings::secondaryColor() const
{
    return VornTheme::color(m_setup.store->preferences().accentHex());
}

QString GeneralSettings::accentHex() const
{
    return m_setup.store->preferences().accentHex();
}

void GeneralSettings::choosePrimary(const ThemeColor &color)
{
    // A colour with no hex form leaves the preferences untouched.
    if (const auto hex = VornTheme::hex(color))
        m_setup.store->updatePreferences([&](Preferences &p) { p.primaryAccent = *hex; });
}

void GeneralSettings::chooseSecondary(const ThemeColor &color)
{
    if (const auto hex = VornTheme::hex(color))
        m_setup.store->updatePreferences([&](Preferences &p) { p.customAccent = *hex; });
}

bool GeneralSettings::showSeconds() const
{
    return m_setup.store->preferences().showSeconds;
}

void GeneralSettings::setShowSeconds(bool on)
{
    // Equal values are skipped, so the store is not written for nothing.
    if (on != showSeconds())
        m_setup.store->updatePreferences([on](Preferences &p) { p.showSeconds = on; });
}

void GeneralSettings::toggleShowSeconds()
{
    setShowSeconds(!showSeconds());
}

bool GeneralSettings::directTouch() const
{
    return m_setup.store->preferences().directTouch;
}

void GeneralSettings::setDirectTouch(bool on)
{
    if (on != directTouch())
        m_setup.store->updatePreferences([on](Preferences &p) { p.directTouch = on; });
}

void GeneralSettings::toggleDirectTouch()
{
    setDirectTouch(!directTouch());
}

QString GeneralSettings::touchStatus() const
{
    // Without a controller, the page shows the standard text.
    return m_setup.touch ? m_setup.touch->status() : DirectTouchController::standardText;
}

bool GeneralSettings::deviceAccessDenied() const
{
    return m_setup.touch && m_setup.touch->inputMonitoringDenied();
}

void GeneralSettings::retryTouch()
{
    if (m_setup.touch)
        m_setup.touch->refreshMode();
}

QString GeneralSettings::deviceAccessSteps() const
{
    if (m_setup.udevRule.isEmpty())
        return {};
    // Three commands: install the rule world-readable into udev's rules folder, reload udev, then
    // retrigger hidraw and input devices; the rule's path is shell-quoted.
    return QStringLiteral("sudo install -m 0644 ") + shellQuoted(m_setup.udevRule)
        + QStringLiteral(" /etc/udev/rules.d/\n"
                         "sudo udevadm control --reload\n"
                         "sudo udevadm trigger --subsystem-match=hidraw --subsystem-match=input");
}

void GeneralSettings::showUdevRule()
{
    if (!m_setup.udevRule.isEmpty())
        revealFile(*m_setup.workspace, *m_setup.store, m_setup.udevRule);
}

void GeneralSettings::revealApplication()
{
    revealFile(*m_setup.workspace, *m_setup.store, m_setup.applicationPath);
}

QList<DisplayChoice> GeneralSettings::displayChoices() const
{
    const QList<PlacementScreen> screens = m_setup.screens ? m_setup.screens() : QList<PlacementScreen>();
    const bool attached =
        std::any_of(screens.cbegin(), screens.cend(), [](const PlacementScreen &s) { return s.touchDisplay; });
    // Entry 0 is the automatic choice, titled by whether any screen is a touch display; each
    // screen follows with its display number.
    QList<DisplayChoice> choices{{attached ? automaticDisplayTitle : automaticDisplayAbsentTitle, 0}};
    for (const PlacementScreen &screen : screens)
        choices.append({screen.localizedName, screen.displayID});
    return choices;
}

int GeneralSettings::selectedDisplayIndex(const QList<DisplayChoice> &choices, std::optional<quint32> displayID)
{
    // No stored display matches the automatic entry, value 0; -1 means the stored display is not
    // among the choices.
    const quint32 value = displayID.value_or(0);
    for (int i = 0; i < choices.size(); ++i) {
        if (choices[i].value == value)
            return i;
    }
    return -1;
}

int GeneralSettings::selectedDisplayIndex(const QList<DisplayChoice> &choices) const
{
    return selectedDisplayIndex(choices, m_setup.store->preferences().displayID);
}

void GeneralSettings::chooseDisplay(quint32 value)
{
    m_setup.store->updatePreferences([value](Preferences &p) {
        // 0 is stored as no display, so automatic and unset mean the same.
        p.displayID = value == 0 ? std::nullopt : std::optional<quint32>(value);
    });
    // The window moves at once to the newly chosen display.
    m_setup.store->moveToDisplay();
}

void GeneralSettings::moveToDisplay()
{
    m_setup.store->moveToDisplay();
}

LayoutOrientation GeneralSettings::orientation() const
{
    return m_setup.store->preferences().orientation;
}

void GeneralSettings::setOrientation(LayoutOrientation orientation)
{
    if (orientation != this->orientation())
        m_setup.store->updatePreferences([orientation](Preferences &p) { p.orientation = orientation; });
}

bool GeneralSettings::automaticUpdates() const
{
    // Without an update checker, automatic checks read as off, and setting them does nothing.
    return m_setup.updates ? m_setup.updates->defaults().automaticallyCheck() : false;
}

void GeneralSettings::setAutomaticUpdates(bool on)
{
    if (m_setup.updates)
        m_setup.updates->defaults().setAutomaticallyCheck(on);
}

void GeneralSettings::toggleAutomaticUpdates()
{
    setAutomaticUpdates(!automaticUpdates());
}

void GeneralSettings::checkForUpdates()
{
    if (m_setup.updates)
        m_setup.updates->checkSoon();
}

int GeneralSettings::focusMinutes() const
{
    return m_setup.store->preferences().focusMinutes;
}

QString GeneralSettings::focusLabel() const
{
    return QStringLiteral("%1 minutes").arg(focusMinutes());
}

bool GeneralSettings::focusStepperEnabled() const
{
    return !m_setup.store->focus().isRunning();
}

int GeneralSettings::steppedFocusMinutes(int minutes, int direction)
{
    // Only the sign of direction counts; the result is clamped to 1…120 minutes.
    return std::clamp(minutes + (direction < 0 ? -focusStep : focusStep), 1, 120);
}

void GeneralSettings::stepFocus(int direction)
{
    // Stepping is refused while a focus session runs, and a zero direction is no step.
    if (!focusStepperEnabled() || direction == 0)
        return;
    m_setup.store->setFocusMinutes(steppedFocusMinutes(focusMinutes(), direction));
}

void GeneralSettings::showWindowPreview()
{
    // Settings close before the preview toggles.
    m_setup.store->setSettingsOpen(false);
    m_setup.store->togglePreview();
}

QString shellQuoted(const QString &path)
{
    // The anchors cover the whole string, so only a path made entirely of these characters is left
    // bare; an empty path fails the match.
    static const QRegularExpression plain(QStringLiteral("\\A[A-Za-z0-9_./+:=@%-]+\\z"));
    if (plain.match(path).hasMatch())
        return path;
    QString quoted = path;
    // Each quote becomes '\'', so /tmp/it's gives '/tmp/it'\''s', and an empty path gives ''.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

} // namespace tavlora
