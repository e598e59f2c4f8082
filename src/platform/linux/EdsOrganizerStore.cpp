#include "platform/linux/EdsOrganizerStore.h"

#include "platform/IcsCalendar.h"

#include <QLoggingCategory>
#include <QSet>

#include <libecal/libecal.h>

namespace tavlora {

Q_LOGGING_CATEGORY(lcDesktopCalendars, "tavlora.calendars.desktop")

namespace {

// More than the widgets ever show of one calendar's week; a calendar that
// yields more is cut short instead of filling memory.
constexpr int maxInstancesPerCalendar = 5000;

struct GErrorText {
    GError *error = nullptr;
    ~GErrorText() { g_clear_error(&error); }
    QString text() const { return error ? QString::fromUtf8(error->message) : QStringLiteral("unknown error"); }
};

QString text(const char *value)
{
    return value ? QString::fromUtf8(value) : QString();
}

// The text of a property the component has, none when it lacks it.
std::optional<QString> propertyText(ICalComponent *comp, ICalPropertyKind kind)
{
    ICalProperty *p = i_cal_component_get_first_property(comp, kind);
    if (!p)
        return std::nullopt;
    QString value;
    switch (kind) {
    case I_CAL_URL_PROPERTY: value = text(i_cal_property_get_url(p)); break;
    case I_CAL_LOCATION_PROPERTY: value = text(i_cal_property_get_location(p)); break;
    case I_CAL_DESCRIPTION_PROPERTY: value = text(i_cal_property_get_description(p)); break;
    default: break;
    }
    g_object_unref(p);
    return value;
}

// An instant of the store's times: dates are whole days in the user's zone,
// floating times are the user's too.
QDateTime instantOf(ICalTime *t, ICalTimezone *zone, const QTimeZone &local)
{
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

bool hasProperty(ICalComponent *comp, ICalPropertyKind kind)
{
    ICalProperty *p = i_cal_component_get_first_property(comp, kind);
    if (p)
        g_object_unref(p);
    return p != nullptr;
}

bool isCancelledOrDone(ICalComponent *comp)
{
    const ICalPropertyStatus status = i_cal_component_get_status(comp);
    return status == I_CAL_STATUS_CANCELLED || status == I_CAL_STATUS_COMPLETED;
}

struct InstanceSink {
    QString calendar;
    QDateTime start;
    QDateTime end;
    QDateTime from;
    QTimeZone local;
    const std::atomic_bool *cancelled = nullptr;
    int left = maxInstancesPerCalendar;
    QList<CalendarEvent> found;
};

gboolean addInstance(ICalComponent *comp, ICalTime *instanceStart, ICalTime *instanceEnd, gpointer data,
                     GCancellable *, GError **)
{
    auto *sink = static_cast<InstanceSink *>(data);
    if (--sink->left < 0 || *sink->cancelled)
        return FALSE;
    if (i_cal_component_get_status(comp) == I_CAL_STATUS_CANCELLED)
        return TRUE;
    CalendarEvent e;
    e.identifier = text(i_cal_component_get_uid(comp));
    e.title = text(i_cal_component_get_summary(comp));
    e.calendar = sink->calendar;
    e.start = instantOf(instanceStart, nullptr, sink->local);
    e.end = instantOf(instanceEnd, nullptr, sink->local);
    e.allDay = i_cal_time_is_date(instanceStart);
    if (!e.start.isValid())
        return TRUE;
    if (!e.end.isValid() || e.end < e.start)
        e.end = e.start;
    const bool overlaps = e.start < sink->end && (e.end > sink->start || e.start >= sink->start);
    if (!overlaps || (sink->from.isValid() && e.end < sink->from))
        return TRUE;
    e.url = propertyText(comp, I_CAL_URL_PROPERTY);
    e.location = propertyText(comp, I_CAL_LOCATION_PROPERTY);
    e.notes = propertyText(comp, I_CAL_DESCRIPTION_PROPERTY);
    sink->found << e;
    return TRUE;
}

QList<ESource *> enabledSources(ESourceRegistry *registry, const char *extension)
{
    QList<ESource *> sources;
    GList *list = e_source_registry_list_enabled(registry, extension);
    for (GList *l = list; l; l = l->next)
        sources << E_SOURCE(l->data);
    g_list_free(list);   // the sources are unreferenced by the caller
    return sources;
}

void unrefAll(const QList<ESource *> &sources)
{
    for (ESource *source : sources)
        g_object_unref(source);
}

} // namespace

// What the background jobs share: the connection to the store, one client
// per calendar or task list, and what was already named in the log. Used by
// one job at a time. libecal's blocking calls wait for notices that GLib
// delivers on the calling thread's main context: jobs run on plain threads,
// whose context is GLib's default one, which the application's event loop
// runs on the main thread (so the calls must never be made there).
struct EdsOrganizerStore::Session {
    QTimeZone local;
    std::shared_ptr<const std::atomic_bool> cancelled;
    GCancellable *cancellable = g_cancellable_new();
    ESourceRegistry *registry = nullptr;
    QHash<QString, ECalClient *> clients;
    QSet<QString> warned;

