/*
 * Wraps libecal for use from background threads. One session-bus connection, one source registry
 * and one client per source are made on demand and shared under m_mutex; m_making lets only one
 * thread build the registry. sources lists the enabled and shown calendars or task lists. events,
 * openReminders and complete each read through withClient, which retries once with a new client.
 * Stored components are rewrapped as small calendars for IcsCalendar to expand, and recurring
 * series are kept per calendar by the store's revision. When the bus closes, all cached objects
 * are dropped and made again on the next call.
 */
#include "platform/linux/EdsSession.h"

#include "platform/IcsCalendar.h"

#include <QLoggingCategory>

#include <libecal/libecal.h>

#include <algorithm>

namespace tavlora {

Q_LOGGING_CATEGORY(lcDesktopCalendars, "tavlora.calendars.desktop")

namespace {

// Owns the GError a libecal call may fill and frees it when it goes out of scope. text() gives a
// fallback when the call failed without setting one.
struct GErrorText {
    GError *error = nullptr;
    ~GErrorText() { g_clear_error(&error); }
    QString text() const { return error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error"); }
};

QString text(const char *value)
{
    return value ? QString::fromUtf8(value) : QString();
}

QByteArray owned(gchar *value)
{
    // Takes a g_malloc'd string: it is copied and then freed, and a null pointer gives an empty
    // array.
    const QByteArray copy(value);
    g_free(value);
    return copy;
}

QString keyOf(EdsSession::Kind kind, const QString &uid)
{
    return (kind == EdsSession::Kind::calendars ? QStringLiteral("calendar/") : QStringLiteral("tasks/")) + uid;
}

const char *extensionOf(EdsSession::Kind kind)
{
    return kind == EdsSession::Kind::calendars ? E_SOURCE_EXTENSION_CALENDAR : E_SOURCE_EXTENSION_TASK_LIST;
}

ECalClientSourceType typeOf(EdsSession::Kind kind)
{
    return kind == EdsSession::Kind::calendars ? E_CAL_CLIENT_SOURCE_TYPE_EVENTS : E_CAL_CLIENT_SOURCE_TYPE_TASKS;
}

QString kindName(EdsSession::Kind kind)
{
    return kind == EdsSession::Kind::calendars ? QStringLiteral("calendar") : QStringLiteral("task list");
}

// Whether the user shows the calendar or task list: the calendar apps
// keep a hidden one enabled and only unselect it.
bool shown(ESource *source, const char *extension)
{
    gpointer selectable = e_source_get_extension(source, extension);
    // A source without the selectable extension counts as shown.
    return !E_IS_SOURCE_SELECTABLE(selectable) || e_source_selectable_get_selected(E_SOURCE_SELECTABLE(selectable));
}

bool hasProperty(ICalComponent *comp, ICalPropertyKind kind)
{
    ICalProperty *p = i_cal_component_get_first_property(comp, kind);
    // The property is released at once; only whether there was one is returned.
    if (p)
        g_object_unref(p);
    return p != nullptr;
}

bool isCancelledOrDone(ICalComponent *comp)
{
    const ICalPropertyStatus status = i_cal_component_get_status(comp);
    return status == I_CAL_STATUS_CANCELLED || status == I_CAL_STATUS_COMPLETED;
}

// An instant of the store's times: dates are whole days in the user's zone,
// floating times are the user's too.
QDateTime instantOf(ICalTime *t, ICalTimezone *zone, const QTimeZone &local)
{
    // The cases are checked in this order. A null time gives an invalid QDateTime. A DATE gives
    // that day at 00:00 in the user's zone. A UTC time stays UTC. A time with a zone, either
    // passed in or its own, is converted through that zone to UTC seconds. A floating time keeps
    // its wall time in the user's zone.
    if (!t || i_cal_time_is_null_time(t))
        return {};
    gint year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    i_cal_time_get_date(t, &year, &month, &day);
    i_cal_time_get_time(t, &hour, &minute, &second);
    const QDate date(year, month, day);
    if (i_cal_time_is_date(t))
        return QDateTime(date, QTime(0, 0), local);
    if (i_cal_time_is_utc(t))
        return QDateTime(date, QTime(hour, minute, second), QTimeZone::utc());
    if (!zone)
        zone = i_cal_time_get_timezone(t);
    if (zone)
        return QDateTime::fromSecsSinceEpoch(qint64(i_cal_time_as_timet_with_zone(t, zone)), QTimeZone::utc());
    return QDateTime(date, QTime(hour, minute, second), local);
}

QByteArray timeRangeQuery(const QDateTime &start, const QDateTime &end)
{
    // Both ends are written as UTC basic-format stamps ending in Z, so the query names the same
    // instants whatever zones the QDateTimes carry.
    const auto stamp = [](const QDateTime &t) {
        return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
    };
    return "(occur-in-time-range? (make-time \"" + stamp(start) + "\") (make-time \"" + stamp(end) + "\"))";
}

void collectTzid(ICalParameter *parameter, gpointer tzids)
{
    // Callback for i_cal_component_foreach_tzid. The user data is the QSet<QByteArray> being
    // filled, and parameters without a TZID are skipped.
    if (const char *tzid = i_cal_parameter_get_tzid(parameter))
        static_cast<QSet<QByteArray> *>(tzids)->insert(tzid);
}

// Events as the store keeps them: by UID (a series with its moved
// occurrences), and the zones they name.
struct StoredEvents {
    QList<QByteArray> order;             // UIDs in the store's order
    QHash<QByteArray, QByteArray> text;  // UID → its components
    QSet<QByteArray> tzids;

