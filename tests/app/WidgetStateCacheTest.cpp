/*
 * Tests the shared state cache behind StoreWidgetServices: the bytes it gives each widget instance
 * must equal WidgetBridge::snapshot plus a touchMode flag, serialised whole, even though parts are
 * shared between instances and kept across changes. The fixture builds a store from scripted fakes
 * plus a ChangingOrganizer, whose calendar the tests set directly and which announces every
 * change. ShownWidget attaches a CountingPage to a WidgetCoordinator and finishes loading, so the
 * page records each push in order; deliverChanges runs pending events before pushes are counted.
 * Further tests check that compactJson matches Qt's compact writer for single values, and that a
 * hub state member keeps its bytes while it is unchanged.
 */
#include "app/WidgetStateCache.h"

#include "app/StoreFixture.h"
#include "app/WidgetBridge.h"
#include "integrations/ScriptedServices.h"
#include "widgets/TestManifest.h"
#include "widgets/WidgetCoordinator.h"
#include "widgets/WidgetMessage.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

WidgetManifest manifest(const QString &id, const QStringList &permissions)
{
    return testManifest(id, permissions);
}

// A calendar whose events the test sets, announcing each change.
class ChangingOrganizer final : public OrganizerService {
public:
    // Returns whatever the test last set, so the calendar part changes only through setEvents or
    // setAuthorized.
    QJsonObject calendarState() const override { return calendar; }
    QJsonObject remindersState() const override { return {{"authorized", false}}; }
    // Every other operation completes at once with success.
    void refresh(Items, Done done) override { finish(done); }
    void authorize(Items, Completion done) override { finish(done, Result<void>()); }
    Result<void> join(const QString &) override { return {}; }
    void complete(const QString &, Completion done) override { finish(done, Result<void>()); }

    void setEvents(const QJsonArray &events)
    {
        // Replaces the whole calendar state, marking it authorised, and then emits changed.
        calendar = {{"authorized", true}, {"events", events}};
        Q_EMIT changed();
    }
    void setAuthorized(bool authorized)
    {
        // Changes only the flag and keeps the events, so a test can alter one member of the
        // calendar state.
        calendar.insert("authorized", authorized);
        Q_EMIT changed();
    }

    // Starts unauthorised with no "events" member.
    QJsonObject calendar{{"authorized", false}};
};

QString stateDelivery(const QByteArray &stateJson)
{
    // The "state " prefix keeps pushed states apart from scripts in the delivered list.
    return QStringLiteral("state ") + QString::fromUtf8(stateJson);
}

class CountingPage final : public WidgetPageHandle {
public:
    // Scripts and states in the order the page received them.
    void runScript(const QString &script) override { delivered.append(script); }
    void pushState(const WidgetStateText &state) override { delivered.append(stateDelivery(widgetStateJson(state))); }
    // Reports touch mode to the coordinator; it stays false unless a test sets it.
    bool touchMode() const override { return touch; }

    QStringList delivered;
    bool touch = false;
};

// One of the included kinds of widget, shown and ready.
struct ShownWidget {
    ShownWidget(const WidgetManifest &manifest, const QString &key, WidgetServices &services)
        : coordinator(manifest, key, services)
    {
        // Attaching the page and then finishing the load makes the coordinator push a first state,
        // which is why every shown widget starts with one delivery.
        coordinator.attachPage(&page);
        coordinator.loadFinished();
    }
    // Counts scripts and states together.
    qsizetype pushes() const { return page.delivered.size(); }

    // The page is declared first, so it is destroyed after the coordinator that holds a pointer to
    // it.
    CountingPage page;
    WidgetCoordinator coordinator;
};

const QString copyKey = QStringLiteral("notes@C0PY");

class WidgetStateCacheTest : public StoreTest {
protected:
    WidgetStateCacheTest()
    {
        VornStore::Setup setup = storeSetup();
        IntegrationServices::Services services;
        services.spotify = std::make_unique<FakeSpotify>(script);
        services.audio = std::make_unique<FakeAudio>(script);
        auto organizer = std::make_unique<ChangingOrganizer>();
        // The raw pointer is taken before ownership moves into the services; it stays usable while
        // the store owns the organizer.
        calendar = organizer.get();
        services.organizer = std::move(organizer);
        services.activity = std::make_unique<ActivityService>(time, QStringLiteral("1.1.1.1"));
        services.ai = std::make_unique<FakeAI>(script);
        // Each project fake is named after the last component of its folder path.
        services.makeProject = [this](const QString &folder) {
            return std::make_unique<FakeProject>(script, QFileInfo(folder).fileName());
        };
        setup.services = std::move(services);
        store = std::make_unique<VornStore>(std::move(setup));
        // Declared after the store, so it is destroyed before the store it reads.
        widgetServices = std::make_unique<StoreWidgetServices>(*store);
    }

