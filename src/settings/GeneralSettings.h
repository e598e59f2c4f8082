#pragma once

#include "app/DashboardPlacement.h"
#include "model/Models.h"
#include "model/Theme.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

namespace tavlora {

class AlertPresenter;
class DirectTouchController;
class UpdateChecker;
class VornStore;
class Workspace;

// One entry of the display picker: what it shows and the display number it
// stands for (0: automatic).
struct DisplayChoice {
    QString title;
    quint32 value = 0;
    bool operator==(const DisplayChoice &) const = default;
};

// What the General tab shows and what each of its controls does. Every
// preference goes through the store; the update switch through the update
// checker's defaults. Main thread only.
class GeneralSettings final : public QObject {
    Q_OBJECT

public:
    struct Setup {
        VornStore *store = nullptr;                 // required
        DirectTouchController *touch = nullptr;     // none: no direct touch in this process
        UpdateChecker *updates = nullptr;           // none: no update checks
        Workspace *workspace = nullptr;             // required
        // The screens connected now, in the windowing system's order.
        std::function<QList<PlacementScreen>()> screens;
        QString applicationPath;                    // the running executable
        QString udevRule;                           // the touch controller's udev rule file; empty: none found
        AlertPresenter *alerts = nullptr;           // the Layouts tab's alerts; none: message boxes
    };

    static inline const QString automaticDisplayTitle = QStringLiteral("Automatic · XENEON EDGE");
    // The automatic row while no screen is a XENEON EDGE.
    static inline const QString automaticDisplayAbsentTitle =
        QStringLiteral("Automatic · XENEON EDGE (not connected)");
    static constexpr int focusStep = 5;

    // Texts of the device-access help, shown while the controller was
    // refused access to the touch controller.
    static inline const QString deviceAccessText = QStringLiteral(
        "Enable Tavlora in /etc/udev/rules.d with its udev rule below. Until direct touch connects, the mouse "
        "fallback can move or flash the desktop pointer.");
    static inline const QString deviceAccessAgainText = QStringLiteral(
        "Already installed? A rule applies only to devices added after it. Reload the rules, plug the display in "
        "again, then quit and reopen Tavlora.");
    static inline const QString rotationNote =
        QStringLiteral("For a rotated display, also choose its rotation in the desktop’s display settings.");
    static inline const QString updatesNote =
        QStringLiteral("Checks once a day. You choose when to download and install each update.");

    explicit GeneralSettings(Setup setup, QObject *parent = nullptr);

    // Appearance. The colour rows start from these and keep their own
    // selection afterwards.
    ThemeColor primaryColor() const;
    ThemeColor secondaryColor() const;
    QString accentHex() const;
    void choosePrimary(const ThemeColor &color);
    void chooseSecondary(const ThemeColor &color);
    bool showSeconds() const;
    void setShowSeconds(bool on);
    void toggleShowSeconds();

    // Touch.
    bool directTouch() const;
    void setDirectTouch(bool on);
    void toggleDirectTouch();
    QString touchStatus() const;
    bool deviceAccessDenied() const;
    void retryTouch();
    QString applicationPath() const { return m_setup.applicationPath; }
    // The commands that install the udev rule; empty without a rule file.
    QString deviceAccessSteps() const;
    void showUdevRule();
    void revealApplication();

    // Display.
    QList<DisplayChoice> displayChoices() const;
    // The item that shows the stored display; -1 when none does.
    static int selectedDisplayIndex(const QList<DisplayChoice> &choices, std::optional<quint32> displayID);
    int selectedDisplayIndex(const QList<DisplayChoice> &choices) const;
    void chooseDisplay(quint32 value);
    void moveToDisplay();
    LayoutOrientation orientation() const;
    void setOrientation(LayoutOrientation orientation);

    // Updates.
    bool automaticUpdates() const;
    void setAutomaticUpdates(bool on);
    void toggleAutomaticUpdates();
    // Starts a manual check after the caller has returned.
    void checkForUpdates();

    // Focus.
    int focusMinutes() const;
    QString focusLabel() const;
    bool focusStepperEnabled() const;
    // One press of the stepper: +1 up, -1 down.
    void stepFocus(int direction);
    static int steppedFocusMinutes(int minutes, int direction);

    void showWindowPreview();

Q_SIGNALS:
    // Anything the tab shows changed.
    void changed();

private:
    void preferencesChanged();

    Setup m_setup;
    bool m_directTouch = true;
};

// A path as one shell word: unchanged when it is plain, else single-quoted.
QString shellQuoted(const QString &path);

} // namespace tavlora
