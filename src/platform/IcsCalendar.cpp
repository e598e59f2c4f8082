#include "platform/IcsCalendar.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <libical/ical.h>

#include <algorithm>
#include <vector>

namespace tavlora {

namespace {

struct ComponentFree {
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;

QString text(const char *value)
{
    return value ? QString::fromUtf8(value) : QString();
}

// A text property's value, or none when the component lacks it.
std::optional<QString> textProperty(icalcomponent *c, icalproperty_kind kind)
{
    icalproperty *p = icalcomponent_get_first_property(c, kind);
    if (!p)
        return std::nullopt;
    icalvalue *v = icalproperty_get_value(p);
    if (!v)
        return QString();
    switch (kind) {
    case ICAL_URL_PROPERTY:
        return text(icalvalue_get_uri(v));
    default:
        return text(icalvalue_get_text(v));
    }
}

QString tzidOf(icalproperty *p)
{
    icalparameter *param = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
    return param ? text(icalparameter_get_tzid(param)) : QString();
}

// Longer than any zone name; a longer TZID names no zone.
constexpr qsizetype maxZoneName = 256;

// The zone a TZID names: the file's own VTIMEZONE first (only those kept,
// see boundedZone), else the system's zone database (also behind a
// "/vendor/…/Area/City" prefix).
icaltimezone *zoneFor(icalcomponent *zones, const QString &tzid)
{
    if (tzid.isEmpty() || tzid.size() > maxZoneName)
        return nullptr;
    const QByteArray id = tzid.toUtf8();
    if (zones) {
        if (icaltimezone *zone = icalcomponent_get_timezone(zones, id.constData()))
            return zone;
    }
    if (icaltimezone *zone = icaltimezone_get_builtin_timezone(id.constData()))
        return zone;
    const QStringList parts = tzid.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i + 1 < parts.size(); ++i) {
        const QByteArray tail = parts.mid(i).join(u'/').toUtf8();
        if (icaltimezone *zone = icaltimezone_get_builtin_timezone(tail.constData()))
            return zone;
    }
    return nullptr;
}

// How many occurrences a rule's BY parts can make of one period.
qint64 occurrencesPerPeriod(const icalrecurrencetype &rule)
{
    const auto count = [](const short *list, int size) {
        qint64 n = 0;
        while (n < size && list[n] != ICAL_RECURRENCE_ARRAY_MAX)
            ++n;
        return std::max<qint64>(1, n);
    };
    return count(rule.by_second, ICAL_BY_SECOND_SIZE) * count(rule.by_minute, ICAL_BY_MINUTE_SIZE)
        * count(rule.by_hour, ICAL_BY_HOUR_SIZE) * count(rule.by_day, ICAL_BY_DAY_SIZE)
        * count(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE) * count(rule.by_year_day, ICAL_BY_YEARDAY_SIZE)
        * count(rule.by_week_no, ICAL_BY_WEEKNO_SIZE) * count(rule.by_month, ICAL_BY_MONTH_SIZE);
}

// libical expands a zone's rules from their first year whenever a time in
// that zone is converted, with no way to stop it. A zone is kept only when
// that expansion is small: yearly rules of a few changes, a bounded number
// of rules and dates. Real zones have two yearly rules; others are dropped
// and the TZID is looked up in the system's database instead.
bool boundedZone(icalcomponent *zone)
{
    int observances = 0;
    int rules = 0;
    int dates = 0;
    for (icalcomponent *o = icalcomponent_get_first_component(zone, ICAL_ANY_COMPONENT); o;
         o = icalcomponent_get_next_component(zone, ICAL_ANY_COMPONENT)) {
        if (++observances > 1000)
            return false;
        for (icalproperty *p = icalcomponent_get_first_property(o, ICAL_RRULE_PROPERTY); p;
             p = icalcomponent_get_next_property(o, ICAL_RRULE_PROPERTY)) {
            const icalrecurrencetype rule = icalproperty_get_rrule(p);
            if (++rules > 8 || rule.freq != ICAL_YEARLY_RECURRENCE || rule.interval < 1
                || occurrencesPerPeriod(rule) > 32)
                return false;
        }
        for (icalproperty *p = icalcomponent_get_first_property(o, ICAL_RDATE_PROPERTY); p;
             p = icalcomponent_get_next_property(o, ICAL_RDATE_PROPERTY)) {
            if (++dates > 2000)
                return false;
        }
    }
    return true;
}

// A time as written plus the zone it is written in (none: UTC or floating).
struct Moment {
    icaltimetype time = icaltime_null_time();
    icaltimezone *zone = nullptr;

    bool isNull() const { return icaltime_is_null_time(time); }
    bool isDate() const { return time.is_date; }

