/*
 * Finds calendar folders on disk, parses their .ics files and answers event, reminder and
 * completion requests for the OrganizerStore interface. The shared Files object holds the folders,
 * the local zone, a cancellation flag and a cache of parsed files keyed by path and file version.
 * Each request runs through m_jobs with its own copy of that shared pointer. load() walks the
 * folders on every call, reuses cached parses whose version still matches, and replaces the cache
 * with the files seen this time. Reminder reads remember which file held each open to-do, so
 * completion can go straight to it.
 */
#include "platform/linux/IcsOrganizerStore.h"

#include "platform/FileVersion.h"
#include "platform/IcsCalendar.h"
#include "platform/PrivateFiles.h"
#include "platform/RegularFileReader.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>

#include <atomic>

namespace tavlora {

Q_LOGGING_CATEGORY(lcCalendars, "tavlora.calendars")

namespace {

// Enough calendars and files for any sync tool's layout; a folder tree
// beyond this is not searched further.
constexpr int maxFolders = 10'000;
constexpr int maxFiles = 200'000;

// Listing and entering a directory also needs execute permission, so a folder lacking it counts as
// unreadable.
bool isReadableFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && info.isReadable() && info.isExecutable();
}

// Sorted by name, so files keep one order from read to read.
QStringList icsFiles(const QDir &dir)
{
    QStringList files;
    // Devices and pipes are listed too: the reader refuses them, and says so.
    for (const QString &name : dir.entryList({QStringLiteral("*.ics")}, QDir::Files | QDir::System, QDir::Name))
        files << dir.filePath(name);
    return files;
}

// The folder's optional displayname file names the calendar. It is read up to 4096 bytes; a
// missing, unreadable or larger one gives an empty name, and load() then falls back to
// X-WR-CALNAME, then the folder's name.
QString displayName(const QDir &dir)
{
    const Result<BoundedFile> file =
        readRegularFile(dir.filePath(QStringLiteral("displayname")), 4096, FileLinks::FollowToRegularFile);
    if (!file.ok() || file.value().tooLarge)
        return {};
    return QString::fromUtf8(file.value().bytes).trimmed();
}

} // namespace

// The parsed files, kept until they change. A file that could not be read
// or parsed is kept as none, so it is named in the log once per change.
struct IcsOrganizerStore::Files {
    struct Entry {
        // The file version the entry was read at; a different version forces a fresh read.
        FileVersion stamp;
        // Single events that ended before this were left out of the parse.
        QDateTime cutoff;
        std::shared_ptr<const IcsCalendar> calendar;
    };

    QStringList folders;
    QTimeZone local;
    // Shared with m_jobs, which sets it to cancel; it is checked between files and also handed to
    // the parser.
    std::shared_ptr<const std::atomic_bool> cancelled;
    // Counts actual parses, not cache hits; filesParsed() reads it.
    std::atomic_int parses{0};
    QHash<QString, Entry> entries;
    // Start of the last events() window, reused by reminders() so both ask for the same cutoff and
    // share cache entries.
    QDateTime lastWindowStart;
    bool warnedBudget = false;

    struct Loaded {
        QString title;
        QList<std::pair<QString, std::shared_ptr<const IcsCalendar>>> files;
    };

    // Every calendar with its files parsed; `cutoff` none: any parse will do.
    QList<Loaded> load(const QDateTime &cutoff)
    {
        QList<Loaded> loaded;
        QHash<QString, Entry> kept;
        for (const Calendar &calendar : discover(folders)) {
            // Cancelling returns nothing and leaves the old cache untouched, since entries is only
            // replaced at the end.
            if (*cancelled)
                return {};
            Loaded one;
            one.title = calendar.title;
            for (const QString &path : calendar.files) {
                const Entry entry = read(path, cutoff);
                if (*cancelled)
                    return {};
                // Failed reads are kept too, so their warning is not repeated until the file
                // changes.
                kept.insert(path, entry);
                if (!entry.calendar)
                    continue;
                if (one.title.isEmpty())
                    one.title = entry.calendar->name();
                one.files.append({path, entry.calendar});
            }
            if (one.title.isEmpty())
                one.title = QFileInfo(calendar.folder).fileName();
            loaded << one;
        }
        // Files that were not found this time drop out of the cache.
        entries = std::move(kept);
        return loaded;
    }

