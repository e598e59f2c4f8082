#pragma once

#include "model/LauncherConfiguration.h"
#include "platform/CancellableJobs.h"
#include "platform/Clock.h"
#include "platform/IconTheme.h"

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class QFileSystemWatcher;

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
// push of the widget's state; the file and its folder are watched, and the
// faces report a change when the entry is edited, replaced, removed or
// made. Its icon is drawn off the main thread (an icon file may be large,
// or something that never answers a read): the face shows no icon until
// the drawing is done, then the faces report a change. The picture file
// the icon was drawn from and its folder are watched too: the icon is drawn
// again when that file is edited, replaced, removed or made, and a
// different picture is reported. An icon's folder may be a busy one (a
// theme's, ~/Downloads): its changes are looked at together a moment after
// the first, and only the icons whose own file changed are drawn again.
// Lives on the main thread.
class LauncherFaces {
public:
    // How long after a change in an icon's folder the icon files are
    // compared with those drawn: a burst of changes draws each icon at most
    // once.
    static constexpr qint64 iconCheckDelayMs = 200;

    // An entry's Icon value (an icon theme name or an absolute path) as an
    // image URL ("data:image/png;base64,…"), empty when it names nothing
    // that can be drawn, with the picture file it names or was found for it.
    // Runs on a worker thread, one icon at a time.
    using IconImage = std::function<DrawnIcon(const QString &icon)>;

    // No `image`: custom applications show no icon. `locale` empty: the
    // locale of the messages. The scheduler outlives the faces.
    explicit LauncherFaces(Scheduler &scheduler, IconImage image = {}, QString locale = {});
    ~LauncherFaces();
    LauncherFaces(const LauncherFaces &) = delete;
    LauncherFaces &operator=(const LauncherFaces &) = delete;

    LauncherFace face(const LauncherConfiguration &configuration);

    // Called on the main thread when an icon has been drawn or a desktop
    // entry read before has changed.
    void setChangedCallback(std::function<void()> changed) { m_changed = std::move(changed); }
    // Whether an icon is being drawn.
    bool drawingIcons() const { return m_drawing > 0; }

private:
    // A desktop entry file as last seen; size -1: no such file.
    struct FileStamp {
        qint64 size = -1;
        QDateTime modified;
        bool operator==(const FileStamp &) const = default;
    };
    struct Entry {
        FileStamp stamp;
        QString name;
        QString iconName;   // the entry's Icon value
        QString icon;
        QString iconFile;   // the picture the icon was last drawn from; empty: none found
        FileVersion iconVersion;   // that picture's version when it was drawn
        bool stale = false;   // its file changed since the read; the change is reported once
    };

    static FileStamp stampOf(const QString &path);
    void drawIcon(const QString &path, const FileStamp &version);
    void watch(const QString &path);
    void watchedPathChanged(const QString &changed);
    void entriesChanged();
    void iconsMayHaveChanged(const QString &changed);
    void redrawChangedIcons();

    Scheduler &m_scheduler;
    std::optional<Scheduler::TaskId> m_iconCheck;
    IconImage m_image;
    QString m_locale;
    QHash<QString, Entry> m_entries;
    std::unique_ptr<CancellableJobs> m_jobs;
    std::unique_ptr<QFileSystemWatcher> m_watcher;   // made for the first custom entry
    std::function<void()> m_changed;
    int m_drawing = 0;
};

} // namespace tavlora
