#include "app/StoreFixture.h"
#include "dashboard/ui/DashboardView.h"
#include "support/Screenshots.h"
#include "widgets/ui/PackageNameViewFactory.h"


namespace tavlora {
namespace {

class ToastAppearanceTest : public test::StoreTest {
protected:
    std::unique_ptr<VornStore> store = makeStore();
    PackageNameViewFactory factory;
};

TEST_F(ToastAppearanceTest, ToastIsOpaqueAndReadableOverAnything)
{
    DashboardView view(*store, factory, time, nullptr);
    view.resize(1280, 360);
    view.show();
    store->notify(QStringLiteral("Focus complete. Time for a breather."));
    QWidget *toast = view.toast();
    ASSERT_TRUE(toast->isVisible());

    view.grab().save(test::screenshotPath(QStringLiteral("toast.png")));

    // Drawn alone on a transparent image: every pixel of the capsule's
    // middle band is fully opaque, so what lies beneath never shows.
    QImage alone(toast->size(), QImage::Format_ARGB32_Premultiplied);
    alone.fill(Qt::transparent);
    toast->render(&alone, QPoint(), QRegion(), QWidget::DrawChildren);
    const int middle = alone.height() / 2;
    for (int x = alone.height() / 2; x < alone.width() - alone.height() / 2; ++x)
        ASSERT_EQ(qAlpha(alone.pixel(x, middle)), 255) << x;

    // And on white, the text still stands out from the capsule.
    QImage onWhite(toast->size(), QImage::Format_RGB32);
    onWhite.fill(Qt::white);
    toast->render(&onWhite, QPoint(), QRegion(), QWidget::DrawChildren);
    const int inset = alone.height() / 2;
    const test::AreaColours c = test::areaColours(onWhite, onWhite.rect().adjusted(inset, 2, -inset, -2));
    EXPECT_LT(test::relativeLuminance(c.background), 0.05);
    EXPECT_GE(c.contrast, 4.5);
}

} // namespace
} // namespace tavlora
