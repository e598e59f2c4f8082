#include "shell/ui/SettingsWindow.h"

#include <gtest/gtest.h>

namespace tavlora {
namespace {

TEST(SettingsWindow, FitsAndCentresOnTheScreenItOpensOn)
{
    const int title = SettingsWindow::assumedTitleBarHeight;
    struct Case {
        const char *screen;
        QRect available;
        QSize size;
    };
    const Case cases[] = {
        // Room enough: the usual size.
        {"desktop", {0, 0, 1920, 1050}, {1080, 700}},
        // The 720-pixel touch panel right of a desktop screen, under a top bar.
        {"touch panel", {1920, 32, 2560, 688}, {1080, 688 - title}},
        // Smaller than the usual minimum both ways.
        {"small", {0, 0, 1000, 600}, {1000, 600 - title}},
    };
    for (const Case &c : cases) {
        SettingsWindow window;
        window.placeOn(c.available);
        EXPECT_EQ(window.size(), c.size) << c.screen;
        const QRect frame(window.pos(), window.size().grownBy(QMargins(0, title, 0, 0)));
        EXPECT_TRUE(c.available.contains(frame)) << c.screen;
        EXPECT_LE(std::abs(frame.center().x() - c.available.center().x()), 1) << c.screen;
        EXPECT_LE(std::abs(frame.center().y() - c.available.center().y()), 1) << c.screen;
    }
}

} // namespace
} // namespace tavlora