    QDateTime instant(const QTimeZone &local) const
    {
        if (isNull())
            return {};
        const QDate date(time.year, time.month, time.day);
        if (time.is_date)
            return QDateTime(date, QTime(0, 0), local);
        if (icaltime_is_utc(time))
            return QDateTime(date, QTime(time.hour, time.minute, time.second), QTimeZone::utc());
        if (zone)
            return QDateTime::fromSecsSinceEpoch(qint64(icaltime_as_timet_with_zone(time, zone)), QTimeZone::utc());
        return QDateTime(date, QTime(time.hour, time.minute, time.second), local);
    }
};

Moment momentOf(icalproperty *p, icalcomponent *zones)
{
    Moment m;
    if (!p)
        return m;
    icalvalue *value = icalproperty_get_value(p);
    if (!value)
        return m;
    const icalvalue_kind kind = icalvalue_isa(value);
    if (kind == ICAL_PERIOD_VALUE)
        m.time = icalvalue_get_period(value).start;
    else if (kind == ICAL_DATE_VALUE || kind == ICAL_DATETIME_VALUE)
        m.time = icalvalue_get_datetime(value);
    else if (kind == ICAL_DATETIMEPERIOD_VALUE) {
        const icaldatetimeperiodtype dp = icalvalue_get_datetimeperiod(value);
        m.time = icaltime_is_null_time(dp.time) ? dp.period.start : dp.time;
    } else
        return m;
    if (!m.time.is_date && !icaltime_is_utc(m.time)) {
        m.zone = zoneFor(zones, tzidOf(p));
        if (m.zone)
            m.time = icaltime_set_timezone(&m.time, m.zone);
    }
    return m;
}
// libical keeps what it could not read as X-LIC-ERROR properties. Unknown
// property or parameter names are harmless; a value it could not parse
// (a date, a rule) means the item would be read wrongly.
bool hasValueError(icalcomponent *c)
{
    for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_XLICERROR_PROPERTY)) {
        icalparameter *type = icalproperty_get_first_parameter(p, ICAL_XLICERRORTYPE_PARAMETER);
        if (!type || icalparameter_get_xlicerrortype(type) != ICAL_XLICERRORTYPE_VALUEPARSEERROR)
            continue;
        // An empty value ("LOCATION:", common in exports) only drops that
        // property; a missing start is caught on its own.
        const char *message = icalproperty_get_xlicerror(p);
        if (message && qstrncmp(message, "No value for", 12) == 0)
            continue;
        return true;
    }
    for (icalcomponent *child = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); child;
         child = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT)) {
        if (hasValueError(child))
            return true;
    }
    return false;
}

bool isCancelled(icalcomponent *c)
{
    return icalcomponent_get_first_property(c, ICAL_STATUS_PROPERTY)
        && icalcomponent_get_status(c) == ICAL_STATUS_CANCELLED;
}

bool isCompleted(icalcomponent *c)
{
    if (icalcomponent_get_first_property(c, ICAL_COMPLETED_PROPERTY))
        return true;
    return icalcomponent_get_first_property(c, ICAL_STATUS_PROPERTY)
        && icalcomponent_get_status(c) == ICAL_STATUS_COMPLETED;
}

QString uidOf(icalcomponent *c)
{
    return icalcomponent_get_first_property(c, ICAL_UID_PROPERTY) ? text(icalcomponent_get_uid(c)) : QString();
}

bool hasRecurrenceID(icalcomponent *c)
{
    return icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY) != nullptr;
}

// How long each occurrence lasts: whole days for a date, else seconds.
struct Length {
    qint64 days = 0;
    qint64 seconds = 0;
};

Length lengthOf(icalcomponent *event, icalcomponent *zones, const Moment &start, const QTimeZone &local)
{
    Length length;
    if (icalproperty *end = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
        const Moment m = momentOf(end, zones);
        if (start.isDate() && m.isDate()) {
            length.days = std::max<qint64>(0, QDate(start.time.year, start.time.month, start.time.day)
                                                  .daysTo(QDate(m.time.year, m.time.month, m.time.day)));
        } else {
            length.seconds = std::max<qint64>(0, start.instant(local).secsTo(m.instant(local)));
        }
        return length;
    }
    if (icalproperty *duration = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
        const qint64 seconds = std::max(0, icaldurationtype_as_int(icalproperty_get_duration(duration)));
        if (start.isDate() && seconds % 86400 == 0)
            length.days = seconds / 86400;
        else
            length.seconds = seconds;
        return length;
    }
    // Without an end, a dated event lasts its day and a timed one no time.
    if (start.isDate())
        length.days = 1;
    return length;
}

struct Span {
    QDateTime start;
    QDateTime end;
};

Span spanOf(const Moment &start, const Length &length, const QTimeZone &local)
{
    const QDateTime from = start.instant(local);
    if (start.isDate()) {
        const QDate day(start.time.year, start.time.month, start.time.day);
        return {from, QDateTime(day.addDays(length.days), QTime(0, 0), local)};
    }
    return {from, from.addSecs(length.seconds)};
}

bool overlaps(const Span &span, const QDateTime &start, const QDateTime &end)
{
    if (!span.start.isValid() || span.start >= end)
        return false;
    return span.end > start || span.start >= start;
}

