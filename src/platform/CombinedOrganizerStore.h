#pragma once

#include "platform/OrganizerStore.h"

#include <QHash>

#include <memory>
#include <vector>

namespace tavlora {

// Several organizer stores read as one: the desktop's calendar store and
// the user's iCalendar folders. Access is given when any of them gives it;
// items come from every store with access, in the stores' order, and an
// item that an earlier store listed already (a calendar synced both ways)
// is listed once. A reminder is completed in the store that listed it.
class CombinedOrganizerStore final : public OrganizerStore {
public:
    explicit CombinedOrganizerStore(std::vector<std::unique_ptr<OrganizerStore>> stores);
    ~CombinedOrganizerStore() override;

    Access access(Kind kind) const override;
    void requestAccess(Kind kind, AccessAnswer done) override;
    void events(const QDateTime &start, const QDateTime &end, const QDateTime &from, Events done) override;
    void incompleteReminders(Reminders done) override;
    void completeReminder(const QString &identifier, const QDateTime &when, Saved done) override;

private:
    std::vector<OrganizerStore *> withAccess(Kind kind) const;
    void completeFrom(std::shared_ptr<std::vector<OrganizerStore *>> order, size_t next, QString identifier,
                      QDateTime when, Saved done);

    std::vector<std::unique_ptr<OrganizerStore>> m_stores;
    // Which store listed each reminder last.
    QHash<QString, OrganizerStore *> m_listedBy;
    // Answers that arrive after this store is gone are dropped.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tavlora
