#pragma once

#include <QString>

#include <functional>
#include <optional>

namespace tavlora {

// Opens the applications of launchers. A target is what `locate` returns or
// a path the user chose: the path of a desktop entry, or a URL that its
// default handler opens.
class AppLauncher {
public:
    // Called on the main thread: none when the application was started,
    // else the system's description of the failure.
    using Done = std::function<void(std::optional<QString> error)>;

    virtual ~AppLauncher() = default;

    // The target that stands for a built-in application's identifier on
    // this machine, or none when none of its candidates is installed.
    virtual std::optional<QString> locate(const QString &bundleID) const = 0;
    // Whether a launchable thing exists at a target.
    virtual bool exists(const QString &target) const = 0;
    // Starts (or activates) the application without waiting for it to end;
    // `done` may come later, once the start has succeeded or failed.
    virtual void open(const QString &target, Done done) = 0;
};

} // namespace tavlora