CalendarEvent eventOf(icalcomponent *c, const Span &span, bool allDay, const QString &calendar)
{
    CalendarEvent e;
    e.identifier = uidOf(c);
    e.title = textProperty(c, ICAL_SUMMARY_PROPERTY).value_or(QString());
    e.calendar = calendar;
    e.start = span.start;
    e.end = span.end;
    e.allDay = allDay;
    e.url = textProperty(c, ICAL_URL_PROPERTY);
    e.location = textProperty(c, ICAL_LOCATION_PROPERTY);
    e.notes = textProperty(c, ICAL_DESCRIPTION_PROPERTY);
    return e;
}

// Where a file's events and to-dos lie, and the rest of its calendars
// (their own properties and zones) gathered into one calendar of its own.
struct Layout {
    enum class Kind { event, todo };
    struct Item {
        qsizetype begin = 0;
        qsizetype end = 0;
        Kind kind = Kind::event;
    };
    QByteArray shell = "BEGIN:VCALENDAR\r\n";
    QList<Item> items;
    int oversized = 0;
};

// A line's component name after "BEGIN:" or "END:", unfolded, upper case.
QByteArray componentName(const QByteArray &bytes, qsizetype begin, qsizetype end, qsizetype skip)
{
    QByteArray name = bytes.mid(begin + skip, end - begin - skip);
    name.replace("\r\n ", "").replace("\r\n\t", "").replace("\n ", "").replace("\n\t", "");
    return name.trimmed().toUpper();
}

bool startsWithNoCase(const QByteArray &bytes, qsizetype at, const char *prefix)
{
    const qsizetype n = qstrlen(prefix);
    return at + n <= bytes.size() && qstrnicmp(bytes.constData() + at, prefix, n) == 0;
}

// Walks the file's lines once; none when its components do not nest.
std::optional<Layout> layoutOf(const QByteArray &bytes)
{
    Layout layout;
    QList<QByteArray> stack;
    bool sawCalendar = false;
    bool inZone = false;
    Layout::Item item;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        // One content line: a physical line and the folded ones after it.
        qsizetype end = pos;
        do {
            const qsizetype newline = bytes.indexOf('\n', end);
            end = newline < 0 ? bytes.size() : newline + 1;
        } while (end < bytes.size() && (bytes[end] == ' ' || bytes[end] == '\t'));
        const qsizetype begin = pos;
        pos = end;

        const bool opens = startsWithNoCase(bytes, begin, "BEGIN:");
        const bool closes = !opens && startsWithNoCase(bytes, begin, "END:");
        const bool inCalendar = !stack.isEmpty() && stack.first() == "VCALENDAR";
        if (opens) {
            const QByteArray name = componentName(bytes, begin, end, 6);
            stack << name;
            if (stack.size() == 1) {
                sawCalendar = sawCalendar || name == "VCALENDAR";
            } else if (stack.size() == 2 && inCalendar) {
                if (name == "VEVENT" || name == "VTODO")
                    item = {begin, 0, name == "VEVENT" ? Layout::Kind::event : Layout::Kind::todo};
                inZone = name == "VTIMEZONE";
            }
            if (inZone)
                layout.shell += bytes.mid(begin, end - begin);
            continue;
        }
        if (closes) {
            if (stack.isEmpty() || stack.last() != componentName(bytes, begin, end, 4))
                return std::nullopt;
            if (inZone)
                layout.shell += bytes.mid(begin, end - begin);
            if (stack.size() == 2 && inCalendar) {
                if (stack.last() == "VEVENT" || stack.last() == "VTODO") {
                    item.end = end;
                    if (item.end - item.begin > IcsCalendar::maxItemBytes)
                        ++layout.oversized;
                    else
                        layout.items << item;
                }
                inZone = false;
            }
            stack.removeLast();
            continue;
        }
        if (inZone || (stack.size() == 1 && inCalendar))
            layout.shell += bytes.mid(begin, end - begin);
    }
    if (!stack.isEmpty() || !sawCalendar)
        return std::nullopt;
    if (!layout.shell.endsWith('\n'))
        layout.shell += "\r\n";
    layout.shell += "END:VCALENDAR\r\n";
    return layout;
}

// One event or to-do read on its own, inside a calendar of its own.
ComponentPtr parseItem(const QByteArray &bytes, const Layout::Item &item)
{
    QByteArray text = "BEGIN:VCALENDAR\r\n" + bytes.mid(item.begin, item.end - item.begin);
    if (!text.endsWith('\n'))
        text += "\r\n";
    text += "END:VCALENDAR\r\n";
    return ComponentPtr(icalparser_parse_string(text.constData()));
}

bool isVCalendar(icalcomponent *c)
{
    return c && icalcomponent_isa(c) == ICAL_VCALENDAR_COMPONENT;
}

bool recurs(icalcomponent *event)
{
    return icalcomponent_get_first_property(event, ICAL_RRULE_PROPERTY)
        || icalcomponent_get_first_property(event, ICAL_RDATE_PROPERTY);
}

} // namespace

struct IcsCalendar::Data {
    // The file's own properties and the zones it defines that are kept.
    ComponentPtr zones;
    // Events in file order: series, moved occurrences and single events
    // that had not ended by the cutoff.
    std::vector<ComponentPtr> events;
    QList<Reminder> open;
    QSet<QString> todos;
    int oversized = 0;
    QTimeZone local;
};

