/*
 * Serves a widget's package files through the custom scheme. The engine passes the page only an
 * error code, so the last failure message is kept per URL, keyed without its fragment.
 * requestStarted asks serveWidgetResource for the reply. A failure is remembered, signalled and
 * mapped to an engine error code; a success clears that URL's entry and hands the body over in a
 * buffer.
 */
#include "widgets/ui/WidgetSchemeHandler.h"

#include "widgets/WidgetResources.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace tavlora {

namespace {

// Failures a busy page can pile up are forgotten beyond this many URLs.
constexpr qsizetype maximumRememberedFailures = 256;

// Chromium drops the fragment from requests; the host may ask with it.
QUrl failureKey(const QUrl &url)
{
    // "…/index.html#top" and "…/index.html" share one entry.
    return url.adjusted(QUrl::RemoveFragment);
}

QWebEngineUrlRequestJob::Error errorCode(const Error &error)
{
    if (error.kind == Error::Kind::fileSystem)
        return QWebEngineUrlRequestJob::UrlNotFound;
    if (error.message == QLatin1String("Invalid resource origin")
        || error.message == QLatin1String("Invalid resource path"))
        return QWebEngineUrlRequestJob::UrlInvalid;
    return QWebEngineUrlRequestJob::RequestDenied;
}

} // namespace

void registerWidgetScheme()
{
    const QByteArray name(widgetScheme);
    // A name read back equal to ours means the scheme is already registered, so a second call
    // returns here.
    if (QWebEngineUrlScheme::schemeByName(name).name() == name)
        return;
    QWebEngineUrlScheme scheme(name);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

WidgetSchemeHandler::WidgetSchemeHandler(WidgetPackage package, QString sdkFolder, QObject *parent)
    : QWebEngineUrlSchemeHandler(parent)
    , m_package(std::move(package))
    , m_sdkFolder(std::move(sdkFolder))
{
}

void WidgetSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job)
{
    const QUrl url = job->requestUrl();
    const Result<WidgetResourceReply> reply = serveWidgetResource(url, m_package, m_sdkFolder);
    if (!reply) {
        rememberFailure(url, reply.error().localizedDescription());
        job->fail(errorCode(reply.error()));
        return;
    }
    m_failures.remove(failureKey(url));
    // The buffer has no parent; it is deleted when the job is destroyed, because the engine reads
    // from it after reply returns.
    auto *body = new QBuffer;
    body->setData(reply->body);
    body->open(QIODevice::ReadOnly);
    connect(job, &QObject::destroyed, body, &QObject::deleteLater);
    job->reply(reply->mimeType + "; charset=" + WidgetResourceReply::textEncoding(), body);
}

QString WidgetSchemeHandler::failureText(const QUrl &url) const
{
    return m_failures.value(failureKey(url));
}

void WidgetSchemeHandler::rememberFailure(const QUrl &url, const QString &message)
{
    const QUrl key = failureKey(url);
    // A new URL arriving at 256 entries empties the whole map first, so it never holds more than
    // 256; a URL already present is just overwritten.
    if (m_failures.size() >= maximumRememberedFailures && !m_failures.contains(key))
        m_failures.clear();
    m_failures.insert(key, message);
    Q_EMIT requestFailed(url, message);
}

} // namespace tavlora
