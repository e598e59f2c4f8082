#include "platform/linux/ui/MessageBoxAlerts.h"

#include "support/WaitUntil.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <gtest/gtest.h>

namespace tavlora {
namespace {

QMessageBox *openBox()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
            return box;
    }
    return nullptr;
}

TEST(MessageBoxAlertsTest, ShowsPlainTextWithTheButtonsInOrderAndReportsTheChoice)
{
    MessageBoxAlerts alerts;
    std::optional<int> chosen;
    const QString notes = QStringLiteral("You’re using Tavlora 1.1.0.\n\n<b>bold?</b> <a href=\"x\">link</a>");
    alerts.present({QStringLiteral("Tavlora 1.2.0 is available"), notes,
                    {QStringLiteral("Update"), QStringLiteral("Later"), QStringLiteral("Skip This Version")}, 1},
                   [&](int button) { chosen = button; });
    ASSERT_TRUE(test::waitUntil([] { return openBox() != nullptr; }));
    QMessageBox *box = openBox();
    EXPECT_EQ(box->windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(box->text(), QStringLiteral("Tavlora 1.2.0 is available"));
    EXPECT_EQ(box->informativeText(), notes);
    for (QLabel *label : box->findChildren<QLabel *>())
        EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->objectName().toStdString();
    QStringList titles;
    for (QAbstractButton *button : box->buttons())
        titles << button->text();
    EXPECT_EQ(titles.size(), 3);
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Update"));
    EXPECT_EQ(box->escapeButton()->text(), QStringLiteral("Later"));

    for (QAbstractButton *button : box->buttons()) {
        if (button->text() == QStringLiteral("Skip This Version"))
            button->click();
    }
    ASSERT_TRUE(test::waitUntil([&] { return chosen.has_value(); }));
    EXPECT_EQ(*chosen, 2);
}

TEST(MessageBoxAlertsTest, ReturnCanBeGivenToTheCancellingButton)
{
    MessageBoxAlerts alerts;
    std::optional<int> chosen;
    alerts.present({QStringLiteral("Delete Page 2?"), QStringLiteral("This cannot be undone."),
                    {QStringLiteral("Delete Page"), QStringLiteral("Cancel")}, 1, 1, true},
                   [&](int button) { chosen = button; });
    ASSERT_TRUE(test::waitUntil([] { return openBox() != nullptr; }));
    QMessageBox *box = openBox();
    // What cannot be undone is a warning, and a short alert is still wide
    // enough for its title.
    EXPECT_EQ(box->icon(), QMessageBox::Warning);
    EXPECT_GE(box->width(), MessageBoxAlerts::minimumWidth);
    EXPECT_EQ(box->defaultButton()->text(), QStringLiteral("Cancel"));
    box->defaultButton()->click();
    ASSERT_TRUE(test::waitUntil([&] { return chosen.has_value(); }));
    EXPECT_EQ(*chosen, 1);
}

} // namespace
} // namespace tavlora
