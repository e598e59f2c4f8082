#include "IncludedWidgetFixtures.h"
#include "PageHarness.h"

#include "app/DashboardPlacement.h"
#include "dashboard/DashboardGeometry.h"
#include "model/PageLayout.h"

#include <QDir>
#include <QJsonArray>
#include <QRect>
#include <QUrl>

#include <gtest/gtest.h>

#include <cmath>

namespace tavlora {
namespace {

using test::PageHarness;

// One size a layout can give a widget, as the dashboard shows it: the web
// view's size in window pixels and the zoom that lays the page out at its
// canvas size.
struct SectionSize {
    QString name;          // e.g. "Six", "smallest"
    QString orientation;   // "horizontal" or "vertical"
    QString screen;        // "display" or "preview"
    QSize view;
    double zoom = 1;
    bool screenshot = false;

    QString label() const
    {
        return QStringLiteral("%1, %2 on the %3 (%4 × %5 px, zoom %6, page %7 × %8)")
            .arg(name, orientation, screen)
            .arg(view.width())
            .arg(view.height())
            .arg(zoom, 0, 'g', 4)
            .arg(view.width() / zoom, 0, 'f', 1)
            .arg(view.height() / zoom, 0, 'f', 1);
    }
};

Qt::Orientation qtOrientation(LayoutOrientation orientation)
{
    return orientation == LayoutOrientation::vertical ? Qt::Vertical : Qt::Horizontal;
}

// The smallest section the resize rules allow in that orientation: a half
// split side by side, pushed to its narrowest, stacked in three and pushed
// to its shortest.
WidgetSection smallestSection(LayoutOrientation orientation)
{
    PageLayout layout = PageLayout::preset(PageLayout::Preset::single, {}).oriented(orientation);
    const QString id = layout.sections.first().id;
    layout.split(id, false, 2, orientation);
    layout.resize(id, PageLayout::ResizeAxis::width, 0, orientation);
    layout.stack(id, 3, orientation);
    layout.resize(id, PageLayout::ResizeAxis::height, 0, orientation);
    for (const WidgetSection &section : layout.sections)
        if (section.id == id)
            return section;
    return {};
}

// Every section of every preset, the smallest and the largest section, in
// both orientations, on the display itself and in the window preview of an
// ordinary 1920 × 1080 screen. Sections of one size are measured once.
QList<SectionSize> sectionSizes()
{
    QList<SectionSize> sizes;
    for (LayoutOrientation orientation : allOrientations()) {
        const Qt::Orientation qt = qtOrientation(orientation);
        const QSizeF canvas = canvasSize(qt);
        const QSizeF display = qt == Qt::Horizontal ? QSizeF(2560, 720) : QSizeF(720, 2560);
        const QSizeF preview = canvas * previewScale(QRectF(0, 0, 1920, 1080), canvas);

        QList<QPair<QString, WidgetSection>> sections;
        for (PageLayout::Preset preset : allPresets())
            for (const WidgetSection &section : PageLayout::preset(preset, {}).oriented(orientation).sections)
                sections.append({rawValue(preset), section});
        sections.append({QStringLiteral("smallest"), smallestSection(orientation)});
        sections.append({QStringLiteral("largest"),
                         PageLayout::preset(PageLayout::Preset::single, {}).oriented(orientation).sections.first()});

        for (const auto &[screen, window] : {std::pair{QStringLiteral("display"), display},
                                             std::pair{QStringLiteral("preview"), preview}}) {
            const double s = canvasScale(window, canvas);
            const QRectF placed = canvasRectInWindow(window, canvas);
            for (const auto &[name, section] : sections) {
                const QRectF frame = widgetFrameOnCanvas(QRectF(section.x, section.y, section.width, section.height), qt);
                const QSize view = widgetRectInWindow(frame, placed, s).size();
                SectionSize size{name, rawValue(orientation), screen, view, s,
                                 screen == QLatin1String("display") && (name == QLatin1String("Six") || name == QLatin1String("smallest"))};
                bool seen = false;
                for (SectionSize &other : sizes) {
                    if (other.view == view && other.zoom == s && other.orientation == size.orientation) {
                        // One check covers both; the picture is kept when either wants it.
                        if (size.screenshot && !other.screenshot) {
                            other.screenshot = true;
                            other.name = name;
                        } else if (!other.name.contains(name)) {
                            other.name += QLatin1Char('/') + name;
                        }
                        seen = true;
                        break;
                    }
                }
                if (!seen)
                    sizes.append(size);
            }
        }
    }
    return sizes;
}

QString screenshotFolder()
{
    const QString folder = QStringLiteral(TAVLORA_SCREENSHOTS_DIR) + QStringLiteral("/widget-sizes");
    QDir().mkpath(folder);
    return folder;
}

TEST(IncludedWidgetSizes, TheTableCoversEveryPresetTheExtremesAndBothScreens)
{
    const QList<SectionSize> sizes = sectionSizes();
    QStringList names;
    for (const SectionSize &size : sizes)
        names << size.label();
    const QString all = names.join('\n');
    for (const char *expected : {"One", "Two", "Three", "Four", "Six", "Featured", "smallest", "largest", "horizontal",
                                 "vertical", "display", "preview"})
        EXPECT_TRUE(all.contains(QLatin1String(expected))) << expected << " missing from:\n" << all.toStdString();
    // The smallest horizontal section: a tenth of the width, a third of the
    // height: 1892 / 10 − 14 by 516 / 3 − 14 canvas points.
    const SectionSize *smallest = nullptr;
    for (const SectionSize &size : sizes)
        if (size.name.contains(QLatin1String("smallest")) && size.orientation == QLatin1String("horizontal")
            && size.screen == QLatin1String("display"))
            smallest = &size;
    ASSERT_NE(smallest, nullptr) << all.toStdString();
    EXPECT_NEAR(smallest->view.width() / smallest->zoom, 1892 * 0.1 - 14, 1.0);
    EXPECT_NEAR(smallest->view.height() / smallest->zoom, 516 / 3.0 - 14, 1.0);
}

class IncludedWidgetAtEverySize : public ::testing::TestWithParam<QString> {};

// Each widget is shown at every size of the table in one web view, resized
// between cases, with each state of its fixture (the first, a live one, is
// pictured). At each size nothing may overflow, be cut, leave the card, run
// into another text or fall below the text floor.
TEST_P(IncludedWidgetAtEverySize, IsWholeAtEverySectionSize)
{
    const QString id = GetParam();
    const QString folder = test::includedPackageFolder(id);
    const QJsonObject fixture = test::widgetStateFixture(id);
    ASSERT_FALSE(fixture.isEmpty()) << "no fixture for " << id.toStdString();
    const QJsonArray states = fixture.value("states").toArray();
    ASSERT_FALSE(states.isEmpty());
    const QList<SectionSize> sizes = sectionSizes();

    PageHarness::Options options;
    options.packageFolder = folder;
    options.width = sizes.first().view.width();
    options.height = sizes.first().view.height();
    PageHarness page(options);
    ASSERT_TRUE(page.load(QUrl(QStringLiteral("vorn-widget://widget/index.html"))));
    ASSERT_FALSE(page.waitForPosted(QStringLiteral("ready")).isEmpty()) << id.toStdString();
    for (const SectionSize &size : sizes) {
        page.setZoom(size.zoom);
        page.resize(size.view.width(), size.view.height());
        // The page lays out at the view's size over its zoom a frame later.
        const bool laidOut = page.waitFor([&] {
            const QJsonObject v = page.evalJson(QStringLiteral("({w: window.innerWidth, h: window.innerHeight, z: window.devicePixelRatio})")).toObject();
            return std::abs(v["w"].toDouble() - size.view.width() / size.zoom) <= 1
                && std::abs(v["h"].toDouble() - size.view.height() / size.zoom) <= 1
                && std::abs(v["z"].toDouble() - size.zoom) < 0.01;
        });
        ASSERT_TRUE(laidOut) << id.toStdString() << " at " << size.label().toStdString();
        // The first state last, so the picture shows it.
        for (qsizetype i = states.size() - 1; i >= 0; --i) {
            const QJsonObject c = states.at(i).toObject();
            page.update(test::widgetStateWith(id, c.value("state").toObject()));
            // A page that lays out in script settles within a few frames.
            QStringList faults;
            page.waitFor([&] {
                faults = page.eval(QStringLiteral("VornUI.overflowing().join('\\n')")).toString().split('\n', Qt::SkipEmptyParts);
                return faults.isEmpty();
            });
            EXPECT_TRUE(faults.isEmpty()) << id.toStdString() << " (" << c.value("label").toString().toStdString() << ") at "
                                          << size.label().toStdString() << ":\n  "
                                          << faults.join(QStringLiteral("\n  ")).toStdString();
        }
        if (size.screenshot) {
            EXPECT_TRUE(page.waitForNextFrame());
            const QString kind = size.name.contains(QLatin1String("Six")) ? QStringLiteral("six") : QStringLiteral("smallest");
            page.grab().save(screenshotFolder() + QLatin1Char('/') + id + QLatin1Char('-') + size.orientation
                             + QLatin1Char('-') + kind + QStringLiteral(".png"));
        }
    }
    EXPECT_TRUE(page.consoleErrors().isEmpty()) << page.consoleErrors().join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Packages, IncludedWidgetAtEverySize,
                         ::testing::ValuesIn(test::kIncludedWidgets.begin(), test::kIncludedWidgets.end()),
                         [](const ::testing::TestParamInfo<QString> &info) {
                             QString name = info.param;
                             return name.replace('-', '_').toStdString();
                         });

} // namespace
} // namespace tavlora
