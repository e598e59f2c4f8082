#include "app/StoreFixture.h"

#include "support/WaitUntil.h"

#include <QDir>

using namespace tavlora;
using namespace tavlora::test;

namespace {

QString savedNote(const QJsonObject &preferences)
{
    return preferences.value(QStringLiteral("note")).toString();
}

// The app's store writes its delayed saves on a thread of its own: the
// change reaches the file without the main thread waiting for the disk.
TEST_F(StoreTest, TheDelayedSaveWritesInTheBackground)
{
    const auto store = makeStore(false, true);
    store->updatePreferences([](Preferences &p) { p.note = QStringLiteral("first"); });
    time.advance(VornStore::saveDelayMs);
    ASSERT_TRUE(waitUntil([&] { return savedNote(readObject("preferences.json")) == "first"; }));
    // The file is in place before the writer's answer (the folder is synced after the rename).
    EXPECT_TRUE(waitUntil([&] { return store->lastSaveSucceeded(); }));

    // Changes made while a write runs land after it, the latest last.
    for (int i = 0; i < 20; ++i) {
        store->updatePreferences([i](Preferences &p) { p.note = QStringLiteral("note %1").arg(i); });
        time.advance(VornStore::saveDelayMs);
    }
    ASSERT_TRUE(waitUntil([&] { return savedNote(readObject("preferences.json")) == "note 19"; }));
    settle();
    EXPECT_EQ(savedNote(readObject("preferences.json")), "note 19");
}

// An explicit save (quitting, the layout editor) is on disk when it returns,
// and no earlier background write lands over it.
TEST_F(StoreTest, AnExplicitSaveWritesAtOnceAfterTheBackgroundOnes)
{
    const auto store = makeStore(false, true);
    store->updatePreferences([](Preferences &p) { p.note = QStringLiteral("in the background"); });
    time.advance(VornStore::saveDelayMs);
    store->updatePreferences([](Preferences &p) { p.note = QStringLiteral("explicit"); });
    EXPECT_TRUE(store->save());
    EXPECT_EQ(savedNote(readObject("preferences.json")), "explicit");
    settle();
    EXPECT_EQ(savedNote(readObject("preferences.json")), "explicit");
    EXPECT_TRUE(store->lastSaveSucceeded());
}

TEST_F(StoreTest, AFailedBackgroundSaveShowsAToast)
{
    const auto store = makeStore(false, true);
    QDir().mkpath(path("preferences.json"));   // every write fails
    store->updatePreferences([](Preferences &p) { p.note = QStringLiteral("unsaved"); });
    time.advance(VornStore::saveDelayMs);
    ASSERT_TRUE(waitUntil([&] { return store->toast().has_value(); }));
    EXPECT_TRUE(store->toast()->startsWith(QStringLiteral("Couldn’t save settings: "))) << store->toast()->toStdString();
    EXPECT_FALSE(store->lastSaveSucceeded());
    EXPECT_EQ(store->preferences().note, "unsaved");
}

// Quitting right after a change loses nothing: the store finishes every
// write it handed over, the timer's included, before it goes.
TEST_F(StoreTest, ABackgroundStoreWritesEverythingBeforeItGoes)
{
    auto store = makeStore(false, true);
    store->updatePreferences([](Preferences &p) { p.note = QStringLiteral("last words"); });
    time.advance(VornStore::saveDelayMs);
    store->toggleFocus();
    store.reset();
    EXPECT_EQ(savedNote(readObject("preferences.json")), "last words");
    EXPECT_TRUE(readObject("focus.json").contains(QStringLiteral("endsAt")));   // running
}

} // namespace