    void add(ICalComponent *comp)
    {
        // Components that share a UID, such as a series and its moved occurrences, are joined
        // under one key. order keeps each UID once, at its first appearance.
        const QByteArray uid = i_cal_component_get_uid(comp);
        if (!text.contains(uid))
            order << uid;
        text[uid] += owned(i_cal_component_as_ical_string(comp));
        i_cal_component_foreach_tzid(comp, collectTzid, &tzids);
    }
};

} // namespace

EdsSession::EdsSession(QTimeZone local, EdsBusAccess bus)
    : m_local(std::move(local))
    , m_busAccess(std::move(bus))
{
    // Missing hooks fall back to the real session bus and the steady clock.
    if (!m_busAccess.connect) {
        m_busAccess.connect = [](GCancellable *cancellable, GError **error) {
            return g_bus_get_sync(G_BUS_TYPE_SESSION, cancellable, error);
        };
    }
    if (!m_busAccess.now)
        m_busAccess.now = [] { return std::chrono::steady_clock::now(); };
}

EdsSession::~EdsSession()
{
    // Releases only the references this session holds. References already handed to callers are
    // theirs to release.
    for (ECalClient *client : std::as_const(m_clients))
        g_object_unref(client);
    if (m_registry)
        g_object_unref(m_registry);
    if (m_bus)
        g_object_unref(m_bus);
}

void EdsSession::failed(const QString &key, const QString &message)
{
    std::lock_guard lock(m_mutex);
    // Warns only on a key's first failure. succeeded clears the key, so a failure after a success
    // is logged again.
    if (!m_failing.contains(key)) {
        m_failing.insert(key);
        qCWarning(lcDesktopCalendars).noquote() << message;
    }
}

void EdsSession::succeeded(const QString &key)
{
    std::lock_guard lock(m_mutex);
    m_failing.remove(key);
}

// Once the bus has gone, so has everything made on it: made anew on the
// next call.
void EdsSession::forgetAllIfBusClosed()
{
    std::lock_guard lock(m_mutex);
    // Nothing happens while no bus has been made or while it is still open.
    if (!m_bus || !g_dbus_connection_is_closed(m_bus))
        return;
    for (ECalClient *client : std::as_const(m_clients))
        g_object_unref(client);
    m_clients.clear();
    // Cached series go too, so calendars are read again through the new clients.
    m_series.clear();
    g_clear_object(&m_registry);
    g_clear_object(&m_bus);
}

ESourceRegistry *EdsSession::registry(GCancellable *cancellable)
{
    // The fast path returns a new reference under m_mutex. Otherwise m_making lets one thread
    // build the registry at a time, and the second check returns one built while this thread
    // waited.
    forgetAllIfBusClosed();
    {
        std::lock_guard lock(m_mutex);
        if (m_registry)
            return E_SOURCE_REGISTRY(g_object_ref(m_registry));
    }
    std::lock_guard making(m_making);
    {
        std::lock_guard lock(m_mutex);
        if (m_registry)
            return E_SOURCE_REGISTRY(g_object_ref(m_registry));
    }
    // Runs with only m_making held, so threads that need just m_mutex (cached clients, failure
    // keys) are not held up by the D-Bus calls.
    return makeRegistry(cancellable);
}

ESourceRegistry *EdsSession::makeRegistry(GCancellable *cancellable)
{
    GErrorText e;
    // libecal talks over the process's shared connection to the session
    // bus, which by default ends the process when the bus goes away; made
    // here first, it is told not to.
    GDBusConnection *bus = sessionBus(cancellable, &e.error);
    ESourceRegistry *made = nullptr;
    if (bus) {
        g_dbus_connection_set_exit_on_close(bus, FALSE);
        made = e_source_registry_new_sync(cancellable, &e.error);
    }
    if (!made) {
        g_clear_object(&bus);
        // A cancelled attempt is not logged, because the deadline ended it rather than the store.
        if (!g_cancellable_is_cancelled(cancellable))
            failed(QStringLiteral("registry"), QStringLiteral("The desktop's calendar store is unavailable: ") + e.text());
        return nullptr;
    }
    succeeded(QStringLiteral("registry"));
    std::lock_guard lock(m_mutex);
    m_bus = bus;
    m_registry = made;
    // The session keeps the reference it made; the caller gets a new one of its own to release.
    return E_SOURCE_REGISTRY(g_object_ref(made));
}

GDBusConnection *EdsSession::sessionBus(GCancellable *cancellable, GError **error)
{
    const std::chrono::steady_clock::time_point now = m_busAccess.now();
    {
        std::lock_guard lock(m_mutex);
        // While m_busRetry says a new attempt is not due yet, the call fails at once without
        // contacting the bus.
        if (!m_busRetry.due(now)) {
            g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_CONNECTED,
                                "the session bus could not be reached a moment ago");
            return nullptr;
        }
    }
    GDBusConnection *bus = m_busAccess.connect(cancellable, error);
    std::lock_guard lock(m_mutex);
    if (bus)
        m_busRetry.reached();
    else if (!g_cancellable_is_cancelled(cancellable))
        m_busRetry.missed(now);
    return bus;
}

std::optional<QList<EdsSource>> EdsSession::sources(Kind kind, GCancellable *cancellable)
{
    ESourceRegistry *registry = this->registry(cancellable);
    if (!registry)
        return std::nullopt;
    const char *extension = extensionOf(kind);
    QList<EdsSource> found;
    // The registry lists enabled sources only, and shown drops the unselected ones. The list holds
    // references, which are freed with it.
    GList *list = e_source_registry_list_enabled(registry, extension);
    for (GList *l = list; l; l = l->next) {
        ESource *source = E_SOURCE(l->data);
        if (shown(source, extension))
            found << EdsSource{text(e_source_get_uid(source)), text(e_source_get_display_name(source))};
    }
    g_list_free_full(list, g_object_unref);
    g_object_unref(registry);
    return found;
}

ECalClient *EdsSession::client(const EdsSource &source, Kind kind, GCancellable *cancellable)
{
    const QString key = keyOf(kind, source.uid);
    {
        std::lock_guard lock(m_mutex);
        // A cached client is returned with a new reference, which the caller releases.
        if (ECalClient *known = m_clients.value(key))
            return E_CAL_CLIENT(g_object_ref(known));
    }
    ESourceRegistry *registry = this->registry(cancellable);
    if (!registry)
        return nullptr;
    ESource *stored = e_source_registry_ref_source(registry, source.uid.toUtf8().constData());
    g_object_unref(registry);
    if (!stored)
        return nullptr;   // removed since it was listed
    GErrorText e;
    // Not waiting for an online account to connect (-1; 0 would wait for
    // ever): its cached copy answers, and the store brings it up to date
    // by itself.
    EClient *made = e_cal_client_connect_sync(stored, typeOf(kind), guint32(-1), cancellable, &e.error);
    g_object_unref(stored);
    if (!made) {
        if (!g_cancellable_is_cancelled(cancellable))
            failed(key, QStringLiteral("Skipping the %1 “%2”: %3").arg(kindName(kind), source.name, e.text()));
        return nullptr;
    }
    std::lock_guard lock(m_mutex);
    // Two threads may connect the same source at once. The first to store its client keeps it, so
    // each key holds one client.
    ECalClient *&slot = m_clients[key];
    if (slot)
        g_object_unref(made);   // another thread was quicker
    else
        slot = E_CAL_CLIENT(made);
    return E_CAL_CLIENT(g_object_ref(slot));
}

void EdsSession::forget(const QString &key, ECalClient *client)
{
    std::lock_guard lock(m_mutex);
    // Only the client that failed is removed. If another thread has already replaced it, the newer
    // client stays.
    if (m_clients.value(key) == client) {
        m_clients.remove(key);
        g_object_unref(client);
    }
}

bool EdsSession::withClient(const EdsSource &source, Kind kind, GCancellable *cancellable, const Read &read)
{
    const QString key = keyOf(kind, source.uid);
    QString problem;
    // At most two attempts. A failed, uncancelled read drops the cached client, so the second
    // attempt connects a new one.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ECalClient *client = this->client(source, kind, cancellable);
        if (!client)
            return false;
        GErrorText e;
        const bool done = read(client, &e.error);
        const bool cancelled = g_cancellable_is_cancelled(cancellable);
        // A cancelled read keeps the client, because the deadline caused the failure.
        if (!done && !cancelled)
            forget(key, client);
        g_object_unref(client);
        if (done) {
            succeeded(key);
            return true;
        }
        if (cancelled)
            return false;
        problem = e.text();
    }
    // Both attempts failed. The second error is logged, once per source until it succeeds again.
    failed(key, QStringLiteral("Could not read the %1 “%2”: %3").arg(kindName(kind), source.name, problem));
    return false;
}