    // The bytes the push sends, as they were built before any sharing.
    QByteArray reference(const WidgetManifest &m, const QString &key, bool touch)
    {
        QJsonObject state = WidgetBridge::snapshot(m, *store, key);
        state.insert(QStringLiteral("touchMode"), touch);
        return WidgetCoordinator::serialise(state);
    }

    void deliverChanges() { QCoreApplication::processEvents(); }

    Script script;
    ChangingOrganizer *calendar = nullptr;
    std::unique_ptr<VornStore> store;
    std::unique_ptr<StoreWidgetServices> widgetServices;
};

struct Instance {
    QString id;
    QStringList permissions;
    QString key;
    bool touch;
};

const QStringList everyPermission{"metrics", "ai",    "spotify", "audio", "calendar", "reminders", "activity",
                                  "automations", "project", "focus", "notes", "shortcuts", "storage", "network"};

// Plain and copy keys of the same widget, both touch modes and overlapping permission sets make
// several instances read the same shared parts.
const QList<Instance> instances{
    {"today", {}, "today", false},
    {"today", {}, "today@2", true},
    {"machine", {"metrics"}, "machine", false},
    {"cpu", {"metrics", "activity"}, "cpu", true},
    {"agenda", {"calendar", "reminders"}, "agenda", false},
    {"notes", {"notes"}, "notes", false},
    {"notes", {"notes", "storage"}, copyKey, false},
    {"timer", {"focus"}, "timer", false},
    {"timer", {"focus"}, "timer@B", false},
    {"shortcuts", {"shortcuts"}, "shortcuts@example-v2-2-3", false},
    {"everything", everyPermission, "everything", true},
    {"everything", everyPermission, "everything@Q", false},
};

// Every instance's bytes equal the whole-document serialisation, first and
// after each kind of change (and without one, from the shared parts).
TEST_F(WidgetStateCacheTest, BytesEqualTheWholeDocumentAfterEveryKindOfChange)
{
    // Each change moves a different part: "now", the main note, a copy's storage, showSeconds, the
    // main timer, a copy's timer, the calendar and the shortcut list.
    const QList<std::pair<const char *, std::function<void()>>> changes{
        {"nothing", [] {}},
        {"ticks", [&] {
             for (int second = 0; second < 3; ++second) {
                 time.advance(1000);
                 store->tick(time.now());
             }
         }},
        {"note", [&] { store->updatePreferences([](Preferences &p) { p.note = QStringLiteral("Line \"one\"\n\tünï ✓ / \\"); }); }},
        {"copy storage", [&] {
             store->updatePreferences([](Preferences &p) {
                 p.widgetStorage.insert(copyKey, {{"note", "copy note"}, {"z", "last"}, {"a", "first"}});
             });
         }},
        {"theme and seconds", [&] { store->updatePreferences([](Preferences &p) { p.showSeconds = !p.showSeconds; }); }},
        {"focus", [&] { store->toggleFocus(); }},
        {"focus copy", [&] { ASSERT_TRUE(store->controlFocusCopy("timer@B", "focus.toggle", std::nullopt)); }},
        {"calendar", [&] { calendar->setEvents({QJsonObject{{"id", "e1"}, {"title", "Stand-up"}, {"start", 1.5e12}}}); }},
        {"shortcuts", [&] { store->updatePreferences([](Preferences &p) { p.shortcuts.removeLast(); }); }},
    };
    // Changes accumulate, so each comparison covers everything applied so far.
    for (const auto &[name, change] : changes) {
        change();
        for (const Instance &i : instances) {
            const WidgetManifest m = manifest(i.id, i.permissions);
            // The comparison is byte for byte, so key order, number format and escaping must all
            // match.
            EXPECT_EQ(widgetServices->stateBytes(m, i.key, i.touch), reference(m, i.key, i.touch))
                << "after " << name << ": " << qPrintable(i.key);
        }
    }
}

