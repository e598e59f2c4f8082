// A full disk for the files the application writes. As root (CI) each test
// runs again in a private mount namespace on a small tmpfs that it really
// fills (support/PrivateTmpfs.h); otherwise a file layer fails each step of a write in
// turn, or, where a unit takes no file layer, a folder refuses writes.

#include "app/VornStore.h"
#include "integrations/ClaudeStatusBridge.h"
#include "platform/linux/IcsOrganizerStore.h"
#include "platform/PrivateFiles.h"
#include "support/FaultyFileSystem.h"
#include "support/ManualTime.h"
#include "support/PrivateTmpfs.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <unistd.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

using Step = FaultyFileSystem::Step;

// A folder whose disk a test fills and frees again.
class Disk {
public:
    virtual ~Disk() = default;
    virtual QString folder() const = 0;
    virtual void fill() = 0;
    virtual void free() = 0;
    // What a write reports while the disk is full.
    virtual QString error() const = 0;
    // The calls the store's writes go through.
    virtual FileSystemCalls &calls() { return FileSystemCalls::system(); }
};

// A tmpfs of 1 MB mounted in this process's private mount namespace.
class TmpfsDisk final : public Disk {
public:
    bool mounted() const { return m_tmpfs.mounted(); }
    std::string mountError() const { return m_tmpfs.mountError(); }
    QString folder() const override { return m_dir.path(); }
    QString error() const override { return QStringLiteral("No space left on device"); }
    void fill() override { m_tmpfs.fill(); }
    void free() override { m_tmpfs.free(); }

private:
    TempDir m_dir;
    Tmpfs m_tmpfs{m_dir.path()};
};

// A plain folder whose writes fail at one step while "full".
class FaultyDisk final : public Disk {
public:
    explicit FaultyDisk(Step step) : m_step(step) {}

    QString folder() const override { return m_dir.path(); }
    void fill() override { m_calls.failing = m_step; }
    void free() override { m_calls.failing = Step::none; }
    QString error() const override
    {
        return m_step == Step::silentWrite ? QStringLiteral("Input/output error")
                                           : QStringLiteral("No space left on device");
    }
    FileSystemCalls &calls() override { return m_calls; }

private:
    TempDir m_dir;
    Step m_step;
    FaultyFileSystem m_calls;
};

// For units that write through the system's own calls: a folder that
// refuses new files while "full" (as a user other than root).
class LockedFolderDisk final : public Disk {
public:
    explicit LockedFolderDisk(QString relative) : m_relative(std::move(relative)) {}

