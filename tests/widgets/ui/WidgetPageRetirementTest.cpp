#include "widgets/ui/WidgetPageRetirement.h"

#include "support/PageScript.h"
#include "support/RetirementWatch.h"
#include "support/WaitUntil.h"
#include "widgets/ui/WidgetRequestInterceptor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPointer>
#include <QProcess>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include <memory>

#include <csignal>

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// The engine's first start in a test program takes a few seconds, and a
// loaded machine makes everything slower: these only bound a failure.
constexpr int pageLimitMs = 60'000;
constexpr int retirementLimitMs = 60'000;

// A page that shares its renderer with another live page: a popup it
// opened, in the same profile.
class OpeningPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;
    std::unique_ptr<QWebEnginePage> opened;

protected:
    QWebEnginePage *createWindow(WebWindowType) override
    {
        opened = std::make_unique<QWebEnginePage>(profile());
        return opened.get();
    }
};

// A loaded page of a profile of its own, guarded by a request filter:
// its renderer runs.
struct GuardedPage {
    QWebEngineProfile *profile = new QWebEngineProfile;
    WidgetRequestInterceptor *interceptor = new WidgetRequestInterceptor(WidgetManifest{}, profile);
    QPointer<QWebEnginePage> page = new QWebEnginePage(profile);

    bool load()
    {
        profile->setUrlRequestInterceptor(interceptor);
        WidgetPageRetirement::enlist(page);
        auto loaded = std::make_shared<bool>(false);
        QObject::connect(page, &QWebEnginePage::loadFinished, [loaded](bool ok) { *loaded = ok; });
        page->setHtml(QStringLiteral("<p>widget</p>"), QUrl(QStringLiteral("https://localhost/")));
        return waitUntil([&] { return *loaded && page->renderProcessPid() > 0; }, pageLimitMs);
    }

    void retire() { WidgetPageRetirement::retire(page, profile, interceptor); }
};

// The retirement of the page retired last.
QPointer<WidgetPageRetirement> newestRetirement()
{
    const QList<WidgetPageRetirement *> all = qApp->findChildren<WidgetPageRetirement *>(Qt::FindDirectChildrenOnly);
    return all.isEmpty() ? nullptr : all.last();
}

// Quitting cannot be undone in a process: a test of it runs alone in a
// copy of this program that has this variable set.
constexpr char quittingChild[] = "TAVLORA_TEST_RETIREMENT_QUITTING";

