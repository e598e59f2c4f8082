/*
 * Opens a folder or reveals a file through the workspace, sending any failure to the store's
 * toast.
 */
#include "settings/FolderOpening.h"

#include "app/VornStore.h"
#include "platform/Workspace.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace tavlora {

namespace {

QString quoted(const QString &folder)
{
    return QStringLiteral("“") + QDir::toNativeSeparators(folder) + QStringLiteral("”");
}

} // namespace

void openFolder(Workspace &workspace, VornStore &store, const QString &folder)
{
    // One callback serves both a failure the opener reports later and the immediate refusal below.
    const UrlOpener::LateFailure failed = store.openFailureToast(quoted(folder));
    if (!workspace.open(QUrl::fromLocalFile(folder), failed))
        failed(QStringLiteral("No program that opens folders is installed."));
}

void revealFile(Workspace &workspace, VornStore &store, const QString &path)
{
    // Where no file manager shows the file, its folder is opened instead.
    workspace.reveal(path, store.openFailureToast(quoted(QFileInfo(path).absolutePath())));
}

} // namespace tavlora