    QString folder() const override { return m_dir.path(); }
    void fill() override
    {
        QFile::setPermissions(m_dir.file(m_relative), QFile::ReadOwner | QFile::ExeOwner);
    }
    void free() override
    {
        QFile::setPermissions(m_dir.file(m_relative), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString error() const override { return QStringLiteral("Permission denied"); }

private:
    TempDir m_dir;
    QString m_relative;
};

// The scenario on a real full disk when this process has its own mounts.
void onFullDisk(void (*scenario)(Disk &))
{
    TmpfsDisk disk;
    ASSERT_TRUE(disk.mounted()) << "tmpfs: " << disk.mountError();
    scenario(disk);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString noteIn(const QString &path)
{
    return QJsonDocument::fromJson(readAll(path)).object().value(QStringLiteral("note")).toString();
}

// The store on a disk that fills: every failed save shows its toast and
// leaves the old files whole; once there is room the next retry writes the
// state of that moment, and so does quitting.
void storeScenario(Disk &disk)
{
    ManualTime time;
    TempDir resources;
    const QString folder = disk.folder() + QStringLiteral("/Vorn");
    const auto makeStore = [&] {
        VornStore::Setup setup;
        setup.directory = folder;
        setup.resources = resources.path();
        setup.clock = &time;
        setup.scheduler = &time;
        setup.startTimer = false;
        setup.saveInBackground = true;
        setup.files = &disk.calls();
        return std::make_unique<VornStore>(std::move(setup));
    };
    const QString preferences = folder + QStringLiteral("/preferences.json");
    const QString focus = folder + QStringLiteral("/focus.json");
    const QString settingsFailed = QStringLiteral("Couldn’t save settings: ") + disk.error();
    const QString timerFailed = QStringLiteral("Couldn’t save the timer: ") + disk.error();
    const auto toastIs = [](VornStore &store, const QString &text) {
        return waitUntil([&] { return store.toast() == text; });
    };

    auto store = makeStore();
    store->updatePreferences([](Preferences &p) { p.note = QStringLiteral("before"); });
    ASSERT_TRUE(store->save());
    store->setFocusMinutes(30);
    ASSERT_TRUE(waitUntil([&] { return QFileInfo::exists(focus); }));
    time.advance(VornStore::saveDelayMs);
    ASSERT_TRUE(waitUntil([&] {
        return QJsonDocument::fromJson(readAll(preferences)).object().value(QStringLiteral("focusMinutes")) == 30;
    }));
    const QByteArray oldPreferences = readAll(preferences);
    const QByteArray oldFocus = readAll(focus);
    ASSERT_FALSE(oldPreferences.isEmpty());
    ASSERT_FALSE(oldFocus.isEmpty());

    disk.fill();
    store->setFocusMinutes(42);
    EXPECT_TRUE(toastIs(*store, timerFailed)) << store->toast().value_or(QString()).toStdString();
    store->updatePreferences([](Preferences &p) { p.note = QStringLiteral("while full"); });
    time.advance(VornStore::saveDelayMs);
    EXPECT_TRUE(toastIs(*store, settingsFailed)) << store->toast().value_or(QString()).toStdString();
    EXPECT_EQ(readAll(preferences), oldPreferences);
    EXPECT_EQ(readAll(focus), oldFocus);

    time.advance(VornStore::toastMs);
    EXPECT_FALSE(store->save());
    EXPECT_EQ(store->toast(), settingsFailed);
    store->updatePreferences([](Preferences &p) { p.note = QStringLiteral("latest"); });
    time.advance(VornStore::saveRetryMs);   // a retry while still full changes nothing
    settle();
    EXPECT_EQ(readAll(preferences), oldPreferences);
    EXPECT_EQ(readAll(focus), oldFocus);

    // Room again: without any further change the current state is written.
    disk.free();
    time.advance(VornStore::saveRetryMs);
    EXPECT_TRUE(waitUntil([&] { return noteIn(preferences) == QStringLiteral("latest"); }));
    EXPECT_TRUE(waitUntil([&] { return readAll(focus).contains("\"duration\":2520"); })) << readAll(focus).toStdString();
    EXPECT_TRUE(waitUntil([&] { return store->lastSaveSucceeded(); }));

    // Quitting while full keeps the last files and names each change it
    // could not save; quitting once there is room writes what the store held.
    disk.fill();
    store->updatePreferences([](Preferences &p) { p.note = QStringLiteral("at quit"); });
    time.advance(VornStore::saveDelayMs);
    EXPECT_TRUE(toastIs(*store, settingsFailed));
    store->setFocusMinutes(50);
    EXPECT_TRUE(toastIs(*store, timerFailed));
    const QByteArray focusBeforeQuit = readAll(focus);
    QStringList lost;
    for (const Error &error : store->saveBeforeQuit())
        lost << error.localizedDescription();
    lost.sort();
    EXPECT_EQ(lost, (QStringList{QStringLiteral("Couldn’t save the focus timer to “%1” before quitting: %2")
                                     .arg(focus, disk.error()),
                                 QStringLiteral("Couldn’t save the settings, pages, note and widget data to “%1” "
                                                "before quitting: %2")
                                     .arg(preferences, disk.error())}))
        << lost.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(noteIn(preferences), QStringLiteral("latest"));
    EXPECT_EQ(readAll(focus), focusBeforeQuit);
    disk.free();
    store.reset();
    EXPECT_EQ(noteIn(preferences), QStringLiteral("at quit"));
    EXPECT_TRUE(readAll(focus).contains("\"duration\":3000")) << readAll(focus).toStdString();
    const auto reopened = makeStore();
    EXPECT_EQ(reopened->preferences().note, QStringLiteral("at quit"));
    EXPECT_EQ(reopened->saveBeforeQuit(), QList<Error>{}) << "nothing left to save";
}

const QDateTime completedAt(QDate(2026, 3, 26), QTime(8, 15), QTimeZone::utc());

Result<bool> complete(IcsOrganizerStore &store, const QString &id)
{
    std::optional<Result<bool>> answer;
    store.completeReminder(id, completedAt, [&](Result<bool> saved) { answer = std::move(saved); });
    EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }));
    return answer.value_or(Result<bool>(Error{QStringLiteral("no answer")}));
}