IcsCalendar::IcsCalendar(std::unique_ptr<Data> data)
    : d(std::move(data))
{
}

IcsCalendar::IcsCalendar(IcsCalendar &&) noexcept = default;
IcsCalendar &IcsCalendar::operator=(IcsCalendar &&) noexcept = default;
IcsCalendar::~IcsCalendar() = default;

std::optional<IcsCalendar> IcsCalendar::parse(const QByteArray &bytes, QTimeZone local, const QDateTime &cutoff,
                                              const std::atomic_bool *cancelled)
{
    // libical reads up to a NUL byte; a file with one is not text.
    if (bytes.contains('\0'))
        return std::nullopt;
    const std::optional<Layout> layout = layoutOf(bytes);
    if (!layout || layout->shell.size() > maxItemBytes)
        return std::nullopt;

    auto data = std::make_unique<Data>();
    data->local = std::move(local);
    data->oversized = layout->oversized;
    data->zones.reset(icalparser_parse_string(layout->shell.constData()));
    icalcomponent *zones = data->zones.get();
    if (!isVCalendar(zones) || hasValueError(zones))
        return std::nullopt;
    QList<icalcomponent *> unbounded;
    for (icalcomponent *zone = icalcomponent_get_first_component(zones, ICAL_VTIMEZONE_COMPONENT); zone;
         zone = icalcomponent_get_next_component(zones, ICAL_VTIMEZONE_COMPONENT)) {
        if (!boundedZone(zone))
            unbounded << zone;
    }
    for (icalcomponent *zone : unbounded) {
        icalcomponent_remove_component(zones, zone);
        icalcomponent_free(zone);
    }

    // A moved occurrence is kept while the occurrence it replaces may still
    // be in a window, so that one is not listed as well.
    const QDateTime movedCutoff = cutoff.isValid() ? cutoff.addDays(-31) : QDateTime();
    for (const Layout::Item &item : layout->items) {
        if (cancelled && cancelled->load())
            return std::nullopt;
        ComponentPtr root = parseItem(bytes, item);
        if (!isVCalendar(root.get()) || hasValueError(root.get()))
            return std::nullopt;
        const icalcomponent_kind kind =
            item.kind == Layout::Kind::event ? ICAL_VEVENT_COMPONENT : ICAL_VTODO_COMPONENT;
        icalcomponent *c = icalcomponent_get_first_component(root.get(), kind);
        if (!c)
            return std::nullopt;
        if (item.kind == Layout::Kind::todo) {
            data->todos.insert(uidOf(c));
            if (isCompleted(c) || isCancelled(c))
                continue;
            Reminder r;
            r.identifier = uidOf(c);
            r.title = textProperty(c, ICAL_SUMMARY_PROPERTY).value_or(QString());
            const Moment due = momentOf(icalcomponent_get_first_property(c, ICAL_DUE_PROPERTY), zones);
            if (!due.isNull())
                r.due = due.instant(data->local);
            data->open << r;
            continue;
        }
        const Moment start = momentOf(icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY), zones);
        if (!icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY))
            return std::nullopt;
        if (cutoff.isValid() && !recurs(c)) {
            const Span span = spanOf(start, lengthOf(c, zones, start, data->local), data->local);
            bool needed = span.end.isValid() && span.end >= cutoff;
            if (!needed && hasRecurrenceID(c)) {
                const Moment id = momentOf(icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY), zones);
                needed = id.instant(data->local) >= movedCutoff;
            }
            if (!needed)
                continue;
        }
        icalcomponent_remove_component(root.get(), c);
        data->events.emplace_back(c);
    }
    return IcsCalendar(std::move(data));
}

