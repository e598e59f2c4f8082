/*
 * Paints and drives the layout editor's own widgets: the page map with its section tiles, the
 * preset and arrangement buttons, and the package rows of the library. Each view keeps a copy of
 * the model data it was built from, such as a Tile, a PresetButton, an Arrangement or a package's
 * name and detail, and reads the accent colour from the editor's store preferences when it needs
 * it. Clicks and direct touches call straight back into the LayoutEditor. Drags start from a tile
 * or a library row as plain text through startTextDrag, and a tile hands a text drop to the editor
 * through a queued call. PageMapView deletes and recreates its tiles on each rebuild and places
 * each one by its section's x, y, width and height, scaled to an area kept at the orientation's
 * aspect ratio.
 */
#include "settings/ui/LayoutEditorParts.h"

#include "app/VornStore.h"
#include "model/Theme.h"
#include "model/ui/ThemeColors.h"
#include "touch/ui/TouchSurface.h"
#include "widgets/WidgetDragPayload.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace tavlora {

namespace {

// The colour is taken by value, so only the copy gets the new alpha, given as a fraction from 0 to
// 1; the caller's colour is left as it was.
QColor withAlpha(QColor color, double alpha)
{
    color.setAlphaF(float(alpha));
    return color;
}

QColor white(double alpha)
{
    return withAlpha(Qt::white, alpha);
}

// Read from the preferences on each call, so a tile painted after an accent change shows the new
// colour without being rebuilt.
QColor accentOf(const LayoutEditor &editor)
{
    return VornTheme::qColor(editor.store().preferences().accentHex());
}

// Only the pixel size and the weight are replaced; family and the other traits come from `base`.
QFont sizedFont(const QFont &base, int pixels, QFont::Weight weight = QFont::Normal)
{
    QFont font = base;
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// The library row's measures: padding, icon frame, spacing, the plus.
constexpr int rowPadding = 8;
constexpr int iconWidth = 32;
constexpr int rowSpacing = 10;
constexpr int plusWidth = 10;

// The desktop has no symbol set of the packages' names: a tile shows the
// initial of what it holds.
QString initialGlyph(const QString &name)
{
    // An empty name shows "?", any other the first character upper-cased, so "clock" gives "C".
    return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
}

} // namespace

// QDrag takes the mime data as its own and is parented to the source; exec runs the drag until it
// is dropped or cancelled and offers both move and copy, leaving the choice to the target.
void startTextDrag(QWidget *source, const QString &text)
{
    auto *drag = new QDrag(source);
    auto *data = new QMimeData;
    data->setText(text);
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction | Qt::CopyAction);
}

// --- Tile -----------------------------------------------------------------------

SectionTileView::SectionTileView(LayoutEditor &editor, const LayoutEditor::Tile &tile, QWidget *parent)
    : QAbstractButton(parent), m_editor(editor), m_tile(tile)
{
    // Without this no drag or drop event reaches the tile, so it could never be a drop target.
    setAcceptDrops(true);
    setAccessibleName(tile.accessibilityLabel);
    setCursor(Qt::PointingHandCursor);
    // The section id and a plain model pointer are copied into the lambdas, so the click and touch
    // handlers never read the tile's own members.
    const QString id = tile.section.id;
    LayoutEditor *model = &editor;
    connect(this, &QAbstractButton::clicked, this, [model, id] { model->select(id); });
    directTouch(this, tile.touchID, [model, id] { model->select(id); });
}

