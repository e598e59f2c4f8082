/*
 * Tests the General settings tab over the fixture's store, touch controller and fake update world.
 * Each test gets a fresh GeneralSettings from the fixture's setup(), so the tab shares those
 * objects. Effects are checked where they land: store preferences, the preferences file on disk,
 * the fake HID open count, the recorded callback calls, the workspace's revealed paths and the
 * fake alerts.
 */
#include "settings/GeneralSettings.h"

#include "GeneralSettingsFixture.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

class GeneralSettingsTest : public GeneralSettingsFixture {
protected:
    void SetUp() override
    {
        GeneralSettingsFixture::SetUp();
        // Built only after the base SetUp, because setup() points at objects that the base SetUp
        // creates.
        general = std::make_unique<GeneralSettings>(setup());
    }

    std::unique_ptr<GeneralSettings> general;
};

TEST_F(GeneralSettingsTest, AccentColoursAreStoredAsLowerCaseHexAndColoursWithoutHexAreIgnored)
{
    EXPECT_EQ(general->primaryColor(), VornTheme::color(QStringLiteral("#edf0e6")));
    EXPECT_EQ(general->secondaryColor(), VornTheme::color(QStringLiteral("#adebbf")));   // mint
    // Components are fractions from 0 to 1. Here 1, 0.5 and 0 become 255, 128 and 0, which gives
    // #ff8000. For the secondary colour, 0.2 × 255 = 51, which gives 33.
    general->choosePrimary({1, 0.5, 0});
    general->chooseSecondary({0, 0.2, 1});
    EXPECT_EQ(store->preferences().primaryAccent, QStringLiteral("#ff8000"));
    EXPECT_EQ(store->preferences().customAccent, QStringLiteral("#0033ff"));
    EXPECT_EQ(general->accentHex(), QStringLiteral("#0033ff"));
    // A NaN component has no hex form, so the stored accent stays #0033ff.
    general->chooseSecondary({std::nan(""), 0, 0});
    EXPECT_EQ(store->preferences().customAccent, QStringLiteral("#0033ff"));
    // Saved 0.4 s after the last change.
    time.advance(399);
    EXPECT_FALSE(exists(QStringLiteral("preferences.json")));
    time.advance(1);
    EXPECT_EQ(readObject(QStringLiteral("preferences.json")).value("customAccent").toString(), "#0033ff");
}

TEST_F(GeneralSettingsTest, SwitchesFlipTheirPreference)
{
    general->toggleShowSeconds();
    EXPECT_TRUE(store->preferences().showSeconds);
    general->setShowSeconds(false);
    EXPECT_FALSE(store->preferences().showSeconds);

    general->setOrientation(LayoutOrientation::vertical);
    EXPECT_EQ(store->preferences().orientation, LayoutOrientation::vertical);

    EXPECT_TRUE(general->automaticUpdates());
    general->toggleAutomaticUpdates();
    EXPECT_FALSE(general->automaticUpdates());
    EXPECT_FALSE(updateDefaults.automaticallyCheck());
}

TEST_F(GeneralSettingsTest, DirectTouchSwitchAndRetryDriveTheController)
{
    touch->start();
    ASSERT_TRUE(touch->isRunning());
    // Off: the controller stops, however the value changed.
    general->toggleDirectTouch();
    EXPECT_FALSE(store->preferences().directTouch);
    EXPECT_FALSE(touch->isRunning());
    EXPECT_EQ(general->touchStatus(), QStringLiteral("Standard mouse mode"));
    // Retry with the switch off runs the stop path again.
    general->retryTouch();
    EXPECT_EQ(general->touchStatus(), QStringLiteral("Standard mouse mode"));

    // On through a preference change made elsewhere: it starts.
    refuseDeviceAccess();
    int changes = 0;
    QObject::connect(general.get(), &GeneralSettings::changed, [&] { ++changes; });
    store->updatePreferences([](Preferences &p) { p.directTouch = true; });
    // Two opens so far: the explicit start at the top and the start that the preference change
    // triggered. The retry while the switch was off opened nothing.
    EXPECT_EQ(hid->opens, 2);
    EXPECT_TRUE(general->deviceAccessDenied());
    EXPECT_GT(changes, 0);

    // Retry after the failed start opens again.
    QStringList statuses;
    QObject::connect(touch.get(), &DirectTouchController::statusChanged, [&] { statuses << touch->status(); });
    general->retryTouch();
    // The first status emitted by the retry is the starting text, so the retry goes through a
    // fresh start rather than only a status refresh.
    EXPECT_EQ(statuses.value(0), QStringLiteral("Starting…"));
    EXPECT_EQ(hid->opens, 3);
    EXPECT_TRUE(touch->isRunning());
    // Running: retry changes nothing.
    general->retryTouch();
    EXPECT_EQ(hid->opens, 3);
}

