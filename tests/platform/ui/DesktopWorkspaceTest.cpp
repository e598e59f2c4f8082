#include "platform/linux/ui/DesktopWorkspace.h"

#include "support/TempDir.h"
#include "support/WaitUntil.h"

#include <QFile>

#include <gtest/gtest.h>

namespace tavlora {
namespace {

// "gio" on PATH is a script that records its arguments and exits with the
// status the case gives: what "gio open" does when a handler takes the URL
// (0) or when nothing on the desktop can open it.
TEST(DesktopWorkspace, AWatchedOpenReportsWhatGioSaysOfTheHandler)
{
    const test::TempDir bin;
    const QByteArray oldPath = qgetenv("PATH");
    qputenv("PATH", bin.path().toUtf8() + ':' + oldPath);
    for (const auto &[status, opened] : {std::pair{0, true}, std::pair{4, false}}) {
        SCOPED_TRACE(status);
        const QString args = bin.file(QStringLiteral("args"));
        QFile::remove(args);
        const QString gio = bin.write(QStringLiteral("gio"), QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" > '%1'\nexit %2\n")
                                                                  .arg(args)
                                                                  .arg(status)
                                                                  .toUtf8());
        QFile::setPermissions(gio, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        DesktopWorkspace workspace;
        std::optional<bool> verdict;
        workspace.openWatched(QUrl(QStringLiteral("https://tavlora.test/downloads/Tavlora-1.2.0.deb")),
                              [&](bool ok) { verdict = ok; });
        ASSERT_TRUE(test::waitUntil([&] { return verdict.has_value(); }, 20'000));
        EXPECT_EQ(*verdict, opened);
        EXPECT_EQ(bin.read(QStringLiteral("args")),
                  QByteArray("open\n--\nhttps://tavlora.test/downloads/Tavlora-1.2.0.deb\n"));
    }
    qputenv("PATH", oldPath);
}

} // namespace
} // namespace tavlora
