/*
 * Reads iCalendar bytes with libical into a tree that IcsCalendar owns, and answers queries on its
 * events and to-dos. parse() rejects input that holds a NUL byte, has no VCALENDAR, carries a
 * value libical could not parse, or has an event without DTSTART. events() first indexes
 * RECURRENCE-ID overrides by UID and original start. It then expands each series from DTSTART,
 * RRULE and RDATE, and drops excluded, overridden and repeated starts. completeTodo() edits the
 * raw bytes line by line instead of writing the tree back out, and accepts its edit only if the
 * result parses back as the to-do, completed.
 */
#include "platform/linux/IcsCalendar.h"

#include <QHash>
#include <QList>
#include <QSet>

#include <libical/ical.h>

#include <algorithm>

namespace tavlora {

namespace {

// Enough for a daily series of three centuries; a rule that yields more
// before the window ends is cut short rather than stall the reader.
constexpr int maxOccurrences = 100'000;

// Lets ComponentPtr own the parsed root, so the tree is released together with the IcsCalendar
// that holds it.
struct ComponentFree {
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};
using ComponentPtr = std::unique_ptr<icalcomponent, ComponentFree>;

// A null pointer from libical becomes a null QString, so callers need no separate check.
QString text(const char *value)
{
    return value ? QString::fromUtf8(value) : QString();
}

// A text property's value, or none when the component lacks it.
std::optional<QString> textProperty(icalcomponent *c, icalproperty_kind kind)
{
    // Returns none only when the property is absent; a property present without a value gives an
    // empty string instead. URL values are of URI type and need icalvalue_get_uri; every other
    // kind asked for here is read as text.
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

// Empty when the property has no TZID parameter, which zoneFor then treats as naming no zone.
QString tzidOf(icalproperty *p)
{
    icalparameter *param = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
    return param ? text(icalparameter_get_tzid(param)) : QString();
}

// The zone a TZID names: the file's own VTIMEZONE first, else the system's
// zone database (also behind a "/vendor/…/Area/City" prefix).
icaltimezone *zoneFor(icalcomponent *calendar, const QString &tzid)
{
    // An empty TZID names no zone, so the time stays floating and is later read in the user's
    // zone.
    if (tzid.isEmpty())
        return nullptr;
    const QByteArray id = tzid.toUtf8();
    if (icaltimezone *zone = icalcomponent_get_timezone(calendar, id.constData()))
        return zone;
    if (icaltimezone *zone = icaltimezone_get_builtin_timezone(id.constData()))
        return zone;
    // Drops leading segments one at a time, keeping at least two: for "A/B/Europe/Berlin" it tries
    // "B/Europe/Berlin", then "Europe/Berlin", and stops there.
    const QStringList parts = tzid.split(u'/', Qt::SkipEmptyParts);
    for (qsizetype i = 1; i + 1 < parts.size(); ++i) {
        const QByteArray tail = parts.mid(i).join(u'/').toUtf8();
        if (icaltimezone *zone = icaltimezone_get_builtin_timezone(tail.constData()))
            return zone;
    }
    return nullptr;
}

// A time as written plus the zone it is written in (none: UTC or floating).
struct Moment {
    // The null time marks "no usable value"; momentOf leaves it set for a missing property, a
    // missing value or an unsupported value kind.
    icaltimetype time = icaltime_null_time();
    icaltimezone *zone = nullptr;

    bool isNull() const { return icaltime_is_null_time(time); }
    bool isDate() const { return time.is_date; }

    // Dates start at midnight in `local`, UTC times are taken as written, zoned times go through
    // libical to seconds since the epoch, and floating times are read in `local`. A null moment
    // gives an invalid QDateTime, which overlaps() rejects.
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

// For a PERIOD value the period's start is used; for a date-time-or-period value the time is used
// unless it is null, else the period's start. Only timed values that are not UTC get a zone, and
// only when zoneFor finds one; otherwise they stay floating.
Moment momentOf(icalproperty *p, icalcomponent *calendar)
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
    // Attaching the zone makes icaltime_as_timet_with_zone in instant() and the recurrence
    // iterator read this wall time in that zone.
    if (!m.time.is_date && !icaltime_is_utc(m.time)) {
        m.zone = zoneFor(calendar, tzidOf(p));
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
    // Checks this component's X-LIC-ERROR properties first, then each child recursively, so one
    // call on the root covers every calendar, event, to-do and alarm in the file.
    for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_XLICERROR_PROPERTY)) {
        icalparameter *type = icalproperty_get_first_parameter(p, ICAL_XLICERRORTYPE_PARAMETER);
        if (!type || icalparameter_get_xlicerrortype(type) != ICAL_XLICERRORTYPE_VALUEPARSEERROR)
            continue;
        // An empty value ("LOCATION:", common in exports) only drops that
        // property; a missing start is caught on its own.
        const char *message = icalproperty_get_xlicerror(p);
        // Compares the first 12 bytes, the length of the "No value for" prefix.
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
    // Only an explicit STATUS of CANCELLED counts; a component without STATUS is never cancelled.
    return icalcomponent_get_first_property(c, ICAL_STATUS_PROPERTY)
        && icalcomponent_get_status(c) == ICAL_STATUS_CANCELLED;
}

bool isCompleted(icalcomponent *c)
{
    // A COMPLETED timestamp alone marks the to-do done, whatever STATUS says; otherwise STATUS
    // must be COMPLETED. completeTodo's final check relies on this through openReminders.
    if (icalcomponent_get_first_property(c, ICAL_COMPLETED_PROPERTY))
        return true;
    return icalcomponent_get_first_property(c, ICAL_STATUS_PROPERTY)
        && icalcomponent_get_status(c) == ICAL_STATUS_COMPLETED;
}

QString uidOf(icalcomponent *c)
{
    // Empty when the component has no UID; such components then share the empty key in the
    // override table.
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

// DTEND wins over DURATION. When both start and end are dates, the length is a day count, e.g. a
// date DTEND three days after a date DTSTART gives 3 days; otherwise it is the seconds between
// their instants. Negative lengths are clamped to zero.
Length lengthOf(icalcomponent *event, icalcomponent *calendar, const Moment &start, const QTimeZone &local)
{
    Length length;
    if (icalproperty *end = icalcomponent_get_first_property(event, ICAL_DTEND_PROPERTY)) {
        const Moment m = momentOf(end, calendar);
        if (start.isDate() && m.isDate()) {
            length.days = std::max<qint64>(0, QDate(start.time.year, start.time.month, start.time.day)
                                                  .daysTo(QDate(m.time.year, m.time.month, m.time.day)));
        } else {
            length.seconds = std::max<qint64>(0, start.instant(local).secsTo(m.instant(local)));
        }
        return length;
    }
    if (icalproperty *duration = icalcomponent_get_first_property(event, ICAL_DURATION_PROPERTY)) {
        // A dated event whose DURATION is whole days, e.g. P2D = 172800 seconds, keeps day units
        // so its end lands on local midnight even across a clock change; any other duration stays
        // in seconds.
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

// A dated start ends at midnight in `local` length.days later, so a one-day event covers the whole
// local day; a timed start adds length.seconds to its instant.
Span spanOf(const Moment &start, const Length &length, const QTimeZone &local)
{
    const QDateTime from = start.instant(local);
    if (start.isDate()) {
        const QDate day(start.time.year, start.time.month, start.time.day);
        return {from, QDateTime(day.addDays(length.days), QTime(0, 0), local)};
    }
    return {from, from.addSecs(length.seconds)};
}

// The window is half-open, [start, end). A zero-length span exactly at the window start still
// counts: its end equals start, but span.start >= start holds.
bool overlaps(const Span &span, const QDateTime &start, const QDateTime &end)
{
    if (!span.start.isValid() || span.start >= end)
        return false;
    return span.end > start || span.start >= start;
}

// Times come from the occurrence's span, not the component, so every expanded occurrence gets its
// own start and end while sharing the series' UID and text.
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

// Snapshot of the direct children of one kind, so callers can loop over them more than once, as
// events() does.
QList<icalcomponent *> childrenOf(icalcomponent *parent, icalcomponent_kind kind)
{
    QList<icalcomponent *> list;
    for (icalcomponent *c = icalcomponent_get_first_component(parent, kind); c;
         c = icalcomponent_get_next_component(parent, kind))
        list << c;
    return list;
}

} // namespace

// root owns the whole parsed tree; the calendars point into it and are valid only while root
// lives. local is the zone for floating times and dates.
struct IcsCalendar::Data {
    ComponentPtr root;
    QList<icalcomponent *> calendars;
    QTimeZone local;
};

// Private: only parse() builds an IcsCalendar, after it has checked the tree.
IcsCalendar::IcsCalendar(std::unique_ptr<Data> data)
    : d(std::move(data))
{
}

// Defaulted here, where Data is a complete type, so that unique_ptr<Data> can be moved and
// destroyed.
IcsCalendar::IcsCalendar(IcsCalendar &&) noexcept = default;
IcsCalendar &IcsCalendar::operator=(IcsCalendar &&) noexcept = default;
IcsCalendar::~IcsCalendar() = default;

std::optional<IcsCalendar> IcsCalendar::parse(const QByteArray &bytes, QTimeZone local)
{
    // libical reads up to a NUL byte; a file with one is not text.
    if (bytes.contains('\0'))
        return std::nullopt;
    auto data = std::make_unique<Data>();
    data->root.reset(icalparser_parse_string(bytes.constData()));
    data->local = std::move(local);
    icalcomponent *root = data->root.get();
    if (!root)
        return std::nullopt;
    // A single VCALENDAR is the root itself; several come back under an XROOT container, whose
    // VCALENDAR children are each read. Any other root leaves the list empty and is rejected.
    if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT)
        data->calendars << root;
    else if (icalcomponent_isa(root) == ICAL_XROOT_COMPONENT)
        data->calendars = childrenOf(root, ICAL_VCALENDAR_COMPONENT);
    // One value parse error anywhere in the tree rejects the whole file, not just the item that
    // holds it.
    if (data->calendars.isEmpty() || hasValueError(root))
        return std::nullopt;
    for (icalcomponent *calendar : data->calendars) {
        for (icalcomponent *event : childrenOf(calendar, ICAL_VEVENT_COMPONENT)) {
            // Every event needs DTSTART; a file with one event lacking it gives nothing at all.
            if (!icalcomponent_get_first_property(event, ICAL_DTSTART_PROPERTY))
                return std::nullopt;
        }
    }
    return IcsCalendar(std::move(data));
}

// Returns the first X-WR-CALNAME across the file's calendars, matched case-insensitively and
// trimmed.
QString IcsCalendar::name() const
{
    for (icalcomponent *calendar : d->calendars) {
        for (icalproperty *p = icalcomponent_get_first_property(calendar, ICAL_X_PROPERTY); p;
             p = icalcomponent_get_next_property(calendar, ICAL_X_PROPERTY)) {
            if (qstricmp(icalproperty_get_x_name(p), "X-WR-CALNAME") == 0)
                return text(icalproperty_get_x(p)).trimmed();
        }
    }
    return {};
}

QList<CalendarEvent> IcsCalendar::events(const QDateTime &start, const QDateTime &end, const QString &calendarName) const
{
    const QTimeZone &local = d->local;
    QList<CalendarEvent> found;
    for (icalcomponent *calendar : d->calendars) {
        const QList<icalcomponent *> components = childrenOf(calendar, ICAL_VEVENT_COMPONENT);

        // Moved or cancelled occurrences by series and original start.
        QHash<QString, QHash<qint64, icalcomponent *>> overrides;
        QSet<QString> series;
        for (icalcomponent *c : components) {
            if (hasRecurrenceID(c)) {
                const Moment id = momentOf(icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY), calendar);
                // Keyed by the original occurrence's instant in milliseconds, the same key the
                // series loop takes from each occurrence span's start, so an override hides
                // exactly the occurrence it replaces.
                overrides[uidOf(c)].insert(id.instant(local).toMSecsSinceEpoch(), c);
            } else {
                series.insert(uidOf(c));
            }
        }

        for (icalcomponent *c : components) {
            Moment first = momentOf(icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY), calendar);
            if (first.isNull())
                continue;
            // A floating series repeats in the user's zone; giving it that
            // zone lets libical compare its end (UNTIL, in UTC) correctly.
            if (!first.isDate() && !first.zone && !icaltime_is_utc(first.time)) {
                first.zone = icaltimezone_get_builtin_timezone(local.id().constData());
                if (first.zone)
                    first.time = icaltime_set_timezone(&first.time, first.zone);
            }
            // A date DTSTART makes every occurrence of the series all-day, including RDATE
            // occurrences given with a time.
            const bool allDay = first.isDate();

            if (hasRecurrenceID(c)) {
                // Listed on its own; it replaces its occurrence of the series.
                if (isCancelled(c))
                    continue;
                // An override uses its own DTSTART and length; its RECURRENCE-ID only served to
                // hide the original occurrence.
                const Span span = spanOf(first, lengthOf(c, calendar, first, local), local);
                if (overlaps(span, start, end))
                    found << eventOf(c, span, allDay, calendarName);
                continue;
            }
            if (isCancelled(c))
                continue;

            // Computed once per series; every occurrence, from the rule or from RDATE, lasts the
            // same.
            const Length length = lengthOf(c, calendar, first, local);
            // Each occurrence's span is worked out once; only those that
            // reach into the window are kept.
            struct Occurrence {
                Moment moment;
                Span span;
            };
            QList<Occurrence> occurrences;
            const auto consider = [&](const Moment &m) {
                const Span span = spanOf(m, length, local);
                if (overlaps(span, start, end))
                    occurrences << Occurrence{m, span};
            };
            // DTSTART is always an occurrence, whether or not the rule would produce it.
            consider(first);
            // The rule usually yields DTSTART again; comparing against this instant keeps it from
            // being added twice.
            const QDateTime firstStart = first.instant(local);
            if (icalproperty *rule = icalcomponent_get_first_property(c, ICAL_RRULE_PROPERTY)) {
                icalrecur_iterator *it = icalrecur_iterator_new(icalproperty_get_rrule(rule), first.time);
                if (it) {
                    // Caps the expansion at maxOccurrences, so an endless rule whose occurrences
                    // stay before the window end cannot stall the read.
                    for (int n = 0; n < maxOccurrences; ++n) {
                        const icaltimetype next = icalrecur_iterator_next(it);
                        if (icaltime_is_null_time(next))
                            break;
                        // Rule occurrences inherit the start's zone, so each is read in the
                        // series' own zone.
                        const Moment m{next, first.zone};
                        const Span span = spanOf(m, length, local);
                        // The iterator yields occurrences in increasing order, so the first one at
                        // or past the window end ends the expansion.
                        if (span.start >= end)
                            break;
                        if (span.start != firstStart && overlaps(span, start, end))
                            occurrences << Occurrence{m, span};
                    }
                    icalrecur_iterator_free(it);
                }
            }
            // Each RDATE may be a date, a date-time or a period; momentOf takes its start, and the
            // series length applies.
            for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_RDATE_PROPERTY); p;
                 p = icalcomponent_get_next_property(c, ICAL_RDATE_PROPERTY)) {
                const Moment m = momentOf(p, calendar);
                if (!m.isNull())
                    consider(m);
            }

            QSet<qint64> excluded;
            QSet<QDate> excludedDays;
            for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_EXDATE_PROPERTY); p;
                 p = icalcomponent_get_next_property(c, ICAL_EXDATE_PROPERTY)) {
                const Moment m = momentOf(p, calendar);
                if (m.isNull())
                    continue;
                // A date-only EXDATE on a timed series removes every occurrence on that day,
                // matched against each occurrence's date as written in its own zone. Any other
                // EXDATE must match an occurrence's start instant exactly.
                if (m.isDate() && !allDay)
                    excludedDays.insert(QDate(m.time.year, m.time.month, m.time.day));
                else
                    excluded.insert(m.instant(local).toMSecsSinceEpoch());
            }
            // Starts replaced by a RECURRENCE-ID override of this series; empty when the series
            // has none.
            const QHash<qint64, icalcomponent *> moved = overrides.value(uidOf(c));