QByteArray EdsSession::zonesOf(ECalClient *client, const QSet<QByteArray> &tzids, GCancellable *cancellable)
{
    // The zone definitions are put into every per-UID calendar, so each parse can resolve the
    // TZIDs its components use.
    QByteArray zones;
    for (const QByteArray &tzid : tzids) {
        ICalTimezone *zone = nullptr;   // the client's own
        // Errors from this lookup are ignored and the TZID is skipped.
        if (!e_cal_client_get_timezone_sync(client, tzid.constData(), &zone, cancellable, nullptr) || !zone)
            continue;   // the zone's name is looked up instead
        // The VTIMEZONE component is a new reference, released after it is written out.
        if (ICalComponent *definition = i_cal_timezone_get_component(zone)) {
            zones += owned(i_cal_component_as_ical_string(definition));
            g_object_unref(definition);
        }
    }
    return zones;
}

// Each UID's components read as a calendar of their own, so one the
// calendar files' reader refuses leaves out only itself.
QList<std::shared_ptr<const IcsCalendar>> EdsSession::parsed(ECalClient *client, GSList *components,
                                                              GCancellable *cancellable)
{
    StoredEvents stored;
    for (GSList *l = components; l; l = l->next)
        stored.add(I_CAL_COMPONENT(l->data));
    const QByteArray zones = zonesOf(client, stored.tzids, cancellable);
    QList<std::shared_ptr<const IcsCalendar>> calendars;
    for (const QByteArray &uid : std::as_const(stored.order)) {
        // With two UIDs and one zone, this gives two calendars, each holding that VTIMEZONE and
        // one UID's components.
        const QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + zones + stored.text.value(uid) + "END:VCALENDAR\r\n";
        // A UID whose text does not parse is left out, and the others still count.
        if (std::optional<IcsCalendar> ics = IcsCalendar::parse(text, m_local))
            calendars << std::make_shared<const IcsCalendar>(std::move(*ics));
    }
    return calendars;
}

