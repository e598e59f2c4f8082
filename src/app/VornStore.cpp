#include "app/VornStore.h"

#include "model/JsonDecode.h"
#include "model/WidgetLayout.h"
#include "platform/AppLauncher.h"
#include "platform/BackgroundFileWriter.h"
#include "platform/HostSettings.h"
#include "platform/Paths.h"
#include "platform/PrivateFiles.h"
#include "platform/RegularFileReader.h"
#include "platform/SoundPlayer.h"
#include "platform/UrlOpener.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QLoggingCategory>
#include <QSysInfo>
#include <QPointer>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace tavlora {

Q_LOGGING_CATEGORY(lcStore, "tavlora.store")

namespace {

// Minutes of a timer built from a stored or requested length, kept within
// 1...120 in double before anything becomes a whole number.
double focusLength(double minutes)
{
    if (std::isnan(minutes))
        return 1;
    return std::clamp(std::trunc(minutes), 1.0, VornStore::maximumFocusMinutes);
}

// A session read from a file, with lengths that later arithmetic can trust.
FocusSession sanitized(FocusSession session)
{
    session.duration = std::clamp(session.duration, 60.0, VornStore::maximumFocusMinutes * 60.0);
    session.remaining = std::clamp(session.remaining, 0.0, session.duration);
    return session;
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Opened without blocking and only as a regular file: a FIFO or device put
// in a store file's place must not hang start-up. A link to a regular file
// is read through (users keep dotfiles in a repository and link them).
std::optional<QJsonDocument> readJson(const QString &path)
{
    const Result<BoundedFile> file = readRegularFile(path, VornStore::fileSizeLimit, FileLinks::FollowToRegularFile);
    if (!file || file->tooLarge)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file->bytes, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document;
}

void appendCapped(QList<double> &history, const std::optional<double> &value)
{
    if (!value)
        return;
    history.append(*value);
    if (history.size() > VornStore::historyLength)
        history.remove(0, history.size() - VornStore::historyLength);
}

// Why the preferences are not written over an unreadable file.
const QString unreadablePreferencesKept =
    QStringLiteral("“preferences.json” couldn’t be read and was left as it is.");

// What a store file keeps, for a message about losing it.
QString keptIn(const QString &name)
{
    if (name == VornStore::focusFile)
        return QStringLiteral("the focus timer");
    if (name == VornStore::focusCopiesFile)
        return QStringLiteral("the widgets’ focus timers");
    return QStringLiteral("the settings, pages, note and widget data");
}

} // namespace

VornStore::VornStore(Setup setup, QObject *parent)
    : QObject(parent)
    , m_clock(*setup.clock)
    , m_scheduler(*setup.scheduler)
    , m_sound(setup.sound)
    , m_launcher(setup.launcher)
    , m_launcherFaces(m_scheduler, std::move(setup.launcherIcons))
    , m_now(m_clock.now())
    , m_machine(MachineSnapshot::initial())
    , m_hostName(QSysInfo::machineHostName())
    , m_files(setup.files ? *setup.files : FileSystemCalls::system())
{
    m_directory = setup.directory.isEmpty() ? supportFolder() : setup.directory;
    const QString resources = setup.resources.isEmpty() ? resourceFolder() : setup.resources;

    // The registry and the services keep their folders inside ours; ours is
    // private, also when an earlier version left it open to others.
    // Without it nothing can be saved: each save says so.
    if (const Result<void> folder = ensureOwnPrivateFolder(m_directory); !folder)
        qCWarning(lcStore).noquote() << "Cannot make the data folder private:" << folder.error().message;
    // What writes cut short by a kill left beside the store's files.
    for (const QString &name : {preferencesFile, focusFile, focusCopiesFile})
        removeLeftoverTemporaries(QDir(m_directory).filePath(name));

    m_sampler = setup.sampler ? std::move(setup.sampler) : std::make_unique<MetricsSampler>(m_clock);
    IntegrationServices::Services services = setup.services
        ? std::move(*setup.services)
        : IntegrationServices::standardServices(m_clock, HostSettings::fromEnvironment(), setup.hosts);
    m_services = new IntegrationServices(m_directory, m_clock, m_scheduler, std::move(services), this);

    m_widgets = new WidgetRegistry(m_directory, resources, this);
    if (setup.saveInBackground)
        m_writer = new BackgroundFileWriter(this, &m_files);

    loadPreferences();
    loadFocus();
    loadFocusCopies();

    connect(m_services, &IntegrationServices::changed, this, &VornStore::changed);
    connect(m_services, &IntegrationServices::failedLater, this, &VornStore::notify);
    // A launcher's icon is drawn after its face was first shown, and its
    // desktop entry can change while it shows.
    m_launcherFaces.setChangedCallback([this] {
        Q_EMIT launchersChanged();
        Q_EMIT changed();
    });

    // A timer whose end passed while the application was not running is
    // completed quietly: no toast, sound or write.
    m_focus.tick(m_now);

    if (setup.startTimer) {
        m_machine = m_sampler->sample();
        armTimer(m_clock.uptimeMs() + tickMs);
    }
}

VornStore::~VornStore()
{
    if (m_writer)
        m_writer->finish();   // every save asked for reaches the disk
    // A write that failed, or whose answer never came back, is tried once
    // more with what the store holds now: space may have come back.
    for (const QString &name : std::as_const(m_unsavedFiles)) {
        if (mayRetry(name))
            (void)writeFile(name, fileContent(name));
    }
    for (const auto &work : {m_timer, m_saveWork, m_toastWork, m_retryWork}) {
        if (work)
            m_scheduler.cancel(*work);
    }
}

// MARK: Loading

void VornStore::loadPreferences()
{
    const QString path = QDir(m_directory).filePath(preferencesFile);
    // A link that leads nowhere is set aside like an unreadable file.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink()) {
        if (const auto document = readJson(path)) {
            if (const auto decoded = decodeJson<Preferences>(document->isObject() ? QJsonValue(document->object())
                                                                                  : QJsonValue())) {
                setPreferences(*decoded);   // written back in our own form 0.4 s later
                return;
            }
        }
        keepUnreadablePreferences(path);
    }
    const QList<Board> shown = pages();
    for (Board board : shown)
        updatePreferences([&](Preferences &p) { p.pageLayouts.insert(rawValue(board), PageLayout::example(board)); });
}