TEST_F(WidgetStateCacheTest, AWidgetWithoutAPermissionNeverSeesItsPart)
{
    store->updatePreferences([](Preferences &p) { p.note = QStringLiteral("secret"); });
    calendar->setEvents({QJsonObject{{"id", "e1"}}});
    // The shared parts exist because a widget with the permissions read them.
    widgetServices->stateBytes(manifest("everything", everyPermission), "everything", false);

    const QJsonObject state =
        QJsonDocument::fromJson(widgetServices->stateBytes(manifest("today", {"network"}), "today", false)).object();
    QStringList keys = state.keys();
    keys.sort();
    EXPECT_EQ(keys, (QStringList{"apiVersion", "instanceID", "now", "showSeconds", "theme", "touchMode"}));
    // An instance with "calendar" but not "reminders" gets only the calendar part, even after
    // another instance had read the note and metrics.
    const QJsonObject agenda =
        QJsonDocument::fromJson(widgetServices->stateBytes(manifest("agenda", {"calendar"}), "agenda", false)).object();
    EXPECT_TRUE(agenda.contains("calendar"));
    EXPECT_FALSE(agenda.contains("note"));
    EXPECT_FALSE(agenda.contains("metrics"));
    EXPECT_FALSE(agenda.contains("reminders"));
}

// With "now" standing still, a change of one shared part is pushed to the
// widgets that read it and to no other.
TEST_F(WidgetStateCacheTest, ASharedPartReachesExactlyTheWidgetsThatReadIt)
{
    ShownWidget agenda(manifest("agenda", {"calendar", "reminders"}), "agenda", *widgetServices);
    ShownWidget agendaCopy(manifest("agenda", {"calendar"}), "agenda@2", *widgetServices);
    ShownWidget timer(manifest("timer", {"focus"}), "timer", *widgetServices);
    ShownWidget notes(manifest("notes", {"notes"}), "notes", *widgetServices);
    const QList<const ShownWidget *> all{&agenda, &agendaCopy, &timer, &notes};
    const auto pushes = [&] {
        QList<qsizetype> counts;
        for (const ShownWidget *w : all)
            counts.append(w->pushes());
        return counts;
    };
    // Loading gave each widget one push.
    ASSERT_EQ(pushes(), (QList<qsizetype>{1, 1, 1, 1}));

    calendar->setEvents({QJsonObject{{"id", "e1"}, {"title", "Review"}}});
    deliverChanges();
    // Both agenda instances read the calendar, so only they receive a push.
    EXPECT_EQ(pushes(), (QList<qsizetype>{2, 2, 1, 1}));
    EXPECT_TRUE(agendaCopy.page.delivered.last().contains(QStringLiteral("\"title\":\"Review\"")));

    store->updatePreferences([](Preferences &p) { p.note = QStringLiteral("Buy milk"); });
    deliverChanges();
    EXPECT_EQ(pushes(), (QList<qsizetype>{2, 2, 1, 2}));
    // The pushed bytes equal a fresh whole-document build.
    EXPECT_EQ(notes.page.delivered.last(), stateDelivery(reference(manifest("notes", {"notes"}), "notes", false)));

    // A change that touches nobody's state pushes nothing.
    store->updatePreferences([](Preferences &p) { p.pageCount = 2; });
    deliverChanges();
    EXPECT_EQ(pushes(), (QList<qsizetype>{2, 2, 1, 2}));

    // The tick moves "now", which every widget reads.
    time.advance(1000);
    store->tick(time.now());
    deliverChanges();
    // Every widget reads "now", so a tick pushes to all four.
    EXPECT_EQ(pushes(), (QList<qsizetype>{3, 3, 2, 3}));
}

// A part taken from the shared copy still counts as a read of the hub, so
// the hub keeps refreshing a service that only cached readers use.
TEST_F(WidgetStateCacheTest, ReadsFromTheSharedCopyKeepTheHubRefreshing)
{
    const WidgetManifest agenda = manifest("agenda", {"calendar"});
    widgetServices->stateBytes(agenda, "agenda", false);
    // The clock moves with no tick or change, so each read is served from the cached part.
    for (int second = 0; second < 8; ++second) {
        time.advance(1000);   // no tick and no change: the part stays as it was
        widgetServices->stateBytes(agenda, "agenda", false);
    }
    EXPECT_TRUE(store->services().isRecent("calendar"));
    // "reminders" was never declared, so it is not marked recent.
    EXPECT_FALSE(store->services().isRecent("reminders"));
}

