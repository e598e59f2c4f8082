/*
 * Tests the store of preferences and focus timers through the StoreTest fixture, whose clock is
 * moved on by time.advance so delayed saves can be timed to the millisecond. The tests cover what
 * a start finds (an empty folder, tolerant decoding, unreadable files set aside, leftover
 * temporaries, FIFOs), how changes gather into one delayed write with a latest time, file and
 * folder permissions, toasts and their lifetime, and that a released store's pending work does
 * nothing.
 */
#include "app/StoreFixture.h"

#include <QFile>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// The exact modes expected: read and write for the owner only on files, plus search for the owner
// on folders; group and others get nothing.
constexpr auto ownerOnlyFile = QFile::ReadOwner | QFile::WriteOwner;
constexpr auto ownerOnlyFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;

// Masks to the nine classic mode bits, so an equality check fails on any extra group or other bit.
QFile::Permissions modeBits(const QString &path)
{
    // Qt reports the owner's bits twice (owner and user); keep the owner's,
    // the group's and others'.
    return QFileInfo(path).permissions()
        & (QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::WriteGroup
           | QFile::ExeGroup | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
}

} // namespace

TEST_F(StoreTest, EmptyFolderSeedsTheExamplePagesAndWritesPrivatelyLater)
{
    const auto store = makeStore();

    const Preferences &p = store->preferences();
    EXPECT_EQ(p.pageLayouts.keys(), QStringList({"Focus", "Overview", "System"}));
    for (Board board : {Board::overview, Board::focus, Board::system})
        EXPECT_EQ(p.pageLayouts.value(rawValue(board)), PageLayout::example(board)) << rawValue(board).toStdString();
    EXPECT_EQ(store->focus(), FocusSession::stopped(25));
    EXPECT_FALSE(store->toast());
    EXPECT_EQ(store->settingsTab(), SettingsTab::general);
    EXPECT_EQ(store->displayName(), "Preview");

    // The folder is made private at once, before any file is written.
    EXPECT_EQ(modeBits(folder()), ownerOnlyFolder);
    // The first save of a new store lands exactly 400 ms after it was built, not at 399 ms.
    time.advance(399);
    EXPECT_FALSE(exists("preferences.json"));
    time.advance(1);
    ASSERT_TRUE(exists("preferences.json"));
    EXPECT_EQ(modeBits(path("preferences.json")), ownerOnlyFile);
    EXPECT_FALSE(read("preferences.json").contains('\n'));   // compact
    EXPECT_EQ(Preferences::fromJson(readObject("preferences.json")).toJson(), p.toJson());
    // This first save writes preferences only; the focus files are not created by it.
    EXPECT_FALSE(exists("focus.json"));
    EXPECT_FALSE(exists("focus-copies.json"));
}

// Writes of the store's files cut short by a kill left their temporary
// files; the next start removes them before anything is written, and leaves
// everything else.
TEST_F(StoreTest, StartRemovesWhatKilledWritesOfItsFilesLeft)
{
    // Only names of the form .<store file>.<eight characters>.tmp count as leftovers; the others
    // differ in the base name, in a middle part of seven characters, or in the missing leading
    // dot, and must survive.
    const QStringList leftovers{".preferences.json.Ab3dEf9h.tmp", ".focus.json.12345678.tmp",
                                ".focus-copies.json.zzzzzzzz.tmp"};
    const QStringList others{".project.json.abcdefgh.tmp", ".focus.json.1234567.tmp", "focus.json.12345678.tmp"};
    for (const QString &name : leftovers + others)
        write(name, "partial");

    const auto store = makeStore();
    for (const QString &name : leftovers)
        EXPECT_FALSE(exists(name)) << name.toStdString();
    for (const QString &name : others)
        EXPECT_TRUE(exists(name)) << name.toStdString();
    EXPECT_FALSE(exists("preferences.json"));   // removed before any write
}

