/*
 * Provides the application icon in two steps: applicationIcon() gathers the pictures built into
 * the resources at once, while loadThemeApplicationIcon() reads the installed theme's pictures
 * through a CancellableJobs worker, then builds a QIcon from them and hands it to the caller's
 * callback.
 */
#include "shell/ui/ApplicationIcon.h"

#include "platform/CancellableJobs.h"
#include "platform/linux/ui/ThemeIconImage.h"

#include <QDirIterator>
#include <QImage>
#include <QPixmap>

namespace tavlora {

namespace {

// The sizes panels and window lists ask for, as the built-in pictures.
constexpr int iconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256};

QList<QImage> themePictures(const IconThemeFolders &folders)
{
    QList<QImage> pictures;
    for (const int size : iconSizes) {
        const std::optional<QString> file = findThemeIcon(folders, QStringLiteral("tavlora"), size);
        // A theme missing any one of the listed sizes counts as having no icon: the whole list is
        // dropped, and the empty list later makes a null icon.
        if (!file)
            return {};
        const QImage picture = drawIconFile(*file, size);
        // A file that is found but cannot be drawn is skipped; the other sizes are still kept.
        if (!picture.isNull())
            pictures << picture;
    }
    return pictures;
}

} // namespace

QIcon applicationIcon()
{
    QIcon builtIn;
    // Every resource matching tavlora-*.png is added, and QIcon picks among them by size; with
    // none found the icon is null.
    QDirIterator it(QStringLiteral(":/icons"), {QStringLiteral("tavlora-*.png")}, QDir::Files);
    while (it.hasNext())
        builtIn.addFile(it.next());
    return builtIn;
}

void loadThemeApplicationIcon(const IconThemeFolders &folders, QObject *context,
                              std::function<void(const QIcon &)> use)
{
    auto *jobs = new CancellableJobs(CancellableJobs::Threads::pool, context);
    jobs->run<QList<QImage>>([folders] { return themePictures(folders); },
                             [jobs, use = std::move(use)](QList<QImage> pictures) {
                                 QIcon icon;
                                 for (const QImage &picture : std::as_const(pictures))
                                     icon.addPixmap(QPixmap::fromImage(picture));
                                 // The job object is released once its single result has arrived.
                                 jobs->deleteLater();
                                 use(icon);
                             });
}

} // namespace tavlora
