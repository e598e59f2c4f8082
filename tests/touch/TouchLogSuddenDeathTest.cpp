#include "support/TempDir.h"
#include "touch/TouchLog.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <iostream>
#include <optional>

namespace tavlora {
namespace {

constexpr int wantedKills = 200;
// On a slow machine the run ends here, with fewer kills.
constexpr qint64 runDeadlineMs = 20000;
// The writer's longest line: time stamp, blank, message, line feed.
constexpr qint64 longestLine = 20 + 1 + 64000 + 40 + 1;

struct Line {
    qint64 run = 0;
    qint64 number = 0;
};

// The log must consist of whole lines the writer wrote, one run after the
// other, each run's lines in order and without a gap: a log that reached
// its limit is emptied before the next line, so no older line survives
// among newer ones. It never grows beyond the limit by more than one line.
// Only the last line may be cut short, by the kill itself.
// Returns what is wrong, if anything; `last` is the log's last line.
std::optional<QString> unsound(const QByteArray &log, std::optional<Line> &last)
{
    if (log.size() >= TouchLog::sizeLimit + longestLine)
        return QStringLiteral("the log grew to %1 bytes").arg(log.size());
    static const QRegularExpression pattern(
        QStringLiteral("\\A\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ run (\\d+) line (\\d+) (x*) end\\z"));
    std::optional<Line> previous;
    const QList<QByteArray> lines = log.split('\n');
    // The kernel may stop a write cut short by SIGKILL between two pages:
    // the last line may be the start of one, which the next line replaces.
    const QString torn = QString::fromUtf8(lines.last());
    const auto tornMatch = pattern.match(torn, 0, QRegularExpression::PartialPreferFirstMatch);
    if (!torn.isEmpty() && !tornMatch.hasMatch() && !tornMatch.hasPartialMatch())
        return QStringLiteral("the log ends in a fragment of no line: ") + torn.left(80);
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const auto match = pattern.match(QString::fromUtf8(lines.at(i)));
        if (!match.hasMatch())
            return QStringLiteral("line %1 is not whole: ").arg(i) + QString::fromUtf8(lines.at(i).left(80));
        const Line line{match.captured(1).toLongLong(), match.captured(2).toLongLong()};
        if (match.capturedLength(3) != (line.number * 7919) % 64000)
            return QStringLiteral("line %1 is mixed from two lines").arg(i);
        // A run goes on from its previous line; a new run starts at its first.
        const bool follows = previous
            && ((line.run == previous->run && line.number == previous->number + 1)
                || (line.run > previous->run && line.number == 0));
        if (previous && !follows)
            return QStringLiteral("line %1 (run %2 line %3) does not follow run %4 line %5")
                .arg(i).arg(line.run).arg(line.number).arg(previous->run).arg(previous->number);
        previous = line;
    }
    last = previous;
    return std::nullopt;
}

bool firstLineOfFirstRun(const QByteArray &log)
{
    return log.left(log.indexOf('\n')).contains(" run 0 line 0 ");
}

TEST(TouchLogSuddenDeath, KilledAtRandomMomentsTheLogHoldsOnlyWholeLinesWithinItsLimit)
{
    const quint32 seed = QRandomGenerator::global()->generate();
    QRandomGenerator random(seed);
    SCOPED_TRACE(QStringLiteral("seed %1").arg(seed).toStdString());
    test::TempDir dir;
    const QString folder = dir.file(QStringLiteral("Vorn"));
    const QString path = folder + QStringLiteral("/touch.log");

    int kills = 0;
    bool emptied = false;
    QElapsedTimer run;
    run.start();
    while (kills < wantedKills && run.elapsed() < runDeadlineMs) {
        const qint64 sizeBefore = QFileInfo(path).size();
        QProcess writer;
        writer.setProcessChannelMode(QProcess::ForwardedChannels);
        writer.start(QStringLiteral(TAVLORA_TOUCH_LOG_WRITER), {folder, QString::number(kills)});
        ASSERT_TRUE(writer.waitForStarted(10000));
        // On a loaded machine a writer can take longer to start than the
        // longest pause: kill it only once it writes, so kills meet writes.
        QElapsedTimer started;
        started.start();
        while (QFileInfo(path).size() == sizeBefore && started.elapsed() < 5000)
            QThread::usleep(500);
        QThread::usleep(random.bounded(60000));
        ::kill(pid_t(writer.processId()), SIGKILL);
        ASSERT_TRUE(writer.waitForFinished(10000));
        ++kills;

        QFile file(path);
        const QByteArray log = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        std::optional<Line> last;
        const auto fault = unsound(log, last);
        ASSERT_FALSE(fault) << "after kill " << kills << ": " << fault->toStdString();
        // The log no longer starts with the first run's first line.
        emptied = emptied || (!log.isEmpty() && !firstLineOfFirstRun(log));
    }
    std::cout << kills << " kills in " << run.elapsed() << " ms\n";
    // The writers reached the limit on the way, so kills also met the log
    // being emptied.
    EXPECT_TRUE(emptied);
}

} // namespace
} // namespace tavlora
