/*
 * Checks how the store treats preferences.json and focus.json when they are symbolic links. A link
 * to a regular file is read and written through: it stays a link, and no extra file is left beside
 * its target. A preferences link to a FIFO, a device, a missing path or itself is renamed aside,
 * with a toast naming it, and the next save replaces it with a regular file.
 */
#include "app/StoreFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using namespace tavlora;
using namespace tavlora::test;

// Users keep dotfiles in a repository and link them: a store file that is a
// link to a regular file is read and written through the link, which stays.
TEST_F(StoreTest, StoreFilesLinkedToRegularFilesAreReadAndWrittenThrough)
{
    const QString dotfiles = dir.file("dotfiles");
    QDir().mkpath(dotfiles);
    dir.write("dotfiles/preferences.json", R"({"note": "linked"})");
    dir.write("dotfiles/focus.json", R"({"duration": 600, "remaining": 300, "completed": false})");
    // Writing a placeholder creates the Vorn folder, which must exist before the links go into it.
    dir.write("Vorn/placeholder", "");
    for (const char *name : {"preferences.json", "focus.json"})
        ASSERT_TRUE(QFile::link(dotfiles + u'/' + QLatin1String(name), path(QLatin1String(name))));

    auto store = makeStore();
    EXPECT_EQ(store->preferences().note, "linked");
    EXPECT_EQ(store->focus().remaining, 300);
    // gtest builds the message after << only when the check fails, that is, when a toast exists,
    // so the dereference never touches an empty optional.
    EXPECT_FALSE(store->toast()) << store->toast()->toStdString();

    store->updatePreferences([](Preferences &p) { p.note = "changed"; });
    // 25 minutes is stored as a duration of 25 × 60 = 1500 seconds, which the check on focus.json
    // reads back.
    store->setFocusMinutes(25);
    // Advancing by saveDelayMs lets the delayed save run before the store is destroyed.
    time.advance(VornStore::saveDelayMs);
    store.reset();
    for (const char *name : {"preferences.json", "focus.json"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(QFileInfo(path(QLatin1String(name))).isSymLink());
        EXPECT_EQ(QFileInfo(path(QLatin1String(name))).symLinkTarget(), dotfiles + u'/' + QLatin1String(name));
    }
    EXPECT_EQ(QJsonDocument::fromJson(dir.read("dotfiles/preferences.json")).object().value("note").toString(),
              "changed");
    EXPECT_EQ(QJsonDocument::fromJson(dir.read("dotfiles/focus.json")).object().value("duration").toDouble(), 1500);
    // Listing hidden files too catches any temporary file a save might leave beside the targets;
    // only the two originals may remain.
    EXPECT_EQ(QDir(dotfiles).entryList(QDir::Files | QDir::Hidden), QStringList({"focus.json", "preferences.json"}));
}

// A preferences link to anything but a regular file is set aside like an
// unreadable file, without opening what it names, and the defaults are
// written to a file of the store's own.
TEST_F(StoreTest, APreferencesLinkToAnythingElseIsSetAside)
{
    const QString fifo = dir.file("fifo");
    // A FIFO without a writer blocks whoever opens it for reading, so this case would hang if the
    // store opened what the link names.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const struct {
        const char *name;
        QString target;
    } cases[] = {
        {"to a FIFO", fifo},
        {"to /dev/zero", QStringLiteral("/dev/zero")},
        {"dangling", dir.file("missing/preferences.json")},
        {"a loop", QStringLiteral("preferences.json")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets its own folder under its name, so an aside file from one case is not
        // counted in the next.
        folderName = QStringLiteral("%1/Vorn").arg(QLatin1String(c.name));
        write("placeholder", "");
        // For "a loop" the target is the relative name preferences.json, so the link names itself.
        ASSERT_EQ(::symlink(QFile::encodeName(c.target).constData(),
                            QFile::encodeName(path("preferences.json")).constData()),
                  0);

        const auto store = makeStore();
        // QDir::System is needed for the listing to include broken links and links to special
        // files.
        const QStringList aside = QDir(folder()).entryList({QStringLiteral("preferences.invalid-*")},
                                                           QDir::AllEntries | QDir::System | QDir::Hidden);
        ASSERT_EQ(aside.size(), 1);
        const QString kept = aside.first();
        ASSERT_TRUE(store->toast());
        EXPECT_TRUE(store->toast()->contains(kept)) << store->toast()->toStdString();
        // The link itself is renamed, so whatever it names is left untouched.
        EXPECT_TRUE(QFileInfo(path(kept)).isSymLink());
        // Three pages is the default page count, which shows the defaults are in use.
        EXPECT_EQ(store->pages().size(), 3);

        time.advance(VornStore::saveDelayMs);
        EXPECT_FALSE(QFileInfo(path("preferences.json")).isSymLink());
        EXPECT_TRUE(QJsonDocument::fromJson(read("preferences.json")).isObject());
    }
    // After all cases the FIFO is still a FIFO and no "missing" folder exists, so no link target
    // was written through.
    struct stat info {};
    ASSERT_EQ(::lstat(QFile::encodeName(fifo).constData(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode));
    EXPECT_FALSE(QFileInfo::exists(dir.file("missing")));
}
