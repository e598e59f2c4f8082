#include "platform/linux/ui/FileDialogFolderChooser.h"
#include "platform/Paths.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

using namespace tavlora;
using tavlora::test::TempDir;

namespace {

QFileDialog *openDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QFileDialog *>(widget);
        if (dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

} // namespace

TEST(FileDialogFolderChooser, ModalPanelForOneFolderOrFile)
{
    keepQtSettingsInConfigFolder();   // as the application does
    QDir().mkpath(QDir::homePath());
    TempDir dir;
    const QString log = dir.write(QStringLiteral("build.log"), "done\n");
    FileDialogFolderChooser chooser;
    const struct {
        FolderChooser::Pick pick;
        QString title;
        QString start;
        QString opensIn;
        QFileDialog::FileMode mode;
        QString selection;   // empty: the user cancels
    } cases[] = {
        {FolderChooser::Pick::folder, QStringLiteral("Choose a Git project"), dir.path(), dir.path(),
         QFileDialog::Directory, dir.path()},
        {FolderChooser::Pick::file, QStringLiteral("Choose a build log"), dir.path(), dir.path(),
         QFileDialog::ExistingFile, log},
        // No start, or one that is gone: the home folder, never the
        // program's working folder.
        {FolderChooser::Pick::file, QStringLiteral("Choose a build log"), QString(), QDir::homePath(),
         QFileDialog::ExistingFile, QString()},
        {FolderChooser::Pick::folder, QStringLiteral("Install a Tavlora widget"), dir.file(QStringLiteral("gone")),
         QDir::homePath(), QFileDialog::Directory, QString()},
    };
    for (const auto &c : cases) {
        std::optional<std::optional<QString>> chosen;
        chooser.choose(c.title, c.pick, {c.start, {}}, [&chosen](std::optional<QString> path) { chosen = path; });
        QFileDialog *dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_FALSE(chosen.has_value());   // the panel does not block
        EXPECT_EQ(dialog->windowTitle(), c.title);
        EXPECT_EQ(dialog->fileMode(), c.mode);
        EXPECT_EQ(dialog->windowModality(), Qt::ApplicationModal);
        EXPECT_EQ(QFileInfo(dialog->directory().path()).canonicalFilePath(), QFileInfo(c.opensIn).canonicalFilePath())
            << qPrintable(c.title);
        if (c.selection.isEmpty()) {
            dialog->reject();
        } else {
            dialog->selectFile(c.selection);
            static_cast<QDialog *>(dialog)->accept();   // as the Open button does
        }
        ASSERT_TRUE(chosen.has_value());
        EXPECT_EQ(*chosen, c.selection.isEmpty() ? std::nullopt : std::optional<QString>(c.selection));
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The dialog keeps its history in Qt's settings: in Tavlora's config
    // folder, which the uninstall steps remove, not beside other programs'
    // files (and the test program's own, never the user's).
    const QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    EXPECT_TRUE(QFileInfo::exists(userConfigFolder() + QStringLiteral("/QtProject.conf")))
        << qPrintable(userConfigFolder());
    EXPECT_FALSE(QFileInfo::exists(config + QStringLiteral("/QtProject.conf"))) << qPrintable(config);
    EXPECT_TRUE(config.startsWith(QDir::tempPath())) << qPrintable(config);
}