    ~Session()
    {
        for (ECalClient *client : std::as_const(clients))
            g_object_unref(client);
        if (registry)
            g_object_unref(registry);
        g_object_unref(cancellable);
    }

    void warnOnce(const QString &key, const QString &message)
    {
        if (!warned.contains(key)) {
            warned.insert(key);
            qCWarning(lcDesktopCalendars).noquote() << message;
        }
    }

    bool connectRegistry()
    {
        if (registry)
            return true;
        GErrorText e;
        registry = e_source_registry_new_sync(cancellable, &e.error);
        if (!registry && !*cancelled)
            warnOnce(QStringLiteral("registry"), QStringLiteral("The desktop's calendar store is unavailable: ") + e.text());
        return registry != nullptr;
    }

    std::optional<Sources> sources()
    {
        if (!connectRegistry())
            return std::nullopt;
        const QList<ESource *> calendars = enabledSources(registry, E_SOURCE_EXTENSION_CALENDAR);
        const QList<ESource *> taskLists = enabledSources(registry, E_SOURCE_EXTENSION_TASK_LIST);
        const Sources found{int(calendars.size()), int(taskLists.size())};
        unrefAll(calendars);
        unrefAll(taskLists);
        return found;
    }

    ECalClient *client(ESource *source, ECalClientSourceType type)
    {
        const QString uid = text(e_source_get_uid(source));
        if (ECalClient *known = clients.value(uid))
            return known;
        GErrorText e;
        // Not waiting for an online account to connect: its cached copy
        // answers, and the store brings it up to date by itself.
        EClient *client = e_cal_client_connect_sync(source, type, 0, cancellable, &e.error);
        if (!client) {
            if (!*cancelled)
                warnOnce(uid, QStringLiteral("Skipping the calendar “%1”: %2")
                                  .arg(text(e_source_get_display_name(source)), e.text()));
            return nullptr;
        }
        clients.insert(uid, E_CAL_CLIENT(client));
        return E_CAL_CLIENT(client);
    }

    QList<CalendarEvent> events(const QDateTime &start, const QDateTime &end, const QDateTime &from)
    {
        QList<CalendarEvent> found;
        if (!connectRegistry())
            return found;
        const QList<ESource *> calendars = enabledSources(registry, E_SOURCE_EXTENSION_CALENDAR);
        for (ESource *source : calendars) {
            if (*cancelled)
                break;
            ECalClient *calendar = client(source, E_CAL_CLIENT_SOURCE_TYPE_EVENTS);
            if (!calendar)
                continue;
            InstanceSink sink;
            sink.calendar = text(e_source_get_display_name(source));
            sink.start = start;
            sink.end = end;
            sink.from = from;
            sink.local = local;
            sink.cancelled = cancelled.get();
            e_cal_client_generate_instances_sync(calendar, time_t(start.toSecsSinceEpoch()),
                                                 time_t(end.toSecsSinceEpoch()), cancellable, addInstance, &sink);
            found << sink.found;
        }
        unrefAll(calendars);
        return found;
    }