    Entry read(const QString &path, const QDateTime &cutoff)
    {
        const FileVersion stamp = fileVersionOf(path);
        const auto known = entries.constFind(path);
        // The cached parse is reused when the version matches and no cutoff is asked, the entry
        // failed, it has no cutoff, or its cutoff is no later than the one asked, since an earlier
        // cutoff kept more events. Cached at Monday and asked for Tuesday: reused; asked for
        // Sunday: parsed again.
        if (known != entries.constEnd() && known->stamp == stamp
            && (!cutoff.isValid() || !known->calendar || !known->cutoff.isValid() || known->cutoff <= cutoff))
            return *known;

        // Warnings are logged only for a new or changed file; an unchanged one that failed again
        // stays quiet.
        const bool changed = known == entries.constEnd() || known->stamp != stamp;
        const Result<BoundedFile> file = readRegularFile(path, maxFileBytes, FileLinks::FollowToRegularFile);
        if (!file.ok()) {
            if (changed)
                qCWarning(lcCalendars).noquote() << "Skipping calendar file:" << file.error().message;
            return {stamp, {}, {}};
        }
        if (file.value().tooLarge) {
            if (changed)
                qCWarning(lcCalendars).noquote()
                    << "Skipping calendar file larger than" << maxFileBytes / (1024 * 1024) << "MB:" << path;
            return {stamp, {}, {}};
        }
        // Without a requested cutoff, the parse gets one two days before now.
        const QDateTime parseCutoff = cutoff.isValid() ? cutoff : QDateTime::currentDateTimeUtc().addDays(-2);
        std::optional<IcsCalendar> ics = IcsCalendar::parse(file.value().bytes, local, parseCutoff, cancelled.get());
        ++parses;
        if (!ics) {
            // A parse that failed because the read was cancelled is not logged as malformed.
            if (changed && !*cancelled)
                qCWarning(lcCalendars).noquote() << "Skipping malformed calendar file" << path;
            return {stamp, {}, {}};
        }
        if (ics->oversizedItems() > 0 && changed)
            qCWarning(lcCalendars).noquote() << "Skipping" << ics->oversizedItems()
                                             << "items larger than" << IcsCalendar::maxItemBytes / (1024 * 1024)
                                             << "MB in" << path;
        return {stamp, parseCutoff, std::make_shared<const IcsCalendar>(std::move(*ics))};
    }

    // Single events of the parse are those that had not ended a day before
    // the window: the window's start only moves on with the day.
    QList<CalendarEvent> events(const QDateTime &start, const QDateTime &end, const QDateTime &from)
    {
        lastWindowStart = start;
        // The rest of a crowded week is dropped as files are read, so thousands
        // of occurrences never pile up.
        EarliestEvents found(IcsCalendar::maxOccurrences);
        ExpansionBudget budget;
        budget.cancelled = cancelled.get();
        // The cutoff is a day before the window start, so consecutive windows within a day reuse
        // the same parses.
        for (const Loaded &calendar : load(start.addDays(-1))) {
            for (const auto &[path, ics] : calendar.files)
                ics->addEvents(found, start, end, calendar.title, budget, from);
        }
        // Warned once for the store's life: std::exchange sets warnedBudget on the first warning.
        if (budget.spent() && !*cancelled && !std::exchange(warnedBudget, true))
            qCWarning(lcCalendars) << "Calendar recurrences cut short: the files ask for more occurrences than"
                                      " one refresh expands";
        return found.take();
    }

    struct ReminderRead {
        QList<Reminder> reminders;
        QHash<QString, QString> files;
    };

    ReminderRead reminders()
    {
        ReminderRead read;
        // Uses the cutoff of the last events() read so its cached parses are reused; before any
        // window, any cached parse will do.
        for (const Loaded &calendar :
             load(lastWindowStart.isValid() ? lastWindowStart.addDays(-1) : QDateTime())) {
            for (const auto &[path, ics] : calendar.files) {
                const QList<Reminder> open = ics->openReminders(calendar.title);
                // Maps each open to-do to its file; when two files hold the same identifier, the
                // later one wins.
                for (const Reminder &r : open)
                    read.files.insert(r.identifier, path);
                read.reminders << open;
            }
        }
        return read;
    }

    // Rewrites the one file that holds the to-do, atomically; its mode
    // stays, and a link keeps pointing at the file it names.
    static Result<bool> completeIn(const QString &path, const QString &identifier, const QDateTime &when)
    {
        const Result<BoundedFile> file = readRegularFile(path, maxFileBytes, FileLinks::FollowToRegularFile);
        if (!file.ok() || file.value().tooLarge)
            return false;
        const std::optional<QByteArray> edited = IcsCalendar::completeTodo(file.value().bytes, identifier, when);
        if (!edited)
            return false;
        // The writer replaces the file a link names; the widget shows this
        // text, so it names the calendar file.
        if (Result<void> written = writeFileAtomically(path, *edited, QFileInfo(path).permissions()); !written)
            return Error::fileSystem(QStringLiteral("Couldn’t save “%1”: %2")
                                               .arg(QFileInfo(path).fileName(), written.error().localizedDescription()));
        return true;
    }