void SectionTileView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor accent = accentOf(m_editor);
    // A tile is drawn highlighted both when its section is selected and while a text drag hovers
    // over it.
    const bool lit = m_tile.selected || m_targeted;
    const bool filled = m_tile.section.widget.has_value();
    const double border = lit ? 2 : 1;
    // The outline is inset by half the pen width so the whole stroke stays inside the widget: with
    // a border of 2 a 100×60 tile draws a shape at (1, 1) of 98×58.
    const QRectF shape = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);

    // Lit tiles get the accent at 13% alpha; others get faint white, stronger for a section that
    // holds a widget than for an empty one.
    p.setBrush(lit ? withAlpha(accent, 0.13) : white(filled ? 0.06 : 0.025));
    QPen pen(lit ? accent : white(0.12), border);
    // An empty section gets a dashed outline. Qt measures dash patterns in pen widths, so dividing
    // by the border keeps each dash and gap 4 pixels long: {4, 4} at width 1, {2, 2} at width 2.
    if (!filled)
        pen.setDashPattern({4 / border, 4 / border});
    p.setPen(pen);
    p.drawRoundedRect(shape, 9, 9);

    const QColor ink = lit ? accent : VornTheme::qColor(VornTheme::text);
    // Tiles under compactBelow (95) pixels tall use smaller padding, spacing and symbol, a
    // one-line title and no number.
    const bool small = compact();
    const int padding = small ? 6 : 10;
    QRectF content = QRectF(rect()).adjusted(padding, padding, -padding, -padding);
    if (!small) {
        p.setPen(VornTheme::qColor(VornTheme::muted));
        p.setFont(sizedFont(QFont(QStringLiteral("monospace")), 9));
        // The tile's number in two digits, so 3 shows as "03".
        p.drawText(content, Qt::AlignLeft | Qt::AlignTop, QString::asprintf("%02d", m_tile.number));
    }
    p.setPen(ink);
    const int spacing = small ? 4 : 7;
    const int symbolSize = small ? 14 : 19;
    // The symbol is only drawn in tiles at least symbolFrom (45) pixels tall; shorter ones show
    // just the title.
    const bool showSymbol = height() >= symbolFrom;
    const QFont titleFont = sizedFont(font(), 10, QFont::Medium);
    // The title takes two lines of the title font in a full tile and one in a compact tile.
    const int titleHeight = QFontMetrics(titleFont).height() * (small ? 1 : 2);
    const double block = (showSymbol ? symbolSize + spacing : 0) + titleHeight;
    // The symbol and title form one block centred in the content. With a full tile and a font 13
    // pixels high the block is 19 + 7 + 26 = 52 pixels, starting 26 pixels above the centre.
    double y = content.center().y() - block / 2;
    if (showSymbol) {
        p.setFont(sizedFont(font(), symbolSize, QFont::Light));
        p.drawText(QRectF(content.left(), y, content.width(), symbolSize), Qt::AlignCenter,
                   filled ? initialGlyph(m_tile.name.value_or(QString())) : QStringLiteral("+"));
        y += symbolSize + spacing;
    }
    p.setFont(titleFont);
    const QRectF titleRect(content.left(), y, content.width(), titleHeight);
    // Eliding to twice the width lets a full tile's title fill about two wrapped lines before the
    // ellipsis; a compact tile elides to one line.
    const QString title = QFontMetrics(titleFont).elidedText(m_tile.title, Qt::ElideRight, int(content.width()) * (small ? 1 : 2));
    p.drawText(titleRect, Qt::AlignHCenter | Qt::AlignTop | (small ? 0 : Qt::TextWordWrap), title);
}

void SectionTileView::mousePressEvent(QMouseEvent *event)
{
    // Kept so a later move can tell a drag from a click.
    m_pressAt = event->position().toPoint();
    QAbstractButton::mousePressEvent(event);
}

