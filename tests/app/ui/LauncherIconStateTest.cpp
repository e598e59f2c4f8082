#include "app/StoreFixture.h"
#include "app/WidgetBridge.h"
#include "model/PageLayout.h"
#include "platform/linux/ui/ThemeIconImage.h"
#include "settings/LayoutEditor.h"
#include "settings/WidgetLibrary.h"
#include "support/IconPictures.h"
#include "support/PackageFixture.h"
#include "support/WaitUntil.h"
#include "widgets/TestManifest.h"
#include "widgets/WidgetCoordinator.h"
#include "widgets/WidgetMessage.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

const QColor green(0, 200, 90);
const QColor blue(30, 60, 220);
const QColor red(220, 30, 30);

// The colour in the middle of a launcher state's icon; invalid when it has none.
QColor iconColour(const QJsonObject &launcher)
{
    const QImage image = decoded(launcher.value(QStringLiteral("icon")).toString());
    return image.isNull() ? QColor() : middle(image);
}

// The Launcher widget's page: keeps the last state pushed to it.
class LauncherPage final : public WidgetPageHandle {
public:
    void runScript(const QString &) override {}
    void pushState(const WidgetStateText &state) override
    {
        pushed = QJsonDocument::fromJson(widgetStateJson(state)).object();
    }
    bool touchMode() const override { return false; }

    QJsonObject launcher() const { return pushed.value(QStringLiteral("launcher")).toObject(); }

    QJsonObject pushed;
};

const QString launcherKey = QStringLiteral("shortcuts@L1");

QString entryText(const QString &name, const QString &icon)
{
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nExec=sh\nName=%1\n").arg(name);
    if (!icon.isEmpty())
        text += QStringLiteral("Icon=%1\n").arg(icon);
    return text;
}

// A store that draws launcher icons as the application does: with the icon
// theme reader, on a worker thread; the icon theme is a folder of the test's.
class LauncherIconState : public StoreTest {
protected:
    LauncherIconState()
    {
        writePackage(resources, QStringLiteral("Widgets/shortcuts.vornwidget"),
                     validManifest(QStringLiteral("shortcuts"), QStringLiteral("Launcher")));
        VornStore::Setup setup = storeSetup();
        IconThemeFolders folders;
        folders.themeFolders = {dir.file(QStringLiteral("icons"))};
        setup.launcherIcons = [folders](const QString &icon) { return drawThemeIcon(icon, folders); };
        store = std::make_unique<VornStore>(std::move(setup));
        services = std::make_unique<StoreWidgetServices>(*store);
    }

    std::unique_ptr<VornStore> store;
    std::unique_ptr<StoreWidgetServices> services;
};

} // namespace