void VornStore::keepUnreadablePreferences(const QString &path)
{
    // Never write defaults over a file we could not read: move it aside
    // under a name with the time, and say where it went.
    const QString stamp = m_clock.now().toUTC().toString(QStringLiteral("yyyyMMddTHHmmss"));
    const QDir dir(m_directory);
    QString kept = QStringLiteral("preferences.invalid-%1.json").arg(stamp);
    for (int n = 2; QFileInfo::exists(dir.filePath(kept)); ++n)
        kept = QStringLiteral("preferences.invalid-%1-%2.json").arg(stamp).arg(n);
    if (QFile::rename(path, dir.filePath(kept))) {
        notify(QStringLiteral("Your settings couldn’t be read, so Tavlora started with its defaults. "
                              "The old file was kept as “%1”.").arg(kept));
        return;
    }
    m_preferencesHeld = true;
    notify(QStringLiteral("Your settings couldn’t be read and “preferences.json” couldn’t be moved aside. "
                          "Tavlora won’t save settings over it until it is fixed or removed."));
}

void VornStore::loadFocus()
{
    const auto document = readJson(QDir(m_directory).filePath(focusFile));
    const auto decoded = document && document->isObject()
        ? decodeJson<FocusSession>(document->object())
        : std::nullopt;
    m_focus = decoded ? sanitized(*decoded) : stoppedFocus();
}

void VornStore::loadFocusCopies()
{
    const auto document = readJson(QDir(m_directory).filePath(focusCopiesFile));
    if (!document || !document->isObject())
        return;
    const QJsonObject object = document->object();
    // A broken entry costs only that copy, not every other widget's timer.
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (const auto session = decodeJson<FocusSession>(it.value()))
            m_focusCopies.insert(it.key(), sanitized(*session));
    }
}

