#pragma once

#include "model/Models.h"
#include "platform/Error.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace tavlora {

// Which application one launcher widget instance opens: a built-in one,
// named by its identifier, or "custom" with a path.
struct LauncherConfiguration {
    QString application;
    QString path;

    static inline const QString custom = QStringLiteral("custom");
    static inline const QString invalidApplication =
        QStringLiteral("Choose a valid desktop application (.desktop).");

    // The six built-in applications, made once per process (stable ids).
    static const QList<Shortcut> &standard();
    // The configuration of an instance that has none stored.
    static LauncherConfiguration exampleDefault(const QString &instanceID);
    // What an instance opens: its stored configuration, else the default.
    static LauncherConfiguration effective(const QMap<QString, LauncherConfiguration> &stored,
                                           const QString &instanceID);

    std::optional<Shortcut> standardApp() const;
    QString name() const;
    // The custom path trimmed, with a leading "~" expanded and "." and ".."
    // resolved; none unless that is absolute.
    std::optional<QString> expandedPath() const;
    // The application to open: the built-in one, or the custom path when it
    // names a launchable desktop entry (the Linux form of an application).
    Result<Shortcut> shortcut() const;

    QJsonObject toJson() const;
    static LauncherConfiguration fromJson(const QJsonValue &value);   // throws JsonDecodeError

    bool operator==(const LauncherConfiguration &) const = default;
};

} // namespace tavlora
