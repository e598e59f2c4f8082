#pragma once

#include "platform/Alerts.h"

namespace tavlora {

// Alerts as application-modal message boxes; their text is never read as
// markup.
class MessageBoxAlerts final : public AlertPresenter {
public:
    // Wide enough that a window manager shows the title whole.
    static constexpr int minimumWidth = 420;

    void present(const Alert &alert, std::function<void(int button)> done) override;
};

} // namespace tavlora