// From the desktop entry to the state pushed to the Launcher widget and the
// name Settings shows (Widgets, and the Layouts tab's map): the entry's icon
// arrives once drawn, whatever the entry names (a PNG or an SVG by path, a
// theme icon by name), and follows the entry as it is edited in place,
// replaced by a rename, stripped of its icon, removed and made again, and
// the picture file as it is rewritten, edited or replaced.
TEST_F(LauncherIconState, TheWidgetShowsTheEntrysIconAndFollowsTheEntry)
{
    const QString png48 = dir.write(QStringLiteral("pictures/marker.png"), png(green, 48));
    const QString vector = dir.write(QStringLiteral("pictures/marker.svg"), svg(blue));
    const QString themed = dir.write(QStringLiteral("icons/hicolor/48x48/apps/marker-theme.png"), png(red, 48));
    const QString entry = dir.file(QStringLiteral("applications/marker.desktop"));
    const auto replaceFile = [](const QString &path, const QByteArray &bytes) {
        QSaveFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        ASSERT_TRUE(file.commit());
    };
    const auto rewriteFile = [](const QString &path, const QByteArray &bytes) {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    const auto entryInPlace = [&](const QString &name, const QString &icon) {
        return [&, name, icon] { rewriteFile(entry, entryText(name, icon).toUtf8()); };
    };
    const auto entryReplaced = [&](const QString &name, const QString &icon) {
        return [&, name, icon] { replaceFile(entry, entryText(name, icon).toUtf8()); };
    };

    // The application starts with the launcher on screen, and on page 1.
    entryInPlace(QStringLiteral("Marker App"), png48)();
    store->updatePreferences([&](Preferences &p) {
        p.launchers.insert(launcherKey, LauncherConfiguration{LauncherConfiguration::custom, entry});
        p.pageLayouts.insert(rawValue(Board::overview),
                             PageLayout::preset(PageLayout::Preset::two, {WidgetKind{launcherKey}}));
    });
    LauncherPage page;
    WidgetCoordinator widget(testManifest(QStringLiteral("shortcuts"), {QStringLiteral("shortcuts")}), launcherKey,
                             *services);
    widget.attachPage(&page);
    widget.loadFinished();
    // Settings → Widgets and the Layouts tab's page map, as their views show
    // them: read again on each change.
    WidgetLibrary library(WidgetLibrary::Setup{store.get()});
    LayoutEditor editor(LayoutEditor::Setup{store.get()});
    QString settingsName;
    QString mapName;
    const auto readSettings = [&] {
        for (const PageGroup &group : library.pageGroups()) {
            for (const PlacedWidget &placed : group.widgets) {
                if (placed.kind.rawValue == launcherKey)
                    settingsName = placed.subtitle;
            }
        }
    };
    const auto readMap = [&] {
        for (const LayoutEditor::Tile &tile : editor.tiles()) {
            if (tile.section.widget && tile.section.widget->rawValue == launcherKey)
                mapName = tile.name.value_or(QString());
        }
    };
    readSettings();
    readMap();
    QObject::connect(&library, &WidgetLibrary::changed, readSettings);
    QObject::connect(&editor, &LayoutEditor::changed, readMap);

    const struct {
        const char *what;
        std::function<void()> change;
        QString shownName;
        QColor shownColour;   // invalid: no icon, the letter shows
    } cases[] = {
        {"absolute PNG at start", {}, "Marker App", green},
        {"the PNG rewritten in place", [&] { rewriteFile(png48, png(blue, 48)); }, "Marker App", blue},
        {"the PNG replaced by a rename", [&] { replaceFile(png48, png(red, 48)); }, "Marker App", red},
        {"SVG, entry edited in place", entryInPlace("Marker Vector", vector), "Marker Vector", blue},
        {"the SVG edited in place", [&] { rewriteFile(vector, svg(green)); }, "Marker Vector", green},
        {"theme name, entry replaced by a rename", entryReplaced("Marker Theme", "marker-theme"), "Marker Theme", red},
        {"the theme icon replaced", [&] { replaceFile(themed, png(blue, 48)); }, "Marker Theme", blue},
        {"no Icon any more", entryInPlace("Plain Marker", {}), "Plain Marker", {}},
        {"entry removed", [&] { ASSERT_TRUE(QFile::remove(entry)); }, "marker", {}},
        {"entry made again", entryReplaced("Marker Again", png48), "Marker Again", red},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.change)
            c.change();
        ASSERT_TRUE(waitUntil([&] {
            time.advance(LauncherFaces::iconCheckDelayMs);   // the store's time: icon files are looked at
            return page.launcher().value(QStringLiteral("name")).toString() == c.shownName
                && iconColour(page.launcher()) == c.shownColour;
        })) << QJsonDocument(page.launcher()).toJson().left(300).toStdString();
        EXPECT_EQ(page.launcher().value(QStringLiteral("symbol")), QStringLiteral("app"));
        if (!c.shownColour.isValid()) {
            EXPECT_TRUE(page.launcher().value(QStringLiteral("icon")).isNull());
        }
        EXPECT_TRUE(waitUntil([&] { return settingsName == c.shownName; })) << settingsName.toStdString();
        EXPECT_TRUE(waitUntil([&] { return mapName == c.shownName; })) << mapName.toStdString();
    }
}
