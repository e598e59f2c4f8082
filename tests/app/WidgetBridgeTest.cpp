/*
 * Tests WidgetBridge's two entry points. snapshot builds the JSON state a widget sees from its
 * manifest's permissions, the store and an optional instance key, and perform runs a named action
 * against the store. Each test gets a fresh store from the StoreTest fixture, so preferences,
 * focus timers and the fixture's launcher start from their defaults. The helpers fix the widget id
 * to "notes" for actions and default it for snapshots, which leaves permissions and instance key
 * as the inputs under test. Keys of the form "id@suffix" name copies whose note, storage and focus
 * stay apart from the plain instance.
 */
#include "app/WidgetBridge.h"

#include "app/StoreFixture.h"
#include "widgets/TestManifest.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

WidgetManifest manifest(const QString &id, const QStringList &permissions)
{
    return testManifest(id, permissions);
}

// Sorting makes each key comparison independent of the order the object reports its keys in.
QStringList sortedKeys(const QJsonObject &object)
{
    QStringList keys = object.keys();
    keys.sort();
    return keys;
}

class WidgetBridgeTest : public StoreTest {
protected:
    // Each test builds its own store, so nothing one test changes can reach another.
    WidgetBridgeTest() : store(makeStore()) {}

    // The widget id is always "notes". Passing no instance ID acts on the plain instance, and
    // snapshots then report "notes" as instanceID.
    Result<void> perform(const QString &action, const QJsonObject &arguments, const QStringList &permissions,
                         const std::optional<QString> &instanceID = std::nullopt)
    {
        return WidgetBridge::perform(action, arguments, manifest(QStringLiteral("notes"), permissions), *store,
                                     instanceID);
    }
    // Folds success and failure into one string, "ok" or the error message, so a single EXPECT_EQ
    // checks both the outcome and its text.
    QString failure(const QString &action, const QJsonObject &arguments, const QStringList &permissions,
                    const std::optional<QString> &instanceID = std::nullopt)
    {
        const Result<void> result = perform(action, arguments, permissions, instanceID);
        return result ? QStringLiteral("ok") : result.error().message;
    }
    QJsonObject state(const QStringList &permissions, const std::optional<QString> &instanceID = std::nullopt,
                      const QString &id = QStringLiteral("notes"))
    {
        return WidgetBridge::snapshot(manifest(id, permissions), *store, instanceID);
    }

    std::unique_ptr<VornStore> store;
};

// A copy of the notes widget; its key differs from the plain "notes" key only by the "@" suffix.
const QString copyKey = QStringLiteral("notes@C0PY");

} // namespace

TEST_F(WidgetBridgeTest, WithoutPermissionsOnlyTheCommonKeys)
{
    // With no permissions only the five common keys appear.
    const QJsonObject s = state({});
    EXPECT_EQ(sortedKeys(s), (QStringList{"apiVersion", "instanceID", "now", "showSeconds", "theme"}));
    EXPECT_EQ(s.value("apiVersion"), 1);
    EXPECT_EQ(s.value("instanceID"), "notes");
    // "now" is the store clock in milliseconds since the epoch, carried as a JSON double.
    EXPECT_EQ(s.value("now").toDouble(), double(store->now().toMSecsSinceEpoch()));
    // The theme mirrors the preference colours, with the mode fixed to "dark".
    EXPECT_EQ(s.value("theme").toObject(),
              (QJsonObject{{"accent", store->preferences().accentHex()},
                           {"primary", store->preferences().primaryHex()},
                           {"mode", "dark"}}));
    EXPECT_EQ(s.value("showSeconds"), false);
    // instanceID echoes the key that was passed, not the widget id.
    EXPECT_EQ(state({}, copyKey).value("instanceID"), copyKey);
    // "network" only widens the page's policy.
    EXPECT_EQ(sortedKeys(state({"network"})), sortedKeys(s));
}

