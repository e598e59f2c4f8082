#include "platform/BackgroundFileWriter.h"

#include "platform/PrivateFiles.h"
#include "platform/SaveInProgress.h"
#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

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

// Holds every write of bytes until let go, so a test sees writes under way.
class GatedFileSystem final : public FileSystemCalls {
public:
    ssize_t write(int fd, const void *data, size_t size) override
    {
        std::unique_lock lock(m_mutex);
        ++m_held;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
        lock.unlock();
        return FileSystemCalls::write(fd, data, size);
    }

    bool waitUntilOneIsHeld()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(30), [this] { return m_held > 0; });
    }

    void letGo()
    {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_held = 0;
    bool m_open = false;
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

// From the moment it is asked for until it is on disk, a write counts as a
// save in progress (quitting waits for it), waiting ones included; finishing
// answers without an event loop.
TEST(BackgroundFileWriter, AWriteIsASaveInProgressUntilItIsOnDisk)
{
    TempDir dir;
    Answers answers;
    GatedFileSystem calls;
    BackgroundFileWriter writer(nullptr, &calls);
    const QString path = dir.file(QStringLiteral("store.json"));
    writer.write(path, "first", answers.record(QStringLiteral("first")));
    ASSERT_TRUE(calls.waitUntilOneIsHeld());
    const int running = SaveInProgress::count();
    EXPECT_GT(running, 0);
    writer.write(path, "second", answers.record(QStringLiteral("second")));   // waits behind the first
    EXPECT_EQ(SaveInProgress::count(), running + 1);
    writer.write(path, "third", answers.record(QStringLiteral("third")));     // replaces the second
    EXPECT_EQ(SaveInProgress::count(), running + 1);

    calls.letGo();
    writer.finish();
    EXPECT_EQ(SaveInProgress::count(), 0);
    EXPECT_EQ(dir.read(QStringLiteral("store.json")), QByteArray("third"));
    EXPECT_EQ(answers.outcomes, QList<QString>{"third ok"});
}

// Two live writers of one file (two parts of the program, or two copies of
// it): each write first clears away what killed writes of the file left,
// but never the temporary file of a write still running, which holds it
// locked. Both land, in the order they finish.
TEST(BackgroundFileWriter, TwoLiveWritersOfOneFileLeaveEachOtherTheirTemporaryFile)
{
    TempDir dir;
    Answers answers;
    GatedFileSystem held;
    BackgroundFileWriter slow(nullptr, &held);
    BackgroundFileWriter quick;
    const QString path = dir.file(QStringLiteral("store.json"));
    slow.write(path, "slow", answers.record(QStringLiteral("slow")));
    ASSERT_TRUE(held.waitUntilOneIsHeld());
    quick.write(path, "quick", answers.record(QStringLiteral("quick")));
    ASSERT_TRUE(waitUntil([&] { return !answers.outcomes.isEmpty(); }));
    EXPECT_EQ(dir.read(QStringLiteral("store.json")), QByteArray("quick"));

    held.letGo();
    ASSERT_TRUE(waitUntil([&] { return answers.outcomes.size() == 2; }));
    EXPECT_EQ(answers.outcomes.join(QStringLiteral(", ")).toStdString(), "quick ok, slow ok");
    EXPECT_EQ(dir.read(QStringLiteral("store.json")), QByteArray("slow"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"store.json"});
}

} // namespace
