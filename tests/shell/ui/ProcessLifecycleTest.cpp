#include "model/Preferences.h"
#include "support/PrivateTmpfs.h"
#include "support/TempDir.h"
#include "support/XvfbRun.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <functional>
#include <iostream>
#include <sys/stat.h>

#include <gtest/gtest.h>

namespace tavlora {
namespace {

// A 60 MB note takes seconds of CPU to read, check and write, minutes on a
// loaded machine: the tests that save one give quitting this long to let
// the save finish (instead of the application's 30 s), and wait longer
// than that themselves, so a slow machine does not fail them.
constexpr int hugeSaveLimitSeconds = 300;
constexpr int hugeQuitBoundMs = (hugeSaveLimitSeconds + 60) * 1000;

QProcessEnvironment hugeSaveLimit()
{
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("TAVLORA_QUIT_SAVE_LIMIT_SECONDS"), QString::number(hugeSaveLimitSeconds));
    return environment;
}

// The real program on a temporary support and runtime folder.
class ProcessLifecycleTest : public ::testing::Test {
protected:
    void start(QProcess &process, const QStringList &arguments = {QStringLiteral("--preview")},
               const QProcessEnvironment &extra = {})
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_data.path());
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        environment.insert(QStringLiteral("TAVLORA_RESOURCES"), QStringLiteral(TAVLORA_RESOURCES_DIR));
        environment.insert(extra);
        process.setProcessEnvironment(environment);
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(QStringLiteral(TAVLORA_EXECUTABLE), arguments);
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // Launching is finished once the first save of the seeded pages is done
    // (on a loaded machine the web engine alone can take half a minute).
    bool waitForPreferences(int ms = 90000) const
    {
        for (int waited = 0; waited < ms; waited += 50) {
            if (QFileInfo::exists(preferences()))
                return true;
            QThread::msleep(50);
        }
        return false;
    }

    QString preferences() const { return m_data.file(QStringLiteral("Vorn/preferences.json")); }

    // The program has written the preferences back in its own form, which
    // has another size than the file it was given.
    bool waitUntilRewritten(qint64 givenSize, int ms) const
    {
        for (int waited = 0; waited < ms; waited += 100) {
            const QFileInfo file(preferences());
            if (file.exists() && file.size() != givenSize)
                return true;
            QThread::msleep(100);
        }
        return false;
    }

    // The program has its termination handlers in place.
    static bool waitForSignalHandlers(const QProcess &process, int ms = 30000)
    {
        const QString status = QStringLiteral("/proc/%1/status").arg(process.processId());
        for (int waited = 0; waited < ms; waited += 20) {
            QFile file(status);
            if (!file.open(QIODevice::ReadOnly))
                return false;
            for (const QByteArray &line : file.readAll().split('\n')) {
                if (line.startsWith("SigCgt:")) {
                    const quint64 caught = line.mid(7).trimmed().toULongLong(nullptr, 16);
                    if (caught & (quint64(1) << (SIGTERM - 1)))
                        return true;
                }
            }
            QThread::msleep(20);
        }
        return false;
    }

    // Sends SIGTERM and returns how long the program took to end, or -1.
    static qint64 terminate(QProcess &process, int boundMs = 30000)
    {
        QElapsedTimer elapsed;
        elapsed.start();
        ::kill(pid_t(process.processId()), SIGTERM);
        if (!process.waitForFinished(boundMs))
            return -1;
        return elapsed.elapsed();
    }

    // Starts the program in the preview with each widget state it pushes
    // in its log; the engine keeps its files in `engineFolder`.
    void startLoggingStates(QProcess &process, const QString &engineFolder, const QProcessEnvironment &extra = {})
    {
        QProcessEnvironment logging = extra;
        // After the rules the test gives, if any.
        QString rules = QStringLiteral("tavlora.widgets.state.debug=true");
        if (extra.contains(QStringLiteral("QT_LOGGING_RULES")))
            rules.prepend(extra.value(QStringLiteral("QT_LOGGING_RULES")) + u';');
        logging.insert(QStringLiteral("QT_LOGGING_RULES"), rules);
        logging.insert(QStringLiteral("XDG_CONFIG_HOME"), engineFolder + QStringLiteral("/config"));
        logging.insert(QStringLiteral("XDG_CACHE_HOME"), engineFolder + QStringLiteral("/cache"));
        start(process, {QStringLiteral("--preview")}, logging);
    }

    // Reads the program's output into `output` until `done` holds, the
    // program ends or the time is up.
    static bool readUntil(QProcess &process, QByteArray &output, const std::function<bool()> &done, int ms = 150000)
    {
        QElapsedTimer waited;
        waited.start();
        while (!done() && process.state() == QProcess::Running && waited.elapsed() < ms) {
            process.waitForReadyRead(100);
            output += process.readAll();
        }
        return done();
    }

