#include "settings/GeneralSettingsFixture.h"
#include "settings/LayoutEditor.h"
#include "settings/LibraryFixture.h"
#include "settings/ui/LauncherSettingsSheet.h"
#include "settings/ui/LayoutEditorParts.h"
#include "settings/ui/LayoutEditorView.h"
#include "settings/ui/SettingsView.h"
#include "settings/ui/WidgetLibraryView.h"
#include "shell/ui/SettingsWindow.h"
#include "support/Screenshots.h"
#include "support/WaitUntil.h"
#include "support/XvfbRun.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QJsonArray>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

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

// What a pane of details does not show at once: a scroll bar, and texts
// not wholly in its view (cut at its fold).
QStringList notInView(const QAbstractScrollArea *pane)
{
    QStringList out;
    if (pane->verticalScrollBar()->isVisible())
        out << QStringLiteral("the pane scrolls");
    const QWidget *view = pane->viewport();
    for (const QLabel *label : view->findChildren<QLabel *>()) {
        if (!label->isVisibleTo(view) || label->text().isEmpty())
            continue;
        if (!view->rect().contains(QRect(label->mapTo(view, QPoint()), label->size())))
            out << describe(label, label->text()) + QStringLiteral(": out of the pane’s view");
    }
    return out;
}

// A row of a list (or a button on one): lists scroll, and a row at the
// fold is cut as in any list.
bool inListRow(const QWidget *control)
{
    for (const QWidget *w = control; w; w = w->parentWidget()) {
        if (qobject_cast<const LibraryRowView *>(w) || w->objectName() == QLatin1String("libraryRow")
            || w->objectName() == QLatin1String("placedRow"))
            return true;
    }
    return false;
}

// A scrolling area that holds a whole tab, as the General tab's does: a
// page that scrolls, where a control at the fold is as in any such page.
bool scrollsAsAPage(const QAbstractScrollArea *area, const QWidget *window)
{
    return area->width() >= window->width() * 3 / 4;
}

// Where a control is not whole: cut by what it sits in, or by the window.
// In a scrolling pane a control may lie past the fold but must fit in view
// once scrolled to. Never past the sides, and the scrolling area itself
// must be whole.
std::optional<QString> cutControl(const QWidget *control, const QWidget *window)
{
    const QWidget *subject = control;
    for (const QWidget *w = control; w != window && w->parentWidget(); w = w->parentWidget()) {
        const QWidget *parent = w->parentWidget();
        const QRect inParent(subject->mapTo(parent, QPoint()), subject->size());
        const auto *area = qobject_cast<const QAbstractScrollArea *>(parent->parentWidget());
        if (area && area->viewport() == parent) {
            if (inParent.left() < 0 || inParent.right() > parent->rect().right())
                return QStringLiteral("cut at the sides of a scrolling area");
            // Past the fold it is reached by scrolling, so it must fit.
            if (subject == control && inParent.height() > parent->height() && !inListRow(control)
                && !scrollsAsAPage(area, window))
                return QStringLiteral("taller than its scrolling pane");
            subject = parent;
            continue;
        }
        if (!parent->rect().contains(inParent)) {
            return (subject == control ? QStringLiteral("cut by ") : QStringLiteral("its scrolling area cut by "))
                + (parent == window ? QStringLiteral("the window")
                                    : QString::fromLatin1(parent->metaObject()->className()));
        }
    }
    return std::nullopt;
}

