#pragma once

#include "model/Models.h"

#include <QFont>
#include <QList>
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

    struct Line {
        QString text;
        QFont font;
        QColor colour;
        double height = 0;
    };
    // What paint draws at the current scale and size, top to bottom.
    struct Layout {
        double symbol = 0;
        double spacing = 0;
        double margin = 0;
        double height = 0;
        QList<Line> lines;
    };
    Layout textLayout() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    WidgetKind m_widget;
    QColor m_primary;
    double m_scale = 1;
};

} // namespace tavlora