void SectionTileView::mouseMoveEvent(QMouseEvent *event)
{
    // Once the left button has moved the platform's drag distance (by Manhattan length), the press
    // stops being a click: setDown(false) lifts the button and the base handler is skipped for
    // this move.
    if ((event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        setDown(false);
        startTextDrag(this, m_tile.dragText);
        return;
    }
    QAbstractButton::mouseMoveEvent(event);
}

void SectionTileView::dragEnterEvent(QDragEnterEvent *event)
{
    // Drags without text are left unaccepted, so the tile neither highlights nor takes the drop.
    if (!event->mimeData()->hasText())
        return;
    event->acceptProposedAction();
    m_targeted = true;
    update();
}

void SectionTileView::dragLeaveEvent(QDragLeaveEvent *)
{
    m_targeted = false;
    update();
}

void SectionTileView::dropEvent(QDropEvent *event)
{
    // The highlight is cleared before the text check, so a refused drop never leaves the tile lit.
    m_targeted = false;
    update();
    if (!event->mimeData()->hasText())
        return;
    event->acceptProposedAction();
    // The editor is asked for the pending drop for this section now, while the tile still exists;
    // delivering it is deferred below.
    const LayoutEditor::PendingDrop drop = m_editor.takeDrop(m_tile.section.id);
    // The drop rebuilds the map, and with it this tile: finish the drop
    // first.
    QPointer<LayoutEditor> editor(&m_editor);
    // The text is read now, inside the drop event, so the queued call gets its own copy.
    const QString text = event->mimeData()->text();
    QMetaObject::invokeMethod(
        &m_editor,
        [editor, drop, text] {
            // The QPointer skips the delivery if the editor was destroyed before the queued call
            // runs; the lambda holds no pointer to the tile, which the delivery may delete.
            if (editor)
                editor->deliver(drop, text);
        },
        Qt::QueuedConnection);
}

// --- Map --------------------------------------------------------------------------

PageMapView::PageMapView(LayoutEditor &editor, QWidget *parent) : QWidget(parent), m_editor(editor)
{
    setObjectName(QStringLiteral("pageMap"));
    // Fixed vertically because the height is computed from the width by heightFor and set with
    // setFixedHeight.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    rebuild();
}

int PageMapView::heightFor(int width) const
{
    const LayoutOrientation orientation = m_editor.store().preferences().orientation;
    // A vertical display always gets the fixed verticalHeight (420) whatever the width.
    if (orientation == LayoutOrientation::vertical)
        return verticalHeight;
    // Otherwise the width, less 36 pixels and never below 0, divided by the aspect ratio, plus 16:
    // with a width of 836 and a ratio of 4 that is 800 / 4 + 16 = 216.
    return int(std::max(0, width - 36) / aspectRatio(orientation)) + 16;
}

QRectF PageMapView::area() const
{
    // The largest rectangle of the orientation's aspect ratio that fits 8 pixels inside the
    // widget, centred. With an inner 400×100 and a ratio of 2, width-first gives 400×200, too
    // tall, so it becomes 200×100 with 100 pixels free on each side.
    const QRectF inner = QRectF(rect()).adjusted(8, 8, -8, -8);
    const double ratio = aspectRatio(m_editor.store().preferences().orientation);
    double w = inner.width();
    double h = w / ratio;
    if (h > inner.height()) {
        h = inner.height();
        w = h * ratio;
    }
    return {inner.center().x() - w / 2, inner.center().y() - h / 2, std::max(0.0, w), std::max(0.0, h)};
}

void PageMapView::rebuild()
{
    // The old tiles are deleted at once, which is why a tile's drop handler defers its call into
    // the editor instead of running code that reaches this rebuild.
    qDeleteAll(m_tiles);
    m_tiles.clear();
    for (const LayoutEditor::Tile &tile : m_editor.tiles()) {
        auto *view = new SectionTileView(m_editor, tile, this);
        view->show();
        m_tiles.append(view);
    }
    // The height is fixed before placing tiles because area() depends on the current height.
    setFixedHeight(heightFor(width()));
    placeTiles();
    update();
}

void PageMapView::resizeEvent(QResizeEvent *)
{
    // The height is only set when it differs, since setting it resizes the widget and raises
    // another resize event.
    const int wanted = heightFor(width());
    if (height() != wanted)
        setFixedHeight(wanted);
    placeTiles();
}

void PageMapView::placeTiles()
{
    const QRectF a = area();
    for (SectionTileView *tile : std::as_const(m_tiles)) {
        const WidgetSection &s = tile->tile().section;
        // Section geometry is scaled by the area's size, so a section at x 0.5 and width 0.25 in
        // an area 800 wide starting at 10 covers 410 to 610; the 4-pixel inset then leaves a gap
        // between neighbours.
        const QRectF r = QRectF(a.left() + s.x * a.width(), a.top() + s.y * a.height(), s.width * a.width(),
                                s.height * a.height())
                             .adjusted(4, 4, -4, -4);
        // Widths and heights are clamped at 0, so a very small map still gets valid geometry.
        tile->setGeometry(QRect(int(r.left()), int(r.top()), std::max(0, int(r.width())), std::max(0, int(r.height()))));
    }
}

void PageMapView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The backdrop grows the area back by the 8-pixel margin and then moves in half a pixel, so
    // the 1-pixel outline falls on pixel centres and stays sharp.
    const QRectF a = area().adjusted(-8, -8, 8, 8).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(QColor(0, 0, 0, 115));
    p.setPen(QPen(white(0.10), 1));
    p.drawRoundedRect(a, 14, 14);
}

