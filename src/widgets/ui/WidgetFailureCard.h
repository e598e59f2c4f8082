#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace tavlora {

// The card that covers a page that failed: the widget's name, what went
// wrong and the way back, in the dashboard's dark colours.
class WidgetFailureCard : public QWidget {
public:
    WidgetFailureCard(const QString &name, const QString &buttonTitle, QWidget *parent = nullptr);

    void setText(const QString &text);
    QLabel *label() const { return m_text; }
    QPushButton *button() const { return m_button; }

    // Background and text of the button: far enough apart to read.
    static QColor buttonColour();
    static QColor buttonTextColour();

private:
    QLabel *m_text = nullptr;
    QPushButton *m_button = nullptr;
};

} // namespace tavlora