FocusSession VornStore::stoppedFocus() const
{
    return FocusSession::stopped(focusLength(m_preferences.focusMinutes));
}

// MARK: Published values

void VornStore::setPreferences(const Preferences &preferences)
{
    const LayoutOrientation before = m_preferences.orientation;
    m_preferences = preferences;
    afterPreferencesChange(before);
}

void VornStore::updatePreferences(const std::function<void(Preferences &)> &change)
{
    const LayoutOrientation before = m_preferences.orientation;
    change(m_preferences);
    afterPreferencesChange(before);
}

void VornStore::afterPreferencesChange(LayoutOrientation before)
{
    Q_EMIT preferencesChanged();
    Q_EMIT changed();
    scheduleSave();
    if (m_preferences.orientation != before && m_orientationChanged)
        m_orientationChanged();
}

void VornStore::setSettingsOpen(bool open)
{
    if (m_settingsOpen == open)
        return;
    m_settingsOpen = open;
    Q_EMIT settingsOpenChanged();
    Q_EMIT changed();
}

void VornStore::setSettingsTab(SettingsTab tab)
{
    if (m_settingsTab == tab)
        return;
    m_settingsTab = tab;
    Q_EMIT settingsTabChanged();
    Q_EMIT changed();
}

void VornStore::setDisplayName(const QString &name)
{
    if (m_displayName == name)
        return;
    m_displayName = name;
    Q_EMIT changed();
}

void VornStore::moveToDisplay()
{
    if (m_moveToDisplay)
        m_moveToDisplay();
}

void VornStore::togglePreview()
{
    if (m_togglePreview)
        m_togglePreview();
}

void VornStore::publishFocus()
{
    Q_EMIT focusChanged();
    Q_EMIT changed();
}

void VornStore::publishFocusCopies()
{
    Q_EMIT changed();
}

// MARK: Saving and toasts

Scheduler::TaskId VornStore::later(qint64 delayMs, std::function<void(VornStore &)> task)
{
    QPointer<VornStore> self(this);
    return m_scheduler.schedule(delayMs, [self, task = std::move(task)] {
        if (self)
            task(*self);
    });
}

Result<void> VornStore::writeFile(const QString &name, const QByteArray &bytes)
{
    if (Result<void> folder = ensurePrivateFolder(m_directory); !folder)
        return folder;
    return writePrivateFile(QDir(m_directory).filePath(name), bytes, m_files);
}

void VornStore::writeFileLater(const QString &name, QByteArray bytes,
                               std::function<void(VornStore &, const Result<void> &)> done)
{
    m_unsavedFiles.insert(name);
    if (!m_writer) {
        const Result<void> written = writeFile(name, bytes);
        fileWritten(name, written);
        if (done)
            done(*this, written);
        return;
    }
    QPointer<VornStore> self(this);
    m_writer->write(QDir(m_directory).filePath(name), std::move(bytes),
                    [self, name, done = std::move(done)](const Result<void> &written) {
                        if (!self)
                            return;
                        self->fileWritten(name, written);
                        if (done)
                            done(*self, written);
                    });
}

void VornStore::fileWritten(const QString &name, const Result<void> &written)
{
    if (written) {
        m_unsavedFiles.remove(name);
        return;
    }
    m_unsavedFiles.insert(name);
    if (!m_retryWork)
        m_retryWork = later(saveRetryMs, [](VornStore &store) {
            store.m_retryWork.reset();
            store.retryUnsavedFiles();
        });
}

void VornStore::retryUnsavedFiles()
{
    // The failure has had its toast; these writes answer only by trying
    // again, with the state of the moment.
    const QSet<QString> names = m_unsavedFiles;
    for (const QString &name : names) {
        if (!mayRetry(name))
            continue;
        writeFileLater(name, fileContent(name), [name](VornStore &store, const Result<void> &written) {
            if (name == preferencesFile)
                store.m_lastSaveSucceeded = bool(written);
        });
    }
}

