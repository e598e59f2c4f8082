#pragma once

#include <QMainWindow>

#include <functional>

namespace tavlora {

// The dashboard's window. Closing it never just closes it: the owner decides
// (save and quit). Reports when it enters or leaves full screen.
class DashboardWindow : public QMainWindow {
    Q_OBJECT

public:
    static constexpr int initialWidth = 1440;
    static constexpr int initialHeight = 405;

    explicit DashboardWindow(QWidget *parent = nullptr);

    void setCloseHandler(std::function<void()> handler) { m_closeHandler = std::move(handler); }
    bool isFullScreenNow() const { return m_fullScreen; }

Q_SIGNALS:
    void fullScreenLeft();

protected:
    void closeEvent(QCloseEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    std::function<void()> m_closeHandler;
    bool m_fullScreen = false;
};

} // namespace tavlora
