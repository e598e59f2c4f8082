#include "platform/linux/ui/MessageBoxAlerts.h"

#include <QFontMetrics>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace tavlora {

void MessageBoxAlerts::present(const Alert &alert, std::function<void(int)> done)
{
    auto *box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::ApplicationModal);
    box->setIcon(alert.destructive ? QMessageBox::Warning : QMessageBox::Information);
    box->setTextFormat(Qt::PlainText);
    box->setWindowTitle(alert.title);
    box->setText(alert.title);
    box->setInformativeText(alert.message);
    // Informative text has no format of its own: keep it plain too.
    for (QLabel *label : box->findChildren<QLabel *>())
        label->setTextFormat(Qt::PlainText);
    QList<QAbstractButton *> buttons;
    for (qsizetype i = 0; i < alert.buttons.size(); ++i)
        buttons.append(box->addButton(alert.buttons[i], i == 0 ? QMessageBox::AcceptRole : QMessageBox::RejectRole));
    if (!buttons.isEmpty()) {
        box->setDefaultButton(qobject_cast<QPushButton *>(buttons.value(alert.defaultButton, buttons.first())));
        box->setEscapeButton(buttons.value(alert.escapeButton, buttons.first()));
    }
    // A message box sizes itself to its text alone, which leaves short alerts
    // too narrow for the title the window manager puts above them.
    if (auto *grid = qobject_cast<QGridLayout *>(box->layout())) {
        const int wanted = std::max(minimumWidth, QFontMetrics(box->font()).horizontalAdvance(alert.title) * 3 / 2 + 120);
        grid->addItem(new QSpacerItem(wanted, 0, QSizePolicy::Minimum, QSizePolicy::Minimum), grid->rowCount(), 0, 1,
                      grid->columnCount());
    }
    QObject::connect(box, &QMessageBox::finished, box, [box, buttons, escape = alert.escapeButton, done] {
        const qsizetype index = buttons.indexOf(box->clickedButton());
        if (done)
            done(index >= 0 ? int(index) : escape);
    });
    box->show();   // open() would make it window-modal
}

} // namespace tavlora