QString IcsCalendar::name() const
{
    icalcomponent *calendar = d->zones.get();
    for (icalproperty *p = icalcomponent_get_first_property(calendar, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(calendar, ICAL_X_PROPERTY)) {
        if (qstricmp(icalproperty_get_x_name(p), "X-WR-CALNAME") == 0)
            return text(icalproperty_get_x(p)).trimmed();
    }
    return {};
}

int IcsCalendar::oversizedItems() const
{
    return d->oversized;
}

namespace {

// Seconds between a rule's periods, at the shortest.
qint64 periodSeconds(const icalrecurrencetype &rule)
{
    const qint64 interval = std::max<qint64>(1, rule.interval);
    switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE: return interval;
    case ICAL_MINUTELY_RECURRENCE: return 60 * interval;
    case ICAL_HOURLY_RECURRENCE: return 3600 * interval;
    case ICAL_DAILY_RECURRENCE: return 86400 * interval;
    case ICAL_WEEKLY_RECURRENCE: return 7 * 86400 * interval;
    case ICAL_MONTHLY_RECURRENCE: return 28 * 86400 * interval;
    default: return 365 * 86400 * interval;
    }
}

// Beyond this many steps between a series' start and the window, the
// iterator is moved to the window instead of walking there.
constexpr qint64 walkLimit = 10'000;

// Moves a daily or longer rule without COUNT close to `target` when walking
// there from the series' start would take long. libical places the first
// step of the moved iterator at the series' time of day, so it lands a day
// early and walks the rest.
void skipAhead(icalrecur_iterator *it, const icalrecurrencetype &rule, const Moment &first, const QDateTime &firstStart,
               const QDateTime &target)
{
    if (rule.count > 0 || !firstStart.isValid() || firstStart >= target)
        return;
    const qint64 steps = firstStart.secsTo(target) / periodSeconds(rule) * occurrencesPerPeriod(rule);
    if (steps <= walkLimit)
        return;
    const QDateTime jump = target.addDays(-1).toUTC();
    icaltimetype to;
    if (first.isDate()) {
        to = icaltime_null_time();
        to.year = jump.date().year();
        to.month = jump.date().month();
        to.day = jump.date().day();
        to.is_date = 1;
    } else {
        to = icaltime_from_timet_with_zone(time_t(jump.toSecsSinceEpoch()), 0, icaltimezone_get_utc_timezone());
    }
    icalrecur_iterator_set_start(it, to);
}

bool isSubDaily(const icalrecurrencetype &rule)
{
    return rule.freq == ICAL_SECONDLY_RECURRENCE || rule.freq == ICAL_MINUTELY_RECURRENCE
        || rule.freq == ICAL_HOURLY_RECURRENCE;
}

bool hasByParts(const icalrecurrencetype &rule)
{
    return occurrencesPerPeriod(rule) > 1 || rule.by_set_pos[0] != ICAL_RECURRENCE_ARRAY_MAX;
}

// A time's fields read as if they were UTC: libical steps sub-daily rules
// on these wall-clock fields.
qint64 wallSeconds(const icaltimetype &t)
{
    return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second), QTimeZone::utc())
        .toSecsSinceEpoch();
}

// An instant as the wall clock of the series' start shows it.
icaltimetype wallClockOf(const QDateTime &instant, const Moment &first, const QTimeZone &local)
{
    if (first.zone)
        return icaltime_from_timet_with_zone(time_t(instant.toSecsSinceEpoch()), 0, first.zone);
    const QDateTime shown = icaltime_is_utc(first.time) ? instant.toUTC() : instant.toTimeZone(local);
    icaltimetype t = icaltime_null_time();
    t.year = shown.date().year();
    t.month = shown.date().month();
    t.day = shown.date().day();
    t.hour = shown.time().hour();
    t.minute = shown.time().minute();
    t.second = shown.time().second();
    return t;
}

// A sub-daily series repeats every fixed step of its wall clock, so it can
// start again one step before `target`: its start moved on by whole steps,
// its COUNT lowered by as many. Where BY parts pick several occurrences per
// step, a COUNT cannot be carried over that way and the series walks.
void startNear(icalrecurrencetype &rule, icaltimetype &start, const Moment &first, const QDateTime &target,
               const QTimeZone &local)
{
    if (!isSubDaily(rule) || first.isDate() || !target.isValid() || (rule.count > 0 && hasByParts(rule)))
        return;
    const qint64 step = periodSeconds(rule);
    qint64 steps = (wallSeconds(wallClockOf(target, first, local)) - wallSeconds(first.time)) / step - 1;
    if (steps <= 0)
        return;
    if (rule.count > 0) {
        // Past its end the series keeps only its last occurrence.
        steps = std::min<qint64>(steps, rule.count - 1);
        rule.count -= int(steps);
    }
    const qint64 seconds = steps * step;
    icaltime_adjust(&start, int(seconds / 86400), 0, 0, int(seconds % 86400));
}

struct RecurIteratorFree {
    void operator()(icalrecur_iterator *it) const { icalrecur_iterator_free(it); }
};
using RecurIteratorPtr = std::unique_ptr<icalrecur_iterator, RecurIteratorFree>;

// The rule's occurrences from near `target` on (the window's earliest
// start) rather than from the series' start, when that is far.
RecurIteratorPtr iteratorNear(icalrecurrencetype rule, const Moment &first, const QDateTime &target,
                              const QTimeZone &local)
{
    icaltimetype start = first.time;
    startNear(rule, start, first, target, local);
    RecurIteratorPtr it(icalrecur_iterator_new(rule, start));
    if (it && !isSubDaily(rule))
        skipAhead(it.get(), rule, first, first.instant(local), target.addDays(-1));
    return it;
}

// Moved or cancelled occurrences by series and original start.
using Overrides = QHash<QString, QHash<qint64, icalcomponent *>>;

Overrides overridesOf(const std::vector<ComponentPtr> &events, icalcomponent *zones, const QTimeZone &local)
{
    Overrides overrides;
    for (const ComponentPtr &event : events) {
        icalcomponent *c = event.get();
        if (hasRecurrenceID(c)) {
            const Moment id = momentOf(icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY), zones);
            overrides[uidOf(c)].insert(id.instant(local).toMSecsSinceEpoch(), c);
        }
    }
    return overrides;
}