bool VornStore::mayRetry(const QString &name) const
{
    // An unreadable preferences file that could not be moved aside is never
    // written over.
    return name != preferencesFile || !m_preferencesHeld;
}

QByteArray VornStore::fileContent(const QString &name) const
{
    if (name == focusFile)
        return compact(m_focus.toJson());
    if (name == focusCopiesFile) {
        QJsonObject object;
        for (auto it = m_focusCopies.cbegin(); it != m_focusCopies.cend(); ++it)
            object.insert(it.key(), it.value().toJson());
        return compact(object);
    }
    return compact(m_preferences.toJson());
}

bool VornStore::mayWritePreferences()
{
    m_lastSaveSucceeded = false;
    m_firstUnsavedUptime.reset();
    m_unsavedPreferences.reset();   // the caller's write counts from here
    if (m_preferencesHeld) {
        if (QFileInfo::exists(QDir(m_directory).filePath(preferencesFile))) {
            notify(QStringLiteral("Couldn’t save settings: ") + unreadablePreferencesKept);
            return false;
        }
        m_preferencesHeld = false;   // the user removed it
    }
    return true;
}

bool VornStore::preferencesWritten(const Result<void> &written)
{
    m_lastSaveSucceeded = bool(written);
    if (!written)
        notify(QStringLiteral("Couldn’t save settings: ") + written.error().localizedDescription());
    return m_lastSaveSucceeded;
}

bool VornStore::save()
{
    const SaveInProgress saving;   // encoding a large note takes a while too
    const Result<void> written = writePreferencesNow();
    if (!m_preferencesHeld)   // an unreadable file kept is never tried again
        fileWritten(preferencesFile, written);
    return bool(written);
}

Result<void> VornStore::writePreferencesNow()
{
    if (!mayWritePreferences())
        return Error{unreadablePreferencesKept};
    const Result<void> written = writeFileNow(preferencesFile, fileContent(preferencesFile));
    (void)preferencesWritten(written);
    return written;
}

Result<void> VornStore::writeFileNow(const QString &name, const QByteArray &bytes)
{
    return m_writer ? m_writer->writeNow(QDir(m_directory).filePath(name), bytes) : writeFile(name, bytes);
}

QList<Error> VornStore::saveBeforeQuit()
{
    const SaveInProgress saving;
    if (m_writer)
        m_writer->finish();   // their answers mark the files that failed
    if (m_firstUnsavedUptime || !m_lastSaveSucceeded || !QFileInfo::exists(QDir(m_directory).filePath(preferencesFile)))
        m_unsavedFiles.insert(preferencesFile);
    QList<Error> lost;
    for (const QString &name : QSet<QString>(m_unsavedFiles)) {
        const Result<void> written = writeBeforeQuit(name);
        if (written)
            m_unsavedFiles.remove(name);
        else
            lost << Error{QStringLiteral("Couldn’t save %1 to “%2” before quitting: %3")
                              .arg(keptIn(name), QDir(m_directory).filePath(name), written.error().localizedDescription()),
                          written.error().kind};
    }
    return lost;
}

Result<void> VornStore::writeBeforeQuit(const QString &name)
{
    if (name != preferencesFile)
        return writeFileNow(name, fileContent(name));
    return writePreferencesNow();
}

void VornStore::scheduleSave()
{
    // Each change restarts the short delay, but never past the longest wait
    // counted from the first unsaved change: a steady stream of changes
    // must not keep the file from ever being written.
    const qint64 now = m_clock.uptimeMs();
    if (!m_firstUnsavedUptime)
        m_firstUnsavedUptime = now;
    if (!m_unsavedPreferences)
        m_unsavedPreferences.emplace();
    const qint64 delay = std::clamp<qint64>(*m_firstUnsavedUptime + saveMaximumDelayMs - now, 0, saveDelayMs);
    if (m_saveWork)
        m_scheduler.cancel(*m_saveWork);
    m_saveWork = later(delay, [](VornStore &store) {
        store.m_saveWork.reset();
        const SaveInProgress saving;   // until the writer holds the bytes
        if (store.mayWritePreferences())
            store.writeFileLater(preferencesFile, store.fileContent(preferencesFile),
                                 [](VornStore &saved, const Result<void> &written) {
                                     saved.preferencesWritten(written);
                                 });
    });
}

