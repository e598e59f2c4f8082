#pragma once

#include "platform/CommandRunner.h"
#include "platform/Error.h"

#include <QString>

#include <functional>

namespace tavlora {

// Another program's touch-to-mouse driver, a systemd user unit. It is
// stopped while direct touch runs and started again afterwards; the marker
// file "legacy-driver-paused" remembers across launches that we stopped it,
// and is written before the stop: a driver whose pause cannot be recorded
// is left running.
class LegacyDriver {
public:
    static constexpr int commandTimeoutMs = 5000;
    static inline const QString systemctl = QStringLiteral("/usr/bin/systemctl");

    // Letters, digits, ".", "_", "-", "@"; not "." or ".."; at most 255
    // characters. Anything else never reaches a command.
    static bool isPlainUnitName(const QString &unit);

    LegacyDriver(QString unit, QString supportFolder, CommandRunner &runner,
                 std::function<void(const QString &)> log);

    bool isUsable() const { return m_usable; }
    bool suspended() const { return m_suspended; }
    QString markerPath() const;

    void suspend();
    void restore();

private:
    int run(const QString &verb, const QStringList &options = {});
    bool isActive();
    Result<void> writeMarker() const;
    void removeMarker() const;

    QString m_unit;
    QString m_folder;
    CommandRunner &m_runner;
    std::function<void(const QString &)> m_log;
    bool m_usable = false;
    bool m_suspended = false;
};

} // namespace tavlora
