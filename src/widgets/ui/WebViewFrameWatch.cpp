#include "widgets/ui/WebViewFrameWatch.h"

#include <QHash>
#include <QImage>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QWebEngineView>

#include <algorithm>

namespace tavlora {

namespace {

// How long after new data without a frame the picture counts as it is.
constexpr int dataSettleMs = 150;

} // namespace

WebViewFrameWatch::WebViewFrameWatch(QWebEngineView *view, QColor background, QObject *parent)
    : QObject(parent), m_view(view), m_background(background)
{
    // The engine makes the drawing widget when the page gets a renderer,
    // and again after a renderer ends.
    m_view->installEventFilter(this);
    m_dataSettle = new QTimer(this);
    m_dataSettle->setSingleShot(true);
    m_dataSettle->setInterval(dataSettleMs);
    connect(m_dataSettle, &QTimer::timeout, this, &WebViewFrameWatch::check);
    attach();
}

void WebViewFrameWatch::reset()
{
    m_presented = false;
    // The picture from before it was hidden may be drawn over at the first
    // drawing after the view shows again (the engine can drop a hidden
    // view's frame), so only a picture drawn since counts.
    m_drawnSinceReset = false;
}

void WebViewFrameWatch::dataSent()
{
    m_presented = false;
    m_dataSettle->start();
}

void WebViewFrameWatch::check()
{
    if (m_presented || m_lookPending)
        return;
    m_lookPending = true;
    QMetaObject::invokeMethod(this, &WebViewFrameWatch::look, Qt::QueuedConnection);
}

bool WebViewFrameWatch::showsContent(const QImage &picture, QColor background)
{
    if (picture.isNull())
        return false;
    // Drawn means more than one colour besides the background: a page's
    // first frames can be its bare card, with the text still to come.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QRgb plain = qPremultiply(background.rgba());
    QHash<QRgb, int> counts;
    int drawn = 0;
    for (int y = 0; y < image.height(); y += 2) {
        const auto *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < image.width(); x += 2) {
            if (line[x] == plain)
                continue;
            ++drawn;
            ++counts[line[x] & 0xf0f0f0f0];
        }
    }
    int most = 0;
    for (int n : std::as_const(counts))
        most = std::max(most, n);
    const int sampled = ((image.width() + 1) / 2) * ((image.height() + 1) / 2);
    return drawn > 0 && drawn - most >= std::max(1, sampled / 200);
}

bool WebViewFrameWatch::eventFilter(QObject *watched, QEvent *event)
{
    // A child is announced before it is made whole: look once it is.
    if (watched == m_view && event->type() == QEvent::ChildAdded)
        QMetaObject::invokeMethod(this, &WebViewFrameWatch::attach, Qt::QueuedConnection);
    return QObject::eventFilter(watched, event);
}

void WebViewFrameWatch::attach()
{
    QQuickWidget *quick = m_view ? m_view->findChild<QQuickWidget *>() : nullptr;
    if (!quick || quick == m_quick)
        return;
    QObject::disconnect(m_rendered);
    m_quick = quick;
    // Drawing runs on this thread; what our own look draws is not news.
    m_rendered = connect(quick->quickWindow(), &QQuickWindow::afterRendering, this, [this] {
        if (m_grabbing)
            return;
        m_drawnSinceReset = true;
        m_dataSettle->stop();
        check();
    }, Qt::DirectConnection);
    check();
}

QImage WebViewFrameWatch::pictureOnScreen()
{
    // With the software back end, grabbing the framebuffer syncs and draws
    // the scene into a picture of its own: the scene's changes are then
    // spent, and the widget's own picture, the one the screen gets, is never
    // drawn with them. Painting the widget shows exactly what it puts on
    // screen and changes nothing.
    if (m_quick->quickWindow()->rendererInterface()->graphicsApi() == QSGRendererInterface::Software)
        return m_quick->grab().toImage();
    // Otherwise the grab draws into the widget's own texture, so what it
    // drew only needs to be composed onto the screen.
    QImage picture = m_quick->grabFramebuffer();
    m_quick->update();
    return picture;
}

void WebViewFrameWatch::look()
{
    m_lookPending = false;
    if (m_presented || m_dataSettle->isActive() || !m_drawnSinceReset || !m_quick || !m_quick->isVisible())
        return;
    m_grabbing = true;
    const QImage picture = pictureOnScreen();
    m_grabbing = false;
    if (!showsContent(picture, m_background))
        return;
    m_presented = true;
    Q_EMIT framePresented();
}

} // namespace tavlora