void VornStore::saveFocus()
{
    writeFileLater(focusFile, fileContent(focusFile), [](VornStore &store, const Result<void> &written) {
        if (!written)
            store.notify(QStringLiteral("Couldn’t save the timer: ") + written.error().localizedDescription());
    });
}

void VornStore::saveFocusCopies()
{
    writeFileLater(focusCopiesFile, fileContent(focusCopiesFile));   // failures stay silent
}

UrlOpener::LateFailure VornStore::openFailureToast(const QString &what)
{
    return [self = QPointer<VornStore>(this), what](const QString &reason) {
        if (self)
            self->notify(openFailure(what, reason));
    };
}

void VornStore::notify(const QString &message)
{
    if (m_toastWork)
        m_scheduler.cancel(*m_toastWork);
    m_toast = message;
    Q_EMIT toastChanged();
    Q_EMIT changed();
    m_toastWork = later(toastMs, [](VornStore &store) {
        store.m_toastWork.reset();
        store.m_toast.reset();
        Q_EMIT store.toastChanged();
        Q_EMIT store.changed();
    });
}

// MARK: The tick and focus timers

void VornStore::armTimer(qint64 dueUptime)
{
    // Re-armed against the planned time, so the tick keeps its cadence. A
    // late firing ticks once and the next one is the next planned time still
    // ahead: the seconds missed while the loop was busy are not replayed.
    m_timer = later(std::max<qint64>(0, dueUptime - m_clock.uptimeMs()), [dueUptime](VornStore &store) {
        const qint64 now = store.m_clock.uptimeMs();
        qint64 next = dueUptime + tickMs;
        if (next <= now)
            next += ((now - next) / tickMs + 1) * tickMs;
        store.armTimer(next);
        store.tick(store.m_clock.now());
    });
}

void VornStore::tick(const QDateTime &date)
{
    m_now = date;
    Q_EMIT nowChanged();
    m_services->tick();
    m_machine = m_sampler->sample();
    m_hostName = QSysInfo::machineHostName();
    appendCapped(m_cpuHistory, m_machine.cpu);
    appendCapped(m_downloadHistory, m_machine.download);
    appendCapped(m_gpuHistory, m_machine.gpu);
    appendCapped(m_memoryHistory, m_machine.memoryUsed);
    appendCapped(m_uploadHistory, m_machine.upload);

    bool copyCompleted = false;
    for (auto it = m_focusCopies.begin(); it != m_focusCopies.end(); ++it) {
        if (it->tick(date)) {
            copyCompleted = true;
            notify(focusCompleteMessage);
        }
    }
    if (copyCompleted) {
        saveFocusCopies();
        publishFocusCopies();
    }

    if (m_focus.tick(date)) {
        publishFocus();
        saveFocus();
        notify(focusCompleteMessage);
        if (m_sound)
            m_sound->playCompletion();
    }
    Q_EMIT changed();
}

void VornStore::setFocusMinutes(double minutes)
{
    const int clamped = int(focusLength(minutes));
    updatePreferences([clamped](Preferences &p) { p.focusMinutes = clamped; });
    resetFocus();
}

void VornStore::resetFocus()
{
    m_focus = stoppedFocus();
    publishFocus();
    saveFocus();
}

void VornStore::toggleFocus()
{
    m_now = m_clock.now();
    Q_EMIT nowChanged();
    m_focus.toggle(m_now);
    publishFocus();
    saveFocus();
}

FocusSession VornStore::focusCopy(const QString &id) const
{
    const auto it = m_focusCopies.constFind(id);
    return it != m_focusCopies.constEnd() ? *it : stoppedFocus();
}

