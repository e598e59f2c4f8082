#include "platform/linux/IcsOrganizerStore.h"

#include "platform/PrivateFiles.h"
#include "platform/linux/IcsCalendar.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QPointer>
#include <QtConcurrent>

#include <vector>

namespace tavlora {

Q_LOGGING_CATEGORY(lcCalendars, "tavlora.calendars")

namespace {

bool isReadableFolder(const QString &path)
{
    const QFileInfo info(path);
    return info.isDir() && info.isReadable() && info.isExecutable();
}

QStringList icsFiles(const QString &folder)
{
    QStringList files;
    const QDir dir(folder);
    for (const QString &name : dir.entryList({QStringLiteral("*.ics")}, QDir::Files | QDir::Readable, QDir::Name))
        files << dir.filePath(name);
    return files;
}

QString displayName(const QString &folder)
{
    QFile file(QDir(folder).filePath(QStringLiteral("displayname")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.read(4096)).trimmed();
}

// One calendar's files, parsed; malformed ones are named in the log and
// left out. The title falls back to a file's calendar name, then to the
// folder's name.
struct ParsedCalendar {
    QString title;
    std::vector<std::pair<QString, IcsCalendar>> files;
};

ParsedCalendar parseCalendar(const IcsOrganizerStore::Calendar &calendar, const QTimeZone &local)
{
    ParsedCalendar parsed;
    parsed.title = calendar.title;
    for (const QString &path : calendar.files) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            qCWarning(lcCalendars) << "Skipping unreadable calendar file" << path << ":" << file.errorString();
            continue;
        }
        std::optional<IcsCalendar> ics = IcsCalendar::parse(file.readAll(), local);
        if (!ics) {
            qCWarning(lcCalendars) << "Skipping malformed calendar file" << path;
            continue;
        }
        if (parsed.title.isEmpty())
            parsed.title = ics->name();
        parsed.files.emplace_back(path, std::move(*ics));
    }
    if (parsed.title.isEmpty())
        parsed.title = QFileInfo(calendar.folder).fileName();
    return parsed;
}

QList<CalendarEvent> readEvents(const QStringList &folders, const QTimeZone &local, const QDateTime &start,
                                const QDateTime &end)
{
    QList<CalendarEvent> events;
    for (const IcsOrganizerStore::Calendar &calendar : IcsOrganizerStore::discover(folders)) {
        const ParsedCalendar parsed = parseCalendar(calendar, local);
        for (const auto &[path, ics] : parsed.files)
            events << ics.events(start, end, parsed.title);
    }
    return events;
}

struct ReminderRead {
    QList<Reminder> reminders;
    QHash<QString, QString> files;
};

ReminderRead readReminders(const QStringList &folders, const QTimeZone &local)
{
    ReminderRead read;
    for (const IcsOrganizerStore::Calendar &calendar : IcsOrganizerStore::discover(folders)) {
        const ParsedCalendar parsed = parseCalendar(calendar, local);
        for (const auto &[path, ics] : parsed.files) {
            const QList<Reminder> open = ics.openReminders(parsed.title);
            for (const Reminder &r : open)
                read.files.insert(r.identifier, path);
            read.reminders << open;
        }
    }
    return read;
}

// Rewrites the one file that holds the to-do. The file is read, edited and
// replaced atomically; its mode stays.
Result<bool> completeIn(const QString &path, const QString &identifier, const QDateTime &when)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    file.close();
    const std::optional<QByteArray> edited = IcsCalendar::completeTodo(bytes, identifier, when);
    if (!edited)
        return false;
    // The widget shows this text: it names the calendar file.
    if (Result<void> written = writeFileAtomically(path, *edited, file.permissions()); !written)
        return WidgetError::fileSystem(QStringLiteral("Couldn’t save “%1”: %2")
                                           .arg(QFileInfo(path).fileName(), written.error().localizedDescription()));
    return true;
}

