#pragma once

#include "platform/Clock.h"

#include <QList>
#include <QMarginsF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <optional>

namespace tavlora {

// One screen as the placement sees it. Frames are in global coordinates.
struct PlacementScreen {
    quint32 displayID = 0;       // vornDisplayID, 0 when unknown
    bool touchDisplay = false;   // the display is a XENEON EDGE
    QString localizedName;
    QRectF frame;                // the whole screen
    QRectF visibleFrame;         // without panels and docks

    bool operator==(const PlacementScreen &) const = default;
};

// The state of the world at the moment of a placement.
struct PlacementWorld {
    QList<PlacementScreen> screens;           // the windowing system's order
    std::optional<int> mainScreen;            // index into screens
    std::optional<quint32> chosenDisplayID;   // the preferences' display number
    QSizeF canvas;                            // canvas of the current orientation
    bool windowExists = true;
    bool windowFullScreen = false;
    std::optional<PlacementScreen> windowScreen;
    QMarginsF frameMargins;                   // title bar and borders around the content

    const PlacementScreen *main() const;
};

// What the dashboard window's owner does for the placement.
class PlacementHost {
public:
    virtual ~PlacementHost() = default;

    virtual PlacementWorld world() const = 0;
    virtual void setMinimumContentSize(const QSizeF &size) = 0;
    // A normal window with a visible title, content at contentRect, in front.
    virtual void showAsPreview(const QString &title, const QRectF &contentRect) = 0;
    // Window frame on the target's whole frame, title hidden, in front.
    virtual void showOnTarget(const QString &title, const PlacementScreen &target) = 0;
    // Full-screen transitions; their outcome is reported back later through
    // DashboardPlacement's did* methods. An enter counts as done only once
    // the window really covers the target screen.
    virtual void enterFullScreen(const PlacementScreen &target) = 0;
    virtual void exitFullScreen() = 0;
    virtual void setDisplayName(const QString &name) = 0;
    virtual void startTouch() = 0;
    virtual void stopTouch() = 0;
    virtual void notify(const QString &text) = 0;
};

inline constexpr double previewNoScreenWidth = 1440;
inline constexpr double previewNoScreenHeight = 900;

// The screen the dashboard goes full screen on: the chosen display when it is
// connected, else the first XENEON EDGE. Index into screens.
std::optional<int> targetScreenIndex(const QList<PlacementScreen> &screens,
                                     std::optional<quint32> chosenDisplayID);

// Half the canvas, at most 70 % of the main screen's visible height. The
// placement bounds it by the preview's size as well.
QSizeF minimumContentSize(const QSizeF &canvas, const std::optional<QRectF> &mainVisibleFrame);

// The visible frame the preview is centred on: the first screen that is not
// a XENEON EDGE, else the main screen, else a fixed 1440 by 900 rectangle.
QRectF previewVisibleFrame(const PlacementWorld &world);

double previewScale(const QRectF &visibleFrame, const QSizeF &canvas);

// The preview's content rectangle: the scaled canvas, its window frame
// (content plus margins) centred on the visible frame.
QRectF previewContentRect(const QRectF &visibleFrame, const QSizeF &canvas, const QMarginsF &frameMargins);

// Moves the dashboard window between full screen on the target display and a
// scaled window preview. Full-screen transitions run asynchronously; a
// placement asked for during one runs again when it ends. Direct touch runs
// only while the window is full screen on a XENEON EDGE.
class DashboardPlacement {
public:
    static inline const QString previewTitle = QStringLiteral("Tavlora — Preview");
    static inline const QString fullScreenTitle = QStringLiteral("Tavlora");
    static inline const QString previewDisplayName = QStringLiteral("Window preview");
    static inline const QString enterFailedToast =
        QStringLiteral("Couldn’t enter full screen. Tavlora is available in window preview.");
    // Toggling the preview with no display to go full screen on.
    static inline const QString noDisplayToast =
        QStringLiteral("No XENEON EDGE is attached, so the dashboard stays in its window.");
    // A transition whose outcome never arrives (a window manager that ignores
    // the request) is given up after this long, so placement cannot stall.
    static constexpr qint64 transitionTimeoutMs = 5000;

    DashboardPlacement(PlacementHost &host, Scheduler &scheduler);
    ~DashboardPlacement();

    bool preview() const { return m_preview; }
    bool fullScreenTransition() const { return m_fullScreenTransition; }
    bool repositionAfterTransition() const { return m_repositionAfterTransition; }

    void setPreview(bool preview) { m_preview = preview; }   // the "--preview" argument at launch

    void positionWindow();   // also the handler of screen changes and wake-ups
    // With no target display the window stays as it is, and a toast says
    // why, for both.
    void moveToDisplay();    // a display was chosen: leave the preview
    void togglePreview();
    void orientationChanged() { positionWindow(); }

    void didEnterFullScreen();
    void didExitFullScreen();
    void didFailToEnterFullScreen();

private:
    enum class Transition { entering, leaving };
    void explainWithoutTarget();
    void beginTransition(Transition transition);
    void endTransition();
    void transitionTimedOut(Transition transition);

    PlacementHost &m_host;
    Scheduler &m_scheduler;
    bool m_preview = false;
    bool m_fullScreenTransition = false;
    bool m_repositionAfterTransition = false;
    std::optional<Scheduler::TaskId> m_watchdog;
};

} // namespace tavlora
