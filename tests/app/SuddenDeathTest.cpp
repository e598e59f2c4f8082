#include "model/FocusSession.h"
#include "model/JsonDecode.h"
#include "model/Preferences.h"
#include "support/TempDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>
#include <unistd.h>

namespace tavlora {
namespace {

// Several copies of the real program run side by side, each on a data home
// of its own, and are killed with SIGKILL at random moments: during start-up
// and while a widget changes the note, its storage and the focus timers a
// step every 25 ms, well within its message budget. After every kill the three files must
// be whole, decode, and hold values the widget really sent, never older than
// what was on disk before; and each start must have found the files as the
// kill before it left them.

constexpr int wantedKills = 200;
// On a slow machine the run ends here, with fewer kills.
constexpr qint64 runDeadlineMs = 70000;
// Kills after the widget began writing come within this time.
constexpr qint64 steadyWindowMs = 2000;
// Then each copy gets this long to save its widget's changes.
constexpr qint64 lastRoundLimitMs = 90000;
// The note repeats its step this often, so a torn or mixed file shows.
constexpr int noteRepeats = 2000;

const QString packageID = QStringLiteral("killer");
const QString copyKey = QStringLiteral("killer@copy");

// Both instances of the page (the main one and a copy) work alike. On start
// the page stores what it found: "loaded" = "<note step>:<focus minutes>".
// Then step n, for n counting on from the note found, sets the focus minutes
// to 1 + n % 120, the note to n and the storage entry "count" to n, each
// after the previous command was answered; a step takes at least 25 ms, and
// every tenth step may pause half a second.
const QByteArray widgetScript = R"js((function () {
    var STEP_MS = 25;
    var PAUSE_MS = 500;
    var REPEATS = 2000;
    var started = false;
    function wait(ms) {
        return new Promise(function (resolve) { setTimeout(resolve, ms); });
    }
    // A refused command (the message budget) is sent again.
    function send(method, args) {
        return Vorn.command(method, args).catch(function () {
            return wait(50).then(function () { return send(method, args); });
        });
    }
    function step(n) {
        var began = Date.now();
        send("focus.setMinutes", { minutes: 1 + n % 120 })
            .then(function () { return send("notes.set", { text: ("n=" + n + "|").repeat(REPEATS) }); })
            .then(function () { return send("storage.set", { key: "count", value: String(n) }); })
            .then(function () {
                // Now and then a pause lets the delayed save come before
                // its latest time.
                var pause = n % 10 === 0 && Math.random() < 0.5 ? PAUSE_MS : STEP_MS;
                return wait(Math.max(0, pause - (Date.now() - began)));
            })
            .then(function () { step(n + 1); });
    }
    Vorn.subscribe(function (state) {
        if (started || !state || !state.focus) {
            return;
        }
        started = true;
        var match = /^n=(\d+)\|/.exec(typeof state.note === "string" ? state.note : "");
        var note = match ? Number(match[1]) : -1;
        send("storage.set", { key: "loaded", value: note + ":" + state.focus.minutes })
            .then(function () { step(note + 1); });
    });
})();
)js";

QString noteText(qint64 n)
{
    return QStringLiteral("n=%1|").arg(n).repeated(noteRepeats);
}

// What one widget instance has on disk.
struct Saved {
    qint64 note = 0;           // step of the note
    qint64 count = 0;          // step of the storage entry "count"
    qint64 minutes = 1;        // of its focus timer
    QString loaded;            // what its last saving start found, "<note>:<minutes>"

    QString found() const { return QStringLiteral("%1:%2").arg(note).arg(minutes); }
    QString describe() const
    {
        return QStringLiteral("note %1, count %2, focus %3 min, loaded %4").arg(note).arg(count).arg(minutes).arg(loaded);
    }
};

struct Files {
    Saved main;
    Saved copy;
};

class Unsound : public std::runtime_error {
public:
    explicit Unsound(const QString &message) : std::runtime_error(message.toStdString()) {}
};

