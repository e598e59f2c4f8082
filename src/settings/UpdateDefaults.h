#pragma once

#include <QObject>
#include <QSettings>
#include <QString>

#include <optional>

namespace tavlora {

// The update checker's user defaults, kept in a settings file under their
// dotted keys. The settings window's switch and the checker share one.
class UpdateDefaults final : public QObject {
    Q_OBJECT

public:
    static inline const QString automaticallyCheckKey = QStringLiteral("updates.automaticallyCheck");
    static inline const QString lastAttemptKey = QStringLiteral("updates.lastAttempt");
    static inline const QString skippedReleaseKey = QStringLiteral("updates.skippedRelease");

    // `file`: the settings file (userDefaultsFile() in the application).
    explicit UpdateDefaults(const QString &file, QObject *parent = nullptr);

    bool automaticallyCheck() const;          // true when never set
    void setAutomaticallyCheck(bool on);
    double lastAttempt() const;               // seconds since 1970; 0 when absent
    void setLastAttempt(double secondsSince1970);
    std::optional<QString> skippedRelease() const;
    void setSkippedRelease(const QString &key);

Q_SIGNALS:
    void automaticallyCheckChanged();

private:
    void write(const QString &key, const QVariant &value);

    mutable QSettings m_settings;
};

} // namespace tavlora