    struct ReminderRead {
        QList<Reminder> reminders;
        QHash<QString, QString> lists;   // to-do → task list
    };

    // A to-do's due time in its own zone, which the store knows by name.
    QDateTime dueOf(ECalClient *client, ICalComponent *comp)
    {
        ICalProperty *property = i_cal_component_get_first_property(comp, I_CAL_DUE_PROPERTY);
        if (!property)
            return {};
        ICalTime *due = i_cal_property_get_due(property);
        ICalTimezone *zone = nullptr;
        if (ICalParameter *tzid = i_cal_property_get_first_parameter(property, I_CAL_TZID_PARAMETER)) {
            const char *name = i_cal_parameter_get_tzid(tzid);
            if (name && !e_cal_client_get_timezone_sync(client, name, &zone, cancellable, nullptr))
                zone = i_cal_timezone_get_builtin_timezone(name);
            g_object_unref(tzid);
        }
        const QDateTime instant = instantOf(due, zone, local);
        g_object_unref(due);
        g_object_unref(property);
        return instant;
    }

    ReminderRead reminders()
    {
        ReminderRead read;
        if (!connectRegistry())
            return read;
        const QList<ESource *> lists = enabledSources(registry, E_SOURCE_EXTENSION_TASK_LIST);
        for (ESource *source : lists) {
            if (*cancelled)
                break;
            ECalClient *list = client(source, E_CAL_CLIENT_SOURCE_TYPE_TASKS);
            if (!list)
                continue;
            GSList *components = nullptr;
            GErrorText e;
            if (!e_cal_client_get_object_list_sync(list, "(not (is-completed?))", &components, cancellable,
                                                   &e.error)) {
                if (!*cancelled)
                    warnOnce(text(e_source_get_uid(source)) + QStringLiteral("/tasks"),
                             QStringLiteral("Could not read the task list “%1”: %2")
                                 .arg(text(e_source_get_display_name(source)), e.text()));
                continue;
            }
            const QString name = text(e_source_get_display_name(source));
            for (GSList *l = components; l; l = l->next) {
                ICalComponent *comp = I_CAL_COMPONENT(l->data);
                // Occurrences of a repeating to-do are listed once, as the series.
                if (isCancelledOrDone(comp) || hasProperty(comp, I_CAL_RECURRENCEID_PROPERTY))
                    continue;
                Reminder r;
                r.identifier = text(i_cal_component_get_uid(comp));
                r.title = text(i_cal_component_get_summary(comp));
                r.list = name;
                if (const QDateTime due = dueOf(list, comp); due.isValid())
                    r.due = due;
                read.lists.insert(r.identifier, text(e_source_get_uid(source)));
                read.reminders << r;
            }
            g_slist_free_full(components, g_object_unref);
        }
        unrefAll(lists);
        return read;
    }

