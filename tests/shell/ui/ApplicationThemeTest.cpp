/*
 * Checks that once the theme is applied to the whole application, the menu bar, every main menu,
 * the tray menu and a message box render dark backgrounds with text that meets contrast
 * thresholds. The fixture applies the theme in SetUp and restores the style and palette captured
 * at construction in TearDown, so each test starts themed and leaves the application as it found
 * it. shot pops up a menu, optionally highlights an item, grabs the picture and hides the menu
 * again. expectReadable takes a plain and a highlighted shot, saves both as screenshots and
 * measures each item's rectangle in them.
 */
#include "shell/MainMenu.h"
#include "shell/ui/ApplicationTheme.h"
#include "shell/ui/MenuBuilder.h"
#include "support/Screenshots.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QStyle>
#include <QStyleFactory>

#include <gtest/gtest.h>

#include <memory>

namespace tavlora {
namespace {

// Applies the theme for one test and puts the previous look back after it.
class ApplicationThemeTest : public ::testing::Test {
protected:
    // The member initializers below run when the fixture is constructed, before SetUp, so they
    // hold the look from before the theme.
    void SetUp() override { VornTheme::applyToApplication(); }
    void TearDown() override
    {
        // The style is rebuilt from its name, because only the name was kept.
        QApplication::setStyle(QStyleFactory::create(m_style));
        QApplication::setPalette(m_palette);
    }

    // The menu as shown, with its first item under the pointer when asked.
    static QImage shot(QMenu &menu, QAction *active = nullptr)
    {
        // The menu is popped up and events are processed before grabbing, so the grab shows a
        // laid-out, painted menu, including any highlight set just before.
        menu.popup(QPoint(0, 0));
        if (active)
            menu.setActiveAction(active);
        QApplication::processEvents();
        const QImage image = menu.grab().toImage();
        // Hiding the menu lets the next call pop it up again from a closed state.
        menu.hide();
        return image;
    }

    // Each item's text against its own background.
    static void expectReadable(QMenu &menu, const QString &name)
    {
        const QList<QAction *> actions = menu.actions();
        // An ASSERT inside a void helper returns only from this helper, not from the calling test.
        ASSERT_FALSE(actions.isEmpty());
        QAction *first = actions.first();
        const QImage plain = shot(menu);
        plain.save(test::screenshotPath(name + QStringLiteral(".png")));
        const QImage highlighted = shot(menu, first);
        highlighted.save(test::screenshotPath(name + QStringLiteral("-highlighted.png")));
        for (QAction *action : actions) {
            // Separators and disabled items are left out of the text thresholds, luminance below
            // 0.05 and contrast of at least 4.5.
            if (action->isSeparator() || !action->isEnabled())
                continue;
            const test::AreaColours c = test::areaColours(plain, menu.actionGeometry(action));
            EXPECT_LT(test::relativeLuminance(c.background), 0.05) << name.toStdString() << ": "
                                                                  << action->text().toStdString();
            EXPECT_GE(c.contrast, 4.5) << name.toStdString() << ": " << action->text().toStdString();
        }
        // Separators stand out from the menu too.
        for (QAction *action : actions) {
            if (action->isSeparator()) {
                const test::AreaColours c = test::areaColours(plain, menu.actionGeometry(action));
                // Separators only need a contrast of 1.8 against the menu, lower than the 4.5
                // required for text.
                EXPECT_GE(c.contrast, 1.8) << name.toStdString() << ": separator";
            }
        }
        // Only the first item is checked in its highlighted state, measured in the second shot.
        const test::AreaColours hot = test::areaColours(highlighted, menu.actionGeometry(first));
        EXPECT_LT(test::relativeLuminance(hot.background), 0.05) << name.toStdString();
        EXPECT_GE(hot.contrast, 4.5) << name.toStdString();
    }

private:
    QString m_style = QApplication::style()->name();
    QPalette m_palette = QApplication::palette();
};

TEST_F(ApplicationThemeTest, MenusAreDarkWithReadableText)
{
    MenuBuilder builder;
    QMenuBar bar;
    // Each top-level action of the filled bar must carry a submenu, which the loop below asserts.
    builder.fill(bar, mainMenu({Board::overview, Board::focus, Board::system}));
    bar.resize(bar.sizeHint());
    const QImage barImage = bar.grab().toImage();
    barImage.save(test::screenshotPath(QStringLiteral("menu-bar.png")));
    EXPECT_LT(test::relativeLuminance(test::areaColours(barImage, barImage.rect()).background), 0.05);

    for (QAction *title : bar.actions()) {
        ASSERT_NE(title->menu(), nullptr);
        // Screenshot names come from the lowercased title, so a title of View gives menu-view.png
        // and menu-view-highlighted.png.
        expectReadable(*title->menu(), QStringLiteral("menu-") + title->text().toLower());
    }
    // The tray menu is built without a parent and wrapped so it is deleted at the end of the test.
    std::unique_ptr<QMenu> tray(builder.menu(trayMenu(), nullptr));
    expectReadable(*tray, QStringLiteral("menu-tray"));
}

TEST_F(ApplicationThemeTest, DialogsAreDarkWithReadableText)
{
    QMessageBox box(QMessageBox::Information, QStringLiteral("Tavlora"), QStringLiteral("A newer version is available."),
                    QMessageBox::Ok);
    // Events are processed after show so the box is laid out and painted before it is grabbed.
    box.show();
    QApplication::processEvents();
    const QImage image = box.grab().toImage();
    image.save(test::screenshotPath(QStringLiteral("dialog.png")));
    const test::AreaColours c = test::areaColours(image, image.rect());
    EXPECT_LT(test::relativeLuminance(c.background), 0.05);
    EXPECT_GE(c.contrast, 4.5);
}

} // namespace
} // namespace tavlora
