#include "platform/BoundedLog.h"

#include "support/ManualTime.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// The part of a line that came from the text (before the cut's marker) is
// printable ASCII and no longer than the cut; what follows is the marker.
void expectBounded(const QString &line, qsizetype length)
{
    const qsizetype marker = line.indexOf(u'…');
    const QString text = marker < 0 ? line : line.left(marker);
    EXPECT_LE(text.size(), length) << qPrintable(line);
    for (const QChar c : text)
        EXPECT_TRUE(c.unicode() >= 0x20 && c.unicode() < 0x7f) << qPrintable(line);
    if (marker >= 0) {
        static const QRegularExpression cut(QStringLiteral("^… \\((1 more character|\\d+ more characters)\\)$"));
        EXPECT_TRUE(cut.match(line.mid(marker)).hasMatch()) << qPrintable(line);
    }
}

// A console line of 10,000 characters that tries everything: clearing the
// terminal, ringing, and lines of its own that pass for the application's.
QString forgingLine()
{
    const QString forged = QStringLiteral("\x1b[2J\a\r\ntavlora.widgets.network: Network gate: refused widget "
                                          "com.bank.app to bank.test:443 (no widget holds this pass)\n");
    QString line;
    while (line.size() < 10'000)
        line += forged;
    line.truncate(10'000);
    return line;
}

} // namespace

TEST(BoundedLog, LinesAreEscapedAndCutBetweenCharacters)
{
    const QString emoji = QStringLiteral("😀");
    struct Case {
        QString text;
        qsizetype length;
        QString line;
    } cases[] = {
        {QStringLiteral("\x1b[2J\x1b[31mred\a"), 500, QStringLiteral("\\x1b[2J\\x1b[31mred\\x07")},
        {QStringLiteral("ok\r\ntavlora.widgets.network: Network gate: refused widget com.bank.app"), 500,
         QStringLiteral("ok\\x0d\\x0atavlora.widgets.network: Network gate: refused widget com.bank.app")},
        // A page's own "\x0a" cannot pass for an escaped newline.
        {QStringLiteral("a\\x0a"), 500, QStringLiteral("a\\\\x0a")},
        // Line separators, direction overrides and look-alikes are escaped too.
        {QStringLiteral("Grüße … \u2028\u202e"), 500, QStringLiteral("Gr\\xfc\\xdfe \\u2026 \\u2028\\u202e")},
        {emoji + u'!', 500, QStringLiteral("\\U0001f600!")},
        {QString(QChar(0xd800)) + u'x', 500, QStringLiteral("\\ud800x")},
        {QString(15'000, u'x'), 500, QString(500, u'x') + QStringLiteral("… (14500 more characters)")},
        // An escape that would not fit whole is left out whole.
        {QStringLiteral("abc\x1b"), 5, QStringLiteral("abc… (1 more character)")},
        {QStringLiteral("ab\a"), 6, QStringLiteral("ab\\x07")},
        // A surrogate pair is one character: written whole or left out whole.
        {QStringLiteral("abc") + emoji + u'd', 12, QStringLiteral("abc… (2 more characters)")},
        {QStringLiteral("abc") + emoji + u'd', 13, QStringLiteral("abc\\U0001f600… (1 more character)")},
        {QString(), 500, QString()},
    };
    for (const Case &c : cases) {
        const QString line = logLine(c.text, c.length);
        EXPECT_EQ(line, c.line);
        expectBounded(line, c.length);
    }
    // Escaping alone cuts nothing.
    EXPECT_EQ(escapedForLog(QString(15'000, u'\a')), QStringLiteral("\\x07").repeated(15'000));
}

TEST(BoundedLog, AWindowWritesItsLinesThenCountsTheRestAndTheNextWritesAgain)
{
    ManualTime time;
    QList<qint64> summaries;
    BoundedLog log({3, 60'000, 500}, time, [&summaries](qint64 leftOut) { summaries << leftOut; });

    QList<bool> admitted;
    for (int i = 0; i < 5; ++i)
        admitted << log.admit();
    EXPECT_EQ(admitted, (QList<bool>{true, true, true, false, false}));
    EXPECT_EQ(log.leftOut(), 2);
    time.advance(59'999);
    EXPECT_TRUE(summaries.isEmpty());
    time.advance(1);
    EXPECT_EQ(summaries, QList<qint64>{2});
    EXPECT_EQ(log.leftOut(), 0);

    admitted.clear();
    for (int i = 0; i < 4; ++i)
        admitted << log.admit();
    EXPECT_EQ(admitted, (QList<bool>{true, true, true, false}));
    time.advance(60'000);
    EXPECT_EQ(summaries, (QList<qint64>{2, 1}));

    // A window that left nothing out ends without a line.
    EXPECT_TRUE(log.admit());
    time.advance(60'000);
    EXPECT_EQ(summaries, (QList<qint64>{2, 1}));
    EXPECT_EQ(time.pendingCount(), 0);
}

// A source offering 100 MB in 10 kB lines over five minutes writes at most
// its lines of its length a minute, each line one line of printable text.
TEST(BoundedLog, AHundredMegabytesOfferedWriteABoundedLog)
{
    ManualTime time;
    const BoundedLog::Limits limits{100, 60'000, 500};
    qint64 bytes = 0;
    QStringList written;
    const auto write = [&](const QString &line) {
        bytes += line.toUtf8().size() + 1;
        written << line;
    };
    BoundedLog log(limits, time, [&](qint64 leftOut) {
        write(QStringLiteral("[widget] %1 more console lines in the last 60 seconds were not written").arg(leftOut));
    });

    const QString offered = forgingLine();
    const int offers = 10'000;   // 100 MB
    const int windows = 5;
    for (int i = 0; i < offers; ++i) {
        if (log.admit())
            write(QStringLiteral("[widget] ") + log.line(offered));
        if ((i + 1) % (offers / windows) == 0)
            time.advance(limits.windowMs);
    }

    const qint64 marker = QStringLiteral("… (9500 more characters)").toUtf8().size();
    const qint64 summary = 100;
    EXPECT_LE(bytes, windows * (limits.lines * (QStringLiteral("[widget] ").size() + limits.lineLength + marker + 1)
                                + summary));
    ASSERT_EQ(written.size(), windows * (limits.lines + 1));
    for (int window = 0; window < windows; ++window) {
        const QString summaryLine = written[window * (limits.lines + 1) + limits.lines];
        EXPECT_EQ(summaryLine, QStringLiteral("[widget] %1 more console lines in the last 60 seconds were not written")
                                   .arg(offers / windows - limits.lines));
    }
    for (const QString &line : written) {
        ASSERT_TRUE(line.startsWith(QStringLiteral("[widget] "))) << qPrintable(line);
        expectBounded(line.mid(9), limits.lineLength);
    }
    EXPECT_TRUE(written.first().startsWith(QStringLiteral(
        "[widget] \\x1b[2J\\x07\\x0d\\x0atavlora.widgets.network: Network gate: refused widget com.bank.app")));
}