QByteArray readWhole(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw Unsound(QFileInfo(path).fileName() + QStringLiteral(" is missing or unreadable"));
    return file.readAll();
}

QJsonValue parse(const QString &path)
{
    const QByteArray bytes = readWhole(path);
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        throw Unsound(QFileInfo(path).fileName() + QStringLiteral(" is not whole JSON (") + error.errorString()
                      + QStringLiteral(", %1 bytes): ").arg(bytes.size()) + QString::fromUtf8(bytes.left(200)));
    return document.object();
}

template <typename T>
T decode(const QJsonValue &value, const QString &what)
{
    QString error;
    auto decoded = decodeJson<T>(value, &error);
    if (!decoded)
        throw Unsound(what + QStringLiteral(" does not decode: ") + error);
    return *decoded;
}

qint64 noteStep(const QString &note, const QString &who)
{
    static const QRegularExpression first(QStringLiteral("\\An=(\\d+)\\|"));
    const auto match = first.match(note);
    if (!match.hasMatch() || note != noteText(match.captured(1).toLongLong()))
        throw Unsound(who + QStringLiteral("'s note is not one the widget sent: ") + note.left(80));
    return match.captured(1).toLongLong();
}

// A stopped timer of whole minutes, as the widget sets them.
qint64 focusMinutes(const FocusSession &focus, const QString &who)
{
    const qint64 minutes = qint64(focus.duration) / 60;
    if (focus.isRunning() || focus.completed || focus.remaining != focus.duration
        || double(minutes * 60) != focus.duration || minutes < 1 || minutes > 120)
        throw Unsound(who + QStringLiteral("'s focus timer is not one the widget set: ")
                      + QString::fromUtf8(QJsonDocument(focus.toJson()).toJson(QJsonDocument::Compact)));
    return minutes;
}

Saved instance(const QString &note, const QMap<QString, QString> &storage, const FocusSession &focus,
               const QString &who)
{
    Saved saved;
    saved.note = noteStep(note, who);
    bool ok = false;
    saved.count = storage.value(QStringLiteral("count")).toLongLong(&ok);
    saved.loaded = storage.value(QStringLiteral("loaded"));
    if (!ok || saved.loaded.isEmpty())
        throw Unsound(who + QStringLiteral("'s storage lost its entries"));
    // Each step sets the note before the count.
    if (saved.count > saved.note)
        throw Unsound(who + QStringLiteral(" mixes steps: ") + saved.describe());
    saved.minutes = focusMinutes(focus, who);
    return saved;
}

// Reads the three files as they are now; throws Unsound when one is not whole,
// does not decode or holds what the widget never sent.
Files readFiles(const QString &folder)
{
    const QDir dir(folder);
    const auto preferences = decode<Preferences>(parse(dir.filePath(QStringLiteral("preferences.json"))),
                                                 QStringLiteral("preferences.json"));
    const auto focus = decode<FocusSession>(parse(dir.filePath(QStringLiteral("focus.json"))),
                                            QStringLiteral("focus.json"));
    const QJsonObject copies = parse(dir.filePath(QStringLiteral("focus-copies.json"))).toObject();
    if (copies.keys() != QStringList{copyKey})
        throw Unsound(QStringLiteral("focus-copies.json holds other timers: ") + copies.keys().join(u','));
    const auto copyFocus = decode<FocusSession>(copies.value(copyKey), QStringLiteral("focus-copies.json"));

    const auto copyStorage = preferences.widgetStorage.value(copyKey);
    return Files{instance(preferences.note, preferences.widgetStorage.value(packageID), focus,
                          QStringLiteral("main instance")),
                 instance(copyStorage.value(QStringLiteral("note")), copyStorage, copyFocus, QStringLiteral("copy"))};
}