Result<bool> complete(const QStringList &folders, const QString &known, const QString &identifier,
                      const QDateTime &when, const QTimeZone &local)
{
    if (!known.isEmpty()) {
        const Result<bool> saved = completeIn(known, identifier, when);
        if (!saved.ok() || saved.value())
            return saved;
    }
    // Not where it was last seen (or never listed): look for it.
    for (const IcsOrganizerStore::Calendar &calendar : IcsOrganizerStore::discover(folders)) {
        for (const QString &path : calendar.files) {
            if (path == known)
                continue;
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const std::optional<IcsCalendar> ics = IcsCalendar::parse(file.readAll(), local);
            if (ics && ics->hasTodo(identifier))
                return completeIn(path, identifier, when);
        }
    }
    return false;
}

} // namespace

IcsOrganizerStore::IcsOrganizerStore(QStringList folders, QTimeZone local, QObject *parent)
    : QObject(parent)
    , m_folders(std::move(folders))
    , m_local(std::move(local))
{
    m_pool.setMaxThreadCount(1);
}

IcsOrganizerStore::~IcsOrganizerStore()
{
    m_pool.waitForDone();
}

QList<IcsOrganizerStore::Calendar> IcsOrganizerStore::discover(const QStringList &folders)
{
    QList<Calendar> calendars;
    for (const QString &folder : folders) {
        if (!isReadableFolder(folder))
            continue;
        if (QStringList files = icsFiles(folder); !files.isEmpty())
            calendars << Calendar{folder, displayName(folder), files};
        const QDir dir(folder);
        for (const QString &name : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
            const QString sub = dir.filePath(name);
            if (!isReadableFolder(sub))
                continue;
            if (QStringList files = icsFiles(sub); !files.isEmpty())
                calendars << Calendar{sub, displayName(sub), files};
        }
    }
    return calendars;
}

template <typename T>
void IcsOrganizerStore::inBackground(std::function<T()> work, std::function<void(T)> done)
{
    // The answer comes back as a queued call on this object's thread, and
    // only while the store still exists.
    // Nobody waits on the future: the queued call is the answer.
    (void)QtConcurrent::run(&m_pool, [self = QPointer<IcsOrganizerStore>(this), work = std::move(work),
                                done = std::move(done)]() mutable {
        T result = work();
        QMetaObject::invokeMethod(
            self.data(),
            [self, done = std::move(done), result = std::move(result)]() mutable {
                if (self && done)
                    done(std::move(result));
            },
            Qt::QueuedConnection);
    });
}

OrganizerStore::Access IcsOrganizerStore::access(Kind) const
{
    for (const QString &folder : m_folders) {
        if (isReadableFolder(folder))
            return Access::granted;
    }
    return Access::denied;
}

void IcsOrganizerStore::requestAccess(Kind kind, AccessAnswer done)
{
    const bool granted = access(kind) == Access::granted;
    QMetaObject::invokeMethod(
        this,
        [granted, done = std::move(done)] {
            if (done)
                done(granted);
        },
        Qt::QueuedConnection);
}

void IcsOrganizerStore::events(const QDateTime &start, const QDateTime &end, Events done)
{
    inBackground<QList<CalendarEvent>>(
        [folders = m_folders, local = m_local, start, end] { return readEvents(folders, local, start, end); },
        std::move(done));
}

void IcsOrganizerStore::incompleteReminders(Reminders done)
{
    inBackground<ReminderRead>([folders = m_folders, local = m_local] { return readReminders(folders, local); },
                               [this, done = std::move(done)](ReminderRead read) {
                                   m_todoFiles = std::move(read.files);
                                   if (done)
                                       done(std::move(read.reminders));
                               });
}

void IcsOrganizerStore::completeReminder(const QString &identifier, const QDateTime &when, Saved done)
{
    inBackground<Result<bool>>(
        [folders = m_folders, known = m_todoFiles.value(identifier), identifier, when, local = m_local] {
            return complete(folders, known, identifier, when, local);
        },
        std::move(done));
}

} // namespace tavlora
