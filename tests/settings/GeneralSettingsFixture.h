/*
 * Builds the shared world for General tab tests: a store from the base fixture, a direct touch
 * controller on a fake HID backend, a fake command runner and the fixture's time, and an update
 * checker over a fake update world. SetUp must run before setup(), because setup() hands out raw
 * pointers to objects that SetUp creates and the fixture keeps owning. StoreSwitch lets the
 * controller read its switch and support folder from the same store the tab edits, so one
 * preference change reaches both. The store's move and preview callbacks append to calls, so tests
 * can check which fired and in what state.
 */
#pragma once

#include "UpdateFakes.h"
#include "app/StoreFixture.h"
#include "settings/GeneralSettings.h"
#include "settings/UpdateChecker.h"
#include "touch/DirectTouchController.h"
#include "touch/FakeCommandRunner.h"
#include "touch/FakeHidDeviceBackend.h"

#include <memory>

namespace tavlora::test {

// The controller reads the switch from the store, as in the application.
class StoreSwitch final : public DirectTouchStore {
public:
    // Keeps only a reference. The fixture declares store before touchStore, so reverse destruction
    // order keeps the store alive for as long as this object lives.
    explicit StoreSwitch(VornStore &store) : m_store(store) {}
    // Read on every call, so a preference changed through the store is seen by the controller at
    // once.
    bool directTouchEnabled() const override { return m_store.preferences().directTouch; }
    QString supportFolder() const override { return m_store.directory(); }

private:
    VornStore &m_store;
};

// A store, a touch controller on a fake HID backend, an update checker on
// fakes, and the General tab's setup over them. The store's display and
// preview callbacks are recorded in `calls`.
class GeneralSettingsFixture : public StoreTest {
protected:
    void SetUp() override
    {
        store = makeStore();
        touchStore = std::make_unique<StoreSwitch>(*store);
        auto ownedHid = std::make_unique<FakeHidDeviceBackend>();
        // The fixture keeps a non-owning pointer before the unique_ptr moves into the controller,
        // so tests can still script the fake. The pointer is valid while touch lives.
        hid = ownedHid.get();
        auto runner = std::make_unique<FakeCommandRunner>();
        // The scripted answer must be set before the runner is moved into the dependencies.
        runner->answers[QStringLiteral("is-active")] = {3};
        DirectTouchController::Dependencies d;
        d.store = touchStore.get();
        d.hid = std::move(ownedHid);
        d.runner = std::move(runner);
        // One time object serves as both clock and scheduler, so advancing it drives the
        // controller's timestamps and its timers together.
        d.clock = &time;
        d.scheduler = &time;
        d.legacyLabel = QStringLiteral("xeneon-edge-touch.service");
        d.process.applicationPath = QStringLiteral("/opt/tavlora/bin/tavlora");
        touch = std::make_unique<DirectTouchController>(std::move(d));
        updates = std::make_unique<UpdateChecker>(world.setup(time, time, updateDefaults));
        store->setMoveToDisplayCallback([this] { calls << QStringLiteral("move"); });
        store->setTogglePreviewCallback([this] {
            calls << (store->settingsOpen() ? QStringLiteral("preview while open") : QStringLiteral("preview"));
        });
    }

    GeneralSettings::Setup setup()
    {
        GeneralSettings::Setup s;
        s.store = store.get();
        s.touch = touch.get();
        s.updates = updates.get();
        s.workspace = &world.workspace;
        // Captures this, so the list is read on each call and tests can change screens after
        // GeneralSettings was built.
        s.screens = [this] { return screens; };
        s.applicationPath = QStringLiteral("/opt/tavlora/bin/tavlora");
        s.udevRule = QStringLiteral("/opt/tavlora/share/tavlora/packaging/70-tavlora-xeneon-edge.rules");
        return s;
    }

    // Makes the next start fail as refused access to the device.
    void refuseDeviceAccess()
    {
        // The next open returns notPermitted and the access query answers denied, so the following
        // start fails as refused access.
        hid->openCodes = {HidReturn::notPermitted};
        hid->accessAnswer = HidAccess::denied;
    }

    std::unique_ptr<VornStore> store;
    std::unique_ptr<StoreSwitch> touchStore;
    FakeHidDeviceBackend *hid = nullptr;
    std::unique_ptr<DirectTouchController> touch;
    // This default member initialiser runs before SetUp. It places the settings file in the base
    // fixture's temporary folder.
    UpdateDefaults updateDefaults{dir.file(QStringLiteral("Tavlora.conf"))};
    FakeUpdateWorld world;
    FakeReleaseFeed &network = world.network;
    FakeAlerts &alerts = world.alerts;
    FakeWorkspace &workspace = world.workspace;
    std::unique_ptr<UpdateChecker> updates;
    QList<PlacementScreen> screens;
    QStringList calls;
};

} // namespace tavlora::test
