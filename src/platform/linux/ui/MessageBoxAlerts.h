#pragma once

#include "platform/Alerts.h"

namespace tavlora {

// Alerts as application-modal message boxes; their text is never read as
// markup.
class MessageBoxAlerts final : public AlertPresenter {
public:
    void present(const Alert &alert, std::function<void(int button)> done) override;
};

} // namespace tavlora
