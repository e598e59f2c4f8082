#pragma once

#include "settings/LayoutEditor.h"

#include <QAbstractButton>
#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>

namespace tavlora {

// Starts a plain-text drag of `text` from `source`; an empty text drags
// nothing anyone takes.
void startTextDrag(QWidget *source, const QString &text);

// One numbered tile of the page map: selects its section, drags its widget
// and takes drops of widget and package payloads.
class SectionTileView final : public QAbstractButton {
    Q_OBJECT

public:
    static constexpr int compactBelow = 95;
    static constexpr int symbolFrom = 45;

    SectionTileView(LayoutEditor &editor, const LayoutEditor::Tile &tile, QWidget *parent);

    const LayoutEditor::Tile &tile() const { return m_tile; }
    bool targeted() const { return m_targeted; }
    bool compact() const { return height() < compactBelow; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    LayoutEditor &m_editor;
    LayoutEditor::Tile m_tile;
    bool m_targeted = false;
    QPoint m_pressAt;
};

// The picture of the display with one tile per section of the edited page.
class PageMapView final : public QWidget {
    Q_OBJECT

public:
    static constexpr int verticalHeight = 420;

    PageMapView(LayoutEditor &editor, QWidget *parent);

    void rebuild();
    QList<SectionTileView *> tiles() const { return m_tiles; }
    // The map's height for a column of this width.
    int heightFor(int width) const;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QRectF area() const;
    void placeTiles();

    LayoutEditor &m_editor;
    QList<SectionTileView *> m_tiles;
};

// A preset button: the preset's thumbnail over its name.
class PresetButtonView final : public QAbstractButton {
    Q_OBJECT

public:
    PresetButtonView(const LayoutEditor::PresetButton &preset, QWidget *parent);
    QSize sizeHint() const override { return {80, 62}; }
    const LayoutEditor::PresetButton &preset() const { return m_preset; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    LayoutEditor::PresetButton m_preset;
};

// An arrangement button: its icon in the accent colour when current.
class ArrangementButtonView final : public QAbstractButton {
    Q_OBJECT

public:
    ArrangementButtonView(const LayoutEditor::Arrangement &arrangement, QColor accent, QWidget *parent);
    QSize sizeHint() const override { return {40, 30}; }
    const LayoutEditor::Arrangement &arrangement() const { return m_arrangement; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    LayoutEditor::Arrangement m_arrangement;
    QColor m_accent;
};

// One package of the library panel: a click places it, a drag offers it.
class LibraryRowView final : public QAbstractButton {
    Q_OBJECT

public:
    LibraryRowView(const WidgetPackage &package, const QString &detail, QColor accent, QWidget *parent);
    QSize sizeHint() const override { return {200, 50}; }
    static constexpr int detailPixels = 10;
    // The row width that shows a detail text `detailWidth` pixels wide whole.
    static int widthFor(int detailWidth);
    // Shows what a model change made of the package, in place.
    void setPackage(const WidgetPackage &package, const QString &detail, QColor accent);
    const QString &packageID() const { return m_packageID; }
    const QString &detail() const { return m_detail; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    QString m_packageID;
    QString m_name;
    QString m_detail;
    QColor m_accent;
    QPoint m_pressAt;
};

// The outline of an arrangement: a rounded rectangle with count - 1
// dividers across it.
QPainterPath arrangementIconPath(const QRectF &rect, bool stacked, int count);

} // namespace tavlora
