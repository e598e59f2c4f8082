/*
 * Keeps the dashboard window either full screen on a target display or in a scaled, centred window
 * preview. The free functions compute the target screen, the preview's frame and scale from a
 * `PlacementWorld`, and `DashboardPlacement` reads a fresh world from the host on each call.
 * `positionWindow` chooses preview or target. A full-screen enter or exit arms a watchdog through
 * `beginTransition`, and the host's `did*` callbacks end it and may run placement again. Three
 * flags carry state across these calls: `m_preview`, `m_fullScreenTransition` and
 * `m_repositionAfterTransition`.
 */
#include "app/DashboardPlacement.h"

#include <algorithm>

namespace tavlora {

const PlacementScreen *PlacementWorld::main() const
{
    // Returns null when there is no main screen or its index is out of range, so callers must
    // check before using the result.
    if (!mainScreen || *mainScreen < 0 || *mainScreen >= screens.size())
        return nullptr;
    return &screens[*mainScreen];
}

std::optional<int> targetScreenIndex(const QList<PlacementScreen> &screens,
                                     std::optional<quint32> chosenDisplayID)
{
    // 0 means no choice: screens of unknown displays also carry 0.
    if (chosenDisplayID && *chosenDisplayID != 0) {
        // Example: chosen 7 with screens [id 3 touch, id 7] gives 1. Chosen 9, not connected,
        // falls through to the first touch display, index 0.
        for (int i = 0; i < screens.size(); ++i) {
            if (screens[i].displayID == *chosenDisplayID)
                return i;
        }
    }
    for (int i = 0; i < screens.size(); ++i) {
        if (screens[i].touchDisplay)
            return i;
    }
    // Nullopt means the preview path: no connected chosen display and no touch display.
    return std::nullopt;
}

QSizeF minimumContentSize(const QSizeF &canvas, const std::optional<QRectF> &mainVisibleFrame)
{
    // Example: canvas 2560×720 with a main visible height of 1000 gives min(700, 360), so
    // 1280×360. With no main screen, 630 is the height bound.
    const double heightBound = mainVisibleFrame ? 0.7 * mainVisibleFrame->height() : 630.0;
    return {canvas.width() / 2, std::min(heightBound, canvas.height() / 2)};
}

QRectF previewVisibleFrame(const PlacementWorld &world)
{
    for (const PlacementScreen &screen : world.screens) {
        if (!screen.touchDisplay)
            return screen.visibleFrame;
    }
    if (const PlacementScreen *main = world.main())
        return main->visibleFrame;
    return {0, 0, previewNoScreenWidth, previewNoScreenHeight};
}

double previewScale(const QRectF &visibleFrame, const QSizeF &canvas)
{
    const double w = canvas.width();
    const double h = canvas.height();
    // The smallest of three bounds wins. For a 1920×1080 frame and a 2560×720 canvas these are
    // 944/720≈1.31, 1728/2560=0.675 and 1600/2560=0.625, so the scale is 0.625.
    return std::min({(visibleFrame.height() * 0.9 - 28) / h, visibleFrame.width() * 0.9 / w, 1600 / w});
}

QRectF previewContentRect(const QRectF &visibleFrame, const QSizeF &canvas, const QMarginsF &frameMargins)
{
    const double s = previewScale(visibleFrame, canvas);
    const QSizeF content(canvas.width() * s, canvas.height() * s);
    const QSizeF frame(content.width() + frameMargins.left() + frameMargins.right(),
                       content.height() + frameMargins.top() + frameMargins.bottom());
    // Centres the whole frame, then shifts the content by the left and top margins. Example:
    // content 1600×450 with a 28 top margin around centre (960,540) puts the frame at (160,301)
    // and the content at (160,329).
    const QPointF frameOrigin = visibleFrame.center() - QPointF(frame.width() / 2, frame.height() / 2);
    return {frameOrigin + QPointF(frameMargins.left(), frameMargins.top()), content};
}

DashboardPlacement::DashboardPlacement(PlacementHost &host, Scheduler &scheduler)
    : m_host(host), m_scheduler(scheduler)
{
}

DashboardPlacement::~DashboardPlacement()
{
    // The pending watchdog captures `this`, so it must not fire after destruction.
    if (m_watchdog)
        m_scheduler.cancel(*m_watchdog);
}

void DashboardPlacement::positionWindow()
{
    const PlacementWorld world = m_host.world();
    if (!world.windowExists)
        return;
    // A placement asked for mid-transition is deferred until the `did*` callback ends the
    // transition.
    if (m_fullScreenTransition) {
        m_repositionAfterTransition = true;
        return;
    }

    const PlacementScreen *main = world.main();
    const QRectF preview = previewContentRect(previewVisibleFrame(world), world.canvas, world.frameMargins);
    // Never above the preview's own size: the window would grow past what
    // the placement asked for, and off centre.
    m_host.setMinimumContentSize(
        minimumContentSize(world.canvas, main ? std::optional<QRectF>(main->visibleFrame) : std::nullopt)
            .boundedTo(preview.size()));

    std::optional<PlacementScreen> target;
    // While the preview is wanted there is no target, which sends a full-screen window down the
    // exit path.
    if (!m_preview) {
        if (const auto index = targetScreenIndex(world.screens, world.chosenDisplayID))
            target = world.screens[*index];
    }

    if (world.windowFullScreen) {
        // Already full screen on the target, so only the name is refreshed.
        if (target && world.windowScreen && world.windowScreen->displayID == target->displayID) {
            m_host.setDisplayName(target->localizedName);
            return;
        }
        // Full screen on the wrong screen, or the preview is wanted: leave first, and place again
        // once the exit is reported.
        m_repositionAfterTransition = true;
        beginTransition(Transition::leaving);
        m_host.exitFullScreen();
        return;
    }

    if (!target) {
        m_host.stopTouch();
        m_host.showAsPreview(previewTitle, preview);
        m_host.setDisplayName(previewDisplayName);
        return;
    }

    m_host.showOnTarget(fullScreenTitle, *target);
    m_host.setDisplayName(target->localizedName);
    beginTransition(Transition::entering);
    m_host.enterFullScreen(*target);
}

void DashboardPlacement::moveToDisplay()
{
    m_preview = false;
    positionWindow();
    explainWithoutTarget();
}

void DashboardPlacement::togglePreview()
{
    m_preview = !m_preview;
    positionWindow();
    explainWithoutTarget();
}

// Asked to go full screen with nowhere to go, the window stays as it is:
// without a word that would look like nothing happened.
void DashboardPlacement::explainWithoutTarget()
{
    const PlacementWorld world = m_host.world();
    if (world.windowExists && !targetScreenIndex(world.screens, world.chosenDisplayID))
        m_host.notify(noDisplayToast);
}

void DashboardPlacement::didEnterFullScreen()
{
    // Read before `endTransition` clears the flag; false means the enter was not requested or its
    // watchdog already gave up.
    const bool requested = m_fullScreenTransition;
    endTransition();
    if (!requested && m_preview) {
        // Full screen nobody asked for while the preview is wanted (a late
        // answer to a request that was given up, say): the preview stays,
        // so the window leaves full screen again and touch stays off.
        m_host.stopTouch();
        // Cleared so that `positionWindow` sets it again for its own exit, and `didExitFullScreen`
        // then keeps the preview without treating it as a user exit.
        m_repositionAfterTransition = false;
        positionWindow();
        return;
    }
    const PlacementWorld world = m_host.world();
    // Touch follows the screen the window actually landed on, not the target that was asked for.
    if (world.windowScreen && world.windowScreen->touchDisplay)
        m_host.startTouch();
    else
        m_host.stopTouch();
    if (m_repositionAfterTransition) {
        m_repositionAfterTransition = false;
        positionWindow();
    }
}

void DashboardPlacement::didExitFullScreen()
{
    m_host.stopTouch();
    endTransition();
    // The flag tells a placement-driven exit from one the user made, and only the latter switches
    // to the preview.
    if (m_repositionAfterTransition)
        m_repositionAfterTransition = false;
    else
        m_preview = true;   // the user left full screen
    positionWindow();
}

void DashboardPlacement::didFailToEnterFullScreen()
{
    endTransition();
    // A failed enter drops any pending reposition and forces the preview, so placement does not
    // retry the same enter at once.
    m_repositionAfterTransition = false;
    m_preview = true;
    positionWindow();
    m_host.notify(enterFailedToast);
}

void DashboardPlacement::beginTransition(Transition transition)
{
    // Armed before the request: a host may report the outcome at once.
    m_fullScreenTransition = true;
    // Only one watchdog is kept pending, so a stale timeout cannot end a newer transition.
    if (m_watchdog)
        m_scheduler.cancel(*m_watchdog);
    m_watchdog = m_scheduler.schedule(transitionTimeoutMs, [this, transition] { transitionTimedOut(transition); });
}

void DashboardPlacement::endTransition()
{
    m_fullScreenTransition = false;
    if (m_watchdog) {
        m_scheduler.cancel(*m_watchdog);
        m_watchdog.reset();
    }
}

void DashboardPlacement::transitionTimedOut(Transition transition)
{
    // The task has already fired, so its id is dropped before `endTransition` could cancel it. If
    // the outcome already arrived, nothing remains to do.
    m_watchdog.reset();
    if (!m_fullScreenTransition)
        return;
    // An enter with no outcome counts as a failure (preview plus toast); an exit with no outcome
    // counts as done.
    if (transition == Transition::entering)
        didFailToEnterFullScreen();
    else
        didExitFullScreen();
}

} // namespace tavlora