// Every series of the calendar with its moved occurrences, read again only
// when the calendar changed. Asking the store for the series in the window
// instead would have it expand them itself, without bound (an occurrence a
// second for a week takes it minutes).
std::shared_ptr<const EdsSession::Series> EdsSession::seriesOf(const EdsSource &calendar, ECalClient *client,
                                                              GCancellable *cancellable, GError **error)
{
    const QString key = keyOf(Kind::calendars, calendar.uid);
    gchar *value = nullptr;
    // A failed revision lookup is ignored. The empty revision then never matches the cache, so the
    // series are read again.
    e_client_get_backend_property_sync(E_CLIENT(client), CLIENT_BACKEND_PROPERTY_REVISION, &value, cancellable,
                                       nullptr);
    const QByteArray revision = owned(value);
    {
        std::lock_guard lock(m_mutex);
        const std::shared_ptr<const Series> known = m_series.value(key);
        // The cache is used only when the store reports the same non-empty revision as last time.
        if (known && !revision.isEmpty() && known->revision == revision)
            return known;
    }
    GSList *objects = nullptr;
    // Only components with recurrences are fetched here. Single events are queried for each window
    // in events.
    if (!e_cal_client_get_object_list_sync(client, "(has-recurrences?)", &objects, cancellable, error))
        return nullptr;
    auto series = std::make_shared<Series>();
    series->revision = revision;
    series->calendars = parsed(client, objects, cancellable);
    g_slist_free_full(objects, g_object_unref);
    // A read cancelled during the zone lookups or parsing fails and is not cached.
    if (g_cancellable_set_error_if_cancelled(cancellable, error))
        return nullptr;   // perhaps without some of its zones
    std::lock_guard lock(m_mutex);
    m_series.insert(key, series);
    return series;
}