TEST_F(GeneralSettingsTest, DeviceAccessHelpRevealsAndShowsTheInstallSteps)
{
    // The first step embeds the udev rule path given in setup(). It is followed by a reload and a
    // trigger for hidraw and input devices.
    EXPECT_EQ(general->deviceAccessSteps(),
              QStringLiteral("sudo install -m 0644 /opt/tavlora/share/tavlora/packaging/70-tavlora-xeneon-edge.rules "
                             "/etc/udev/rules.d/\nsudo udevadm control --reload\n"
                             "sudo udevadm trigger --subsystem-match=hidraw --subsystem-match=input"));
    general->revealApplication();
    general->showUdevRule();
    // Paths are revealed in call order: the application first, then the rule file.
    EXPECT_EQ(workspace.revealed,
              (QStringList{"/opt/tavlora/bin/tavlora", "/opt/tavlora/share/tavlora/packaging/70-tavlora-xeneon-edge.rules"}));
    EXPECT_FALSE(store->toast().has_value());
    // Where the folder opened in the file manager's place does not open
    // either, the toast says why.
    workspace.lateFailure = QStringLiteral("gio ended with exit status 3");
    // With a late failure scripted, revealing fails. The toast names the rule's parent folder and
    // the failure text.
    general->showUdevRule();
    EXPECT_EQ(store->toast(),
              QStringLiteral("Couldn’t open “/opt/tavlora/share/tavlora/packaging”: gio ended with exit status 3"));
    // The whole path is wrapped in single quotes, and each inner quote becomes '\'' (close,
    // escaped quote, reopen). This keeps spaces and apostrophes intact for the shell.
    EXPECT_EQ(shellQuoted(QStringLiteral("/home/me/My Apps/it's.rules")),
              QStringLiteral("'/home/me/My Apps/it'\\''s.rules'"));
}

TEST_F(GeneralSettingsTest, AutomaticDisplayEntrySaysWhenNoXeneonEdgeIsConnected)
{
    // Only a screen that isn't the target is connected, so the automatic entry is labelled not
    // connected. It carries the number 0.
    screens = {{12, false, QStringLiteral("DELL U2720Q"), {}, {}}};
    EXPECT_EQ(general->displayChoices(), (QList<DisplayChoice>{{"Automatic · XENEON EDGE (not connected)", 0},
                                                               {"DELL U2720Q", 12}}));
    screens.clear();
    // Even with no screens, the list still holds the automatic entry.
    EXPECT_EQ(general->displayChoices(),
              (QList<DisplayChoice>{{"Automatic · XENEON EDGE (not connected)", 0}}));
}