    // A widget with storage, "saver", running `script`.
    void writeSaverWidget(const char *script) const
    {
        const QString package = QStringLiteral("Vorn/Widgets/saver.vornwidget/");
        m_data.write(package + QStringLiteral("manifest.json"),
                     QJsonDocument(QJsonObject{{"apiVersion", 1},
                                               {"id", "saver"},
                                               {"name", "Saver"},
                                               {"version", "1.0"},
                                               {"author", "Tavlora"},
                                               {"entry", "index.html"},
                                               {"permissions", QJsonArray{"storage"}}})
                         .toJson());
        m_data.write(package + QStringLiteral("index.html"),
                     "<!doctype html><meta charset=\"utf-8\"><script src=\"app.js\"></script>");
        m_data.write(package + QStringLiteral("app.js"), script);
    }

    // Preferences of one page that shows the saver alone.
    static QJsonObject saverAlone()
    {
        const QJsonObject section{{"id", "1"}, {"widget", "saver"}, {"x", 0}, {"y", 0}, {"width", 1}, {"height", 1}};
        return {{"pageCount", 1},
                {"board", "Overview"},
                {"pageLayouts", QJsonObject{{"Overview", QJsonObject{{"sections", QJsonArray{section}}}}}}};
    }

    test::TempDir m_data;
    test::TempDir m_runtime;
};

// SIGHUP: the terminal that started it closed, or the session ended. Each
// signal is a test of its own: two launches each on a slow machine.
class ProcessLifecycleSignalTest : public ProcessLifecycleTest, public ::testing::WithParamInterface<int> {};

TEST_P(ProcessLifecycleSignalTest, SecondLaunchHandsOverAndTerminationSaves)
{
    const int number = GetParam();
    QProcess first;
    start(first);
    ASSERT_TRUE(waitForPreferences()) << first.readAll().toStdString();

    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    QFile::remove(preferences());
    ::kill(pid_t(first.processId()), number);
    ASSERT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    // A normal quit, its teardown included, ends well before its deadline.
    const QByteArray output = first.readAll();
    EXPECT_FALSE(output.contains("did not finish quitting in time")) << output.right(4000).toStdString();
    QFile saved(preferences());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QJsonDocument::fromJson(saved.readAll()).isObject());
}

INSTANTIATE_TEST_SUITE_P(Signals, ProcessLifecycleSignalTest, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::string(info.param == SIGTERM ? "TERM" : info.param == SIGINT ? "INT" : "HUP");
                         });

// One SIGTERM ends the program while its start-up still waits on a file
// that never delivers (a FIFO in place of a settings file).
TEST_F(ProcessLifecycleTest, OneSignalEndsAStartUpThatWaitsOnAFile)
{
    QDir().mkpath(m_data.file(QStringLiteral("Vorn")));
    ASSERT_EQ(::mkfifo(QFile::encodeName(m_data.file(QStringLiteral("Vorn/project.json"))).constData(), 0600), 0);
    QProcess app;
    start(app);
    ASSERT_TRUE(waitForSignalHandlers(app)) << app.readAll().toStdString();
    const qint64 took = terminate(app);
    ASSERT_GE(took, 0) << "still running after one SIGTERM";
    std::cout << "[ quit time ] start-up on a FIFO: " << took << " ms\n";
}

// A note of 60 MB (far past what a widget may set, but a file may hold
// anything) is loaded, and one SIGTERM still ends the program promptly
// with the note saved whole.
TEST_F(ProcessLifecycleTest, OneSignalEndsItWithAHugeNoteAndKeepsIt)
{
    const QByteArray note(60 * 1024 * 1024, 'n');
    {
        QDir().mkpath(m_data.file(QStringLiteral("Vorn")));
        QFile file(preferences());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QJsonDocument(QJsonObject{{QStringLiteral("note"), QString::fromLatin1(note)}}).toJson());
    }
    const qint64 given = QFileInfo(preferences()).size();
    QProcess app;
    start(app, {QStringLiteral("--preview")}, hugeSaveLimit());
    ASSERT_TRUE(waitForSignalHandlers(app)) << app.readAll().toStdString();
    // Launched: the note has been read and written back. Reading, checking
    // and writing 60 MB takes a few seconds of CPU, many more on a loaded
    // machine.
    ASSERT_TRUE(waitUntilRewritten(given, 150000)) << app.readAll().toStdString();
    const qint64 took = terminate(app, hugeQuitBoundMs);
    ASSERT_GE(took, 0) << "still running after one SIGTERM";
    std::cout << "[ quit time ] 60 MB note: " << took << " ms\n";
    QFile saved(preferences());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QJsonObject object = QJsonDocument::fromJson(saved.readAll()).object();
    EXPECT_EQ(object.value(QStringLiteral("note")).toString().size(), note.size());
    EXPECT_TRUE(object.contains(QStringLiteral("pageLayouts")));
}

