#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace tavlora {

// The scripting host of one desktop application (the Spotify player): runs
// a script addressed to it, tells whether it is installed and running, and
// opens it. Every answer arrives on the main thread, never from inside the
// call that asked for it.
class ScriptRunner {
public:
    // A failed run: the host's error number and message, where it gave them.
    struct Error {
        std::optional<int> number;
        std::optional<QString> message;
        bool operator==(const Error &) const = default;
    };

    // One run's outcome: the reply's items as text (empty when the script
    // returns nothing), an execution error, or neither when the source could
    // not be compiled (nothing was run).
    struct Reply {
        bool compiled = true;
        std::optional<Error> error;
        QStringList items;

        static Reply notCompiled() { return {false, std::nullopt, {}}; }
        static Reply failed(Error error) { return {true, std::move(error), {}}; }
        static Reply of(QStringList items) { return {true, std::nullopt, std::move(items)}; }
    };

    using Replied = std::function<void(Reply)>;
    // None when the application was started, else the failure's description.
    using Opened = std::function<void(std::optional<QString> error)>;
    using Probed = std::function<void(bool granted)>;

    virtual ~ScriptRunner() = default;

    virtual bool isInstalled() const = 0;
    virtual bool isRunning() const = 0;
    virtual void open(Opened done) = 0;
    // Whether scripts may drive the application, asked without a prompt.
    virtual void probePermission(Probed done) = 0;
    virtual void run(const QString &source, Replied done) = 0;
};

} // namespace tavlora