Result<void> VornStore::controlFocusCopy(const QString &id, const QString &method, std::optional<double> minutes)
{
    FocusSession copy = focusCopy(id);
    const QDateTime date = m_clock.now();
    if (method == QStringLiteral("focus.toggle")) {
        copy.toggle(date);
    } else if (method == QStringLiteral("focus.reset")) {
        copy = FocusSession::stopped(focusLength(double(copy.wholeMinutes())));
    } else if (method == QStringLiteral("focus.setMinutes")) {
        const bool whole = minutes && std::isfinite(*minutes) && std::trunc(*minutes) == *minutes;
        if (!whole || *minutes < 1 || *minutes > maximumFocusMinutes || copy.isRunning())
            return Error{QStringLiteral("Invalid duration or timer is running")};
        copy = FocusSession::stopped(*minutes);
    } else {
        return {};
    }
    m_focusCopies.insert(id, copy);
    publishFocusCopies();
    saveFocusCopies();
    return {};
}

// MARK: Pages and layouts

QList<Board> VornStore::pages() const
{
    const int count = std::clamp(m_preferences.pageCount, 1, 8);
    return allBoards().mid(0, count);
}

PageLayout VornStore::singleRow(Board board) const
{
    const QList<WidgetKind> list = m_preferences.widgets(board);
    QList<std::optional<double>> preferred;
    for (const WidgetKind &kind : list) {
        std::optional<double> width;
        if (const auto package = m_widgets->package(kind)) {
            const WidgetManifest &manifest = package->manifest;
            if (manifest.boardWidths) {
                for (const auto &entry : *manifest.boardWidths) {
                    if (entry.first == rawValue(board)) {
                        width = entry.second;
                        break;
                    }
                }
            }
            if (!width)
                width = manifest.preferredWidth;
        }
        preferred.append(width);
    }
    return PageLayout::row(list, WidgetLayout::widths(preferred, rowAvailableWidth, rowSpacing));
}

PageLayout VornStore::layout(Board board) const
{
    const auto stored = m_preferences.pageLayouts.constFind(rawValue(board));
    const PageLayout layout = stored != m_preferences.pageLayouts.constEnd() && stored->isValid()
        ? *stored
        : singleRow(board);
    return layout.oriented(m_preferences.orientation);
}

void VornStore::setLayout(const PageLayout &layout, Board board)
{
    const PageLayout stored = layout.oriented(m_preferences.orientation);
    if (!stored.isValid())
        return;
    updatePreferences([&](Preferences &p) { p.pageLayouts.insert(rawValue(board), stored); });
    updatePreferences([&](Preferences &p) { p.widgetOrders.insert(rawValue(board), stored.widgets()); });
}

std::optional<Board> VornStore::addPage()
{
    if (m_preferences.pageCount >= 8)
        return std::nullopt;
    updatePreferences([](Preferences &p) { p.pageCount += 1; });
    const Board page = pages().last();
    setLayout(exampleLayout(page), page);
    updatePreferences([page](Preferences &p) { p.board = page; });
    save();
    if (m_pagesChanged)
        m_pagesChanged();
    return page;
}

bool VornStore::deletePage(Board board)
{
    const QList<Board> shown = pages();
    const qsizetype i = shown.indexOf(board);
    if (shown.size() < 2 || i < 0)
        return false;
    const qsizetype c = std::max<qsizetype>(0, shown.indexOf(m_preferences.board));

    QList<PageLayout> layouts;
    for (Board page : shown)
        layouts.append(layout(page).oriented(m_preferences.orientation));
    const QList<WidgetKind> deleted = layouts.takeAt(i).widgets();
    QList<WidgetKind> kept;
    for (const PageLayout &remaining : std::as_const(layouts))
        kept += remaining.widgets();

    Preferences copy = m_preferences;
    for (Board page : shown) {
        copy.pageLayouts.remove(rawValue(page));
        copy.widgetOrders.remove(rawValue(page));
    }
    const QList<Board> boards = allBoards();
    for (qsizetype j = 0; j < layouts.size(); ++j) {
        copy.pageLayouts.insert(rawValue(boards[j]), layouts[j]);
        copy.widgetOrders.insert(rawValue(boards[j]), layouts[j].widgets());
    }
    const qsizetype remaining = layouts.size();
    copy.pageCount = int(remaining);
    const qsizetype current = i >= c ? std::min(remaining - 1, c) : c - 1;
    copy.board = boards[current];

    setPreferences(copy);
    save();
    QList<WidgetKind> gone;
    for (const WidgetKind &kind : deleted) {
        if (!kept.contains(kind))
            gone.append(kind);
    }
    stopFocusOfGoneWidgets(gone, kept);
    if (m_pagesChanged)
        m_pagesChanged();
    return true;
}

