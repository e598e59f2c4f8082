#include "settings/GeneralSettingsFixture.h"
#include "settings/LayoutEditor.h"
#include "settings/LibraryFixture.h"
#include "settings/ui/LayoutEditorParts.h"
#include "settings/ui/LayoutEditorView.h"
#include "settings/ui/SettingsView.h"
#include "settings/ui/WidgetLibraryView.h"
#include "shell/ui/SettingsWindow.h"
#include "support/Screenshots.h"
#include "support/WaitUntil.h"
#include "support/XvfbRun.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

using namespace tavlora;
using namespace tavlora::test;

namespace {

// Set in the copy of this program that draws the window on Xvfb.
constexpr char childVariable[] = "TAVLORA_SETTINGS_SCREENSHOTS_CHILD";

QString describe(const QWidget *widget, const QString &text)
{
    return QStringLiteral("%1 “%2” (%3×%4)")
        .arg(QString::fromLatin1(widget->metaObject()->className()), text)
        .arg(widget->width())
        .arg(widget->height());
}

// Whether something above the widget, short of a scroll area's viewport
// (whose content scrolls into view), cuts part of it off.
bool clippedByAncestors(const QWidget *widget)
{
    QRect visible = widget->rect();
    for (const QWidget *w = widget; w->parentWidget() && !w->isWindow(); w = w->parentWidget()) {
        const QWidget *parent = w->parentWidget();
        const auto *area = qobject_cast<const QAbstractScrollArea *>(parent->parentWidget());
        if (area && area->viewport() == parent)
            return false;
        visible = visible.translated(w->pos()).intersected(parent->rect());
        if (visible.size() != widget->size())
            return true;
    }
    return false;
}

// The texts of the window that do not fit where they are shown: a label
// narrower or lower than its text (or its wrapped lines), a button narrower
// than its title and icon, a library row whose detail line is cut, and
// anything partly cut off by what it sits in.
QStringList cutTexts(const QWidget *root)
{
    QStringList cut;
    for (const QLabel *label : root->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty())
            continue;
        const QFontMetrics metrics(label->font());
        const QRect box = label->contentsRect();
        bool fits = true;
        if (label->wordWrap()) {
            fits = label->heightForWidth(label->width()) <= label->height() + 1;
        } else {
            for (const QString &line : label->text().split(u'\n'))
                fits = fits && metrics.horizontalAdvance(line) <= box.width() + 1;
            fits = fits && metrics.height() <= box.height() + 1;
        }
        if (!fits || clippedByAncestors(label))
            cut << describe(label, label->text());
    }
    for (const QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        if (!button->isVisibleTo(root) || button->text().isEmpty())
            continue;
        if (!qobject_cast<const QPushButton *>(button) && !qobject_cast<const QToolButton *>(button))
            continue;
        if (const auto *tool = qobject_cast<const QToolButton *>(button);
            tool && tool->toolButtonStyle() == Qt::ToolButtonIconOnly)
            continue;
        if (button->findChildren<QLabel *>().size() > 0)
            continue;   // a row drawn by labels of its own, checked above
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        const int needed = QFontMetrics(button->font()).horizontalAdvance(button->text()) + icon + 8;
        if (needed > button->width() || clippedByAncestors(button))
            cut << describe(button, button->text());
    }
    for (const LibraryRowView *row : root->findChildren<LibraryRowView *>()) {
        if (!row->isVisibleTo(root))
            continue;
        QFont detail = row->font();
        detail.setPixelSize(LibraryRowView::detailPixels);
        if (LibraryRowView::widthFor(QFontMetrics(detail).horizontalAdvance(row->detail())) > row->width())
            cut << describe(row, row->detail());
    }
    return cut;
}

// The settings window as the application places it on a 1366 × 768 screen,
// over a store whose first page shows installed packages.
class SettingsScreenshots : public GeneralSettingsFixture {
protected:
    void SetUp() override
    {
        const QList<std::pair<QString, QString>> packages{
            {"cpu", "CPU"}, {"gpu", "GPU"}, {"memory", "Memory"}, {"disk", "Disk Usage"},
            {"network", "Network"}, {"shortcuts", "Launcher"}, {"clock", "Clock"}};
        for (const auto &[id, name] : packages)
            writePackage(resources, QStringLiteral("Widgets/") + id + QStringLiteral(".vornwidget"), validManifest(id, name));
        GeneralSettingsFixture::SetUp();
    }

    void check()
    {
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
        QScreen *screen = QGuiApplication::primaryScreen();
        ASSERT_EQ(screen->size(), QSize(1366, 768));
        SettingsWindow window;
        auto *view = new SettingsView(setup(), WidgetLibrary::Setup{nullptr, nullptr, &chooser, &alerts});
        window.setContent(view);
        window.placeOn(screen->availableGeometry());
        window.show();
        ASSERT_TRUE(waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 20'000));
        EXPECT_EQ(window.size(), QSize(1080, 700));

        const auto shoot = [&](const QString &name) {
            // Rows laid out in a later pass are briefly a pixel high; a text
            // that is really cut stays cut.
            QStringList cut;
            waitUntil([&] {
                cut = cutTexts(&window);
                return cut.isEmpty();
            }, 20'000);
            const QImage image = window.grab().toImage();
            image.save(screenshotPath(QStringLiteral("settings-") + name + QStringLiteral("-1366x768.png")));
            EXPECT_TRUE(cut.isEmpty()) << name.toStdString() << ": " << cut.join(QStringLiteral("; ")).toStdString();
        };

        store->setSettingsTab(SettingsTab::general);
        shoot(QStringLiteral("general"));

        store->setSettingsTab(SettingsTab::layouts);
        auto *editor = qobject_cast<LayoutEditorView *>(view->content());
        ASSERT_NE(editor, nullptr);
        shoot(QStringLiteral("layouts"));
        editor->model().select(store->layout(store->preferences().board).sections.first().id);
        shoot(QStringLiteral("layouts-selected"));

        store->setSettingsTab(SettingsTab::packages);
        auto *library = qobject_cast<WidgetLibraryView *>(view->content());
        ASSERT_NE(library, nullptr);
        shoot(QStringLiteral("widgets"));
        library->model().setShowsInstances(true);
        shoot(QStringLiteral("widgets-on-pages"));
    }

    FakeFolderChooser chooser;
};

TEST_F(SettingsScreenshots, EachTabAt1366x768ShowsEveryTextWhole)
{
    if (qEnvironmentVariableIsSet(childVariable)) {
        check();
        return;
    }
    const XvfbRun run = runOnXvfb(QStringLiteral("SettingsScreenshots.EachTabAt1366x768ShowsEveryTextWhole"),
                                  QStringLiteral("1366x768x24"), childVariable);
    if (!run.started)
        GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(run.ended) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << run.output.toStdString();
}

} // namespace
