#pragma once

#include "integrations/AIActivityService.h"

namespace tavlora {

// Stand-ins for services that this build does not have yet. Each publishes
// the initial state its widgets expect and refuses its commands with the
// message the real service gives when it cannot act.

class AIActivityPlaceholder final : public AIActivityService {
public:
    using AIActivityService::AIActivityService;
    QJsonObject state() const override;
    void refresh(Done done) override;
    Result<QString> connectClaude() override;
};

} // namespace tavlora