// An event's start. A floating series repeats in the user's zone; giving
// it that zone lets libical compare its end (UNTIL, in UTC) correctly.
Moment firstMomentOf(icalcomponent *event, icalcomponent *zones, const QTimeZone &local)
{
    Moment first = momentOf(icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY), zones);
    if (!first.isNull() && !first.isDate() && !first.zone && !icaltime_is_utc(first.time)) {
        first.zone = icaltimezone_get_builtin_timezone(local.id().constData());
        if (first.zone)
            first.time = icaltime_set_timezone(&first.time, first.zone);
    }
    return first;
}

// Each occurrence's span is worked out once; only those that reach into
// the window are kept.
struct Occurrence {
    Moment moment;
    Span span;
};

// What a series leaves out: dates it excludes (whole days of a timed
// series when given as dates) and occurrences moved or cancelled apart.
struct Exclusions {
    QSet<qint64> instants;
    QSet<QDate> days;
    QHash<qint64, icalcomponent *> moved;

    bool contains(const Occurrence &o) const
    {
        const qint64 key = o.span.start.toMSecsSinceEpoch();
        const icaltimetype &t = o.moment.time;
        return instants.contains(key) || moved.contains(key) || days.contains(QDate(t.year, t.month, t.day));
    }
};

// One query over a file's events: the window, the file's zones, the
// user's zone and the budget every series spends from.
struct Expansion {
    QDateTime start;
    QDateTime end;
    QDateTime from;
    icalcomponent *zones = nullptr;
    const QTimeZone &local;
    ExpansionBudget &budget;

    bool wanted(const Span &span) const
    {
        return overlaps(span, start, end) && (!from.isValid() || span.end >= from);
    }

    // The series' first occurrence, its rule's and its extra dates', those
    // in the window, unsorted.
    QList<Occurrence> occurrencesOf(icalcomponent *series, const Moment &first, const Length &length)
    {
        QList<Occurrence> occurrences;
        const auto consider = [&](const Moment &m) {
            const Span span = spanOf(m, length, local);
            if (wanted(span))
                occurrences << Occurrence{m, span};
        };
        consider(first);
        addRuleOccurrences(occurrences, series, first, length);
        for (icalproperty *p = icalcomponent_get_first_property(series, ICAL_RDATE_PROPERTY); p && !budget.spent();
             p = icalcomponent_get_next_property(series, ICAL_RDATE_PROPERTY)) {
            --budget.steps;
            const Moment m = momentOf(p, zones);
            if (!m.isNull())
                consider(m);
        }
        return occurrences;
    }

    void addRuleOccurrences(QList<Occurrence> &occurrences, icalcomponent *series, const Moment &first,
                            const Length &length)
    {
        icalproperty *ruleProperty = icalcomponent_get_first_property(series, ICAL_RRULE_PROPERTY);
        if (!ruleProperty)
            return;
        // The earliest start an occurrence in the window can have.
        const QDateTime earliest =
            (from.isValid() && from > start ? from : start).addSecs(-(length.days * 86400 + length.seconds));
        const RecurIteratorPtr it = iteratorNear(icalproperty_get_rrule(ruleProperty), first, earliest, local);
        if (!it)
            return;
        const QDateTime firstStart = first.instant(local);
        for (qint64 steps = 0; steps < IcsCalendar::maxStepsPerSeries && !budget.spent(); ++steps) {
            const icaltimetype next = icalrecur_iterator_next(it.get());
            --budget.steps;
            if (icaltime_is_null_time(next))
                break;
            const Moment m{next, first.zone};
            const Span span = spanOf(m, length, local);
            if (!span.start.isValid() || span.start >= end)
                break;
            if (span.start != firstStart && wanted(span)) {
                occurrences << Occurrence{m, span};
                if (occurrences.size() > 2 * IcsCalendar::maxOccurrencesPerSeries)
                    break;
            }
        }
    }

    Exclusions exclusionsOf(icalcomponent *series, bool allDay, const Overrides &overrides)
    {
        Exclusions exclusions;
        for (icalproperty *p = icalcomponent_get_first_property(series, ICAL_EXDATE_PROPERTY); p && !budget.spent();
             p = icalcomponent_get_next_property(series, ICAL_EXDATE_PROPERTY)) {
            --budget.steps;
            const Moment m = momentOf(p, zones);
            if (m.isNull())
                continue;
            if (m.isDate() && !allDay)
                exclusions.days.insert(QDate(m.time.year, m.time.month, m.time.day));
            else
                exclusions.instants.insert(m.instant(local).toMSecsSinceEpoch());
        }
        exclusions.moved = overrides.value(uidOf(series));
        return exclusions;
    }

    // A series' occurrences in the window in time order, each start once.
    void addSeriesEvents(EarliestEvents &found, icalcomponent *series, const Moment &first,
                         const Overrides &overrides, const QString &calendar)
    {
        const bool allDay = first.isDate();
        QList<Occurrence> occurrences = occurrencesOf(series, first, lengthOf(series, zones, first, local));
        if (occurrences.isEmpty())
            return;
        const Exclusions exclusions = exclusionsOf(series, allDay, overrides);
        std::stable_sort(occurrences.begin(), occurrences.end(),
                         [](const Occurrence &a, const Occurrence &b) { return a.span.start < b.span.start; });
        // The texts are read once and shared by every occurrence.
        const CalendarEvent shared = eventOf(series, {}, allDay, calendar);
        QSet<qint64> seen;
        for (const Occurrence &o : occurrences) {
            if (seen.size() >= IcsCalendar::maxOccurrencesPerSeries)
                break;
            const qint64 key = o.span.start.toMSecsSinceEpoch();
            if (seen.contains(key) || exclusions.contains(o))
                continue;
            seen.insert(key);
            CalendarEvent event = shared;
            event.start = o.span.start;
            event.end = o.span.end;
            found.add(std::move(event));
        }
    }
};

} // namespace

