/*
 * Drives the store's focus timers with the fixture's manual clock. The main timer chimes and
 * writes focus.json; copies keyed by widget id write focus-copies.json and toast but do not chime.
 * Further tests cover the tick that samples CPU, GPU and network metrics into bounded histories,
 * and a tick that comes late because the loop was busy. Nothing fires until a test advances time.
 */
#include "app/StoreFixture.h"
#include "integrations/SystemTree.h"

using namespace tavlora;
using namespace tavlora::test;

namespace {

// The one error text for every refused setMinutes, whether the value is bad or the copy is
// running.
const QString invalidDuration = QStringLiteral("Invalid duration or timer is running");

} // namespace

TEST_F(StoreTest, TheMainTimerCompletesOnceWithFileToastAndOneSound)
{
    // Passing true starts the store's timer, so completion is noticed as time advances.
    const auto store = makeStore(true);
    store->setFocusMinutes(1);
    store->toggleFocus();
    ASSERT_TRUE(store->focus().isRunning());
    EXPECT_EQ(*store->focus().endsAt, time.now().addSecs(60));
    // Starting writes the running session at once, including its end time.
    EXPECT_TRUE(readObject("focus.json").contains("endsAt"));

    // 59 s is one second short; the following 1000 ms reaches the 60 s end exactly.
    time.advance(59'000);
    EXPECT_FALSE(store->focus().completed);
    EXPECT_EQ(sound.plays, 0);
    time.advance(1000);
    EXPECT_TRUE(store->focus().completed);
    EXPECT_EQ(store->toast(), VornStore::focusCompleteMessage);
    EXPECT_EQ(sound.plays, 1);
    // A completed session is written without endsAt and with nothing remaining.
    EXPECT_EQ(readObject("focus.json"),
              QJsonObject({{"duration", 60}, {"remaining", 0}, {"completed", true}}));
    EXPECT_EQ(store->now(), time.now());

    // Ten seconds later the toast has gone and the chime has not repeated.
    time.advance(10'000);
    EXPECT_EQ(sound.plays, 1);
    EXPECT_FALSE(store->toast());
}

TEST_F(StoreTest, FocusMinutesAreClampedAndResetTheMainTimer)
{
    const auto store = makeStore();
    // Zero and -1e300 clamp to 1 minute, 500 and 1e300 clamp to 120, and 45 is kept.
    for (const auto &[asked, stored] : QList<std::pair<double, int>>{{0, 1}, {500, 120}, {-1e300, 1}, {1e300, 120}, {45, 45}}) {
        store->toggleFocus();   // running: a change of minutes still resets it
        store->setFocusMinutes(asked);
        EXPECT_EQ(store->preferences().focusMinutes, stored) << asked;
        // Even though toggleFocus had just started it, the session ends up stopped at the new
        // length.
        EXPECT_EQ(store->focus(), FocusSession::stopped(stored)) << asked;
    }
    EXPECT_EQ(FocusSession::fromJson(readObject("focus.json")), FocusSession::stopped(45));
}

TEST_F(StoreTest, PausingAndRestartingTheMainTimer)
{
    const auto store = makeStore();
    store->setFocusMinutes(1);
    store->toggleFocus();
    // After 20.5 of 60 s, 39.5 s are left, which rounds up to 40.
    time.advance(20'500);
    store->toggleFocus();
    EXPECT_FALSE(store->focus().isRunning());
    EXPECT_EQ(store->focus().remaining, 40);   // whole seconds, rounded up
    store->toggleFocus();
    // The restart runs for the 40 s left, not the full minute.
    EXPECT_EQ(*store->focus().endsAt, time.now().addSecs(40));
}

TEST_F(StoreTest, FocusCopyCommands)
{
    const auto store = makeStore();
    const QString id = QStringLiteral("timer@A");

    // A copy never controlled follows the focus minutes and is not stored.
    store->setFocusMinutes(10);
    // An id never seen gives a stopped session at the current focus minutes.
    EXPECT_EQ(store->focusCopy(id), FocusSession::stopped(10));
    EXPECT_TRUE(store->focusCopies().isEmpty());

    // Other methods change nothing and write nothing.
    EXPECT_TRUE(store->controlFocusCopy(id, "focus.pause", 5).ok());
    EXPECT_TRUE(store->focusCopies().isEmpty());
    EXPECT_FALSE(exists("focus-copies.json"));

    // All five are refused instead of clamped as setFocusMinutes does: 0 and 121 fall outside
    // 1–120, the value is missing, 2.5 is not whole, and 1e300 is far too large.
    for (const std::optional<double> &minutes : {std::optional<double>(0), std::optional<double>(121),
                                                 std::optional<double>(), std::optional<double>(2.5),
                                                 std::optional<double>(1e300)}) {
        const Result<void> r = store->controlFocusCopy(id, "focus.setMinutes", minutes);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().message, invalidDuration);
    }
    EXPECT_TRUE(store->focusCopies().isEmpty());

    // The first accepted command creates the copy and stores it.
    ASSERT_TRUE(store->controlFocusCopy(id, "focus.setMinutes", 120).ok());
    EXPECT_EQ(store->focusCopy(id), FocusSession::stopped(120));
    EXPECT_EQ(FocusSession::fromJson(readObject("focus-copies.json").value(id)), FocusSession::stopped(120));

    ASSERT_TRUE(store->controlFocusCopy(id, "focus.toggle", std::nullopt).ok());
    EXPECT_TRUE(store->focusCopy(id).isRunning());
    const Result<void> whileRunning = store->controlFocusCopy(id, "focus.setMinutes", 5);
    ASSERT_FALSE(whileRunning.ok());
    EXPECT_EQ(whileRunning.error().message, invalidDuration);

    // Reset stops the copy at its own 120 minutes.
    ASSERT_TRUE(store->controlFocusCopy(id, "focus.reset", std::nullopt).ok());
    EXPECT_EQ(store->focusCopy(id), FocusSession::stopped(120));
    EXPECT_EQ(store->focus(), FocusSession::stopped(10));   // the main timer is separate
}

TEST_F(StoreTest, CopiesEndingInOneTickGiveToastsAndOneWriteButNoSound)
{
    const auto store = makeStore(true);
    for (const QString &id : {QStringLiteral("timer@A"), QStringLiteral("timer@B")}) {
        ASSERT_TRUE(store->controlFocusCopy(id, "focus.setMinutes", 1).ok());
        ASSERT_TRUE(store->controlFocusCopy(id, "focus.toggle", std::nullopt).ok());
    }
    // Removing the file proves that the completions themselves rewrite it.
    remove("focus-copies.json");
    time.advance(60'000);

    for (const QString &id : {QStringLiteral("timer@A"), QStringLiteral("timer@B")}) {
        EXPECT_TRUE(store->focusCopy(id).completed);
        EXPECT_TRUE(FocusSession::fromJson(readObject("focus-copies.json").value(id)).completed);
    }
    // Two copies ending in the same tick leave this one message as the toast.
    EXPECT_EQ(store->toast(), VornStore::focusCompleteMessage);
    EXPECT_EQ(sound.plays, 0);
    // The main timer was never touched, so focus.json is never written.
    EXPECT_FALSE(exists("focus.json"));

    // Toggling a completed copy starts it over from its full length.
    ASSERT_TRUE(store->controlFocusCopy("timer@A", "focus.toggle", std::nullopt).ok());
    EXPECT_EQ(*store->focusCopy("timer@A").endsAt, time.now().addSecs(60));
}

TEST_F(StoreTest, TheMainTimerAndACopyEndingInOneTickWriteBothFilesAndChimeOnce)
{
    const auto store = makeStore(true);
    store->setFocusMinutes(1);
    store->toggleFocus();
    ASSERT_TRUE(store->controlFocusCopy("timer@A", "focus.setMinutes", 1).ok());
    ASSERT_TRUE(store->controlFocusCopy("timer@A", "focus.toggle", std::nullopt).ok());
    int toasts = 0;
    // Only signals that set a toast are counted, so clearing it does not count.
    QObject::connect(store.get(), &VornStore::toastChanged, [&] {
        if (store->toast())
            ++toasts;
    });

    time.advance(60'000);
    // The main timer and the copy each toast once; only the main timer chimes.
    EXPECT_EQ(toasts, 2);
    EXPECT_EQ(sound.plays, 1);
    EXPECT_TRUE(FocusSession::fromJson(readObject("focus.json")).completed);
    EXPECT_TRUE(FocusSession::fromJson(readObject("focus-copies.json").value("timer@A")).completed);
}

TEST_F(StoreTest, TheTickKeepsTheNewestNinetyValuesOfEachPresentMetric)
{
    SystemTree tree;
    VornStore::Setup setup;
    setup.directory = folder();
    setup.resources = resources.path();
    setup.clock = &time;
    setup.scheduler = &time;
    setup.startTimer = false;
    // The sampler reads CPU counters through SystemReader on the tree; the given function answers
    // nullopt for every name.
    setup.sampler = std::make_unique<MetricsSampler>(time, SystemReader(tree.root()),
                                                     [](const QString &) { return std::nullopt; });
    VornStore store(std::move(setup));

    quint64 user = 0;
    quint64 idle = 0;
    // 101 readings; each step adds k to user and 100 − k to idle, so the step is k percent busy.
    // The 90 newest values are k = 11 through 100, hence 11 + i below.
    for (int k = 0; k <= 100; ++k) {
        user += k;
        idle += 100 - k;
        tree.cpu(user, 0, 0, idle);   // k percent busy since the previous reading
        time.advance(1000);
        store.tick(time.now());
    }
    ASSERT_EQ(store.cpuHistory().size(), 90);
    for (int i = 0; i < 90; ++i)
        EXPECT_NEAR(store.cpuHistory()[i], 11 + i, 1e-9) << i;   // oldest first
    // Absent readings leave their histories alone.
    EXPECT_TRUE(store.gpuHistory().isEmpty());
    EXPECT_TRUE(store.downloadHistory().isEmpty());
    EXPECT_TRUE(store.uploadHistory().isEmpty());
    EXPECT_EQ(store.now(), time.now());
}

namespace {

// The manual clock as a busy main loop sees it: `lag` ms behind the tasks
// that fall due.
class LateClock final : public Clock {
public:
    // Reads the manual time plus lag, while the store's scheduler still runs on the manual time.
    explicit LateClock(const ManualTime &time) : m_time(time) {}
    QDateTime now() const override { return m_time.now().addMSecs(lag); }
    qint64 uptimeMs() const override { return m_time.uptimeMs() + lag; }
    qint64 lag = 0;

private:
    const ManualTime &m_time;
};

} // namespace

// The clock runs ahead of the scheduler, as it does when a busy loop runs a due task late.
TEST_F(StoreTest, ALateTickRunsOnceAndKeepsTheCadence)
{
    LateClock clock(time);
    VornStore::Setup setup;
    setup.directory = folder();
    setup.resources = resources.path();
    setup.clock = &clock;
    setup.scheduler = &time;
    VornStore store(std::move(setup));
    int ticks = 0;
    QObject::connect(&store, &VornStore::nowChanged, [&] { ++ticks; });

    time.advance(1000);
    EXPECT_EQ(ticks, 1);
    // The loop was busy for 3.5 s: one tick now, none for the seconds missed.
    clock.lag = 3500;
    // The scheduler reaches 2000 ms, but the clock reads 5500 ms: one tick runs and the missed
    // seconds are skipped.
    time.advance(1000);
    EXPECT_EQ(ticks, 2);
    // The next one comes at the next whole second of the old cadence.
    time.advance(499);
    EXPECT_EQ(ticks, 2);
    time.advance(1);
    EXPECT_EQ(ticks, 3);
    EXPECT_EQ(store.now(), clock.now());
}