// Icons named by the theme are read off the main thread and never from a
// FIFO: with the application's own icon and a launcher's icon FIFOs in the
// user's icon theme, the program still starts, answers a second launch and
// ends on one SIGTERM.
TEST_F(ProcessLifecycleTest, StartsAndAnswersWithFifoIconsInTheTheme)
{
    for (const QString &icon : {QStringLiteral("icons/hicolor/64x64/apps/tavlora.png"),
                                QStringLiteral("icons/hicolor/48x48/apps/hostileicon.png")}) {
        QDir().mkpath(QFileInfo(m_data.file(icon)).path());
        ASSERT_EQ(::mkfifo(QFile::encodeName(m_data.file(icon)).constData(), 0600), 0);
    }
    const QString entry = m_data.write(QStringLiteral("hostile.desktop"),
                                       "[Desktop Entry]\nType=Application\nExec=sh\nName=Hostile\nIcon=hostileicon\n");
    // The page of launchers is shown, each one opening the entry.
    Preferences preferences;
    for (const Board board : {Board::overview, Board::focus, Board::system})
        preferences.pageLayouts.insert(rawValue(board), PageLayout::example(board));
    preferences.board = Board::focus;
    for (const WidgetSection &section : preferences.pageLayouts.value(rawValue(Board::focus)).sections) {
        if (section.widget)
            preferences.launchers.insert(section.widget->rawValue, {LauncherConfiguration::custom, entry});
    }
    const QByteArray given = QJsonDocument(preferences.toJson()).toJson(QJsonDocument::Indented);
    m_data.write(QStringLiteral("Vorn/preferences.json"), given);

    QProcess app;
    start(app);
    ASSERT_TRUE(waitUntilRewritten(given.size(), 150000)) << app.readAll().toStdString();
    QProcess second;
    start(second);
    ASSERT_TRUE(second.waitForFinished(60000)) << "the first copy does not answer";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << second.readAll().toStdString();
    ASSERT_GE(terminate(app), 0) << "still running after one SIGTERM";
}