QList<CalendarEvent> EdsSession::events(const EdsSource &calendar, const QDateTime &start, const QDateTime &end,
                                        const QDateTime &from, GCancellable *cancellable)
{
    QList<CalendarEvent> found;
    // Non-recurring components that occur in the window; the series come from seriesOf.
    const QByteArray singles = "(and (not (has-recurrences?)) " + timeRangeQuery(start, end) + ")";
    withClient(calendar, Kind::calendars, cancellable, [&](ECalClient *client, GError **error) {
        const std::shared_ptr<const Series> series = seriesOf(calendar, client, cancellable, error);
        GSList *objects = nullptr;
        // seriesOf fills error when it fails, so withClient treats its failure like a failed
        // query.
        if (!series || !e_cal_client_get_object_list_sync(client, singles.constData(), &objects, cancellable, error))
            return false;
        QList<std::shared_ptr<const IcsCalendar>> calendars = parsed(client, objects, cancellable);
        g_slist_free_full(objects, g_object_unref);
        calendars << series->calendars;
        EarliestEvents earliest(IcsCalendar::maxOccurrences);   // per calendar
        ExpansionBudget budget;
        for (const std::shared_ptr<const IcsCalendar> &ics : std::as_const(calendars)) {
            // The remaining calendars are not expanded once the budget is spent or the deadline
            // has cancelled the call.
            if (budget.spent() || g_cancellable_is_cancelled(cancellable))
                break;
            ics->addEvents(earliest, start, end, calendar.name, budget, from);
        }
        // found is set only by a read that succeeds, so a source whose reads all fail gives an
        // empty list.
        found = earliest.take();
        return true;
    });
    return found;
}

// A to-do's due time in its own zone, which the store knows by name.
QDateTime EdsSession::dueOf(ECalClient *client, ICalComponent *todo, GCancellable *cancellable)
{
    ICalProperty *property = i_cal_component_get_first_property(todo, I_CAL_DUE_PROPERTY);
    if (!property)
        return {};
    ICalTime *due = i_cal_property_get_due(property);
    ICalTimezone *zone = nullptr;
    // A TZID the client cannot resolve is looked up among libical's built-in zones. Without a
    // TZID, zone stays null and instantOf uses the time's own zone or the user's.
    if (ICalParameter *tzid = i_cal_property_get_first_parameter(property, I_CAL_TZID_PARAMETER)) {
        const char *name = i_cal_parameter_get_tzid(tzid);
        if (name && !e_cal_client_get_timezone_sync(client, name, &zone, cancellable, nullptr))
            zone = i_cal_timezone_get_builtin_timezone(name);
        g_object_unref(tzid);
    }
    const QDateTime instant = instantOf(due, zone, m_local);
    // The due time and the property are new references, released once the instant is computed.
    g_object_unref(due);
    g_object_unref(property);
    return instant;
}

QList<Reminder> EdsSession::openReminders(const EdsSource &list, GCancellable *cancellable)
{
    QList<Reminder> open;
    withClient(list, Kind::taskLists, cancellable, [&](ECalClient *client, GError **error) {
        GSList *components = nullptr;
        if (!e_cal_client_get_object_list_sync(client, "(not (is-completed?))", &components, cancellable, error))
            return false;
        open.clear();
        for (GSList *l = components; l; l = l->next) {
            ICalComponent *comp = I_CAL_COMPONENT(l->data);
            // Occurrences of a repeating to-do are listed once, as the series.
            if (isCancelledOrDone(comp) || hasProperty(comp, I_CAL_RECURRENCEID_PROPERTY))
                continue;
            Reminder r;
            r.identifier = text(i_cal_component_get_uid(comp));
            r.title = text(i_cal_component_get_summary(comp));
            r.list = list.name;
            // A to-do without a due time, or with one that does not convert, leaves r.due unset.
            if (const QDateTime due = dueOf(client, comp, cancellable); due.isValid())
                r.due = due;
            open << r;
        }
        g_slist_free_full(components, g_object_unref);
        return true;
    });
    return open;
}