QList<CalendarEvent> IcsCalendar::events(const QDateTime &start, const QDateTime &end, const QString &calendarName) const
{
    ExpansionBudget budget;
    return events(start, end, calendarName, budget);
}

QList<CalendarEvent> IcsCalendar::events(const QDateTime &start, const QDateTime &end, const QString &calendarName,
                                         ExpansionBudget &budget, const QDateTime &from) const
{
    EarliestEvents found(maxOccurrences);
    addEvents(found, start, end, calendarName, budget, from);
    return found.take();
}

void IcsCalendar::addEvents(EarliestEvents &found, const QDateTime &start, const QDateTime &end,
                            const QString &calendarName, ExpansionBudget &budget, const QDateTime &from) const
{
    Expansion expansion{start, end, from, d->zones.get(), d->local, budget};
    const Overrides overrides = overridesOf(d->events, expansion.zones, d->local);
    for (const ComponentPtr &event : d->events) {
        if (budget.stopped())
            break;
        // Nothing that starts at or after the latest start `found` keeps
        // could be kept: the window ends there for the series still to come.
        if (found.bound().isValid() && found.bound() < end)
            expansion.end = found.bound();
        icalcomponent *c = event.get();
        const Moment first = firstMomentOf(c, expansion.zones, d->local);
        if (first.isNull() || isCancelled(c))
            continue;
        if (hasRecurrenceID(c)) {
            // Listed on its own; it replaces its occurrence of the series.
            const Span span = spanOf(first, lengthOf(c, expansion.zones, first, d->local), d->local);
            if (expansion.wanted(span))
                found.add(eventOf(c, span, first.isDate(), calendarName));
            continue;
        }
        expansion.addSeriesEvents(found, c, first, overrides, calendarName);
    }
}

QList<Reminder> IcsCalendar::openReminders(const QString &list) const
{
    QList<Reminder> found = d->open;
    for (Reminder &r : found)
        r.list = list;
    return found;
}

bool IcsCalendar::hasTodo(const QString &identifier) const
{
    return d->todos.contains(identifier);
}

namespace {

// One content line, possibly folded over several physical lines.
struct ContentLine {
    qsizetype begin = 0;    // first byte
    qsizetype end = 0;      // after its last line break
    QByteArray unfolded;    // without line breaks and folding
    QByteArray lineBreak;   // the break that ends it ("\r\n", "\n" or none)

    // The name before the first ";" or ":", upper case.
    QByteArray name() const
    {
        qsizetype i = 0;
        while (i < unfolded.size() && unfolded[i] != ';' && unfolded[i] != ':')
            ++i;
        return unfolded.left(i).trimmed().toUpper();
    }

    // The value after the first ":" outside quoted parameter values.
    QByteArray value() const
    {
        bool quoted = false;
        for (qsizetype i = 0; i < unfolded.size(); ++i) {
            if (unfolded[i] == '"')
                quoted = !quoted;
            else if (unfolded[i] == ':' && !quoted)
                return unfolded.mid(i + 1);
        }
        return {};
    }
};

QList<ContentLine> contentLines(const QByteArray &bytes)
{
    QList<ContentLine> lines;
    qsizetype pos = 0;
    while (pos < bytes.size()) {
        qsizetype newline = bytes.indexOf('\n', pos);
        const qsizetype next = newline < 0 ? bytes.size() : newline + 1;
        QByteArray physical = bytes.mid(pos, next - pos);
        QByteArray lineBreak;
        if (physical.endsWith("\r\n"))
            lineBreak = "\r\n";
        else if (physical.endsWith('\n'))
            lineBreak = "\n";
        physical.chop(lineBreak.size());
        const bool continuation = !lines.isEmpty() && !physical.isEmpty()
            && (physical[0] == ' ' || physical[0] == '\t');
        if (continuation) {
            ContentLine &last = lines.last();
            last.unfolded += physical.mid(1);
            last.end = next;
            last.lineBreak = lineBreak;
        } else {
            lines << ContentLine{pos, next, physical, lineBreak};
        }
        pos = next;
    }
    return lines;
}

// A to-do's place among a file's content lines.
struct TodoLines {
    qsizetype begin = -1;            // index of BEGIN:VTODO
    qsizetype end = -1;              // index of END:VTODO
    qsizetype firstChild = -1;       // index of the first nested BEGIN
    QList<qsizetype> own;            // indexes of its own properties
    QByteArray uid;
    bool occurrence = false;
};

// The file's to-dos with their own lines: those directly inside their
// BEGIN/END, not those of their alarms.
QList<TodoLines> todosIn(const QList<ContentLine> &lines)
{
    QList<TodoLines> todos;
    QList<QByteArray> stack;
    qsizetype open = -1;   // index in todos of the to-do being read
    qsizetype todoDepth = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const ContentLine &line = lines[i];
        const QByteArray name = line.name();
        if (name == "BEGIN") {
            const QByteArray kind = line.value().trimmed().toUpper();
            if (open >= 0 && todos[open].firstChild < 0)
                todos[open].firstChild = i;
            stack << kind;
            if (kind == "VTODO" && open < 0) {
                TodoLines todo;
                todo.begin = i;
                todos << todo;
                open = todos.size() - 1;
                todoDepth = stack.size();
            }
            continue;
        }
        if (name == "END") {
            if (open >= 0 && stack.size() == todoDepth) {
                todos[open].end = i;
                open = -1;
            }
            if (!stack.isEmpty())
                stack.removeLast();
            continue;
        }
        if (open >= 0 && stack.size() == todoDepth) {
            todos[open].own << i;
            if (name == "UID")
                todos[open].uid = line.value();
            else if (name == "RECURRENCE-ID")
                todos[open].occurrence = true;
        }
    }
    return todos;
}

