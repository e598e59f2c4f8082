#include "platform/BackgroundFileWriter.h"

#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QFile>

#include <gtest/gtest.h>

#include <memory>

using namespace tavlora;
using namespace tavlora::test;

namespace {

struct Answers {
    QList<QString> outcomes;   // "ok" or the error's text, in the order they came

    BackgroundFileWriter::Done record(const QString &name)
    {
        return [this, name](const Result<void> &result) {
            outcomes << name + u' ' + (result ? QStringLiteral("ok") : result.error().localizedDescription());
        };
    }
};

TEST(BackgroundFileWriter, WritesAPrivateFileCreatingItsFolderAndAnswers)
{
    TempDir dir;
    Answers answers;
    BackgroundFileWriter writer;
    const QString path = dir.file(QStringLiteral("Vorn/preferences.json"));
    writer.write(path, "{}", answers.record(QStringLiteral("first")));
    ASSERT_TRUE(waitUntil([&] { return !answers.outcomes.isEmpty(); }));
    EXPECT_EQ(answers.outcomes, QList<QString>{"first ok"});
    EXPECT_EQ(dir.read(QStringLiteral("Vorn/preferences.json")), QByteArray("{}"));
    EXPECT_FALSE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther));
}

// While one write runs, a later one waits and a still later one replaces
// it: the file ends with the latest bytes, and only the latest answers.
TEST(BackgroundFileWriter, TheLatestWriteToAPathLandsLast)
{
    TempDir dir;
    Answers answers;
    BackgroundFileWriter writer;
    const QString path = dir.file(QStringLiteral("store.json"));
    const QString other = dir.file(QStringLiteral("other.json"));
    for (int i = 1; i <= 50; ++i)
        writer.write(path, QByteArray::number(i), answers.record(QString::number(i)));
    writer.write(other, "x", answers.record(QStringLiteral("other")));
    ASSERT_TRUE(waitUntil([&] { return answers.outcomes.size() == 2; }));
    settle();
    EXPECT_EQ(answers.outcomes.size(), 2);
    EXPECT_TRUE(answers.outcomes.contains(QStringLiteral("50 ok")));
    EXPECT_TRUE(answers.outcomes.contains(QStringLiteral("other ok")));
    EXPECT_EQ(dir.read(QStringLiteral("store.json")), QByteArray("50"));
    EXPECT_EQ(dir.read(QStringLiteral("other.json")), QByteArray("x"));
}

// A write on the spot is newer than anything still queued for the path.
TEST(BackgroundFileWriter, AWriteNowComesAfterTheQueuedOnes)
{
    TempDir dir;
    Answers answers;
    BackgroundFileWriter writer;
    const QString path = dir.file(QStringLiteral("store.json"));
    writer.write(path, "running", answers.record(QStringLiteral("running")));
    writer.write(path, "waiting", answers.record(QStringLiteral("waiting")));
    EXPECT_TRUE(writer.writeNow(path, "now"));
    EXPECT_EQ(dir.read(QStringLiteral("store.json")), QByteArray("now"));
    settle();
    EXPECT_EQ(dir.read(QStringLiteral("store.json")), QByteArray("now"));
    EXPECT_TRUE(answers.outcomes.isEmpty());
}

TEST(BackgroundFileWriter, AFailedWriteAnswersWithTheError)
{
    TempDir dir;
    dir.write(QStringLiteral("file"), "x");
    Answers answers;
    BackgroundFileWriter writer;
    writer.write(dir.file(QStringLiteral("file/Vorn/preferences.json")), "{}", answers.record(QStringLiteral("write")));
    ASSERT_TRUE(waitUntil([&] { return !answers.outcomes.isEmpty(); }));
    ASSERT_EQ(answers.outcomes.size(), 1);
    EXPECT_TRUE(answers.outcomes.first().startsWith(QStringLiteral("write The folder “"))) << answers.outcomes.first().toStdString();
    EXPECT_FALSE(writer.writeNow(dir.file(QStringLiteral("file/Vorn/preferences.json")), "{}"));
    EXPECT_EQ(dir.read(QStringLiteral("file")), QByteArray("x"));
}

// Nothing asked for is lost when the writer goes, waiting writes included,
// even without an event loop to deliver the answers.
TEST(BackgroundFileWriter, DestroyingTheWriterFinishesEveryWrite)
{
    TempDir dir;
    auto writer = std::make_unique<BackgroundFileWriter>();
    for (int i = 0; i < 10; ++i) {
        const QString name = QStringLiteral("file%1.json").arg(i % 3);
        writer->write(dir.file(name), QByteArray::number(i));
    }
    writer.reset();
    EXPECT_EQ(dir.read(QStringLiteral("file0.json")), QByteArray("9"));
    EXPECT_EQ(dir.read(QStringLiteral("file1.json")), QByteArray("7"));
    EXPECT_EQ(dir.read(QStringLiteral("file2.json")), QByteArray("8"));
}

} // namespace
