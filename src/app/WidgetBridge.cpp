/*
 * Connects widgets to the store: it builds the JSON state a widget sees and carries out the
 * actions it asks for. stateKeys() lists each state key with the permission it needs and where its
 * value comes from. snapshot() walks that list, skips page-sourced keys and keys whose permission
 * the manifest lacks, and asks stateValue() for each remaining value. perform() checks the action
 * table against the manifest's permissions. It then routes focus actions to the main timer or the
 * instance's copy, and note, launcher, shortcut and storage actions to the store.
 * StoreWidgetServices exposes these to the widget host and keeps its state cache in step with the
 * store's signals.
 */
#include "app/WidgetBridge.h"

#include "app/VornStore.h"
#include "integrations/IntegrationServices.h"
#include "model/LauncherConfiguration.h"
#include "widgets/TextLength.h"
#include "widgets/WidgetMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSysInfo>
#include <QThread>

#include <algorithm>

namespace tavlora::WidgetBridge {

namespace {

// Returned both for an action missing from actions() and for one whose permission the manifest
// does not declare, so a widget cannot tell the two apart.
const QString unavailable = QStringLiteral("Action is unavailable or permission was not declared");


QJsonArray numbers(const QList<double> &values)
{
    QJsonArray array;
    for (double v : values)
        array.append(v);
    return array;
}

// The readings of metricsReadings() plus each history as a JSON array under its own name, such as
// "cpuHistory".
QJsonObject metricsObject(const VornStore &store)
{
    QJsonObject metrics = metricsReadings(store);
    for (const auto &[name, history] : metricsHistories(store))
        metrics.insert(name, numbers(*history));
    return metrics;
}

// Seconds left are measured against the `now` passed in, the store's last tick time, so every
// widget shown in one push sees the same count.
QJsonObject focusObject(const FocusSession &timer, const QDateTime &now)
{
    return QJsonObject{{QStringLiteral("secondsLeft"), timer.secondsLeft(now)},
                       {QStringLiteral("duration"), timer.duration},
                       {QStringLiteral("running"), timer.isRunning()},
                       {QStringLiteral("completed"), timer.completed},
                       {QStringLiteral("minutes"), timer.wholeMinutes()}};
}

// The configuration that applies to instance `key` among the stored launchers, as
// LauncherConfiguration::effective resolves it.
LauncherConfiguration launcherFor(const Preferences &preferences, const QString &key)
{
    return LauncherConfiguration::effective(preferences.launchers, key);
}

QJsonObject storageObject(const QMap<QString, QString> &map)
{
    QJsonObject object;
    for (auto it = map.begin(); it != map.end(); ++it)
        object.insert(it.key(), it.value());
    return object;
}

// The limit counts UTF-8 bytes, not characters: "é" counts 2. The main instance writes the shared
// note. Any other instance writes the "note" entry of its own widgetStorage map, the same map
// storage.set writes, so a storage key "note" is that copy's note text.
Result<void> setNote(VornStore &store, const QJsonObject &arguments, const QString &key, bool main)
{
    const QJsonValue text = arguments.value(QLatin1String("text"));
    if (!text.isString() || text.toString().toUtf8().size() > maximumNoteBytes)
        return Error{QStringLiteral("Note is too large")};
    store.updatePreferences([&](Preferences &p) {
        if (main)
            p.note = text.toString();
        else
            p.widgetStorage[key].insert(QStringLiteral("note"), text.toString());
    });
    return {};
}

// The key must be a non-empty string of at most maximumStorageKeyLength graphemes, and the value a
// string. An existing key is overwritten.
Result<void> setStorage(VornStore &store, const QJsonObject &arguments, const QString &key)
{
    const QJsonValue name = arguments.value(QLatin1String("key"));
    const QJsonValue value = arguments.value(QLatin1String("value"));
    if (!name.isString() || name.toString().isEmpty() || graphemeCount(name.toString()) > maximumStorageKeyLength
        || !value.isString())
        return Error{QStringLiteral("Storage expects a key and string value")};
    // The size is checked on a copy with the new entry in place, so a write that would pass the
    // limit leaves the preferences untouched.
    QMap<QString, QString> map = store.preferences().widgetStorage.value(key);
    map.insert(name.toString(), value.toString());
    if (storageBytes(map) > maximumStorageBytes)
        return Error{QStringLiteral("Widget storage is limited to 64 KB")};
    store.updatePreferences([&](Preferences &p) { p.widgetStorage.insert(key, map); });
    return {};
}

// Matches on the shortcut's idString(). A missing or non-string id and an id with no match give
// the same error.
Result<void> launchShortcut(VornStore &store, const QJsonObject &arguments)
{
    const QJsonValue id = arguments.value(QLatin1String("id"));
    if (id.isString()) {
        for (const Shortcut &shortcut : store.preferences().shortcuts) {
            if (shortcut.idString() == id.toString()) {
                store.launch(shortcut);
                return {};
            }
        }
    }
    return Error{QStringLiteral("Unknown shortcut")};
}

} // namespace

// Maps each action a widget may perform to the permission it requires. launcher.launch and
// shortcuts.launch both require "shortcuts".
const QMap<QString, QString> &actions()
{
    static const QMap<QString, QString> table{
        {QStringLiteral("focus.toggle"), QStringLiteral("focus")},
        {QStringLiteral("focus.reset"), QStringLiteral("focus")},
        {QStringLiteral("focus.setMinutes"), QStringLiteral("focus")},
        {QStringLiteral("notes.set"), QStringLiteral("notes")},
        {QStringLiteral("launcher.launch"), QStringLiteral("shortcuts")},
        {QStringLiteral("shortcuts.launch"), QStringLiteral("shortcuts")},
        {QStringLiteral("storage.set"), QStringLiteral("storage")},
    };
    return table;
}

// With no instance ID the key is the manifest's id. Callers treat a key equal to manifest.id as
// the main instance, which uses the shared note and the main focus timer.
QString instanceKey(const WidgetManifest &manifest, const std::optional<QString> &instanceID)
{
    return instanceID.value_or(manifest.id);
}

// The size of the map's compact JSON plus one byte for each '/'. For example, {"a":"b/c"} is 11
// bytes plus 1, so 12.
qint64 storageBytes(const QMap<QString, QString> &map)
{
    const QByteArray json = QJsonDocument(storageObject(map)).toJson(QJsonDocument::Compact);
    return json.size() + json.count('/');
}

// The machine snapshot plus core count, host name ("Computer" when empty) and OS name.
QJsonObject metricsReadings(const VornStore &store)
{
    QJsonObject metrics = store.machine().toJson();
    const QString &host = store.hostName();
    metrics.insert(QStringLiteral("cores"), QThread::idealThreadCount());
    metrics.insert(QStringLiteral("name"), host.isEmpty() ? QStringLiteral("Computer") : host);
    // Read once: it parses /etc/os-release, which does not change while we run.
    static const QString os = QSysInfo::prettyProductName();
    metrics.insert(QStringLiteral("os"), os);
    return metrics;
}

// Pointers into the store's own lists, valid only while the store lives, listed in name order.
QList<std::pair<QString, const QList<double> *>> metricsHistories(const VornStore &store)
{
    return {{QStringLiteral("cpuHistory"), &store.cpuHistory()},
            {QStringLiteral("downloadHistory"), &store.downloadHistory()},
            {QStringLiteral("gpuHistory"), &store.gpuHistory()},
            {QStringLiteral("memoryHistory"), &store.memoryHistory()},
            {QStringLiteral("uploadHistory"), &store.uploadHistory()}};
}

// Built once on first use. A hub key uses its name as both state name and permission; among hub
// keys, only project gets true in the fourth field.
const QList<StateKeyInfo> &stateKeys()
{
    static const QList<StateKeyInfo> keys = [] {
        using K = StateKey;
        using S = StateSource;
        const auto hub = [](K key, const char *name) {
            return StateKeyInfo{key, QString::fromLatin1(name), QString::fromLatin1(name), key == K::project, S::hub};
        };
        QList<StateKeyInfo> list{
            {K::apiVersion, QStringLiteral("apiVersion"), {}, false, S::constant},
            {K::instanceID, QStringLiteral("instanceID"), {}, true, S::constant},
            {K::now, QStringLiteral("now"), {}, false, S::live},
            {K::theme, QStringLiteral("theme"), {}, false, S::preferences},
            {K::showSeconds, QStringLiteral("showSeconds"), {}, false, S::preferences},
            {K::touchMode, QStringLiteral("touchMode"), {}, true, S::page},
            {K::metrics, QStringLiteral("metrics"), QStringLiteral("metrics"), false, S::live},
            hub(K::ai, "ai"),
            hub(K::spotify, "spotify"),
            hub(K::audio, "audio"),
            hub(K::calendar, "calendar"),
            hub(K::reminders, "reminders"),
            hub(K::activity, "activity"),
            hub(K::automations, "automations"),
            hub(K::project, "project"),
            {K::focus, QStringLiteral("focus"), QStringLiteral("focus"), true, S::live},
            {K::note, QStringLiteral("note"), QStringLiteral("notes"), true, S::preferences},
            {K::launcher, QStringLiteral("launcher"), QStringLiteral("shortcuts"), true, S::launchers},
            {K::shortcuts, QStringLiteral("shortcuts"), QStringLiteral("shortcuts"), false, S::preferences},
            {K::storage, QStringLiteral("storage"), QStringLiteral("storage"), true, S::preferences},
        };
        // Sorted by name, so snapshot() and stateValue() walk the keys in a fixed alphabetical
        // order.
        std::sort(list.begin(), list.end(),
                  [](const StateKeyInfo &a, const StateKeyInfo &b) { return a.name < b.name; });
        return list;
    }();
    return keys;
}

// An entry with no permission is given to every widget.
bool hasKey(const StateKeyInfo &info, const WidgetManifest &manifest)
{
    return info.permission.isEmpty() || manifest.permissions.contains(info.permission);
}

// An instance without a stored note gets an empty string.
QString noteText(const Preferences &preferences, const QString &instanceKey, bool main)
{
    return main ? preferences.note : preferences.widgetStorage.value(instanceKey).value(QStringLiteral("note"));
}

// Builds the value of one key for one instance. `main` selects the shared note and main timer over
// the instance's own.
QJsonValue stateValue(StateKey key, VornStore &store, const QString &instanceKey, bool main)
{
    const Preferences &preferences = store.preferences();
    switch (key) {
    case StateKey::apiVersion:
        return 1;
    case StateKey::instanceID:
        return instanceKey;
    case StateKey::now:
        // Milliseconds since the epoch of the store's last tick, as a JSON number.
        return double(store.now().toMSecsSinceEpoch());
    case StateKey::theme:
        return QJsonObject{{QStringLiteral("accent"), preferences.accentHex()},
                           {QStringLiteral("primary"), preferences.primaryHex()},
                           {QStringLiteral("mode"), QStringLiteral("dark")}};
    case StateKey::showSeconds:
        return preferences.showSeconds;
    case StateKey::metrics:
        return metricsObject(store);
    case StateKey::ai:
    case StateKey::spotify:
    case StateKey::audio:
    case StateKey::calendar:
    case StateKey::reminders:
    case StateKey::activity:
    case StateKey::automations:
    case StateKey::project:
        // Finds the key's permission in stateKeys() and asks the hub's services for that service's
        // data for this instance.
        for (const StateKeyInfo &info : stateKeys()) {
            if (info.key == key)
                return store.services().snapshot(info.permission, instanceKey);
        }
        return {};
    case StateKey::focus:
        // Copies are looked up by instance key through VornStore::focusCopy().
        return focusObject(main ? store.focus() : store.focusCopy(instanceKey), store.now());
    case StateKey::note:
        return noteText(preferences, instanceKey, main);
    case StateKey::launcher: {
        const LauncherFace face = store.launcherFace(instanceKey);
        return QJsonObject{{QStringLiteral("name"), face.name},
                           {QStringLiteral("symbol"), face.symbol},
                           {QStringLiteral("icon"), face.icon.isEmpty() ? QJsonValue() : QJsonValue(face.icon)}};
    }
    case StateKey::shortcuts: {
        QJsonArray shortcuts;
        for (const Shortcut &s : preferences.shortcuts) {
            shortcuts.append(QJsonObject{{QStringLiteral("id"), s.idString()},
                                         {QStringLiteral("name"), s.name},
                                         {QStringLiteral("symbol"), s.symbol}});
        }
        return shortcuts;
    }
    case StateKey::storage:
        return storageObject(preferences.widgetStorage.value(instanceKey));
    case StateKey::touchMode:
        // touchMode has no store value here. snapshot() never asks for it, because its source is
        // the page.
        break;
    }
    return {};
}

// Only keys the manifest is permitted to see and that do not come from the page are included.
QJsonObject snapshot(const WidgetManifest &manifest, VornStore &store, const std::optional<QString> &instanceID)
{
    const QString key = instanceKey(manifest, instanceID);
    const bool main = key == manifest.id;
    QJsonObject state;
    for (const StateKeyInfo &info : stateKeys()) {
        if (info.source != StateSource::page && hasKey(info, manifest))
            state.insert(info.name, stateValue(info.key, store, key, main));
    }
    return state;
}

Result<void> perform(const QString &action, const QJsonObject &arguments, const WidgetManifest &manifest,
                     VornStore &store, const std::optional<QString> &instanceID)
{
    const QString key = instanceKey(manifest, instanceID);
    const bool main = key == manifest.id;

    // The permission check comes first, so nothing below runs for an undeclared action.
    const auto row = actions().constFind(action);
    if (row == actions().constEnd() || !manifest.permissions.contains(row.value()))
        return Error{unavailable};

    // Parsed once for both focus paths. A missing or non-integer value leaves it empty.
    const auto minutes = jsonInteger(arguments.value(QLatin1String("minutes")));
    // Every focus action of a non-main instance goes to its copy, with the full action name as the
    // method. Checking the minutes is then left to the store.
    if (!main && action.startsWith(QLatin1String("focus."))) {
        return store.controlFocusCopy(key, action,
                                      minutes ? std::optional<double>(double(*minutes)) : std::nullopt);
    }
    if (action == QLatin1String("focus.toggle")) {
        store.toggleFocus();
        return {};
    }
    if (action == QLatin1String("focus.reset")) {
        store.resetFocus();
        return {};
    }
    if (action == QLatin1String("focus.setMinutes")) {
        // The main timer takes whole minutes 1 to 120 and only while stopped. For example, 0, 121
        // or any value during a run is rejected.
        if (!minutes || *minutes < 1 || *minutes > 120 || store.focus().isRunning())
            return Error{QStringLiteral("Invalid duration or timer is running")};
        store.setFocusMinutes(double(*minutes));
        return {};
    }
    if (action == QLatin1String("notes.set"))
        return setNote(store, arguments, key, main);
    if (action == QLatin1String("launcher.launch")) {
        // The shortcut of the instance's effective launcher configuration. Its error is passed
        // back unchanged.
        const Result<Shortcut> shortcut = launcherFor(store.preferences(), key).shortcut();
        if (!shortcut)
            return shortcut.error();
        store.launch(*shortcut);
        return {};
    }
    if (action == QLatin1String("shortcuts.launch"))
        return launchShortcut(store, arguments);
    // After the table check, storage.set is the only action left.
    return setStorage(store, arguments, key);
}

} // namespace tavlora::WidgetBridge

