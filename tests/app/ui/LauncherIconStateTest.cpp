#include "app/StoreFixture.h"
#include "app/WidgetBridge.h"
#include "platform/linux/ui/ThemeIconImage.h"
#include "support/IconPictures.h"
#include "support/WaitUntil.h"
#include "widgets/TestManifest.h"
#include "widgets/WidgetCoordinator.h"
#include "widgets/WidgetMessage.h"

#include <QColor>
#include <QFile>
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
        VornStore::Setup setup = storeSetup();
        IconThemeFolders folders;
        folders.themeFolders = {dir.file(QStringLiteral("icons"))};
        setup.launcherIcons = [folders](const QString &icon) { return themeIconImage(icon, folders); };
        store = std::make_unique<VornStore>(std::move(setup));
        services = std::make_unique<StoreWidgetServices>(*store);
    }

    std::unique_ptr<VornStore> store;
    std::unique_ptr<StoreWidgetServices> services;
};

} // namespace

// From the desktop entry to the state pushed to the Launcher widget: the
// entry's icon arrives once drawn, whatever the entry names (a PNG or an
// SVG by path, a theme icon by name), and follows the entry as it is
// edited in place, replaced by a rename, stripped of its icon, removed and
// made again.
TEST_F(LauncherIconState, TheWidgetShowsTheEntrysIconAndFollowsTheEntry)
{
    const QString png48 = dir.write(QStringLiteral("pictures/marker.png"), png(green, 48));
    const QString vector = dir.write(QStringLiteral("pictures/marker.svg"), svg(blue));
    dir.write(QStringLiteral("icons/hicolor/48x48/apps/marker-theme.png"), png(red, 48));
    const QString entry = dir.file(QStringLiteral("applications/marker.desktop"));
    const auto writeInPlace = [&](const QString &text) {
        dir.write(QStringLiteral("applications/marker.desktop"), text.toUtf8());
    };
    const auto replace = [&](const QString &text) {
        QSaveFile file(entry);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
        ASSERT_TRUE(file.commit());
    };
    const auto remove = [&](const QString &) { ASSERT_TRUE(QFile::remove(entry)); };

    // The application starts with the launcher on screen.
    writeInPlace(entryText(QStringLiteral("Marker App"), png48));
    store->updatePreferences([&](Preferences &p) {
        p.launchers.insert(launcherKey, LauncherConfiguration{LauncherConfiguration::custom, entry});
    });
    LauncherPage page;
    WidgetCoordinator widget(testManifest(QStringLiteral("shortcuts"), {QStringLiteral("shortcuts")}), launcherKey,
                             *services);
    widget.attachPage(&page);
    widget.loadFinished();

    const struct {
        const char *what;
        std::function<void(const QString &)> change;
        QString name;
        QString icon;   // the entry's Icon value; empty: none
        QString shownName;
        QColor shownColour;   // invalid: no icon, the letter shows
    } cases[] = {
        {"absolute PNG at start", {}, "Marker App", png48, "Marker App", green},
        {"SVG, edited in place", writeInPlace, "Marker App", vector, "Marker App", blue},
        {"theme name, replaced by a rename", replace, "Marker Theme", "marker-theme", "Marker Theme", red},
        {"no Icon any more", writeInPlace, "Plain Marker", {}, "Plain Marker", {}},
        {"entry removed", remove, {}, {}, "marker", {}},
        {"entry made again", replace, "Marker Again", png48, "Marker Again", green},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.change)
            c.change(entryText(c.name, c.icon));
        ASSERT_TRUE(waitUntil([&] {
            return page.launcher().value(QStringLiteral("name")).toString() == c.shownName
                && iconColour(page.launcher()) == c.shownColour;
        })) << QJsonDocument(page.launcher()).toJson().left(300).toStdString();
        EXPECT_EQ(page.launcher().value(QStringLiteral("symbol")), QStringLiteral("app"));
        if (!c.shownColour.isValid()) {
            EXPECT_TRUE(page.launcher().value(QStringLiteral("icon")).isNull());
        }
    }
}
