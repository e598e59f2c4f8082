#pragma once

#include <QWidget>

#include <functional>

namespace tavlora {

// The settings window around its content view. Closing it only hides it
// through its owner.
class SettingsWindow : public QWidget {
    Q_OBJECT

public:
    static constexpr int contentWidth = 1080;
    static constexpr int contentHeight = 700;
    static constexpr int minimumHeight = 630;
    static inline const QString title = QStringLiteral("Tavlora Settings");
    // Room kept for the title bar while the window manager has not framed
    // the window yet.
    static constexpr int assumedTitleBarHeight = 40;

    explicit SettingsWindow(QWidget *parent = nullptr);

    void setCloseHandler(std::function<void()> handler) { m_closeHandler = std::move(handler); }
    // Takes ownership of the content, which fills the window.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }
    // Shrinks the window, frame included, to fit a screen's available area
    // (a short panel may be smaller than the usual size) and centres it there.
    void placeOn(const QRect &available);

public Q_SLOTS:
    // The Edit menu's Undo with nothing focused goes to the content.
    void undo();

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *m_content = nullptr;
    std::function<void()> m_closeHandler;
};

} // namespace tavlora
