#pragma once

#include "UpdateFakes.h"
#include "app/StoreFixture.h"
#include "integrations/FakeFolderChooser.h"
#include "settings/WidgetLibrary.h"
#include "support/PackageFixture.h"

#include <QJsonArray>

#include <memory>

namespace tavlora::test {

// A store whose included folder holds "Clock" (no access) and "Meter"
// (audio access, one origin), and the Widgets tab's model over it.
class LibraryTest : public StoreTest {
protected:
    void SetUp() override
    {
        writePackage(resources, QStringLiteral("Widgets/clock.vornwidget"), validManifest());
        QJsonObject meter = validManifest(QStringLiteral("meter"), QStringLiteral("Meter"));
        meter.insert(QStringLiteral("category"), QStringLiteral("audio"));
        meter.insert(QStringLiteral("permissions"), QJsonArray{QStringLiteral("audio"), QStringLiteral("network")});
        meter.insert(QStringLiteral("networkOrigins"), QJsonArray{QStringLiteral("https://api.example.org")});
        writePackage(resources, QStringLiteral("Widgets/meter.vornwidget"), meter);
        store = makeStore();
        library = std::make_unique<WidgetLibrary>(setup());
    }

    WidgetLibrary::Setup setup()
    {
        return WidgetLibrary::Setup{store.get(), &workspace, &chooser, &alerts};
    }

    // A package folder outside the support folder, ready to install.
    QString source(const QString &folder, const QJsonObject &manifest) { return writePackage(outside, folder, manifest); }

    QStringList matchNames() const
    {
        QStringList names;
        for (const WidgetPackage &package : library->matches())
            names << package.manifest.name;
        return names;
    }

    std::unique_ptr<VornStore> store;
    std::unique_ptr<WidgetLibrary> library;
    FakeWorkspace workspace;
    FakeFolderChooser chooser;
    FakeAlerts alerts;
    TempDir outside;
};

} // namespace tavlora::test
