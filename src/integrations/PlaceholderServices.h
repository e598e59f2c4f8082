#pragma once

#include "integrations/AIActivityService.h"
#include "integrations/OrganizerService.h"

namespace tavlora {

// Stand-ins for services that this build does not have yet. Each publishes
// the initial state its widgets expect and refuses its commands with the
// message the real service gives when it cannot act.

};

class OrganizerPlaceholder final : public OrganizerService {
public:
    using OrganizerService::OrganizerService;
    QJsonObject calendarState() const override;
    QJsonObject remindersState() const override;
    void refresh(Items items, Done done) override;
    void authorize(Items items, Completion done) override;
    Result<void> join(const QString &id) override;
    void complete(const QString &id, Completion done) override;
};

class AIActivityPlaceholder final : public AIActivityService {
public:
    using AIActivityService::AIActivityService;
    QJsonObject state() const override;
    void refresh(Done done) override;
    Result<QString> connectClaude() override;
};

} // namespace tavlora