// The complete to-do with that UID; a series' main to-do wins over a
// moved occurrence.
std::optional<TodoLines> todoWithUid(const QList<TodoLines> &todos, const QByteArray &uid)
{
    const TodoLines *target = nullptr;
    for (const TodoLines &todo : todos) {
        if (todo.end < 0 || todo.uid != uid)
            continue;
        if (!target || (target->occurrence && !todo.occurrence))
            target = &todo;
    }
    if (!target)
        return std::nullopt;
    return *target;
}

using PropertyValues = QList<std::pair<QByteArray, QByteArray>>;

// Each property the completion sets, in the order new ones are added.
PropertyValues completionValues(const QList<ContentLine> &lines, const TodoLines &todo, const QDateTime &when)
{
    const QByteArray stamp = when.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
    // SEQUENCE counts the organizer's significant revisions; sync tools
    // take a higher one as the newer copy.
    int sequence = 0;
    for (qsizetype i : todo.own) {
        if (lines[i].name() == "SEQUENCE") {
            sequence = lines[i].value().trimmed().toInt();
            break;
        }
    }
    return {
        {"STATUS", "COMPLETED"},
        {"COMPLETED", stamp},
        {"PERCENT-COMPLETE", "100"},
        {"DTSTAMP", stamp},
        {"LAST-MODIFIED", stamp},
        {"SEQUENCE", QByteArray::number(std::max(0, sequence) + 1)},
    };
}

// The file with the to-do's properties set to `values`: each rewritten
// where it stands, a second copy dropped, the missing ones added after the
// to-do's own properties, before any alarm. Every other line stays.
QByteArray withValues(const QByteArray &bytes, const QList<ContentLine> &lines, const TodoLines &todo,
                      const PropertyValues &values)
{
    QByteArray lineBreak = lines[todo.end].lineBreak;
    if (lineBreak.isEmpty())
        lineBreak = "\r\n";
    QHash<qsizetype, QByteArray> replaced;
    QSet<QByteArray> present;
    for (qsizetype i : todo.own) {
        const QByteArray name = lines[i].name();
        for (const auto &[property, value] : values) {
            if (name != property)
                continue;
            replaced.insert(i, present.contains(name) ? QByteArray() : property + ':' + value + lineBreak);
            present.insert(name);
        }
    }
    const qsizetype insertAt = todo.firstChild >= 0 ? todo.firstChild : todo.end;
    QByteArray added;
    for (const auto &[property, value] : values) {
        if (!present.contains(property))
            added += property + ':' + value + lineBreak;
    }

    QByteArray result;
    result.reserve(bytes.size() + added.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (i == insertAt)
            result += added;
        const auto it = replaced.constFind(i);
        if (it != replaced.constEnd())
            result += *it;
        else
            result += bytes.mid(lines[i].begin, lines[i].end - lines[i].begin);
    }
    return result;
}

} // namespace

std::optional<QByteArray> IcsCalendar::completeTodo(const QByteArray &bytes, const QString &identifier,
                                                    const QDateTime &when)
{
    {
        const std::optional<IcsCalendar> before = parse(bytes, QTimeZone::utc());
        if (!before || !before->hasTodo(identifier))
            return std::nullopt;
    }
    const QList<ContentLine> lines = contentLines(bytes);
    const std::optional<TodoLines> target = todoWithUid(todosIn(lines), identifier.toUtf8());
    if (!target)
        return std::nullopt;
    QByteArray result = withValues(bytes, lines, *target, completionValues(lines, *target, when));

    // The edit must read back as that to-do, completed.
    const std::optional<IcsCalendar> after = parse(result, QTimeZone::utc());
    if (!after || !after->hasTodo(identifier))
        return std::nullopt;
    for (const Reminder &open : after->openReminders({})) {
        if (open.identifier == identifier)
            return std::nullopt;
    }
    return result;
}

} // namespace tavlora