// A timer nobody can see any more would still end later with its toast
// (and the main timer's sound); it stops where it is instead, so bringing
// the page back shows it paused.
void VornStore::stopFocusOfGoneWidgets(const QList<WidgetKind> &gone, const QList<WidgetKind> &kept)
{
    const QDateTime date = m_clock.now();
    bool copiesStopped = false;
    for (const WidgetKind &kind : gone) {
        const auto it = m_focusCopies.find(kind.rawValue);
        if (it != m_focusCopies.end() && it->isRunning()) {
            it->pause(date);
            copiesStopped = true;
        }
    }
    if (copiesStopped) {
        publishFocusCopies();
        saveFocusCopies();
    }
    const auto main = [this](const WidgetKind &kind) { return usesMainFocus(kind); };
    if (m_focus.isRunning() && std::any_of(gone.begin(), gone.end(), main)
        && std::none_of(kept.begin(), kept.end(), main)) {
        m_now = date;
        Q_EMIT nowChanged();
        m_focus.pause(date);
        publishFocus();
        saveFocus();
    }
}

// The first instance of a package that reads the focus timer (its key is
// the package id) runs the main timer; further copies run their own.
bool VornStore::usesMainFocus(const WidgetKind &kind) const
{
    const std::optional<WidgetPackage> package = m_widgets->package(kind);
    return package && kind.rawValue == package->manifest.id
        && package->manifest.permissions.contains(QStringLiteral("focus"));
}

PageLayout VornStore::exampleLayout(Board board) const
{
    PageLayout example = PageLayout::example(board);
    QSet<QString> elsewhere;
    for (Board page : pages()) {
        if (page == board)
            continue;
        for (const WidgetKind &kind : m_preferences.widgets(page))
            elsewhere.insert(kind.rawValue);
    }
    for (WidgetSection &section : example.sections) {
        if (section.widget && elsewhere.contains(section.widget->rawValue))
            section.widget = WidgetKind{section.widget->rawValue + QStringLiteral("-copy-") + freshUuidString()};
    }
    return example.oriented(m_preferences.orientation);
}

void VornStore::swapWidgets(const WidgetKind &a, const WidgetKind &b)
{
    const Board board = m_preferences.board;
    updatePreferences([&](Preferences &p) { p.swapWidgets(a, b, board); });
}

LauncherFace VornStore::launcherFace(const QString &instanceKey)
{
    return m_launcherFaces.face(LauncherConfiguration::effective(m_preferences.launchers, instanceKey));
}

void VornStore::launch(const Shortcut &shortcut)
{
    std::optional<QString> target;
    if (m_launcher) {
        // A chosen path is used as it is, never replaced by the identifier.
        target = shortcut.path ? shortcut.path : m_launcher->locate(shortcut.bundleID);
    }
    if (!target || !m_launcher->exists(*target)) {
        notify(shortcut.name + QStringLiteral(" isn’t installed. Choose another app in Settings."));
        return;
    }
    QPointer<VornStore> self(this);
    const QString name = shortcut.name;
    m_launcher->open(*target, [self, name](std::optional<QString> error) {
        if (!self || !error)
            return;
        // The failure may be reported from anywhere; the toast is shown from
        // the main loop.
        self->later(0, [name, message = *error](VornStore &store) {
            store.notify(openFailure(name, message));
        });
    });
}

} // namespace tavlora