TEST_F(WidgetBridgeTest, MetricsLeaveMissingValuesNull)
{
    // Before any sample, values that are not yet known are present as null, never missing, so
    // every metrics key is listed.
    const QJsonObject metrics = state({"metrics"}).value("metrics").toObject();
    EXPECT_EQ(sortedKeys(metrics),
              (QStringList{"cores", "cpu", "cpuHistory", "diskFree", "diskName", "diskTotal", "disks", "download",
                           "downloadHistory", "gpu", "gpuHistory", "gpuName", "memoryActive", "memoryCompressed",
                           "memoryHistory", "memoryTotal", "memoryUsed", "memoryWired", "name", "os", "swapUsed",
                           "upload", "uploadHistory", "uptime"}));
    // Before the first sample nothing but memory and uptime is known.
    for (const char *key : {"cpu", "download", "upload", "gpu", "memoryUsed", "swapUsed", "diskName"})
        EXPECT_TRUE(metrics.value(key).isNull()) << key;
    EXPECT_TRUE(metrics.value("memoryTotal").isDouble());
    EXPECT_TRUE(metrics.value("uptime").isDouble());
    // The core count is at least one even before sampling.
    EXPECT_GE(metrics.value("cores").toInt(), 1);
    EXPECT_FALSE(metrics.value("name").toString().isEmpty());
    EXPECT_TRUE(metrics.value("cpuHistory").isArray());
}

TEST_F(WidgetBridgeTest, IntegrationStatesOnlyForDeclaredPermissions)
{
    // "network" gives no state part, and "audio" is absent because it was not declared.
    const QJsonObject s = state({"network", "spotify", "project"}, QStringLiteral("notes@P"));
    EXPECT_TRUE(s.contains("spotify"));
    EXPECT_TRUE(s.contains("project"));
    EXPECT_FALSE(s.contains("network"));
    EXPECT_FALSE(s.contains("audio"));
    // The bridge's part equals the hub's own snapshot for the same key, so the instance key
    // reaches the hub unchanged.
    EXPECT_EQ(s.value("spotify").toObject(), store->services().snapshot("spotify", "notes@P"));
    EXPECT_EQ(s.value("project").toObject(), store->services().snapshot("project", "notes@P"));
    // Reading marks the permission in use, so the hub keeps it fresh.
    EXPECT_TRUE(store->services().isRecent("spotify"));
    // Only services that were read are marked recent; calendar was never requested.
    EXPECT_FALSE(store->services().isRecent("calendar"));
}

TEST_F(WidgetBridgeTest, NotesFocusAndStorageBelongToTheInstance)
{
    // The plain instance keeps its note in Preferences::note, while the copy keeps it under "note"
    // in its storage map.
    store->updatePreferences([](Preferences &p) {
        p.note = QStringLiteral("main note");
        p.widgetStorage.insert(copyKey, {{"note", "copy note"}, {"colour", "red"}});
    });
    EXPECT_EQ(state({"notes"}).value("note"), "main note");
    EXPECT_EQ(state({"notes"}, copyKey).value("note"), "copy note");
    // A copy with no stored map still gets an empty note, not a missing key.
    EXPECT_EQ(state({"notes"}, QStringLiteral("notes@NEW")).value("note"), "");
    EXPECT_EQ(state({"storage"}, copyKey).value("storage").toObject(),
              (QJsonObject{{"note", "copy note"}, {"colour", "red"}}));
    // The plain instance's storage is empty: the map for the "notes" key was never written.
    EXPECT_EQ(state({"storage"}).value("storage").toObject(), QJsonObject());

    // toggleFocus starts only the plain instance's timer, so the copy still reads as idle at its
    // full length.
    store->toggleFocus();
    const QJsonObject mainFocus = state({"focus"}).value("focus").toObject();
    const QJsonObject copyFocus = state({"focus"}, copyKey).value("focus").toObject();
    EXPECT_EQ(sortedKeys(mainFocus), (QStringList{"completed", "duration", "minutes", "running", "secondsLeft"}));
    EXPECT_EQ(mainFocus.value("running"), true);
    EXPECT_EQ(copyFocus.value("running"), false);
    EXPECT_EQ(copyFocus.value("minutes"), store->preferences().focusMinutes);
    // An idle timer shows minutes times 60 seconds left.
    EXPECT_EQ(copyFocus.value("secondsLeft"), store->preferences().focusMinutes * 60);
}

