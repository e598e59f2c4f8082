#pragma once

#include "app/StoreFakes.h"
#include "app/VornStore.h"
#include "support/ManualTime.h"
#include "support/TempDir.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <memory>

namespace tavlora::test {

// A store on a fresh support folder ("Vorn" inside a temporary folder) and a
// manual clock; nothing runs until the test advances time.
class StoreTest : public ::testing::Test {
protected:
    std::unique_ptr<VornStore> makeStore(bool startTimer = false, bool saveInBackground = false)
    {
        return std::make_unique<VornStore>(storeSetup(startTimer, saveInBackground));
    }

    // The setup makeStore() uses, for a test that adds its own services.
    VornStore::Setup storeSetup(bool startTimer = false, bool saveInBackground = false)
    {
        VornStore::Setup setup;
        setup.directory = folder();
        setup.resources = resources.path();
        setup.clock = &time;
        setup.scheduler = &time;
        setup.startTimer = startTimer;
        setup.saveInBackground = saveInBackground;
        setup.sound = &sound;
        setup.launcher = &launcher;
        setup.hosts.folderChooser = folderChooser;
        return setup;
    }

    QString folder() const { return dir.file(folderName); }
    QString path(const QString &name) const { return QDir(folder()).filePath(name); }
    bool exists(const QString &name) const { return QFileInfo::exists(path(name)); }
    void write(const QString &name, const QByteArray &bytes) const { dir.write(folderName + u'/' + name, bytes); }
    QByteArray read(const QString &name) const { return dir.read(folderName + u'/' + name); }
    QJsonObject readObject(const QString &name) const { return QJsonDocument::fromJson(read(name)).object(); }
    void remove(const QString &name) const { QFile::remove(path(name)); }

    TempDir dir;
    QString folderName = QStringLiteral("Vorn");   // inside dir
    TempDir resources;
    ManualTime time;
    CountingSound sound;
    FakeLauncher launcher;
    FolderChooser *folderChooser = nullptr;   // the project's open panel; none chooses nothing
};

} // namespace tavlora::test