    // Completes the to-do as the folders do (the same fields, the same
    // rule) and saves it through the store.
    Result<bool> completeIn(ECalClient *list, const QString &identifier, const QDateTime &when)
    {
        const QByteArray uid = identifier.toUtf8();
        ICalComponent *stored = nullptr;
        if (!e_cal_client_get_object_sync(list, uid.constData(), nullptr, &stored, cancellable, nullptr))
            return false;
        gchar *written = i_cal_component_as_ical_string(stored);
        QByteArray calendar = written;
        g_free(written);
        const bool wrapped = i_cal_component_isa(stored) != I_CAL_VCALENDAR_COMPONENT;
        g_object_unref(stored);
        if (wrapped)
            calendar = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n" + calendar + "END:VCALENDAR\r\n";
        const std::optional<QByteArray> edited = IcsCalendar::completeTodo(calendar, identifier, when);
        if (!edited)
            return false;

        ICalComponent *root = i_cal_component_new_from_string(edited->constData());
        if (!root)
            return false;
        ICalComponent *todo = nullptr;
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

    Result<bool> complete(const QString &knownList, const QString &identifier, const QDateTime &when)
    {
        if (!connectRegistry())
            return false;
        QList<ESource *> lists = enabledSources(registry, E_SOURCE_EXTENSION_TASK_LIST);
        // Where it was last seen first, then every other list.
        std::stable_partition(lists.begin(), lists.end(),
                              [&](ESource *s) { return text(e_source_get_uid(s)) == knownList; });
        Result<bool> saved = false;
        for (ESource *source : lists) {
            if (*cancelled)
                break;
            if (ECalClient *list = client(source, E_CAL_CLIENT_SOURCE_TYPE_TASKS)) {
                saved = completeIn(list, identifier, when);
                if (!saved.ok() || saved.value())
                    break;
            }
        }
        unrefAll(lists);
        return saved;
    }
};

EdsOrganizerStore::EdsOrganizerStore(QTimeZone local, QObject *parent)
    : QObject(parent)
    , m_session(std::make_shared<Session>())
    , m_jobs(CancellableJobs::Threads::plain)
{
    m_session->local = std::move(local);
    m_session->cancelled = m_jobs.cancelled();
    if (QCoreApplication *app = QCoreApplication::instance()) {
        connect(app, &QCoreApplication::aboutToQuit, this,
                [session = m_session] { g_cancellable_cancel(session->cancellable); });
    }
}

EdsOrganizerStore::~EdsOrganizerStore()
{
    m_jobs.cancel();
    g_cancellable_cancel(m_session->cancellable);
}

void EdsOrganizerStore::probe(std::function<void()> then)
{
    m_probeStarted = true;
    m_jobs.run<std::optional<Sources>>([session = m_session] { return session->sources(); },
                                       [this, then = std::move(then)](std::optional<Sources> sources) {
                                           m_sources = sources.value_or(Sources{});
                                           if (then)
                                               then();
                                       });
}

OrganizerStore::Access EdsOrganizerStore::access(Kind kind) const
{
    if (!m_sources) {
        // The store is first asked when a calendar is wanted, so a desktop
        // without calendar widgets never starts its services.
        if (!std::exchange(m_probeStarted, true))
            QMetaObject::invokeMethod(const_cast<EdsOrganizerStore *>(this), [this] { const_cast<EdsOrganizerStore *>(this)->probe(); }, Qt::QueuedConnection);
        return Access::notDetermined;
    }
    const int count = kind == Kind::events ? m_sources->calendars : m_sources->taskLists;
    return count > 0 ? Access::granted : Access::denied;
}

void EdsOrganizerStore::requestAccess(Kind kind, AccessAnswer done)
{
    probe([this, kind, done = std::move(done)] {
        if (done)
            done(access(kind) == Access::granted);
    });
}

void EdsOrganizerStore::events(const QDateTime &start, const QDateTime &end, const QDateTime &from, Events done)
{
    m_jobs.run<QList<CalendarEvent>>(
        [session = m_session, start, end, from] {
            return session->events(start, end, from);
        },
        std::move(done));
}

void EdsOrganizerStore::incompleteReminders(Reminders done)
{
    m_jobs.run<Session::ReminderRead>([session = m_session] { return session->reminders(); },
                                      [this, done = std::move(done)](Session::ReminderRead read) {
                                          m_todoLists = std::move(read.lists);
                                          if (done)
                                              done(std::move(read.reminders));
                                      });
}

void EdsOrganizerStore::completeReminder(const QString &identifier, const QDateTime &when, Saved done)
{
    m_jobs.run<Result<bool>>(
        [session = m_session, list = m_todoLists.value(identifier), identifier, when] {
            return session->complete(list, identifier, when);
        },
        std::move(done));
}

} // namespace tavlora
