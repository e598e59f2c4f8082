#include "platform/linux/ui/FileDialogFolderChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace tavlora {

void FileDialogFolderChooser::choose(const QString &title, Pick pick, const Start &start, Chosen done)
{
    auto *dialog = new QFileDialog();
    // Never the folder the program happened to be started from: a start
    // that is not given or is gone opens the home folder.
    dialog->setDirectory(QFileInfo(start.folder).isDir() ? start.folder : QDir::homePath());
    if (!start.nameFilters.isEmpty())
        dialog->setNameFilters(start.nameFilters);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::ApplicationModal);
    dialog->setWindowTitle(title);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (pick == Pick::folder) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
    } else {
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, done = std::move(done)](int result) {
        const QStringList files = dialog->selectedFiles();
        if (!done)
            return;
        if (result == QDialog::Accepted && !files.isEmpty() && !files.first().isEmpty())
            done(files.first());
        else
            done(std::nullopt);
    });
    // show(), not open(): open() would make the panel window-modal, and a
    // panel without a parent window would then block nothing.
    dialog->show();
}

} // namespace tavlora