            // RDATE and DTSTART occurrences may sit anywhere in the list; sorting puts the series
            // in time order, and a stable sort keeps the first-added of equal starts first.
            std::stable_sort(occurrences.begin(), occurrences.end(),
                             [](const Occurrence &a, const Occurrence &b) { return a.span.start < b.span.start; });
            // Drops repeats when DTSTART, the rule and RDATEs produce the same instant.
            QSet<qint64> seen;
            for (const Occurrence &o : occurrences) {
                const qint64 key = o.span.start.toMSecsSinceEpoch();
                const icaltimetype &t = o.moment.time;
                if (seen.contains(key) || excluded.contains(key) || moved.contains(key)
                    || excludedDays.contains(QDate(t.year, t.month, t.day)))
                    continue;
                seen.insert(key);
                found << eventOf(c, o.span, allDay, calendarName);
            }
        }
    }
    return found;
}

QList<Reminder> IcsCalendar::openReminders(const QString &list) const
{
    QList<Reminder> found;
    for (icalcomponent *calendar : d->calendars) {
        for (icalcomponent *c : childrenOf(calendar, ICAL_VTODO_COMPONENT)) {
            if (isCompleted(c) || isCancelled(c))
                continue;
            Reminder r;
            r.identifier = uidOf(c);
            r.title = textProperty(c, ICAL_SUMMARY_PROPERTY).value_or(QString());
            r.list = list;
            const Moment due = momentOf(icalcomponent_get_first_property(c, ICAL_DUE_PROPERTY), calendar);
            // Without DUE the reminder's due is left as Reminder sets it by default.
            if (!due.isNull())
                r.due = due.instant(d->local);
            found << r;
        }
    }
    return found;
}