TEST_F(GeneralSettingsTest, DisplayPickerListsEveryScreenAfterTheAutomaticEntry)
{
    screens = {{77, true, QStringLiteral("XENEON EDGE"), {}, {}},
               {12, false, QStringLiteral("DELL U2720Q"), {}, {}},
               {0, false, QStringLiteral("Virtual-1"), {}, {}}};
    const QList<DisplayChoice> choices = general->displayChoices();
    // The automatic entry comes first with 0, then each screen in the given order. The last
    // screen's own number is also 0, so only the index tells it apart from the automatic entry.
    EXPECT_EQ(choices, (QList<DisplayChoice>{{"Automatic · XENEON EDGE", 0}, {"XENEON EDGE", 77},
                                             {"DELL U2720Q", 12}, {"Virtual-1", 0}}));
    // No display is stored yet, so the automatic entry at index 0 is the selection.
    EXPECT_EQ(general->selectedDisplayIndex(choices), 0);

    general->chooseDisplay(12);
    EXPECT_EQ(store->preferences().displayID, 12u);
    // Display 12 sits at index 2, after the automatic entry and display 77. Choosing it also fired
    // the move callback once.
    EXPECT_EQ(general->selectedDisplayIndex(choices), 2);
    EXPECT_EQ(calls, QStringList{"move"});

    // The automatic entry stores no number and still moves.
    general->chooseDisplay(0);
    // Choosing 0 stores no display at all (nullopt), so the automatic entry becomes the selection
    // again.
    EXPECT_EQ(store->preferences().displayID, std::nullopt);
    EXPECT_EQ(calls, (QStringList{"move", "move"}));

    // A stored display that is not connected matches no item.
    store->updatePreferences([](Preferences &p) { p.displayID = 999; });
    // 999 matches no entry, so the result is -1 rather than a fallback to the automatic entry.
    EXPECT_EQ(general->selectedDisplayIndex(choices), -1);

    general->moveToDisplay();
    // moveToDisplay fires the callback directly, recording a third move.
    EXPECT_EQ(calls.size(), 3);
    store->setMoveToDisplayCallback({});
    general->chooseDisplay(77);   // without the callback only the preference changes
    EXPECT_EQ(store->preferences().displayID, 77u);
}

TEST_F(GeneralSettingsTest, FocusStepperEdges)
{
    // Each step adds or subtracts 5 minutes, clamped to 1…120. For example, 116 + 5 = 121 becomes
    // 120, and 3 − 5 = −2 becomes 1.
    const struct {
        int from;
        int direction;
        int to;
    } cases[] = {{1, 1, 6}, {6, 1, 11}, {116, 1, 120}, {118, 1, 120}, {120, 1, 120},
                 {3, -1, 1}, {1, -1, 1}, {25, -1, 20}, {25, 1, 30}};
    for (const auto &c : cases) {
        store->setFocusMinutes(c.from);
        general->stepFocus(c.direction);
        EXPECT_EQ(store->preferences().focusMinutes, c.to) << c.from << " " << c.direction;
        // The focus timer's duration follows in seconds, so 30 minutes gives 1800. Stepping never
        // starts the timer.
        EXPECT_EQ(store->focus().duration, c.to * 60.0);
        EXPECT_FALSE(store->focus().isRunning());
    }
    // The label reflects the last case, which left 30 minutes.
    EXPECT_EQ(general->focusLabel(), QStringLiteral("30 minutes"));

    // While the main focus timer runs the stepper does nothing.
    store->toggleFocus();
    ASSERT_TRUE(store->focus().isRunning());
    EXPECT_FALSE(general->focusStepperEnabled());
    general->stepFocus(1);
    EXPECT_EQ(store->preferences().focusMinutes, 30);
    EXPECT_TRUE(store->focus().isRunning());
}

TEST_F(GeneralSettingsTest, ShowWindowPreviewHidesSettingsFirst)
{
    store->setSettingsOpen(true);
    // Settings are closed before the preview callback runs. The callback recorded "preview" rather
    // than "preview while open", which proves that order.
    general->showWindowPreview();
    EXPECT_FALSE(store->settingsOpen());
    EXPECT_EQ(calls, QStringList{"preview"});
}

TEST_F(GeneralSettingsTest, CheckForUpdatesStartsAManualCheckAfterReturning)
{
    general->checkForUpdates();
    // The check is posted to the event loop, so no request goes out until events are processed.
    EXPECT_TRUE(network.requests.isEmpty());
    QCoreApplication::processEvents();
    ASSERT_EQ(network.requests.size(), 1);
    FeedResponse failed;
    failed.transportError = true;
    // A transport failure on a manual check is reported as an alert with this title.
    network.answer(failed);
    EXPECT_EQ(alerts.titles(), QStringList{"Couldn’t check for updates"});   // manual: reported
}

} // namespace
