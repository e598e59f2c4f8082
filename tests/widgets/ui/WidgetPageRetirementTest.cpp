#include "widgets/ui/WidgetPageRetirement.h"

#include "support/PageScript.h"
#include "support/RetirementWatch.h"
#include "support/WaitUntil.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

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

} // namespace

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