// A widget stores a value (accepted: its state comes back with it), and
// SIGTERM follows at once. Saving the 60 MB note with it may take longer
// than quitting's grace period: the save is let finish, and the value is on
// disk.
TEST_F(ProcessLifecycleTest, AChangeAcceptedJustBeforeASignalIsSavedWithAHugeNote)
{
    writeSaverWidget(R"js(
        var sent = false;
        Vorn.subscribe(function (state) {
            if (!sent && state && state.storage) {
                sent = true;
                Vorn.command("storage.set", { key: "mark", value: "accepted" });
            }
        });
    )js");
    const QString note(60 * 1024 * 1024, u'n');
    QJsonObject given = saverAlone();
    given.insert(QStringLiteral("note"), note);
    given.insert(QStringLiteral("widgetStorage"), QJsonObject{{"saver", QJsonObject{{"mark", "before"}}}});
    m_data.write(QStringLiteral("Vorn/preferences.json"), QJsonDocument(given).toJson(QJsonDocument::Compact));

    QProcess app;
    startLoggingStates(app, m_data.path(), hugeSaveLimit());
    QByteArray output;
    ASSERT_TRUE(readUntil(app, output, [&] { return output.contains(R"("mark":"accepted")"); }))
        << output.right(4000).toStdString();
    const qint64 took = terminate(app, hugeQuitBoundMs);
    output += app.readAll();
    ASSERT_GE(took, 0) << "still running after one SIGTERM";
    std::cout << "[ quit time ] change with a 60 MB note: " << took << " ms\n";
    EXPECT_EQ(app.exitCode(), 0) << output.right(4000).toStdString();

    QFile saved(preferences());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QJsonObject object = QJsonDocument::fromJson(saved.readAll()).object();
    EXPECT_EQ(object.value("widgetStorage").toObject().value("saver").toObject().value("mark").toString(),
              QStringLiteral("accepted"));
    EXPECT_EQ(object.value(QStringLiteral("note")).toString().size(), note.size());
    EXPECT_EQ(QDir(m_data.file(QStringLiteral("Vorn"))).entryList({QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden),
              QStringList{});
}

// How the program is ended: a signal, or the X server it shows on going
// away (Qt then ends the process itself), also with every warning left out
// of the log.
enum class Ending { signal, displayCloses, displayClosesWithoutWarnings };

class ProcessLifecycleFullDiskTest : public ProcessLifecycleTest, public ::testing::WithParamInterface<Ending> {};

// On a full disk a widget's stored value is accepted but cannot be saved:
// however the program ends, it names the file, what it keeps and the reason
// in the log, and ends with a failure, as when saving takes too long. As
// root, on a 1 MB tmpfs in a private mount namespace; the store's part is
// also tested on a fault-injecting file layer (FullDisk tests).
TEST_P(ProcessLifecycleFullDiskTest, EndingOnAFullDiskNamesTheChangeItCouldNotSaveAndFails)
{
    if (test::mayMountPrivately())
        return test::runInPrivateMount(170'000);
    if (!test::insidePrivateMount())
        GTEST_SKIP() << "a full disk under the real program needs root and unshare";
    test::Tmpfs disk(m_data.path());
    ASSERT_TRUE(disk.mounted()) << "tmpfs: " << disk.mountError();

    // A new value every quarter of a second, each one accepted.
    writeSaverWidget(R"js(
        var count = 0;
        setInterval(function () {
            count += 1;
            Vorn.command("storage.set", { key: "mark", value: "m" + count });
        }, 250);
    )js");
    m_data.write(QStringLiteral("Vorn/preferences.json"), QJsonDocument(saverAlone()).toJson(QJsonDocument::Compact));

    QProcess server;
    QProcessEnvironment display;
    if (GetParam() != Ending::signal) {
        const std::optional<QString> number = test::startXvfb(server, QStringLiteral("1366x768x24"));
        ASSERT_TRUE(number.has_value()) << "Xvfb did not start";
        display.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        display.insert(QStringLiteral("DISPLAY"), *number);
    }
    if (GetParam() == Ending::displayClosesWithoutWarnings)
        display.insert(QStringLiteral("QT_LOGGING_RULES"), QStringLiteral("*.warning=false"));
    const test::TempDir elsewhere;   // the engine's files stay off the full disk
    QProcess app;
    startLoggingStates(app, elsewhere.path(), display);
    QByteArray output;
    // The marks pushed back to the widget from `from` on.
    const auto marksSince = [&](qsizetype from) {
        QList<int> marks;
        static const QRegularExpression mark(QStringLiteral(R"re("mark":"m(\d+)")re"));
        for (auto match = mark.globalMatch(QString::fromUtf8(output.mid(from))); match.hasNext();)
            marks << match.next().captured(1).toInt();
        std::sort(marks.begin(), marks.end());
        marks.erase(std::unique(marks.begin(), marks.end()), marks.end());
        return marks;
    };
    const auto waitForMarks = [&](qsizetype from, qsizetype count) {
        return readUntil(app, output, [&] { return marksSince(from).size() >= count; });
    };
    ASSERT_TRUE(waitForMarks(0, 1)) << output.right(4000).toStdString();

    disk.fill();
    // A second of marks after the disk filled: the last was set on the full disk.
    const qsizetype filledAt = output.size();
    ASSERT_TRUE(waitForMarks(filledAt, 4)) << output.right(4000).toStdString();
    if (GetParam() == Ending::signal) {
        ASSERT_GE(terminate(app, 120000), 0) << "still running after one SIGTERM";
    } else {
        server.kill();
        ASSERT_TRUE(app.waitForFinished(120000)) << "still running without its display";
    }
    output += app.readAll();
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 1) << output.right(4000).toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Couldn’t save the settings, pages, note and widget data to “%1” "
                                               "before quitting: No space left on device")
                                    .arg(preferences())
                                    .toUtf8()))
        << output.right(4000).toStdString();

    QFile saved(preferences());
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QJsonObject object = QJsonDocument::fromJson(saved.readAll()).object();
    const QString kept = object.value("widgetStorage").toObject().value("saver").toObject().value("mark").toString();
    EXPECT_LT(kept.mid(1).toInt(), marksSince(filledAt).last()) << "the file holds " << kept.toStdString();
    server.waitForFinished(5'000);
}

INSTANTIATE_TEST_SUITE_P(Endings, ProcessLifecycleFullDiskTest,
                         ::testing::Values(Ending::signal, Ending::displayCloses, Ending::displayClosesWithoutWarnings),
                         [](const auto &info) {
                             switch (info.param) {
                             case Ending::signal:
                                 return std::string("Signal");
                             case Ending::displayCloses:
                                 return std::string("DisplayCloses");
                             case Ending::displayClosesWithoutWarnings:
                                 break;
                             }
                             return std::string("DisplayClosesWithoutWarnings");
                         });

} // namespace
} // namespace tavlora