TEST_F(WidgetBridgeTest, LaunchersByInstanceAndTheShortcutList)
{
    // With no stored launcher configuration, the example instance key resolves to a built-in
    // default with a null icon.
    const QJsonObject example = state({"shortcuts"}, QStringLiteral("shortcuts@example-v2-2-3")).value("launcher").toObject();
    EXPECT_EQ(example, (QJsonObject{{"name", "Notes"}, {"symbol", "note.text"}, {"icon", QJsonValue()}}));

    store->updatePreferences([](Preferences &p) {
        // A custom launcher shows the generic "app" symbol.
        p.launchers.insert(QStringLiteral("notes"), LauncherConfiguration{LauncherConfiguration::custom, "/opt/Tool.desktop"});
    });
    const QJsonObject s = state({"shortcuts"});
    EXPECT_EQ(s.value("launcher").toObject().value("symbol"), "app");
    const QJsonArray shortcuts = s.value("shortcuts").toArray();
    // There is one entry per stored shortcut, each carrying only id, name and symbol.
    ASSERT_EQ(shortcuts.size(), store->preferences().shortcuts.size());
    const Shortcut &first = store->preferences().shortcuts.first();
    EXPECT_EQ(shortcuts.first().toObject(),
              (QJsonObject{{"id", first.idString()}, {"name", first.name}, {"symbol", first.symbol}}));

    // A custom application is named by its desktop entry, not its file name.
    const QString entry = dir.write(QStringLiteral("marker-app.desktop"),
                                    "[Desktop Entry]\nType=Application\nExec=sh\nName=Marker App\nIcon=utilities-terminal\n");
    store->updatePreferences([&](Preferences &p) {
        p.launchers.insert(QStringLiteral("notes"), LauncherConfiguration{LauncherConfiguration::custom, entry});
    });
    // The name comes from the entry's Name= line.
    EXPECT_EQ(state({"shortcuts"}).value("launcher").toObject().value("name"), "Marker App");
}

TEST_F(WidgetBridgeTest, ActionsNeedTheirPermission)
{
    // Each action is checked against its own permission: storage.set needs "storage", and
    // focus.toggle needs "focus" even when other permissions are present.
    EXPECT_EQ(failure("storage.set", {{"key", "a"}, {"value", "b"}}, {"notes"}),
              "Action is unavailable or permission was not declared");
    // spotify.control is refused even with "spotify" declared, and the text is the same as for a
    // missing permission.
    EXPECT_EQ(failure("spotify.control", {}, {"spotify"}), "Action is unavailable or permission was not declared");
    EXPECT_EQ(failure("focus.toggle", {}, {"notes", "storage"}), "Action is unavailable or permission was not declared");
    // Nothing else is examined first: bad arguments still give the permission text.
    EXPECT_EQ(failure("notes.set", {}, {}), "Action is unavailable or permission was not declared");
}

TEST_F(WidgetBridgeTest, FocusMinutesWholeFrom1To120WhileIdle)
{
    // A single message covers both a bad value and a running timer.
    const QString invalid = QStringLiteral("Invalid duration or timer is running");
    // Rejected in turn: below the range (0), above it (121), a numeric string, a fraction and a
    // missing value.
    for (const QJsonValue &minutes : {QJsonValue(0), QJsonValue(121), QJsonValue("30"), QJsonValue(12.5), QJsonValue()})
        EXPECT_EQ(failure("focus.setMinutes", {{"minutes", minutes}}, {"focus"}), invalid);
    // 120 is the inclusive upper bound, and it sets both the preference and the timer: 120 × 60 =
    // 7200 seconds.
    EXPECT_EQ(failure("focus.setMinutes", {{"minutes", 120}}, {"focus"}), "ok");
    EXPECT_EQ(store->preferences().focusMinutes, 120);
    EXPECT_EQ(store->focus().duration, 7200);

    // Once the timer runs, setMinutes is refused, while toggling still works and stops it.
    store->toggleFocus();
    EXPECT_EQ(failure("focus.setMinutes", {{"minutes", 30}}, {"focus"}), invalid);
    EXPECT_EQ(failure("focus.toggle", {}, {"focus"}), "ok");
    EXPECT_FALSE(store->focus().isRunning());
}