// Completing a reminder on a full disk fails with the system's words and
// leaves the calendar file as it was; with room it is completed.
void reminderScenario(Disk &disk)
{
    const QString folder = disk.folder() + QStringLiteral("/calendars/home");
    QDir().mkpath(folder);
    const QByteArray original = readAll(QStringLiteral(TAVLORA_TEST_FIXTURES "/calendars/accounts/home/tasks.ics"));
    ASSERT_FALSE(original.isEmpty());
    const QString tasks = folder + QStringLiteral("/tasks.ics");
    {
        QFile file(tasks);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(original), original.size());
    }
    IcsOrganizerStore store({disk.folder() + QStringLiteral("/calendars")}, QTimeZone("Europe/Berlin"));

    disk.fill();
    const Result<bool> failed = complete(store, QStringLiteral("todo-taxes"));
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().localizedDescription(), QStringLiteral("Couldn’t save “tasks.ics”: ") + disk.error());
    EXPECT_EQ(readAll(tasks), original);

    disk.free();
    const Result<bool> saved = complete(store, QStringLiteral("todo-taxes"));
    ASSERT_TRUE(saved.ok()) << saved.error().message.toStdString();
    EXPECT_TRUE(saved.value());
    EXPECT_TRUE(readAll(tasks).contains("COMPLETED:20260326T081500Z"));
    EXPECT_GT(readAll(tasks).size(), original.size());
}

// Connecting Claude Code on a full disk fails with the system's words and
// leaves its settings as they were; with room the status line is added.
void claudeScenario(Disk &disk)
{
    TempDir support;   // the script itself is written elsewhere
    const QString folder = disk.folder() + QStringLiteral("/.claude");
    QDir().mkpath(folder);
    const QString settings = folder + QStringLiteral("/settings.json");
    const QByteArray original = "{\n    \"model\": \"opus\",\n    \"permissions\": {\"allow\": [\"Bash(ls)\"]}\n}\n";
    {
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(original), original.size());
    }
    const ClaudeStatusBridge bridge(support.path(), settings, QStringLiteral(TAVLORA_JSON_FIELD));

    disk.fill();
    const Result<QString> failed = bridge.install();
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().localizedDescription(), disk.error());
    EXPECT_EQ(readAll(settings), original);

    disk.free();
    const Result<QString> installed = bridge.install();
    ASSERT_TRUE(installed.ok()) << installed.error().message.toStdString();
    const QJsonObject written = QJsonDocument::fromJson(readAll(settings)).object();
    EXPECT_EQ(written.value(QStringLiteral("model")).toString(), QStringLiteral("opus"));
    EXPECT_TRUE(written.value(QStringLiteral("statusLine")).toObject().value(QStringLiteral("command")).isString());
}

const Step failingSteps[] = {Step::open, Step::write, Step::silentWrite, Step::sync, Step::close, Step::rename};

// The scenario on a real full disk where this process may mount one, else
// on the disks `fallback` makes.
void run(void (*scenario)(Disk &), const std::function<void()> &fallback)
{
    if (mayMountPrivately())
        return runInPrivateMount();
    if (insidePrivateMount())
        return onFullDisk(scenario);
    fallback();
}

// For units that write through the system's own calls.
void runWithLockedFolder(void (*scenario)(Disk &), const QString &folder)
{
    run(scenario, [&] {
        if (::geteuid() == 0)
            GTEST_SKIP() << "root without a private mount namespace: a locked folder does not stop root";
        LockedFolderDisk disk(folder);
        scenario(disk);
    });
}

} // namespace

TEST(FullDisk, TheStoreKeepsItsFilesAndSavesOnceThereIsRoom)
{
    run(storeScenario, [] {
        for (Step step : failingSteps) {
            SCOPED_TRACE(int(step));
            FaultyDisk disk(step);
            storeScenario(disk);
        }
    });
}

TEST(FullDisk, ACompletedReminderIsSavedWholeOrNotAtAll)
{
    runWithLockedFolder(reminderScenario, QStringLiteral("calendars/home"));
}

TEST(FullDisk, ClaudeSettingsAreRewrittenWholeOrNotAtAll)
{
    runWithLockedFolder(claudeScenario, QStringLiteral(".claude"));
}
