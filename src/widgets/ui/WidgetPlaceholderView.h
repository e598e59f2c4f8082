#pragma once

#include "app/Models.h"

#include <QWidget>

namespace tavlora {

// The stand-in for a widget whose package is not installed: a puzzle-piece
// mark, "Widget unavailable", the widget's raw value and the hint, on the
// surface colour in a rounded tile. Drawn at the canvas scale.
class WidgetPlaceholderView : public QWidget {
    Q_OBJECT

public:
    WidgetPlaceholderView(const WidgetKind &widget, const QColor &primary, QWidget *parent = nullptr);

    void setScale(double scale);
    void setPrimary(const QColor &primary);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    WidgetKind m_widget;
    QColor m_primary;
    double m_scale = 1;
};

} // namespace tavlora