TEST_F(WidgetStateCacheTest, ALongNoteArrivesWholeAndChangesWithItsText)
{
    // The closing quotes have to be escaped, and a whole-document parse checks the note arrives
    // intact.
    const QString longNote = QString(200'000, u'x') + QStringLiteral("\"end\"");
    store->updatePreferences([&](Preferences &p) { p.note = longNote; });
    const WidgetManifest notes = manifest("notes", {"notes"});
    EXPECT_EQ(QJsonDocument::fromJson(widgetServices->stateBytes(notes, "notes", false)).object().value("note"),
              longNote);

    // Other preference changes and ticks keep the note as it is.
    store->updatePreferences([](Preferences &p) { p.showSeconds = true; });
    time.advance(1000);
    store->tick(time.now());
    EXPECT_EQ(widgetServices->stateBytes(notes, "notes", false), reference(notes, "notes", false));

    // An equal text written anew is no change; a different one is.
    store->updatePreferences([&](Preferences &p) { p.note = QString(longNote.constData(), longNote.size()); });
    EXPECT_EQ(widgetServices->stateBytes(notes, "notes", false), reference(notes, "notes", false));
    store->updatePreferences([](Preferences &p) { p.note = QStringLiteral("short"); });
    EXPECT_EQ(QJsonDocument::fromJson(widgetServices->stateBytes(notes, "notes", false)).object().value("note"),
              "short");
}

// Single values come out as the whole-document writer writes them.
TEST(CompactJson, ValuesAsInsideADocument)
{
    // Covers an integer, a fraction on a large number, negative zero, very large magnitudes, a
    // boolean, null, escapes and non-ASCII text, and containers with keys out of order.
    const QList<QJsonValue> values{
        QJsonValue(1),        QJsonValue(1.5),         QJsonValue(1.7e12 + 0.25), QJsonValue(-0.0),
        QJsonValue(1e300),    QJsonValue(123456789012345678.0), QJsonValue(true), QJsonValue(),
        QJsonValue("a\"b\\c/\n\u00e9\u2713"), QJsonValue(QJsonArray{3, "x", QJsonObject{{"b", 1}, {"a", 2}}}),
        QJsonValue(QJsonObject{{"z", QJsonArray{}}, {"a", QJsonObject{}}}),
    };
    for (const QJsonValue &value : values) {
        // Each value is wrapped as member "k" and compared with compactJson placed in the same
        // wrapper.
        const QByteArray whole = QJsonDocument(QJsonObject{{"k", value}}).toJson(QJsonDocument::Compact);
        EXPECT_EQ("{\"k\":" + compactJson(value) + "}", whole) << whole.constData();
    }
}

} // namespace

// A hub state is written member by member: a member that did not change
// keeps the bytes written for it (a long list is not written again when a
// figure beside it moves), and the whole still equals the document.
TEST_F(WidgetStateCacheTest, AHubStateWritesOnlyTheMembersThatChanged)
{
    QJsonArray events;
    // Fifty events make the events list long, so reusing its bytes matters.
    for (int i = 0; i < 50; ++i)
        events.append(QJsonObject{{"id", QStringLiteral("e%1").arg(i)}, {"title", "Review"}, {"start", 1.5e12 + i}});
    calendar->setEvents(events);
    const WidgetManifest agenda = manifest("agenda", {"calendar"});
    // Returns the bytes cached for one member of the calendar part, or an empty array when no such
    // member exists.
    const auto calendarMember = [&](const char *key) {
        for (const WidgetStateMember &member : widgetServices->state(agenda, "agenda", false)) {
            if (member.key != QLatin1String("calendar"))
                continue;
            for (const WidgetStateMember &inner : member.members) {
                if (inner.key == QLatin1String(key))
                    return inner.json;
            }
        }
        return QByteArray();
    };
    const QByteArray written = calendarMember("events");
    ASSERT_FALSE(written.isEmpty());
    EXPECT_EQ(calendarMember("authorized"), "true");

    // Only the flag changes; after the tick the events bytes must be the very buffer written
    // before, not an equal copy.
    calendar->setAuthorized(false);
    store->tick(time.now());
    EXPECT_EQ(calendarMember("authorized"), "false");
    EXPECT_TRUE(calendarMember("events").isSharedWith(written));
    EXPECT_EQ(widgetServices->stateBytes(agenda, "agenda", false), reference(agenda, "agenda", false));

    // Emptying the list rewrites that member as "[]", and the whole again matches the document.
    calendar->setEvents({});
    store->tick(time.now());
    EXPECT_EQ(calendarMember("events"), "[]");
    EXPECT_EQ(widgetServices->stateBytes(agenda, "agenda", false), reference(agenda, "agenda", false));
}
