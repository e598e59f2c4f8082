/*
 * Checks that starting the widget engine gives its helper processes a GLIBC_TUNABLES entry
 * carrying the allocator arena cap, while this test process's own environment keeps the variable
 * unset. Helpers are found by scanning /proc for direct children of this process whose command
 * line names QtWebEngineProcess, then reading their environ files. The test only means something
 * if nothing earlier in the process started the engine, so it skips in that case.
 */
#include "platform/AllocatorArenas.h"
#include "platform/linux/SystemReader.h"
#include "widgets/ui/WidgetEngineStart.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <string_view>

#include <unistd.h>

namespace tavlora {
namespace {

QByteArray readAll(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened, such as one for a process that exited after the listing,
    // yields an empty array rather than an error.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The environments of this process's engine helpers.
QList<QByteArray> engineHelperEnvironments()
{
    QList<QByteArray> found;
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QByteArray stat = readAll(QStringLiteral("/proc/%1/stat").arg(entry));
        const auto process = SystemReader::parseProcessStat(std::string_view(stat.constData(), size_t(stat.size())), 1);
        // Only direct children count, so processes started by a helper are not collected.
        if (!process || process->parent != getpid())
            continue;
        if (readAll(QStringLiteral("/proc/%1/cmdline").arg(entry)).contains("QtWebEngineProcess"))
            found.append(readAll(QStringLiteral("/proc/%1/environ").arg(entry)));
    }
    return found;
}

// Widget renderers are forked from the helpers started here: they carry the
// arena cap, the app's own environment does not keep it.
TEST(WidgetEngineStart, HelpersStartWithTheArenaCapAndTheAppsEnvironmentStaysAsItWas)
{
    // Started helpers already carry whatever environment they were given, so a second start could
    // not show the cap being added.
    if (!engineHelperEnvironments().isEmpty())
        GTEST_SKIP() << "the engine was started by an earlier test in this process";
    // Cleared so the expected value is the cap built on an empty tunables string, not on something
    // inherited.
    qunsetenv("GLIBC_TUNABLES");
    startWidgetEngine();
    const QList<QByteArray> helpers = engineHelperEnvironments();
    ASSERT_FALSE(helpers.isEmpty());
    const QByteArray cap = "GLIBC_TUNABLES=" + withArenaLimit({}, allocatorArenaLimit);
    for (const QByteArray &environment : helpers)
        EXPECT_TRUE(environment.split('\0').contains(cap));
    EXPECT_FALSE(qEnvironmentVariableIsSet("GLIBC_TUNABLES"));
}

} // namespace
} // namespace tavlora