// A support folder an earlier version left open to others is made private.
TEST_F(StoreTest, MakesAnExistingOpenFolderPrivate)
{
    QDir().mkpath(folder());
    // Group and others get read and search, as a folder open to them would have.
    ASSERT_TRUE(QFile::setPermissions(folder(), ownerOnlyFolder | QFile::ReadGroup | QFile::ExeGroup
                                                    | QFile::ReadOther | QFile::ExeOther));
    const auto store = makeStore();
    EXPECT_EQ(modeBits(folder()), ownerOnlyFolder);
}

TEST_F(StoreTest, LoadsTolerantlyAndRewritesInItsOwnForm)
{
    // focusMinutes 0 must become a one-minute timer, and the unknown key must be dropped on the
    // rewrite.
    write("preferences.json", R"({"pageCount": 2, "focusMinutes": 0, "note": "Buy milk", "unknown": true})");
    // timer@B has a duration of the wrong type and is dropped alone while A and C are kept; C has
    // a huge duration and a negative remaining.
    write("focus-copies.json", R"({"timer@A": {"duration": 120, "remaining": 30, "completed": false},
                                   "timer@B": {"duration": "long"},
                                   "timer@C": {"duration": 1e300, "remaining": -5, "completed": false}})");
    const auto store = makeStore();

    EXPECT_EQ(store->pages(), QList<Board>({Board::overview, Board::focus}));
    EXPECT_EQ(store->preferences().note, "Buy milk");
    EXPECT_TRUE(store->preferences().pageLayouts.isEmpty());   // a readable file is never re-seeded
    EXPECT_EQ(store->focus(), FocusSession::stopped(1));        // no focus.json, 0 minutes: 60 s
    EXPECT_EQ(store->focusCopies().keys(), QStringList({"timer@A", "timer@C"}));
    EXPECT_EQ(store->focusCopies().value("timer@A").remaining, 30);
    // Out-of-range lengths from a file are clamped before any arithmetic.
    EXPECT_EQ(store->focusCopies().value("timer@C").duration, 7200);
    // The negative remaining is clamped up to 0.
    EXPECT_EQ(store->focusCopies().value("timer@C").remaining, 0);
    EXPECT_FALSE(store->toast());

    time.advance(400);
    const QJsonObject written = readObject("preferences.json");
    EXPECT_FALSE(written.contains("unknown"));
    EXPECT_EQ(written.value("note").toString(), "Buy milk");
}

TEST_F(StoreTest, AFocusTimerThatEndedWhileClosedCompletesQuietly)
{
    // The timer's endsAt lies 30 s in the past, so it ran out while the program was closed.
    const double past = referenceSeconds(time.now()) - 30;
    const QByteArray stored = QJsonDocument(QJsonObject{{"duration", 1500}, {"remaining", 100}, {"completed", false},
                                                        {"endsAt", past}}).toJson(QJsonDocument::Compact);
    write("focus.json", stored);
    const auto store = makeStore(true);

    EXPECT_TRUE(store->focus().completed);
    EXPECT_EQ(store->focus().remaining, 0);
    EXPECT_FALSE(store->focus().endsAt);
    // Within the next 3 s neither a toast nor a sound follows, and focus.json keeps its old bytes:
    // completing on load writes nothing then.
    time.advance(3000);
    EXPECT_FALSE(store->toast());
    EXPECT_EQ(sound.plays, 0);
    EXPECT_EQ(read("focus.json"), stored);
}