void runAloneInAChild()
{
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QString::fromLatin1(quittingChild), QStringLiteral("1"));
    QProcess child;
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=%1.%2").arg(QLatin1String(test->test_suite_name()),
                                                            QLatin1String(test->name()))});
    ASSERT_TRUE(child.waitForStarted(10'000));
    const bool ended = waitUntil([&] { return child.state() == QProcess::NotRunning; }, 3 * retirementLimitMs);
    if (!ended) {
        child.kill();
        child.waitForFinished(5'000);
    }
    const std::string output = child.readAll().toStdString();
    ASSERT_TRUE(ended) << output;
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(child.exitCode(), 0) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
}

} // namespace

// What the renderer sent last reaches the request filter some moments after
// its end, over other threads: the profile, and the filter with it, stays
// until the filter has refused nothing for a while.
TEST(WidgetPageRetirement, KeepsTheProfileUntilItsFilterHasBeenQuiet)
{
    GuardedPage widget;
    ASSERT_TRUE(widget.load());
    RetirementWatch watch(*widget.page, widget.profile, widget.interceptor);
    // Refusals come far more often than the quiet period lasts, from the
    // retirement on.
    QTimer refusals;
    QObject::connect(&refusals, &QTimer::timeout, widget.interceptor, [interceptor = widget.interceptor] {
        Q_EMIT interceptor->requestBlocked(QUrl(QStringLiteral("http://127.0.0.1:9/late")));
    });
    refusals.start(100);
    widget.retire();
    const QPointer<WidgetPageRetirement> retirement = newestRetirement();
    ASSERT_TRUE(retirement);
    ASSERT_TRUE(waitUntil([&] { return !retirement || retirement->rendererGone(); }, retirementLimitMs));

    // With the renderer gone, they go on for longer than the quiet period:
    // the profile stays.
    QElapsedTimer refusing;
    refusing.start();
    waitUntil([&] { return watch.released() || refusing.elapsed() > 3 * WidgetPageRetirement::quietMs; },
              retirementLimitMs);
    EXPECT_FALSE(watch.released()) << "released while its filter was still refusing";

    // Once they stop, it goes, no sooner than the quiet period after the last.
    refusals.stop();
    ASSERT_TRUE(waitUntil([&] { return watch.released(); }, retirementLimitMs));
    // Qt's coarse timers may fire up to 5 % early.
    EXPECT_GE(watch.quietAtRelease().value_or(0), WidgetPageRetirement::quietMs * 95 / 100);
    EXPECT_EQ(watch.rendererGoneAtRelease(), true);
}

// Once the event loop has ended, no page waits for the engine to report its
// renderer's end, which would come only in the loop run after quitting:
// pages retired before quitting go then, those retired after at once, each
// after its renderer was ended; their profiles go as before.
TEST(WidgetPageRetirement, PagesRetiredBeforeOrAfterQuittingGoAtOnce)
{
    if (!qEnvironmentVariableIsSet(quittingChild)) {
        runAloneInAChild();
        return;
    }
    GuardedPage before;
    GuardedPage after;
    ASSERT_TRUE(before.load());
    ASSERT_TRUE(after.load());
    RetirementWatch beforeWatch(*before.page, before.profile);
    RetirementWatch afterWatch(*after.page, after.profile);

    before.retire();
    EXPECT_TRUE(before.page) << "a page retired in the event loop waits for its renderer's end";
    WidgetPageRetirement::applicationQuit();
    EXPECT_FALSE(before.page) << "retired before quitting, it waits for the loop run after quitting";
    after.retire();
    EXPECT_FALSE(after.page);

    ASSERT_TRUE(waitUntil([&] { return beforeWatch.released() && afterWatch.released(); }, retirementLimitMs));
    EXPECT_EQ(beforeWatch.rendererGoneAtRelease(), true);
    EXPECT_EQ(afterWatch.rendererGoneAtRelease(), true);
}

// The last step before the application object goes leaves nothing of a
// retired page to the engine's own teardown: neither the page nor the
// profile still waiting for its filter to be quiet, nor the engine's view
// of a page that was shown.
TEST(WidgetPageRetirement, EndingRetirementsDeletesPagesProfilesAndTheirViews)
{
    if (!qEnvironmentVariableIsSet(quittingChild)) {
        runAloneInAChild();
        return;
    }
    GuardedPage widget;
    auto *view = new QWebEngineView;
    view->setPage(widget.page);
    view->resize(200, 100);
    view->show();
    ASSERT_TRUE(widget.load());
    QPointer<QWebEngineProfile> profile = widget.profile;
    QPointer<QWidget> engineView = view->focusProxy();
    ASSERT_TRUE(engineView);
    delete view;   // as a widget goes: its view first, then its page

    widget.retire();
    endWidgetPageRetirements();
    EXPECT_FALSE(widget.page);
    EXPECT_FALSE(profile) << "left to the engine's teardown";
    EXPECT_FALSE(engineView) << "the engine's view of the page was left";
    EXPECT_TRUE(qApp->findChildren<WidgetPageRetirement *>(Qt::FindDirectChildrenOnly).isEmpty());
}

TEST(WidgetPageRetirement, LeavesARendererThatAnotherLivePageShows)
{
    auto *profile = new QWebEngineProfile;
    auto *opener = new OpeningPage(profile);
    opener->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, true);
    WidgetPageRetirement::enlist(opener);
    bool loaded = false;
    QObject::connect(opener, &QWebEnginePage::loadFinished, [&loaded](bool ok) { loaded = ok; });
    opener->setHtml(QStringLiteral("<p>opener</p>"), QUrl(QStringLiteral("https://localhost/")));
    ASSERT_TRUE(waitUntil([&] { return loaded; }, pageLimitMs));
    evaluateJson(*opener, QStringLiteral("(window.open('about:blank', '_blank'), 1)"));
    ASSERT_TRUE(waitUntil([&] { return opener->opened && opener->opened->renderProcessPid() > 0; }, pageLimitMs));
    QPointer<QWebEnginePage> popup = opener->opened.release();
    WidgetPageRetirement::enlist(popup);
    ASSERT_EQ(popup->renderProcessPid(), opener->renderProcessPid());

    RetirementWatch watch(*opener, profile);
    WidgetPageRetirement::retire(opener, profile, nullptr);
    // Not ended: the popup goes on in it, and the profile stays.
    EXPECT_EQ(evaluateJson(*popup, QStringLiteral("1 + 1")), 2);
    EXPECT_TRUE(watch.rendererRuns());
    EXPECT_FALSE(watch.released());

    // The retired page still shows in it, so it runs on after the popup;
    // once it ends some other way, the retirement completes in order.
    delete popup;
    EXPECT_TRUE(watch.rendererRuns());
    EXPECT_FALSE(watch.released());
    ::kill(pid_t(watch.renderer()), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return watch.released(); }, retirementLimitMs));
    EXPECT_EQ(watch.rendererGoneAtRelease(), true);
}