TEST_F(WidgetBridgeTest, FocusActionsOfACopyTouchOnlyThatCopy)
{
    // A copy's minutes go to its own timer (10 × 60 = 600 seconds), and the main timer keeps the
    // preference length.
    EXPECT_EQ(failure("focus.setMinutes", {{"minutes", 10}}, {"focus"}, copyKey), "ok");
    EXPECT_EQ(store->focusCopy(copyKey).duration, 600);
    EXPECT_EQ(store->focus().duration, store->preferences().focusMinutes * 60.0);

    // Toggling the copy starts its timer alone.
    EXPECT_EQ(failure("focus.toggle", {}, {"focus"}, copyKey), "ok");
    EXPECT_TRUE(store->focusCopy(copyKey).isRunning());
    EXPECT_FALSE(store->focus().isRunning());
    // The running-timer rule holds for a copy's own timer as well.
    EXPECT_EQ(failure("focus.setMinutes", {{"minutes", 20}}, {"focus"}, copyKey),
              "Invalid duration or timer is running");
}

TEST_F(WidgetBridgeTest, NotesUpTo100000Bytes)
{
    // The limit counts UTF-8 bytes: 49999 × 2 bytes for "é" plus 2 for "ab" is exactly 100000.
    const QString limit = QString(49999, QChar(0x00E9)) + QStringLiteral("ab");   // 2 bytes each + 2
    ASSERT_EQ(limit.toUtf8().size(), 100000);
    EXPECT_EQ(failure("notes.set", {{"text", limit}}, {"notes"}), "ok");
    EXPECT_EQ(store->preferences().note, limit);
    // One more byte is refused.
    EXPECT_EQ(failure("notes.set", {{"text", QString(limit + u'c')}}, {"notes"}), "Note is too large");
    // A missing or non-string text gets the same "too large" message.
    EXPECT_EQ(failure("notes.set", {}, {"notes"}), "Note is too large");
    EXPECT_EQ(failure("notes.set", {{"text", 5}}, {"notes"}), "Note is too large");
    // Refused writes leave the stored note as it was.
    EXPECT_EQ(store->preferences().note, limit);

    // A copy keeps its note in its storage map, where storage can replace it.
    EXPECT_EQ(failure("notes.set", {{"text", "copy"}}, {"notes", "storage"}, copyKey), "ok");
    EXPECT_EQ(store->preferences().widgetStorage.value(copyKey).value("note"), "copy");
    // storage.set on the same key overwrites that entry, and the note read back follows it; the
    // main note is untouched.
    EXPECT_EQ(failure("storage.set", {{"key", "note"}, {"value", "replaced"}}, {"notes", "storage"}, copyKey), "ok");
    EXPECT_EQ(state({"notes"}, copyKey).value("note"), "replaced");
    EXPECT_EQ(store->preferences().note, limit);
}

TEST_F(WidgetBridgeTest, StorageKeysAndValues)
{
    const QString expects = QStringLiteral("Storage expects a key and string value");
    // Rejected in turn: an empty key, a 101-character key, a non-string value, a missing value and
    // a non-string key.
    EXPECT_EQ(failure("storage.set", {{"key", ""}, {"value", "v"}}, {"storage"}), expects);
    EXPECT_EQ(failure("storage.set", {{"key", QString(101, u'k')}, {"value", "v"}}, {"storage"}), expects);
    EXPECT_EQ(failure("storage.set", {{"key", "k"}, {"value", 3}}, {"storage"}), expects);
    EXPECT_EQ(failure("storage.set", {{"key", "k"}}, {"storage"}), expects);
    EXPECT_EQ(failure("storage.set", {{"key", 1}, {"value", "v"}}, {"storage"}), expects);

    QString flags;
    for (int i = 0; i < 100; ++i)
        flags += QStringLiteral("\U0001F1F8\U0001F1EA");   // one character, eight bytes
    // 100 flags are 200 code points, 400 UTF-16 units and 800 bytes, yet the key is accepted while
    // 101 ASCII characters are not. The 100 limit is therefore not counted in UTF-16 units or
    // bytes.
    EXPECT_EQ(failure("storage.set", {{"key", flags}, {"value", "v"}}, {"storage"}), "ok");
    // The plain instance's map is stored under the widget id "notes".
    EXPECT_EQ(store->preferences().widgetStorage.value("notes").value(flags), "v");
}