namespace tavlora {

StoreWidgetServices::StoreWidgetServices(VornStore &store, QObject *parent)
    : WidgetServices(parent)
    , m_store(store)
    , m_cache(store)
{
    // The parts go stale before any widget hears of the change.
    connect(&m_store, &VornStore::preferencesChanged, this, [this] { m_cache.preferencesChanged(); });
    connect(&m_store, &VornStore::launchersChanged, this, [this] { m_cache.launchersChanged(); });
    connect(&m_store, &VornStore::changed, this, [this] { m_cache.storeChanged(); });
    connect(&m_store, &VornStore::changed, this, &WidgetServices::changed);
}

QJsonObject StoreWidgetServices::snapshot(const WidgetManifest &manifest, const QString &instanceKey)
{
    return WidgetBridge::snapshot(manifest, m_store, instanceKey);
}

// Served from the cache, which the constructor's connections invalidate on store changes. The
// touch mode is part of the request because the store holds no value for it.
WidgetStateText StoreWidgetServices::state(const WidgetManifest &manifest, const QString &instanceKey, bool touchMode)
{
    return m_cache.state(manifest, instanceKey, touchMode);
}

QString StoreWidgetServices::integrationPermission(const QString &method) const
{
    return IntegrationServices::permissionFor(method);
}

// Completes asynchronously: the hub's services call `done` with the result.
void StoreWidgetServices::performIntegration(const QString &method, const QJsonObject &arguments,
                                             const QString &instanceKey, Completion done)
{
    m_store.services().perform(method, arguments, instanceKey, std::move(done));
}

Result<void> StoreWidgetServices::performAction(const QString &method, const QJsonObject &arguments,
                                                const WidgetManifest &manifest, const QString &instanceKey)
{
    return WidgetBridge::perform(method, arguments, manifest, m_store, instanceKey);
}

// Read from the preferences on each call, so a change applies at once.
bool StoreWidgetServices::directTouchEnabled() const
{
    return m_store.preferences().directTouch;
}

} // namespace tavlora
