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

    explicit SettingsWindow(QWidget *parent = nullptr);

    void setCloseHandler(std::function<void()> handler) { m_closeHandler = std::move(handler); }
    // Takes ownership of the content, which fills the window.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *m_content = nullptr;
    std::function<void()> m_closeHandler;
};

} // namespace tavlora