TEST_F(WidgetBridgeTest, StorageMapsUpTo64KilobytesOfJson)
{
    // {"k":"…"} is 8 bytes around the value; each slash counts twice.
    const QString fits = QString(65536 - 8 - 2, u'x') + u'/';
    // 8 wrapper bytes + 65526 x's + 2 for the escaped slash = 65536, exactly the limit.
    ASSERT_EQ(WidgetBridge::storageBytes({{"k", fits}}), 65536);
    EXPECT_EQ(failure("storage.set", {{"key", "k"}, {"value", fits}}, {"storage"}), "ok");

    // One more x makes 65537 bytes and is refused.
    EXPECT_EQ(failure("storage.set", {{"key", "k"}, {"value", QString(fits + u'x')}}, {"storage"}),
              "Widget storage is limited to 64 KB");
    // The size is checked on the whole map after the write: even an empty value under a new key
    // pushes it over.
    EXPECT_EQ(failure("storage.set", {{"key", "other"}, {"value", ""}}, {"storage"}),
              "Widget storage is limited to 64 KB");
    // Refused writes leave the map holding only the value that fits.
    EXPECT_EQ(store->preferences().widgetStorage.value("notes"), (QMap<QString, QString>{{"k", fits}}));
}

TEST_F(WidgetBridgeTest, ShortcutsByExactIdAndTheInstancesLauncher)
{
    const Shortcut shortcut = store->preferences().shortcuts.first();
    // The fixture launcher resolves the bundle to a path and reports that path as existing, so
    // launching can reach the open step.
    launcher.located.insert(shortcut.bundleID, "/apps/" + shortcut.bundleID);
    launcher.existing.insert("/apps/" + shortcut.bundleID);
    // The id must match exactly; its lower-cased form, like a missing id, counts as unknown and
    // opens nothing.
    EXPECT_EQ(failure("shortcuts.launch", {{"id", shortcut.idString().toLower()}}, {"shortcuts"}), "Unknown shortcut");
    EXPECT_EQ(failure("shortcuts.launch", {}, {"shortcuts"}), "Unknown shortcut");
    EXPECT_TRUE(launcher.opened.isEmpty());
    EXPECT_EQ(failure("shortcuts.launch", {{"id", shortcut.idString()}}, {"shortcuts"}), "ok");
    EXPECT_EQ(launcher.opened, QStringList{"/apps/" + shortcut.bundleID});

    // Without a stored configuration the example default opens.
    const Shortcut notesApp = LauncherConfiguration::standard().at(1);
    launcher.located.insert(notesApp.bundleID, "/apps/notes");
    launcher.existing.insert("/apps/notes");
    EXPECT_EQ(failure("launcher.launch", {}, {"shortcuts"}, QStringLiteral("shortcuts@example-v2-2-3")), "ok");
    EXPECT_EQ(launcher.opened.last(), "/apps/notes");
    // Launching a default does not store a configuration for the instance.
    EXPECT_FALSE(store->preferences().launchers.contains("shortcuts@example-v2-2-3"));

    store->updatePreferences([](Preferences &p) {
        p.launchers.insert(QStringLiteral("notes"), LauncherConfiguration{LauncherConfiguration::custom, "relative/path"});
    });
    // A custom path that is relative is refused with the desktop-entry message.
    EXPECT_EQ(failure("launcher.launch", {}, {"shortcuts"}), "Choose a valid desktop application (.desktop).");
}