    Result<bool> complete(const QString &known, const QString &identifier, const QDateTime &when)
    {
        if (!known.isEmpty()) {
            const Result<bool> saved = completeIn(known, identifier, when);
            // Stops on success or on a write error; only a plain false goes on to search every
            // file.
            if (!saved.ok() || saved.value())
                return saved;
        }
        // Not where it was last seen (or never listed): look for it.
        for (const Loaded &calendar : load({})) {
            for (const auto &[path, ics] : calendar.files) {
                // The known file was already tried, so it is skipped.
                if (path != known && ics->hasTodo(identifier))
                    return completeIn(path, identifier, when);
            }
        }
        return false;
    }
};

IcsOrganizerStore::IcsOrganizerStore(QStringList folders, QTimeZone local, QObject *parent)
    : QObject(parent)
    , m_files(std::make_shared<Files>())
{
    m_files->folders = std::move(folders);
    m_files->local = std::move(local);
    m_files->cancelled = m_jobs.cancelled();
}

IcsOrganizerStore::~IcsOrganizerStore() = default;

int IcsOrganizerStore::filesParsed() const
{
    return m_files->parses;
}

QList<IcsOrganizerStore::Calendar> IcsOrganizerStore::discover(const QStringList &folders)
{
    QList<Calendar> calendars;
    QSet<QString> visited;
    int files = 0;
    // Depth first, by name, so calendars keep one order between reads.
    std::function<void(const QString &, int)> walk = [&](const QString &folder, int depth) {
        // The caps are checked before each folder, so a huge tree stops early and keeps the
        // calendars found so far.
        if (visited.size() >= maxFolders || files >= maxFiles || !isReadableFolder(folder))
            return;
        // Canonical paths make a symlink loop or a folder reached twice be walked once.
        const QString canonical = QFileInfo(folder).canonicalFilePath();
        if (visited.contains(canonical))
            return;
        visited.insert(canonical);
        const QDir dir(folder);
        if (QStringList found = icsFiles(dir); !found.isEmpty()) {
            files += found.size();
            // A folder counts as a calendar only when it holds .ics files; its subfolders are
            // searched either way.
            calendars << Calendar{folder, displayName(dir), found};
        }
        if (depth >= maxDepth)
            return;
        for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
            walk(dir.filePath(name), depth + 1);
    };
    for (const QString &folder : folders)
        walk(folder, 0);
    return calendars;
}

OrganizerStore::Access IcsOrganizerStore::access(Kind) const
{
    // The kind is ignored: access is granted when any configured folder is readable.
    for (const QString &folder : m_files->folders) {
        if (isReadableFolder(folder))
            return Access::granted;
    }
    return Access::denied;
}

void IcsOrganizerStore::requestAccess(Kind kind, AccessAnswer done)
{
    const bool granted = access(kind) == Access::granted;
    // Answered through the event loop, so `done` never runs inside this call.
    QMetaObject::invokeMethod(
        this,
        [granted, done = std::move(done)] {
            if (done)
                done(granted);
        },
        Qt::QueuedConnection);
}

void IcsOrganizerStore::events(const QDateTime &start, const QDateTime &end, const QDateTime &from, Events done)
{
    // The job holds its own copy of the shared Files, so the cache stays alive while a job is
    // running.
    m_jobs.run<QList<CalendarEvent>>([files = m_files, start, end, from] { return files->events(start, end, from); },
                                     std::move(done));
}

void IcsOrganizerStore::incompleteReminders(Reminders done)
{
    m_jobs.run<Files::ReminderRead>([files = m_files] { return files->reminders(); },
                                    [this, done = std::move(done)](Files::ReminderRead read) {
                                        // Runs in the completion callback; completeReminder takes
                                        // its file hint from this map.
                                        m_todoFiles = std::move(read.files);
                                        if (done)
                                            done(std::move(read.reminders));
                                    });
}

void IcsOrganizerStore::completeReminder(const QString &identifier, const QDateTime &when, Saved done)
{
    // The hint is looked up now, in the caller's context, and is empty when the reminder was never
    // listed.
    m_jobs.run<Result<bool>>([files = m_files, known = m_todoFiles.value(identifier), identifier, when] {
        return files->complete(known, identifier, when);
    },
                             std::move(done));
}

} // namespace tavlora