// --- Preset button -------------------------------------------------------------

PresetButtonView::PresetButtonView(const LayoutEditor::PresetButton &preset, QWidget *parent)
    : QAbstractButton(parent), m_preset(preset)
{
    // Disables clicks when the preset is not available; paint draws the same state as 30% opacity.
    setEnabled(preset.enabled);
    setToolTip(preset.help);
    setAccessibleName(preset.accessibilityLabel);
    setText(preset.title);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PresetButtonView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(m_preset.enabled ? 1.0 : 0.3);
    p.setPen(Qt::NoPen);
    p.setBrush(VornTheme::qColor(VornTheme::surface));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    const QRectF inner = QRectF(rect()).adjusted(7, 7, -7, -7);
    // The thumbnail is a strip 27 pixels tall over the full inner width; its sections are scaled
    // into it like tiles on the map, with a 2-pixel inset.
    const QRectF drawing(inner.left(), inner.top(), inner.width(), 27);
    p.setBrush(white(0.22));
    for (const WidgetSection &s : m_preset.thumbnail.sections) {
        const QRectF r = QRectF(drawing.left() + s.x * drawing.width(), drawing.top() + s.y * drawing.height(),
                                s.width * drawing.width(), s.height * drawing.height())
                             .adjusted(2, 2, -2, -2);
        p.drawRoundedRect(r, 3, 3);
    }
    p.setPen(VornTheme::qColor(VornTheme::text));
    p.setFont(sizedFont(font(), 10));
    // The title fills what is left under the thumbnail, starting 6 pixels below it.
    p.drawText(QRectF(inner.left(), drawing.bottom() + 6, inner.width(), inner.bottom() - drawing.bottom() - 6),
               Qt::AlignHCenter | Qt::AlignTop, m_preset.title);
}

// --- Arrangement button ----------------------------------------------------------

QPainterPath arrangementIconPath(const QRectF &rect, bool stacked, int count)
{
    QPainterPath path;
    path.addRoundedRect(rect, 2, 2);
    // Draws count - 1 evenly spaced dividers; with count 3 and stacked over a rect 14 high, lines
    // fall at top + 4.67 and top + 9.33. A count of 1 or less leaves just the outline.
    for (int i = 1; i < count; ++i) {
        // Stacked arrangements get horizontal dividers; the others get vertical ones.
        if (stacked) {
            const double y = rect.top() + double(i) / count * rect.height();
            path.moveTo(rect.left(), y);
            path.lineTo(rect.right(), y);
        } else {
            const double x = rect.left() + double(i) / count * rect.width();
            path.moveTo(x, rect.top());
            path.lineTo(x, rect.bottom());
        }
    }
    return path;
}

ArrangementButtonView::ArrangementButtonView(const LayoutEditor::Arrangement &arrangement, QColor accent,
                                             QWidget *parent)
    : QAbstractButton(parent), m_arrangement(arrangement), m_accent(accent)
{
    setEnabled(arrangement.enabled());
    setToolTip(arrangement.title);
    setAccessibleName(arrangement.title);
    // The selected trait of the current arrangement.
    setCheckable(true);
    setChecked(arrangement.current);
    setFixedSize(40, 30);
}

void ArrangementButtonView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Disabled arrangements are drawn at 35% opacity.
    if (!isEnabled())
        p.setOpacity(0.35);
    const bool current = m_arrangement.current;
    p.setPen(Qt::NoPen);
    p.setBrush(current ? withAlpha(m_accent, 0.18) : white(0.05));
    p.drawRoundedRect(QRectF(rect()), 6, 6);
    QPen pen(current ? m_accent : VornTheme::qColor(VornTheme::text), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    // An 18×14 icon centred on the button.
    const QRectF icon(QPointF(rect().center()) - QPointF(9, 7), QSizeF(18, 14));
    p.drawPath(arrangementIconPath(icon, m_arrangement.stacked, m_arrangement.count));
}

// --- Library row --------------------------------------------------------------------

