/*
 * Checks that sendEditAction delivers select all, copy, paste, undo and cut to the given widget.
 * Inside a web view the edits reach the page's focused textarea, and their effect is read back by
 * page scripts. On a QLineEdit they act directly on the field. The last checks expect false for a
 * widget without edit actions, for an action that is not an edit, and for a null target. Web edits
 * and clipboard updates arrive asynchronously, so the web case polls instead of checking once.
 */
#include "shell/ui/EditActions.h"

#include "support/PageScript.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <gtest/gtest.h>

namespace tavlora {
namespace {

QVariant evaluate(QWebEnginePage *page, const QString &script)
{
    return test::runScript(*page, script);
}

// Evaluates the condition script repeatedly until it yields true or waitUntil gives up, and
// returns waitUntil's result.
bool waitForScript(QWebEnginePage *page, const QString &condition)
{
    return test::waitUntil([&] { return evaluate(page, condition).toBool(); });
}

} // namespace

TEST(EditActions, GoToTheFocusedTextFieldOfAWebPage)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    auto *view = new QWebEngineView(&window);
    layout->addWidget(view);
    window.resize(400, 300);
    window.show();
    bool loaded = false;
    // loaded becomes true only on a successful load, so a failed load runs out the 30-second wait
    // below.
    QObject::connect(view, &QWebEngineView::loadFinished, [&](bool ok) { loaded = ok; });
    view->setHtml(QStringLiteral("<html><body><textarea id=t>hello world</textarea></body></html>"));
    ASSERT_TRUE(test::waitUntil([&] { return loaded; }, 30'000));
    window.activateWindow();
    view->setFocus();
    QWebEnginePage *page = view->page();
    // The later scripts reach the textarea as t through its element id; position 11 is the end of
    // the eleven-character text, and the trailing true gives the script a result.
    evaluate(page, QStringLiteral("document.getElementById('t').focus(); t.setSelectionRange(11, 11); true"));
    ASSERT_TRUE(test::waitUntil([&] { return QApplication::focusWidget() != nullptr; }));
    QWidget *focus = QApplication::focusWidget();
    // Qt may place focus on a child widget of the view rather than the view itself, so either is
    // accepted.
    ASSERT_TRUE(view->isAncestorOf(focus) || focus == view);
    // Clearing first means the clipboard check after copy proves that copy wrote it.
    QApplication::clipboard()->clear();

    ASSERT_TRUE(sendEditAction(MenuAction::selectAll, focus));
    EXPECT_TRUE(waitForScript(page, QStringLiteral("t.selectionStart == 0 && t.selectionEnd == 11")));

    ASSERT_TRUE(sendEditAction(MenuAction::copy, focus));
    EXPECT_TRUE(test::waitUntil([] { return QApplication::clipboard()->text() == QStringLiteral("hello world"); }));

    // The caret is collapsed to the end so that paste appends instead of replacing the selection,
    // giving the text twice.
    evaluate(page, QStringLiteral("t.setSelectionRange(11, 11); true"));
    ASSERT_TRUE(sendEditAction(MenuAction::paste, focus));
    EXPECT_TRUE(waitForScript(page, QStringLiteral("t.value == 'hello worldhello world'")));

    ASSERT_TRUE(sendEditAction(MenuAction::undo, focus));
    EXPECT_TRUE(waitForScript(page, QStringLiteral("t.value == 'hello world'")));

    // Selecting 0 to 5 covers "hello", so cut should leave " world" and put "hello" on the emptied
    // clipboard.
    evaluate(page, QStringLiteral("t.setSelectionRange(0, 5); true"));
    QApplication::clipboard()->clear();
    ASSERT_TRUE(sendEditAction(MenuAction::cut, focus));
    EXPECT_TRUE(waitForScript(page, QStringLiteral("t.value == ' world'")));
    EXPECT_TRUE(test::waitUntil([] { return QApplication::clipboard()->text() == QStringLiteral("hello"); }));
}

TEST(EditActions, GoToTheSlotsOfANativeField)
{
    QLineEdit field(QStringLiteral("native text"));
    ASSERT_TRUE(sendEditAction(MenuAction::selectAll, &field));
    EXPECT_EQ(field.selectedText(), QStringLiteral("native text"));
    ASSERT_TRUE(sendEditAction(MenuAction::cut, &field));
    EXPECT_EQ(field.text(), QString());
    ASSERT_TRUE(sendEditAction(MenuAction::undo, &field));
    EXPECT_EQ(field.text(), QStringLiteral("native text"));
    // Something that takes no edit actions, and actions that are no edits.
    QWidget plain;
    EXPECT_FALSE(sendEditAction(MenuAction::copy, &plain));
    EXPECT_FALSE(sendEditAction(MenuAction::quit, &field));
    // A null target also yields false.
    EXPECT_FALSE(sendEditAction(MenuAction::copy, nullptr));
}

} // namespace tavlora