TEST_F(StoreTest, AnUnreadablePreferencesFileIsKeptAsideNeverOverwritten)
{
    struct Case {
        const char *name;
        QByteArray bytes;
    };
    const QList<Case> cases = {
        {"not JSON", "{\"pageCount\": 2,"},
        {"not an object", "[1, 2, 3]"},
        {"a value of the wrong type", R"({"pageCount": "three", "note": "keep me"})"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case works in a folder of its own, so the file kept aside by one case cannot meet
        // the next.
        folderName = QStringLiteral("%1/Vorn").arg(c.name);
        write("preferences.json", c.bytes);
        const auto store = makeStore();

        // The unreadable bytes are moved, not copied, to this name: the original path stays empty
        // until the first delayed save writes defaults.
        const QString kept = QStringLiteral("preferences.invalid-20260105T090000.json");
        EXPECT_EQ(read(kept), c.bytes);
        EXPECT_FALSE(exists("preferences.json"));
        ASSERT_TRUE(store->toast());
        EXPECT_TRUE(store->toast()->contains(kept)) << store->toast()->toStdString();
        // Defaults with the example pages, as for a missing file.
        EXPECT_EQ(store->pages().size(), 3);
        EXPECT_EQ(store->preferences().pageLayouts.value("Focus"), PageLayout::example(Board::focus));

        time.advance(400);
        EXPECT_TRUE(exists("preferences.json"));
        // The kept file survives that save unchanged.
        EXPECT_EQ(read(kept), c.bytes);
    }
}

TEST_F(StoreTest, ASecondUnreadableFileInTheSameSecondGetsItsOwnName)
{
    // A file with the first choice of name already exists, so the new one gets the suffix -2 and
    // the older one is left untouched.
    write("preferences.invalid-20260105T090000.json", "older");
    write("preferences.json", "broken");
    const auto store = makeStore();

    EXPECT_EQ(read("preferences.invalid-20260105T090000.json"), "older");
    EXPECT_EQ(read("preferences.invalid-20260105T090000-2.json"), "broken");
    ASSERT_TRUE(store->toast());
    EXPECT_TRUE(store->toast()->contains("preferences.invalid-20260105T090000-2.json"));
}

TEST_F(StoreTest, TenChangesWithinAFewTenthsWriteOnce)
{
    const auto store = makeStore();
    // The start-up save is let through and its file removed, so any later file comes from the
    // changes below.
    time.advance(400);
    remove("preferences.json");

    for (int i = 0; i < 10; ++i) {
        store->updatePreferences([i](Preferences &p) { p.note = QString::number(i); });
        if (i < 9)
            time.advance(33);   // the last change comes 0.297 s after the first
    }
    // Each change restarts the 400 ms delay, so the write comes 0.297 s + 0.4 s after the first
    // change and holds only the last note.
    time.advance(399);
    EXPECT_FALSE(exists("preferences.json"));
    time.advance(1);
    EXPECT_EQ(readObject("preferences.json").value("note").toString(), "9");
    remove("preferences.json");
    time.advance(10'000);
    EXPECT_FALSE(exists("preferences.json"));   // one write, no second
}

TEST_F(StoreTest, ASteadyStreamOfChangesIsStillSavedWithinTwoSeconds)
{
    const auto store = makeStore();
    time.advance(400);
    remove("preferences.json");

    // A change every 300 ms keeps restarting the short delay.
    int change = 0;
    const auto changeNote = [&] {
        store->updatePreferences([&](Preferences &p) { p.note = QString::number(change); });
        ++change;
    };
    changeNote();
    for (int i = 0; i < 6; ++i) {
        time.advance(300);
        changeNote();
    }
    // 1.8 s after the first change: nothing written yet.
    EXPECT_FALSE(exists("preferences.json"));
    // The last change, at 1.8 s, would push the write to 2.2 s, but the latest time forces it at 2
    // s after the first change, with note 6.
    time.advance(199);
    EXPECT_FALSE(exists("preferences.json"));
    time.advance(1);
    EXPECT_EQ(readObject("preferences.json").value("note").toString(), "6");

    // The next unsaved change starts a new two seconds.
    remove("preferences.json");
    // Changes 7 to 13 come at 2.1 s and then every 300 ms up to 3.9 s; 2 s after 2.1 s is 4.1 s,
    // reached by the 200 ms advance below.
    for (int i = 0; i < 7; ++i) {
        time.advance(i == 0 ? 100 : 300);
        changeNote();
    }
    EXPECT_FALSE(exists("preferences.json"));
    time.advance(200);
    EXPECT_EQ(readObject("preferences.json").value("note").toString(), "13");
}

TEST_F(StoreTest, AFifoInPlaceOfAStoreFileDoesNotHangStartUp)
{
    // For each store file in turn a FIFO takes its place in a fresh folder; opening a FIFO for
    // reading blocks until a writer opens it.
    for (const char *name : {"preferences.json", "focus.json", "focus-copies.json"}) {
        SCOPED_TRACE(name);
        folderName = QStringLiteral("%1/Vorn").arg(QString::fromLatin1(name));
        write("placeholder", "");
        const QByteArray fifo = QFile::encodeName(path(QString::fromLatin1(name)));
        ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);

        // Should the store block on the FIFO, a writer opens and closes it
        // after a while so the test ends and fails instead of hanging.
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
        std::atomic<bool> rescued = false;
        // Waits up to 10 s for the store to be built; only if it was not, opening the FIFO for
        // writing without blocking frees a reader blocked in open, and rescued marks the failure.
        std::thread watchdog([&] {
            std::unique_lock lock(mutex);
            if (done.wait_for(lock, std::chrono::seconds(10), [&] { return finished; }))
                return;
            rescued = true;
            const int fd = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
        });
        const auto store = makeStore();
        {
            std::lock_guard lock(mutex);
            finished = true;
        }
        done.notify_all();
        watchdog.join();

        // The store must have passed over the FIFO itself and fallen back to defaults: a stopped
        // timer of the preferred minutes and no copies.
        EXPECT_FALSE(rescued);
        EXPECT_EQ(store->focus(), FocusSession::stopped(store->preferences().focusMinutes));
        EXPECT_TRUE(store->focusCopies().isEmpty());
    }
}

TEST_F(StoreTest, AnExplicitSaveWritesAtOnceAndKeepsThePendingOne)
{
    const auto store = makeStore();
    // save() writes at once, yet the delayed write already scheduled still comes at 400 ms.
    store->save();
    EXPECT_TRUE(exists("preferences.json"));
    remove("preferences.json");
    time.advance(400);
    EXPECT_TRUE(exists("preferences.json"));
}

TEST_F(StoreTest, AFailedSaveShowsAToastAndKeepsTheState)
{
    const auto store = makeStore();
    // A folder where the file should be makes every write fail.
    QDir().mkpath(path("preferences.json"));
    store->updatePreferences([](Preferences &p) { p.note = "unsaved"; });
    time.advance(400);
    ASSERT_TRUE(store->toast());
    // The unsaved note stays in memory after the failed write.
    EXPECT_TRUE(store->toast()->startsWith(QStringLiteral("Couldn’t save settings: "))) << store->toast()->toStdString();
    EXPECT_EQ(store->preferences().note, "unsaved");
}

TEST_F(StoreTest, ANewerToastReplacesTheOlderAndLastsItsOwnFiveSeconds)
{
    const auto store = makeStore();
    int signals = 0;
    QObject::connect(store.get(), &VornStore::toastChanged, [&] { ++signals; });

    // toastChanged fires three times, once per notify and once when the second toast expires at 7
    // s; the first toast's time, due at 5 s, does not clear the second.
    store->notify("first");
    time.advance(2000);
    store->notify("second");
    EXPECT_EQ(store->toast(), "second");
    time.advance(4999);
    EXPECT_EQ(store->toast(), "second");
    time.advance(1);
    EXPECT_FALSE(store->toast());
    EXPECT_EQ(signals, 3);
}

TEST_F(StoreTest, OnlyAnOrientationChangeCallsTheOrientationCallback)
{
    const auto store = makeStore();
    int calls = 0;
    store->setOrientationChangedCallback([&] { ++calls; });
    // Neither a change of another field nor setting the orientation it already has calls the
    // callback.
    store->updatePreferences([](Preferences &p) { p.showSeconds = true; });
    EXPECT_EQ(calls, 0);
    store->updatePreferences([](Preferences &p) { p.orientation = LayoutOrientation::vertical; });
    EXPECT_EQ(calls, 1);
    store->updatePreferences([](Preferences &p) { p.orientation = LayoutOrientation::vertical; });
    EXPECT_EQ(calls, 1);
}

TEST_F(StoreTest, DelayedWorkOfAReleasedStoreDoesNothing)
{
    auto store = makeStore(true);
    // The toast and the start-up save are still pending when the store is released; no file 10 s
    // later shows its delayed work did not run.
    store->notify("bye");
    store.reset();
    time.advance(10'000);
    EXPECT_FALSE(exists("preferences.json"));
}
