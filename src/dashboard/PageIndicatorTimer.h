#pragma once

#include "model/Models.h"
#include "platform/Clock.h"

#include <QObject>
#include <QString>

#include <optional>

namespace tavlora {

// When the page dots show: for 2 s after the dashboard appears and after
// every change of its trigger id (the touch controller's page-indicator
// revision and the current page); a new trigger restarts the 2 s.
class PageIndicatorTimer : public QObject {
    Q_OBJECT
public:
    static constexpr qint64 shownMs = 2000;
    static constexpr int fadeInMs = 150;     // ease-out
    static constexpr int fadeOutMs = 350;    // ease-out

    // "3-Focus" for revision 3 on the Focus page.
    static QString triggerID(quint64 pageIndicatorRevision, Board board);

    explicit PageIndicatorTimer(Scheduler &scheduler, QObject *parent = nullptr);
    ~PageIndicatorTimer() override;

    bool visible() const { return m_visible; }

    void appear(const QString &triggerID);   // the dashboard came on screen
    void update(const QString &triggerID);   // on every render; restarts only when the id changed
    void disappear();                        // cancels without touching visibility

Q_SIGNALS:
    // The view animates to the new visibility over animationMs.
    void visibleChanged(bool visible, int animationMs);

private:
    void start();
    void cancel();
    void setVisible(bool visible, int animationMs);

    Scheduler &m_scheduler;
    std::optional<QString> m_triggerID;   // set while on screen
    std::optional<Scheduler::TaskId> m_hideTask;
    bool m_visible = false;
};

} // namespace tavlora
