#pragma once

#include "model/LauncherConfiguration.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>

namespace tavlora {

// What a launcher shows of its application.
struct LauncherFace {
    QString name;     // the built-in's name, a custom entry's (localised) Name, else its file name
    QString symbol;   // the built-in's symbol; "app" for a custom application
    QString icon;     // a custom entry's icon as an image URL the page can show; empty when none

    bool operator==(const LauncherFace &) const = default;
};

// The faces of launchers. A custom application's desktop entry is read once
// per change of the file (its size and modification time), not on every
// push of the widget's state.
class LauncherFaces {
public:
    // An entry's Icon value (an icon theme name or an absolute path) as an
    // image URL ("data:image/png;base64,…"); empty when it names nothing
    // that can be drawn.
    using IconImage = std::function<QString(const QString &icon)>;

    // No `image`: custom applications show no icon. `locale` empty: the
    // locale of the messages.
    explicit LauncherFaces(IconImage image = {}, QString locale = {});

    LauncherFace face(const LauncherConfiguration &configuration);

private:
    struct Entry {
        QDateTime modified;
        qint64 size = -1;
        QString name;
        QString icon;
    };

    IconImage m_image;
    QString m_locale;
    QHash<QString, Entry> m_entries;
};

} // namespace tavlora
