// The user's shortcuts on this system: executables in a folder of the data
// folder, listed and run by tavlora-shortcuts, which the project service
// starts by its installed path.
#include "integrations/GitProjectService.h"
#include "integrations/ServiceProcess.h"
#include "integrations/ShortcutFolder.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

using namespace tavlora;
using tavlora::test::TempDir;
using tavlora::test::waitUntil;

namespace {

const QString quoted = QStringLiteral("Say \"hi\" & it's done");

QString writeProgram(const QString &path, const QByteArray &text, bool executable = true)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(text);
    file.close();
    QFile::setPermissions(path, executable ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                           : QFile::ReadOwner | QFile::WriteOwner);
    return path;
}

// A data folder of the test's own, so the tool and the service both find
// the shortcuts there.
class DataFolder {
public:
    DataFolder() : m_previous(qgetenv("XDG_DATA_HOME")), m_had(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    {
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path()));
    }
    ~DataFolder()
    {
        if (m_had)
            qputenv("XDG_DATA_HOME", m_previous);
        else
            qunsetenv("XDG_DATA_HOME");
    }
    QString shortcuts() const { return m_dir.file(QStringLiteral("Vorn/Shortcuts")); }

private:
    TempDir m_dir;
    QByteArray m_previous;
    bool m_had;
};

int modeOf(const QString &path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

} // namespace

TEST(ShortcutFolder, ExecutableRegularFilesAreTheShortcuts)
{
    TempDir dir;
    const ShortcutFolder folder(dir.file(QStringLiteral("Vorn/Shortcuts")));
    // The first listing makes the folder, the owner's alone.
    const Result<QStringList> empty = folder.list();
    ASSERT_TRUE(empty.ok()) << qPrintable(empty.error().message);
    EXPECT_TRUE(empty->isEmpty());
    EXPECT_EQ(modeOf(folder.path()), 0700);

    writeProgram(folder.path() + QStringLiteral("/backup"), "#!/bin/sh\n");
    writeProgram(folder.path() + u'/' + quoted, "#!/bin/sh\n");
    writeProgram(folder.path() + QStringLiteral("/Lights"), "#!/bin/sh\n");
    writeProgram(folder.path() + QStringLiteral("/notes.txt"), "not a program\n", false);
    writeProgram(folder.path() + QStringLiteral("/.hidden"), "#!/bin/sh\n");
    writeProgram(folder.path() + QStringLiteral("/two\nlines"), "#!/bin/sh\n");
    QDir().mkpath(folder.path() + QStringLiteral("/folder"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(folder.path() + QStringLiteral("/pipe")).constData(), 0700), 0);
    // A link to an executable elsewhere counts; a link to a device does not.
    QFile::link(writeProgram(dir.file(QStringLiteral("bin/deploy")), "#!/bin/sh\n"),
                folder.path() + QStringLiteral("/deploy"));
    QFile::link(QStringLiteral("/dev/null"), folder.path() + QStringLiteral("/null"));

    const Result<QStringList> names = folder.list();
    ASSERT_TRUE(names.ok());
    EXPECT_EQ(*names, (QStringList{"Lights", quoted, "backup", "deploy"}));

    EXPECT_EQ(folder.program(quoted).value(), folder.path() + u'/' + quoted);
    for (const QString &name : {QStringLiteral("notes.txt"), QStringLiteral(".hidden"), QStringLiteral("folder"),
                                QStringLiteral("pipe"), QStringLiteral("missing"), QStringLiteral("../bin/deploy"),
                                QStringLiteral("/bin/sh"), QStringLiteral("lights"), QString()}) {
        EXPECT_FALSE(folder.program(name).ok()) << qPrintable(name);
    }
}

// What a user does: put scripts in the folder, refresh, run one. The tool
// runs the script itself, without a shell, in the folder; a failing or a
// hanging script is reported as a failure.
TEST(ShortcutsProgramTest, ListsAndRunsTheUsersScripts)
{
    const DataFolder data;
    // The service's two minutes would make the hanging case slow: the runner
    // here cuts every time-out to a few seconds.
    const ProcessRunner quick = [](const QString &program, const QStringList &arguments, double timeout) {
        return ServiceProcess::runInSession(program, arguments, std::min(timeout, 3.0));
    };
    TempDir support;
    GitProjectService service(support.path(), nullptr, &ServiceProcess::run,
                              ShortcutsProgram{QStringLiteral(TAVLORA_SHORTCUTS), ShortcutFolder::forUser(), quick});
    const auto load = [&] {
        bool done = false;
        service.loadShortcuts([&done] { done = true; });
        return waitUntil([&done] { return done; });
    };
    const auto run = [&](const QString &name) {
        std::optional<Result<void>> outcome;
        service.runShortcut(name, [&outcome](Result<void> r) { outcome = r; });
        EXPECT_TRUE(waitUntil([&outcome] { return outcome.has_value(); }));
        return outcome.value_or(Result<void>(Error{QStringLiteral("no answer")}));
    };

    ASSERT_TRUE(load());
    EXPECT_TRUE(service.shortcuts().isEmpty());
    EXPECT_TRUE(service.shortcutStatus().startsWith(QStringLiteral("Create a shortcut (an executable file) in ")))
        << qPrintable(service.shortcutStatus());
    EXPECT_TRUE(QFileInfo(data.shortcuts()).isDir());

    const QString ran = data.shortcuts() + QStringLiteral("/../ran");
    writeProgram(data.shortcuts() + u'/' + quoted,
                 "#!/bin/sh\nprintf '%s|%s|%s' \"$0\" \"$(pwd)\" \"$#\" > ../ran\n");
    writeProgram(data.shortcuts() + QStringLiteral("/fails"), "#!/bin/sh\nexit 3\n");
    writeProgram(data.shortcuts() + QStringLiteral("/hangs"), "#!/bin/sh\nsleep 60\n");
    writeProgram(data.shortcuts() + QStringLiteral("/readme.txt"), "Put scripts here\n", false);
    ASSERT_TRUE(load());
    EXPECT_EQ(service.shortcuts(), (QStringList{quoted, "fails", "hangs"}));
    EXPECT_EQ(service.shortcutStatus(), QStringLiteral("Ready"));

    EXPECT_TRUE(run(quoted).ok());
    EXPECT_EQ(service.shortcutStatus(), QStringLiteral("Finished ") + quoted);
    QFile record(ran);
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    const QString canonical = QFileInfo(data.shortcuts()).canonicalFilePath();
    EXPECT_EQ(QString::fromUtf8(record.readAll()), data.shortcuts() + u'/' + quoted + u'|' + canonical + u"|0");

    for (const char *name : {"fails", "hangs"}) {
        const Result<void> failed = run(QString::fromLatin1(name));
        ASSERT_FALSE(failed.ok()) << name;
        EXPECT_EQ(failed.error().message, ServiceProcess::failureMessage());
        EXPECT_EQ(service.shortcutStatus(), QStringLiteral("Shortcut failed or exceeded two minutes"));
    }

    // The tool itself refuses anything but a listed name.
    for (const QString &name : {QStringLiteral("readme.txt"), QStringLiteral("../ran"), QStringLiteral("/bin/true")}) {
        const Result<QString> refused = ServiceProcess::runBlocking(
            QStringLiteral(TAVLORA_SHORTCUTS), {QStringLiteral("run"), name}, 10, ServiceProcess::sessionEnvironment());
        EXPECT_FALSE(refused.ok()) << qPrintable(name);
    }
}