// Completes the to-do as the folders do (the same fields, the same rule)
// and saves it through the store. `error` is set when the to-do could not
// be looked up (the list has no such to-do is not an error).
Result<bool> EdsSession::completeIn(ECalClient *list, const QString &identifier, const QDateTime &when,
                                    GCancellable *cancellable, GError **error)
{
    const QByteArray uid = identifier.toUtf8();
    ICalComponent *stored = nullptr;
    GError *lookup = nullptr;
    if (!e_cal_client_get_object_sync(list, uid.constData(), nullptr, &stored, cancellable, &lookup)) {
        // "Not found" is returned as false with no error, so complete moves on to the next list.
        // Any other lookup failure is handed to the caller through error.
        if (g_error_matches(lookup, E_CAL_CLIENT_ERROR, E_CAL_CLIENT_ERROR_OBJECT_NOT_FOUND))
            g_clear_error(&lookup);
        else
            g_propagate_error(error, lookup);
        return false;
    }
    QByteArray calendar = owned(i_cal_component_as_ical_string(stored));
    // The store may return a bare VTODO or a whole VCALENDAR. A bare one is wrapped so
    // completeTodo always gets a calendar.
    const bool wrapped = i_cal_component_isa(stored) != I_CAL_VCALENDAR_COMPONENT;
    g_object_unref(stored);
    if (wrapped)
        calendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + calendar + "END:VCALENDAR\r\n";
    const std::optional<QByteArray> edited = IcsCalendar::completeTodo(calendar, identifier, when);
    // completeTodo gives nothing back when it made no edit, and that is returned as false without
    // an error.
    if (!edited)
        return false;

    ICalComponent *root = i_cal_component_new_from_string(edited->constData());
    if (!root)
        return false;
    ICalComponent *todo = nullptr;
    // Keeps the first VTODO with this UID that carries no RECURRENCE-ID, that is, the series
    // itself. Every other component reference is released at once.
    for (ICalComponent *c = i_cal_component_get_first_component(root, I_CAL_VTODO_COMPONENT); c;
         c = i_cal_component_get_next_component(root, I_CAL_VTODO_COMPONENT)) {
        if (!todo && !hasProperty(c, I_CAL_RECURRENCEID_PROPERTY) && text(i_cal_component_get_uid(c)) == identifier)
            todo = c;
        else
            g_object_unref(c);
    }
    Result<bool> saved = false;
    if (todo) {
        GErrorText e;
        // E_CAL_OBJ_MOD_ALL saves the change to the whole series.
        if (e_cal_client_modify_object_sync(list, todo, E_CAL_OBJ_MOD_ALL, E_CAL_OPERATION_FLAG_NONE, cancellable,
                                            &e.error))
            saved = true;
        else
            saved = Error{e.text()};
        g_object_unref(todo);
    }
    g_object_unref(root);
    return saved;
}

Result<bool> EdsSession::complete(const QString &knownList, const QString &identifier, const QDateTime &when,
                                  GCancellable *cancellable)
{
    std::optional<QList<EdsSource>> lists = sources(Kind::taskLists, cancellable);
    // A store whose task lists cannot be listed gives false, not an error.
    if (!lists)
        return false;
    // Where it was last seen first, then every other list.
    std::stable_partition(lists->begin(), lists->end(), [&](const EdsSource &s) { return s.uid == knownList; });
    for (const EdsSource &list : std::as_const(*lists)) {
        if (g_cancellable_is_cancelled(cancellable))
            break;
        Result<bool> saved = false;
        withClient(list, Kind::taskLists, cancellable, [&](ECalClient *client, GError **error) {
            saved = completeIn(client, identifier, when, cancellable, error);
            // Only an error set by the lookup in completeIn makes withClient retry. A failed save
            // comes back as an Error in saved with error left empty, so it is not retried.
            return *error == nullptr;
        });
        // Stops at the first list that saved the to-do or reported an error. false, meaning the
        // to-do is not in this list or the list could not be read, goes on to the next list.
        if (!saved.ok() || saved.value())
            return saved;
    }
    return false;
}

} // namespace tavlora
