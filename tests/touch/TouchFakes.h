/*
 * In-memory fakes for the interfaces that gesture and mouse-fallback tests drive: a surface view,
 * native and web scroll targets, a desktop and the gesture actions. Each query returns a public
 * field the test sets, and each command is appended to a public list the test checks afterwards.
 * FakeDesktop also moves the windows it is told to move, so later origin queries see the new
 * place.
 */
#pragma once

#include "touch/GestureMachine.h"
#include "touch/TouchDesktop.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

#include <memory>

namespace tavlora::test {

// A surface view whose top-left corner sits at a global point.
class FakeSurfaceView final : public SurfaceView {
public:
    // Global points become local by subtracting the view's top-left corner.
    FakeSurfaceView(std::optional<WindowId> window, QPointF origin) : m_window(window), m_origin(origin) {}
    bool alive() const override { return isAlive; }
    std::optional<WindowId> window() const override { return m_window; }
    QPointF fromGlobal(QPointF p) const override { return p - m_origin; }

    bool isAlive = true;
    std::optional<WindowId> m_window;
    QPointF m_origin;
};

class FakeNativeScroll final : public NativeScrollTarget {
public:
    bool alive() const override { return isAlive; }
    bool hasDocument() const override { return document; }
    ScrollGeometry geometry() const override { return geo; }
    // Records the step from the current offset, then stores the new offset so the next geometry
    // call and the next step start from it.
    void scrollTo(double offset) override
    {
        moves.append(offset - geo.offset);
        geo.offset = offset;
    }

    bool isAlive = true;
    bool document = true;
    ScrollGeometry geo{0, 0, 100000, 500, true};
    QList<double> moves;
};

class FakeWebScroll final : public WebScrollTarget {
public:
    bool alive() const override { return true; }
    // Outside the window no local point exists; inside it, the point is taken relative to origin.
    std::optional<QPointF> fromGlobal(QPointF p) const override
    {
        if (!inWindow)
            return std::nullopt;
        return p - origin;
    }
    double zoomFactor() const override { return zoom; }
    void runScript(const QString &script) override { scripts.append(script); }

    bool inWindow = true;
    QPointF origin;
    double zoom = 1;
    QStringList scripts;
};

// Also used for window moves, where point holds the new top-left corner.
struct PostedClick {
    WindowId window;
    QPointF point;
    bool operator==(const PostedClick &) const = default;
};

class FakeDesktop final : public TouchDesktop {
public:
    QList<ScreenInfo> screens() const override { return screenList; }
    QList<WindowInfo> windowsFrontToBack() const override { return windows; }
    // A sheet counts as shown when its parent window is; the first matching window from front to
    // back decides, and an unknown window counts as hidden.
    bool windowShown(WindowId window) const override
    {
        for (const WindowInfo &w : windows) {
            if (w.id == window || (w.sheet && w.sheet->id == window))
                return w.shown;
        }
        return false;
    }
    std::optional<QPointF> windowOrigin(WindowId window) const override
    {
        for (const WindowInfo &w : windows) {
            if (w.id == window)
                return w.frame.topLeft();
        }
        return std::nullopt;
    }
    // Changes the stored frame as well as recording the move, so windowOrigin reports the new
    // corner afterwards.
    void moveWindow(WindowId window, QPointF origin) override
    {
        moved.append({window, origin});
        for (WindowInfo &w : windows) {
            if (w.id == window)
                w.frame.moveTopLeft(origin);
        }
    }
    ScrollTargets scrollTargetsAt(const SurfaceView &, QPointF) override { return targets; }
    void postClick(WindowId window, QPointF point) override { clicks.append({window, point}); }

    QList<ScreenInfo> screenList;
    QList<WindowInfo> windows;
    ScrollTargets targets;
    QList<PostedClick> moved;
    QList<PostedClick> clicks;
};

class FakeActions final : public GestureActions {
public:
    QList<Board> pages() const override { return pageList; }
    Board currentBoard() const override { return board; }
    void showBoard(Board b) override
    {
        board = b;
        ++boardChanges;
    }
    void openSettings() override { ++settingsOpened; }
    void swapWidgets(const WidgetKind &a, const WidgetKind &b) override { swaps.append({a, b}); }
    // Looks the name up by the kind's package ID and gives no name when none was set.
    std::optional<QString> widgetName(const WidgetKind &kind) const override
    {
        if (names.contains(kind.packageID()))
            return names.value(kind.packageID());
        return std::nullopt;
    }
    void log(const QString &message) override { logs.append(message); }

    // Three pages, starting on the overview board; showBoard counts each change.
    QList<Board> pageList{Board::overview, Board::focus, Board::system};
    Board board = Board::overview;
    int boardChanges = 0;
    int settingsOpened = 0;
    QList<std::pair<WidgetKind, WidgetKind>> swaps;
    QHash<QString, QString> names;
    QStringList logs;
};

} // namespace tavlora::test
