#include "platform/linux/ui/FileDialogFolderChooser.h"

#include <QFileDialog>

namespace tavlora {

void FileDialogFolderChooser::choose(const QString &title, Pick pick, Chosen done)
{
    chooseFrom(title, pick, {}, std::move(done));
}

void FileDialogFolderChooser::chooseFrom(const QString &title, Pick pick, const Start &start, Chosen done)
{
    auto *dialog = new QFileDialog();
    if (!start.folder.isEmpty())
        dialog->setDirectory(start.folder);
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