// Matches any VTODO with this UID, including completed, cancelled and moved ones; completeTodo
// calls it before and after its edit.
bool IcsCalendar::hasTodo(const QString &identifier) const
{
    for (icalcomponent *calendar : d->calendars) {
        for (icalcomponent *c : childrenOf(calendar, ICAL_VTODO_COMPONENT)) {
            if (uidOf(c) == identifier)
                return true;
        }
    }
    return false;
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
        // A double quote toggles the quoted state, so a colon inside a quoted parameter value is
        // not taken as the separator. Empty when no colon lies outside quotes.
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

// Splits on LF, recording whether each physical line ended in CRLF, LF or nothing. A line starting
// with a space or tab folds into the previous content line, minus that one character. begin and
// end are byte offsets into the original, so untouched lines can be copied back exactly.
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
        // The first line cannot continue anything, and an empty line never does.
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

} // namespace

std::optional<QByteArray> IcsCalendar::completeTodo(const QByteArray &bytes, const QString &identifier,
                                                    const QDateTime &when)
{
    {
        // A file that parse() rejects is never rewritten. The zone is irrelevant here, since only
        // the to-do's presence is checked.
        const std::optional<IcsCalendar> before = parse(bytes, QTimeZone::utc());
        if (!before || !before->hasTodo(identifier))
            return std::nullopt;
    }

    // Find the to-do's own lines: those directly inside its BEGIN/END, not
    // those of its alarms. A series' main to-do wins over a moved occurrence.
    const QList<ContentLine> lines = contentLines(bytes);
    struct Todo {
        qsizetype begin = -1;            // index of BEGIN:VTODO
        qsizetype end = -1;              // index of END:VTODO
        qsizetype firstChild = -1;       // index of the first nested BEGIN
        QList<qsizetype> own;            // indexes of its own properties
        QByteArray uid;
        bool occurrence = false;
    };
    QList<Todo> todos;
    QList<QByteArray> stack;
    qsizetype open = -1;   // index in todos of the to-do being read
    qsizetype todoDepth = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const ContentLine &line = lines[i];
        const QByteArray name = line.name();
        if (name == "BEGIN") {
            const QByteArray kind = line.value().trimmed().toUpper();
            // Records only the first nested BEGIN; new properties are inserted before it.
            if (open >= 0 && todos[open].firstChild < 0)
                todos[open].firstChild = i;
            stack << kind;
            // A VTODO starts a record only when no to-do is open, so a VTODO nested inside another
            // counts as an ordinary child.
            if (kind == "VTODO" && open < 0) {
                Todo todo;
                todo.begin = i;
                todos << todo;
                open = todos.size() - 1;
                todoDepth = stack.size();
            }
            continue;
        }
        if (name == "END") {
            // Only the END at the to-do's own depth closes it; ENDs of nested components just pop
            // the stack.
            if (open >= 0 && stack.size() == todoDepth) {
                todos[open].end = i;
                open = -1;
            }
            // An END with nothing open is skipped rather than popping an empty stack.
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
    const QByteArray uid = identifier.toUtf8();
    const Todo *target = nullptr;
    for (const Todo &todo : todos) {
        // A to-do without an END is never chosen. The first complete match wins, unless it is a
        // moved occurrence and a later match is the series' main to-do.
        if (todo.end < 0 || todo.uid != uid)
            continue;
        if (!target || (target->occurrence && !todo.occurrence))
            target = &todo;
    }
    if (!target)
        return std::nullopt;

    // New lines reuse the break of the to-do's END line; an END at the end of the file without a
    // break falls back to CRLF.
    QByteArray lineBreak = lines[target->end].lineBreak;
    if (lineBreak.isEmpty())
        lineBreak = "\r\n";
    const QByteArray status = "STATUS:COMPLETED" + lineBreak;
    // Always written in UTC: a `when` of 14:30 in a zone one hour ahead of UTC is written with
    // T133000Z.
    const QByteArray completed =
        "COMPLETED:" + when.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1() + lineBreak;

    QHash<qsizetype, QByteArray> replaced;
    bool hasStatus = false;
    bool hasCompleted = false;
    // The first STATUS and the first COMPLETED line are replaced, and later ones are dropped by an
    // empty replacement. A folded property goes as a whole, since one content line covers its
    // continuation lines.
    for (qsizetype i : target->own) {
        const QByteArray name = lines[i].name();
        if (name == "STATUS") {
            replaced.insert(i, hasStatus ? QByteArray() : status);
            hasStatus = true;
        } else if (name == "COMPLETED") {
            replaced.insert(i, hasCompleted ? QByteArray() : completed);
            hasCompleted = true;
        }
    }
    // New properties go after the to-do's own ones, before any alarm.
    const qsizetype insertAt = target->firstChild >= 0 ? target->firstChild : target->end;
    QByteArray added;
    if (!hasStatus)
        added += status;
    if (!hasCompleted)
        added += completed;

    // Unchanged lines are copied by their byte range, keeping their own breaks and folding.
    QByteArray result;
    result.reserve(bytes.size() + added.size());
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Added lines go before the line at insertAt, the first nested BEGIN or the to-do's END.
        if (i == insertAt)
            result += added;
        const auto it = replaced.constFind(i);
        if (it != replaced.constEnd())
            result += *it;
        else
            result += bytes.mid(lines[i].begin, lines[i].end - lines[i].begin);
    }

    // The edit must read back as that to-do, completed.
    const std::optional<IcsCalendar> after = parse(result, QTimeZone::utc());
    // The result must still parse and hold the to-do; otherwise nothing is returned and the file
    // is left as it was.
    if (!after || !after->hasTodo(identifier))
        return std::nullopt;
    // openReminders skips completed to-dos, so any to-do with this UID that still reads as open,
    // such as an untouched moved occurrence, makes the edit fail.
    for (const Reminder &open : after->openReminders({})) {
        if (open.identifier == identifier)
            return std::nullopt;
    }
    return result;
}

} // namespace tavlora
