/*
 * A top-level settings window: a dark palette and thin scroll bars styled for everything inside
 * it, and one owned content widget filling a margin-free layout. placeOn() shrinks the window and
 * centres it on a screen's available area, and close requests are passed to the owner's handler.
 */
#include "shell/ui/SettingsWindow.h"

#include "model/ui/ThemeColors.h"

#include <QCloseEvent>
#include <QVBoxLayout>

namespace tavlora {

SettingsWindow::SettingsWindow(QWidget *parent) : QWidget(parent, Qt::Window)
{
    setWindowTitle(title);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, VornTheme::qColor(VornTheme::background));
    palette.setColor(QPalette::WindowText, VornTheme::qColor(VornTheme::text));
    setPalette(palette);
    setAutoFillBackground(true);

    // Thin, light scroll bars without a track, for every scroll area inside,
    // also those added later (a style sheet reaches new children).
    setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { width: 8px; background: transparent; margin: 2px; }"
        "QScrollBar:horizontal { height: 8px; background: transparent; margin: 2px; }"
        "QScrollBar::handle { background: rgba(255, 255, 255, 0.35); border-radius: 2px; min-height: 24px; min-width: 24px; }"
        "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
        "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }"
        "QScrollArea, QScrollArea > QWidget > QWidget { background: %1; }")
                      .arg(VornTheme::qColor(VornTheme::background).name()));

    auto *layout = new QVBoxLayout(this);
    // Zero margins, so the content fills the whole window.
    layout->setContentsMargins(0, 0, 0, 0);
    setMinimumSize(contentWidth, minimumHeight);
    resize(contentWidth, contentHeight);
}

void SettingsWindow::setContent(QWidget *content)
{
    // The window owns its content: the previous one is deleted before the new one is added, and
    // passing nullptr only removes it.
    delete m_content;
    m_content = content;
    if (content)
        layout()->addWidget(content);
}

void SettingsWindow::placeOn(const QRect &available)
{
    const QRect inner = geometry();
    const QRect outer = frameGeometry();
    // The frame's thickness on each side, taken from the gap between the frame and the inner
    // geometry.
    QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                   outer.bottom() - inner.bottom());
    // All zero means the window is not framed yet, so only a title bar's height is reserved.
    if (frame.isNull())
        frame = QMargins(0, assumedTitleBarHeight, 0, 0);
    // Example: an available 1080x600 with a 40-pixel title bar leaves room 1080x560, so minimum
    // and size both become 1080x560 instead of 1080x630 and 1080x700; expandedTo keeps room at
    // least 1x1 on a tiny area.
    const QSize room = available.size().shrunkBy(frame).expandedTo(QSize(1, 1));
    setMinimumSize(QSize(contentWidth, minimumHeight).boundedTo(room));
    resize(QSize(contentWidth, contentHeight).boundedTo(room));
    // Centred with the frame included: in that example the 1080x600 frame fills the area and lands
    // at its top-left.
    QRect placed(QPoint(), size().grownBy(frame));
    placed.moveCenter(available.center());
    move(placed.topLeft());   // a window's position is its frame's
}

void SettingsWindow::undo()
{
    // Called by name, so content without an undo slot takes no action.
    if (m_content)
        QMetaObject::invokeMethod(m_content, "undo");
}

void SettingsWindow::closeEvent(QCloseEvent *event)
{
    event->ignore();   // hidden by its owner, never closed
    if (m_closeHandler)
        m_closeHandler();
}

} // namespace tavlora