// One data home and one copy of the program at a time.
struct Slot {
    test::TempDir data;
    test::TempDir runtime;
    std::unique_ptr<QProcess> process;
    QElapsedTimer started;
    // A third of the kills come at a random moment after the widget's first
    // write; the others anywhere in the kill window from the start.
    bool killWhileWriting = false;
    qint64 killAtMs = 0;       // after the start, or after the first write
    qint64 firstWriteMs = 0;
    QByteArray focusAtStart;
    bool widgetWrote = false;
    Files last;
    // What the kills so far left on disk for each instance, "<note>:<minutes>".
    QSet<QString> leftMain{QStringLiteral("0:1")};
    QSet<QString> leftCopy{QStringLiteral("0:1")};

    QString folder() const { return data.file(QStringLiteral("Vorn")); }
    QByteArray focusBytes() const
    {
        QFile file(folder() + QStringLiteral("/focus.json"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
};

void writeDataHome(const test::TempDir &data)
{
    const QString package = QStringLiteral("Vorn/Widgets/killer.vornwidget/");
    data.write(package + QStringLiteral("manifest.json"),
               QJsonDocument(QJsonObject{{"apiVersion", 1},
                                         {"id", packageID},
                                         {"name", "Killer"},
                                         {"version", "1.0"},
                                         {"author", "Tavlora"},
                                         {"entry", "index.html"},
                                         {"permissions", QJsonArray{"focus", "notes", "storage"}}})
                   .toJson());
    data.write(package + QStringLiteral("index.html"),
               "<!doctype html><meta charset=\"utf-8\"><script src=\"app.js\"></script>");
    data.write(package + QStringLiteral("app.js"), widgetScript);

    const auto section = [](const QString &id, const QString &widget, double x) {
        return QJsonObject{{"id", id}, {"widget", widget}, {"x", x}, {"y", 0}, {"width", 0.5}, {"height", 1}};
    };
    const QJsonObject preferences{
        {"pageCount", 1},
        {"board", "Overview"},
        {"pageLayouts",
         QJsonObject{{"Overview", QJsonObject{{"sections", QJsonArray{section("1", packageID, 0),
                                                                      section("2", copyKey, 0.5)}}}}}},
        {"note", noteText(0)},
        {"widgetStorage", QJsonObject{{packageID, QJsonObject{{"count", "0"}, {"loaded", "0:1"}}},
                                      {copyKey, QJsonObject{{"note", noteText(0)}, {"count", "0"}, {"loaded", "0:1"}}}}}};
    data.write(QStringLiteral("Vorn/preferences.json"), QJsonDocument(preferences).toJson(QJsonDocument::Compact));
    const QJsonObject oneMinute = FocusSession::stopped(1).toJson();
    data.write(QStringLiteral("Vorn/focus.json"), QJsonDocument(oneMinute).toJson(QJsonDocument::Compact));
    data.write(QStringLiteral("Vorn/focus-copies.json"),
               QJsonDocument(QJsonObject{{copyKey, oneMinute}}).toJson(QJsonDocument::Compact));
}

void start(Slot &slot, qint64 killWindowMs, QRandomGenerator &random)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_DATA_HOME"), slot.data.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), slot.data.file(QStringLiteral("config")));
    environment.insert(QStringLiteral("XDG_CACHE_HOME"), slot.data.file(QStringLiteral("cache")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), slot.runtime.path());
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    environment.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"), QStringLiteral("--disable-gpu"));
    environment.insert(QStringLiteral("TAVLORA_RESOURCES"), QStringLiteral(TAVLORA_RESOURCES_DIR));
    slot.process = std::make_unique<QProcess>();
    slot.process->setProcessEnvironment(environment);
    slot.process->setStandardOutputFile(slot.data.file(QStringLiteral("output.txt")));
    slot.process->setProcessChannelMode(QProcess::MergedChannels);
    // A process group of its own, so the web engine's helpers die with it.
    slot.process->setChildProcessModifier([] { ::setpgid(0, 0); });
    slot.focusAtStart = slot.focusBytes();
    slot.widgetWrote = false;
    slot.killWhileWriting = random.bounded(3) == 0;
    slot.killAtMs = qint64(random.bounded(double(slot.killWhileWriting ? steadyWindowMs : killWindowMs)));
    slot.process->start(QStringLiteral(TAVLORA_EXECUTABLE), {QStringLiteral("--preview")});
    slot.started.start();
}

void kill(Slot &slot)
{
    const auto pid = pid_t(slot.process->processId());
    if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::kill(-pid, SIGKILL);
    }
    slot.process->waitForFinished(30000);
    slot.process.reset();
}

TEST(SuddenDeath, KilledAtRandomMomentsTheFilesHoldWhatWasSaved)
{
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    SCOPED_TRACE(QStringLiteral("seed %1").arg(seed).toStdString());

    const int slotCount = qBound(2, QThread::idealThreadCount() * 3 / 4, 6);
    std::vector<std::unique_ptr<Slot>> slots;
    for (int i = 0; i < slotCount; ++i) {
        slots.push_back(std::make_unique<Slot>());
        QFile::setPermissions(slots.back()->runtime.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        writeDataHome(slots.back()->data);
        slots.back()->last = readFiles(slots.back()->folder());
    }

    // Kills fall anywhere from the start to a while after the widget began
    // writing; the window follows how long start-up takes on this machine.
    qint64 killWindowMs = 4000;
    bool anyWidgetWrote = false;
    QList<qint64> allStartUps;   // from start to the widget's first write, in ms
    int kills = 0;
    int killsWhileWriting = 0;
    QString fault;

    const auto compare = [](const Saved &floor, const Saved &now, const QSet<QString> &left, const QString &who) {
        if (now.note < floor.note || now.count < floor.count)
            throw Unsound(who + QStringLiteral(" went back from ") + floor.describe() + QStringLiteral(" to ")
                          + now.describe());
        // A start saw the files as the kill before it left them.
        if (!left.contains(now.loaded))
            throw Unsound(who + QStringLiteral(" started from ") + now.loaded
                          + QStringLiteral(", which no kill left on disk"));
    };
    const auto check = [&](Slot &slot, const Files &floor, const QString &when) -> std::optional<Files> {
        try {
            const Files now = readFiles(slot.folder());
            compare(floor.main, now.main, slot.leftMain, QStringLiteral("main instance"));
            compare(floor.copy, now.copy, slot.leftCopy, QStringLiteral("copy"));
            return now;
        } catch (const Unsound &unsound) {
            fault = QStringLiteral("kill %1, %2: %3").arg(kills).arg(when, QString::fromStdString(unsound.what()));
            return std::nullopt;
        }
    };

    const auto endedByItself = [&](Slot &slot) {
        if (slot.process->state() != QProcess::NotRunning)
            return false;
        fault = QStringLiteral("the program ended by itself (%1, exit code %2): ")
                    .arg(slot.process->errorString())
                    .arg(slot.process->exitCode())
            + u'\n' + QString::fromUtf8(slot.data.read(QStringLiteral("output.txt")).right(3000));
        return true;
    };

    // What is on disk before a kill was saved: it must survive the kill.
    const auto killAndCheck = [&](Slot &slot) {
        const auto before = check(slot, slot.last, QStringLiteral("just before"));
        kill(slot);
        ++kills;
        if (slot.widgetWrote)
            ++killsWhileWriting;
        else if (!anyWidgetWrote)
            killWindowMs = qMin(killWindowMs * 5 / 4, qint64(30000));
        if (!before)
            return;
        if (const auto after = check(slot, *before, QStringLiteral("after"))) {
            slot.last = *after;
            slot.leftMain.insert(after->main.found());
            slot.leftCopy.insert(after->copy.found());
        }
    };

    QElapsedTimer run;
    run.start();
    while (fault.isEmpty() && kills < wantedKills && run.elapsed() < runDeadlineMs) {
        for (auto &slotPointer : slots) {
            Slot &slot = *slotPointer;
            if (!fault.isEmpty())
                break;
            if (!slot.process) {
                start(slot, killWindowMs, random);
                continue;
            }
            if (endedByItself(slot))
                break;
            if (!slot.widgetWrote && slot.focusBytes() != slot.focusAtStart) {
                slot.widgetWrote = anyWidgetWrote = true;
                slot.firstWriteMs = slot.started.elapsed();
                // A typical recent start-up, and some steady state.
                allStartUps.push_back(slot.started.elapsed());
                std::vector<qint64> recent(allStartUps.end() - qMin<qsizetype>(allStartUps.size(), 8), allStartUps.end());
                std::nth_element(recent.begin(), recent.begin() + recent.size() / 2, recent.end());
                killWindowMs = recent[recent.size() / 2] + steadyWindowMs;
            }
            const qint64 due = slot.killWhileWriting ? slot.firstWriteMs + slot.killAtMs : slot.killAtMs;
            if ((slot.widgetWrote || !slot.killWhileWriting) && slot.started.elapsed() >= due)
                killAndCheck(slot);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
    const qint64 randomPhaseMs = run.elapsed();

    // Last, each copy lives until its widget's changes have reached the
    // disk, so the run ends with kills that have something to lose.
    QElapsedTimer lastRound;
    lastRound.start();
    QList<Slot *> waiting;
    for (auto &slot : slots) {
        if (!slot->process)
            start(*slot, 0, random);
        waiting << slot.get();
    }
    while (fault.isEmpty() && !waiting.isEmpty() && lastRound.elapsed() < lastRoundLimitMs) {
        for (qsizetype i = 0; i < waiting.size() && fault.isEmpty();) {
            Slot &slot = *waiting.at(i);
            if (endedByItself(slot))
                break;
            const auto now = check(slot, slot.last, QStringLiteral("while running"));
            if (now && now->main.note > slot.last.main.note && now->copy.note > slot.last.copy.note) {
                killAndCheck(slot);
                waiting.removeAt(i);
            } else {
                ++i;
            }
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(20);
    }
    for (auto &slot : slots) {
        if (slot->process)
            kill(*slot);
    }
    ASSERT_TRUE(fault.isEmpty()) << fault.toStdString();

    // One more start, which saves and quits on SIGTERM: the temporary files
    // the kills left are gone, and quitting leaves none.
    for (auto &slot : slots)
        start(*slot, 0, random);
    for (auto &slot : slots) {
        ASSERT_TRUE(slot->process->waitForStarted(30000));
        QElapsedTimer waited;
        waited.start();
        while (slot->focusBytes() == slot->focusAtStart && slot->process->state() == QProcess::Running
               && waited.elapsed() < lastRoundLimitMs)
            QThread::msleep(20);
        ::kill(pid_t(slot->process->processId()), SIGTERM);
        EXPECT_TRUE(slot->process->waitForFinished(60000));
        kill(*slot);   // whatever the program left running
        const QStringList temporaries = QDir(slot->folder()).entryList(
            {QStringLiteral(".*.tmp")}, QDir::Files | QDir::Hidden | QDir::System);
        EXPECT_TRUE(temporaries.isEmpty()) << temporaries.join(u' ').toStdString();
    }

    std::sort(allStartUps.begin(), allStartUps.end());
    if (!allStartUps.isEmpty())
        std::cout << "start-up to the widget's first write: " << allStartUps.first() << " to " << allStartUps.last()
                  << " ms, median " << allStartUps[allStartUps.size() / 2] << " ms\n";
    std::cout << kills << " kills (" << killsWhileWriting << " after the widget began writing) in " << run.elapsed()
              << " ms with " << slotCount << " copies at once; random kills for " << randomPhaseMs
              << " ms, kill window " << killWindowMs << " ms\n";
    RecordProperty("kills", kills);
    EXPECT_TRUE(waiting.isEmpty()) << waiting.size() << " copies saved no change of their widget within "
                                   << lastRoundLimitMs << " ms";
}

} // namespace
} // namespace tavlora
