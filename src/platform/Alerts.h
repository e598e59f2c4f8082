#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace tavlora {

// A modal message with buttons; Return chooses the default one.
struct Alert {
    QString title;
    QString message;               // shown as plain text, never as markup
    QStringList buttons;
    int escapeButton = 0;          // what closing the alert without a button means
    int defaultButton = 0;         // what Return chooses
    bool destructive = false;      // it asks before something that cannot be undone: a warning

    bool operator==(const Alert &) const = default;
};

// Shows alerts. `done` runs on the main thread with the index of the chosen
// button once the alert is gone.
class AlertPresenter {
public:
    virtual ~AlertPresenter() = default;
    virtual void present(const Alert &alert, std::function<void(int button)> done) = 0;
};

} // namespace tavlora
