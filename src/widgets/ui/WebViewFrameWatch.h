#pragma once

#include <QColor>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QImage;
class QQuickWidget;
class QWebEngineView;

namespace tavlora {

// Tells when a web view has put the page's pixels on screen since it was
// last shown. The engine gives no such signal: the view draws through a
// Qt Quick widget, so each time that widget has drawn, its picture is
// looked at until it holds something besides the page's background.
class WebViewFrameWatch final : public QObject {
    Q_OBJECT

public:
    // `background` is the colour the view shows before the page draws.
    WebViewFrameWatch(QWebEngineView *view, QColor background, QObject *parent = nullptr);

    bool presented() const { return m_presented; }
    // The view was hidden: its next showing needs a frame again.
    void reset();
    // New data went to the page: only a frame drawn since counts, or, when
    // the data changes nothing on screen and no frame comes, the picture as
    // it stands a little later.
    void dataSent();
    // Looks at the view's picture now (once the event loop runs again).
    void check();

    // Whether a picture holds a drawn page: besides the background, more
    // than one flat colour.
    static bool showsContent(const QImage &picture, QColor background);

Q_SIGNALS:
    void framePresented();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void attach();
    void look();
    QImage pictureOnScreen();

    QPointer<QWebEngineView> m_view;
    QPointer<QQuickWidget> m_quick;
    QMetaObject::Connection m_rendered;
    QColor m_background;
    bool m_presented = false;
    bool m_lookPending = false;
    bool m_grabbing = false;
    bool m_drawnSinceReset = true;
    QTimer *m_dataSettle = nullptr;
};

} // namespace tavlora