LibraryRowView::LibraryRowView(const WidgetPackage &package, const QString &detail, QColor accent, QWidget *parent)
    : QAbstractButton(parent), m_packageID(package.id())
{
    // Every row shows the same library help as its tooltip.
    setToolTip(LayoutEditor::libraryHelp);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(50);
    setCursor(Qt::PointingHandCursor);
    // The constructor fills the name, detail and accent through setPackage; the package id is set
    // once above and never changed afterwards.
    setPackage(package, detail, accent);
}

void LibraryRowView::setPackage(const WidgetPackage &package, const QString &detail, QColor accent)
{
    // Nothing happens when the shown name, detail and accent are all unchanged, so a refresh that
    // reuses the row does not repaint it. The package id is not compared.
    if (package.manifest.name == m_name && detail == m_detail && accent == m_accent)
        return;
    m_name = package.manifest.name;
    m_detail = detail;
    m_accent = accent;
    setText(m_name);
    setAccessibleName(m_name);
    setAccessibleDescription(detail);
    update();
}

void LibraryRowView::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(VornTheme::qColor(VornTheme::surface));
    p.drawRoundedRect(QRectF(rect()), 9, 9);
    // Laid out from left to right as in widthFor: padding, a 32-wide icon frame, spacing, the
    // text, spacing, the plus, padding.
    const QRectF inner = QRectF(rect()).adjusted(rowPadding, rowPadding, -rowPadding, -rowPadding);
    const QRectF icon(inner.left(), inner.center().y() - 17, iconWidth, 34);
    p.setBrush(withAlpha(m_accent, 0.08));
    p.drawRoundedRect(icon, 7, 7);
    p.setPen(m_accent);
    p.setFont(sizedFont(font(), 18));
    p.drawText(icon, Qt::AlignCenter, initialGlyph(m_name));
    const double textLeft = icon.right() + rowSpacing;
    // For a row 200 wide: inner runs from 8 to 192, the icon from 8 to 40, the text starts at 50
    // and is 192 - 10 - 10 - 50 = 122 wide.
    const double textWidth = inner.right() - plusWidth - rowSpacing - textLeft;
    const QFont nameFont = sizedFont(font(), 12, QFont::Medium);
    const QFont detailFont = sizedFont(font(), detailPixels);
    p.setPen(VornTheme::qColor(VornTheme::text));
    p.setFont(nameFont);
    const double nameHeight = QFontMetrics(nameFont).height();
    const double detailHeight = QFontMetrics(detailFont).height();
    // The name and detail lines, with 4 pixels between them, are centred as one block in the row.
    const double top = inner.center().y() - (nameHeight + 4 + detailHeight) / 2;
    p.drawText(QRectF(textLeft, top, textWidth, nameHeight), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(nameFont).elidedText(m_name, Qt::ElideRight, int(textWidth)));
    p.setPen(VornTheme::qColor(VornTheme::muted));
    p.setFont(detailFont);
    p.drawText(QRectF(textLeft, top + nameHeight + 4, textWidth, detailHeight), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetrics(detailFont).elidedText(m_detail, Qt::ElideRight, int(textWidth)));
    p.setPen(m_accent);
    p.setFont(sizedFont(font(), 12, QFont::DemiBold));
    p.drawText(QRectF(inner.right() - plusWidth, inner.top(), plusWidth, inner.height()), Qt::AlignCenter,
               QStringLiteral("+"));
}

int LibraryRowView::widthFor(int detailWidth)
{
    // Follows the same sums as paintEvent, so widthFor(100) = 8 + 32 + 10 + 100 + 10 + 10 + 8 =
    // 178.
    return rowPadding + iconWidth + rowSpacing + detailWidth + rowSpacing + plusWidth + rowPadding;
}

void LibraryRowView::mousePressEvent(QMouseEvent *event)
{
    m_pressAt = event->position().toPoint();
    QAbstractButton::mousePressEvent(event);
}

void LibraryRowView::mouseMoveEvent(QMouseEvent *event)
{
    // Uses the same drag rule as the tiles; the payload names the package, for a tile to take as a
    // drop.
    if ((event->buttons() & Qt::LeftButton)
        && (event->position().toPoint() - m_pressAt).manhattanLength() >= QApplication::startDragDistance()) {
        setDown(false);
        startTextDrag(this, WidgetDragPayload::forPackage(m_packageID));
        return;
    }
    QAbstractButton::mouseMoveEvent(event);
}

} // namespace tavlora