// The controls of a window that are shown but not whole: cut by what they
// sit in, or squeezed lower than their text needs.
QStringList cutControls(const QWidget *window)
{
    QStringList cut;
    for (const QWidget *control : window->findChildren<QWidget *>()) {
        const bool isControl = qobject_cast<const QAbstractButton *>(control) || qobject_cast<const QLineEdit *>(control)
            || qobject_cast<const QComboBox *>(control) || qobject_cast<const QAbstractSlider *>(control)
            || qobject_cast<const QAbstractSpinBox *>(control);
        if (!isControl || !control->isVisibleTo(window) || qobject_cast<const QScrollBar *>(control))
            continue;
        const auto *button = qobject_cast<const QAbstractButton *>(control);
        const QString text = button ? button->text() : control->accessibleName();
        if (const std::optional<QString> why = cutControl(control, window))
            cut << describe(control, text) + QStringLiteral(": ") + *why;
        else if (control->height() < control->minimumSizeHint().height())
            cut << describe(control, text) + QStringLiteral(": lower than its text");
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
            // The tab's view is made on the switch and laid out later.
            ASSERT_TRUE(waitUntil([&] {
                return view->content() && view->content()->isVisible() && !view->content()->size().isEmpty();
            }, 10'000));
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

    // Each tab as a person goes through it, at the window's usual and its
    // smallest size: a custom package installed and picked (so its
    // Uninstall shows), widgets on the pages, a section selected.
    void checkControlsAt(const QSize &size)
    {
        SettingsWindow window;
        auto *view = new SettingsView(setup(), WidgetLibrary::Setup{nullptr, nullptr, &chooser, &alerts});
        window.setContent(view);
        window.placeOn(QGuiApplication::primaryScreen()->availableGeometry());
        window.resize(size);
        window.show();
        ASSERT_TRUE(waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 20'000));
        ASSERT_TRUE(waitUntil([&] { return window.size() == size; }, 20'000)) << window.width() << "×" << window.height();

        const QString name = QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
        // `more`: what else the state must show whole.
        const auto check = [&](const QString &state, const std::function<QStringList()> &more = {}) {
            QStringList cut;
            // The tab's view is made on the switch and laid out later; rows
            // laid out in a later pass are briefly out of place.
            ASSERT_TRUE(waitUntil([&] {
                return view->content() && view->content()->isVisible() && !view->content()->size().isEmpty();
            }));
            waitUntil([&] {
                cut = cutControls(&window) + (more ? more() : QStringList());
                return cut.isEmpty();
            });
            window.grab().save(screenshotPath(QStringLiteral("settings-controls-") + state + u'-' + name + QStringLiteral(".png")));
            EXPECT_TRUE(cut.isEmpty()) << state.toStdString() << " at " << name.toStdString() << ": "
                                       << cut.join(QStringLiteral("; ")).toStdString();
        };

        store->setSettingsTab(SettingsTab::general);
        check(QStringLiteral("general"));
        for (QScrollArea *area : view->content()->findChildren<QScrollArea *>())
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        check(QStringLiteral("general-end"));

        store->setSettingsTab(SettingsTab::layouts);
        auto *editor = qobject_cast<LayoutEditorView *>(view->content());
        ASSERT_NE(editor, nullptr);
        check(QStringLiteral("layouts"));
        editor->model().select(store->layout(store->preferences().board).sections.first().id);
        check(QStringLiteral("layouts-selected"));

        store->setSettingsTab(SettingsTab::packages);
        auto *library = qobject_cast<WidgetLibraryView *>(view->content());
        ASSERT_NE(library, nullptr);
        QJsonObject meter = validManifest(QStringLiteral("meter"), QStringLiteral("Audio Meter"));
        meter.insert(QStringLiteral("permissions"), QJsonArray{QStringLiteral("audio"), QStringLiteral("network")});
        meter.insert(QStringLiteral("networkOrigins"),
                     QJsonArray{QStringLiteral("https://api.example.org"), QStringLiteral("https://stream.example.org")});
        chooser.answers.append(writePackage(outside, QStringLiteral("meter.vornwidget"), meter));
        alerts.autoAnswer = 0;
        library->model().install();
        ASSERT_EQ(library->model().notice().value_or(QString()), WidgetLibrary::installedNotice(QStringLiteral("Audio Meter")));
        const auto uninstallShown = [&] {
            for (const QPushButton *button : library->findChildren<QPushButton *>()) {
                if (button->text() == QStringLiteral("Uninstall") && button->isVisible())
                    return true;
            }
            return false;
        };
        ASSERT_TRUE(waitUntil(uninstallShown));
        // Its details, network origins and all, are shown whole without scrolling.
        const auto *details = library->details()->findChild<QScrollArea *>();
        ASSERT_NE(details, nullptr);
        check(QStringLiteral("widgets-custom"),
              [&] { return cutTexts(library->details()) + notInView(details); });
        EXPECT_TRUE(library->details()->findChild<QLabel *>(QStringLiteral("detail-network"))->isVisible());
        library->model().setShowsInstances(true);
        check(QStringLiteral("widgets-on-pages"));
        checkLauncherSheet(library, name);
    }

    // The Quick Launch sheet a launcher's Configure… opens, in each of its
    // modes: a built-in application; a custom one, with the path field and
    // its help; a custom path refused; a built-in one again.
    void checkLauncherSheet(WidgetLibraryView *library, const QString &name)
    {
        // The rows are made again once the list has its new mode.
        QPushButton *configure = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            for (QPushButton *button : library->findChildren<QPushButton *>()) {
                if (button->text() == LayoutEditor::configureTitle && button->isVisible())
                    configure = button;
            }
            return configure != nullptr;
        }));
        configure->click();
        LauncherSettingsSheet *sheet = library->launcherSheet();
        ASSERT_NE(sheet, nullptr);
        ASSERT_TRUE(waitUntil([&] { return sheet->windowHandle() && sheet->windowHandle()->isExposed(); }, 20'000));
        const auto check = [&](const QString &mode) {
            QStringList cut;
            waitUntil([&] {
                cut = cutTexts(sheet) + cutControls(sheet);
                return cut.isEmpty();
            });
            sheet->grab().save(screenshotPath(QStringLiteral("settings-controls-") + mode + u'-' + name + QStringLiteral(".png")));
            EXPECT_TRUE(cut.isEmpty()) << mode.toStdString() << " at " << name.toStdString() << ": "
                                       << cut.join(QStringLiteral("; ")).toStdString();
        };
        const QString builtIn = sheet->model().draft().application;
        check(QStringLiteral("launcher-sheet"));
        const int builtInHeight = sheet->height();
        sheet->model().setApplication(LauncherConfiguration::custom);
        check(QStringLiteral("launcher-sheet-custom"));
        Q_EMIT sheet->pathField()->textEdited(QStringLiteral("nowhere"));
        sheet->saveButton()->click();
        ASSERT_FALSE(sheet->errorLabel()->isHidden());
        check(QStringLiteral("launcher-sheet-refused"));
        sheet->model().setApplication(builtIn);
        check(QStringLiteral("launcher-sheet-again"));
        EXPECT_EQ(sheet->height(), builtInHeight);   // no room left where the path was
        sheet->reject();
    }

    FakeFolderChooser chooser;
    TempDir outside;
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

namespace {

constexpr char controlsChild[] = "TAVLORA_SETTINGS_CONTROLS_CHILD";

} // namespace

TEST_F(SettingsScreenshots, EveryControlIsWholeAtTheUsualAndTheSmallestSize)
{
    if (qEnvironmentVariableIsSet(controlsChild)) {
        for (const QSize size : {QSize(SettingsWindow::contentWidth, SettingsWindow::contentHeight),
                                 QSize(SettingsWindow::contentWidth, SettingsWindow::minimumHeight)})
            checkControlsAt(size);
        return;
    }
    const XvfbRun run = runOnXvfb(QStringLiteral("SettingsScreenshots.EveryControlIsWholeAtTheUsualAndTheSmallestSize"),
                                  QStringLiteral("1366x768x24"), controlsChild);
    if (!run.started)
        GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(run.ended) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << run.output.toStdString();
}

namespace {

constexpr char pictureChild[] = "TAVLORA_README_SETTINGS_PICTURE";

// The settings window over the widgets that come with Tavlora.
class ReadmeSettingsPicture : public GeneralSettingsFixture {
protected:
    void SetUp() override
    {
        const QString included = QStringLiteral(TAVLORA_RESOURCES_DIR "/Widgets");
        QDirIterator files(included, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            resources.write(QStringLiteral("Widgets/") + QDir(included).relativeFilePath(path), file.readAll());
        }
        GeneralSettingsFixture::SetUp();
    }

    void takePicture()
    {
        ASSERT_EQ(store->widgets().packages().size(), 14);
        SettingsWindow window;
        auto *view = new SettingsView(setup(), WidgetLibrary::Setup{nullptr, nullptr, nullptr, nullptr});
        window.setContent(view);
        window.placeOn(QGuiApplication::primaryScreen()->availableGeometry());
        store->setSettingsTab(SettingsTab::layouts);
        window.show();
        ASSERT_TRUE(waitUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }, 20'000));
        auto *editor = qobject_cast<LayoutEditorView *>(view->content());
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(waitUntil([&] { return editor->libraryRows().size() == 14 && cutTexts(&window).isEmpty(); }, 20'000))
            << cutTexts(&window).join(QStringLiteral("; ")).toStdString();
        EXPECT_TRUE(saveDocPicture(window.grab().toImage(), QStringLiteral("settings.png")));
    }
};

} // namespace

// The README's picture of the settings window: the Layouts tab with the
// fourteen included widgets in its library.
TEST_F(ReadmeSettingsPicture, ShowsTheIncludedLibrary)
{
    if (qEnvironmentVariableIsSet(pictureChild)) {
        takePicture();
        return;
    }
    const XvfbRun run = runOnXvfb(QStringLiteral("ReadmeSettingsPicture.ShowsTheIncludedLibrary"),
                                  QStringLiteral("1366x768x24"), pictureChild);
    if (!run.started)
        GTEST_SKIP() << "Xvfb is not installed";
    ASSERT_TRUE(run.ended) << run.output.toStdString();
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_TRUE(run.output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << run.output.toStdString();
}
