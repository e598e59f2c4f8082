/*
 * Fetches one feed URL with a fresh network manager per call, so no cookies, cache or stored
 * credentials carry over from earlier requests. The request can be sent to a different port and
 * can trust extra certificate authorities, as set in the options. The reply's body is collected
 * through two handlers that share a buffer and a cut-off flag: `readyRead` fills the buffer and
 * aborts the reply once the body is too long. `finished` turns the reply into a `FeedResponse`,
 * deletes the reply and the manager later, and then calls `done`.
 */
#include "settings/NetworkReleaseFeed.h"

#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslConfiguration>

#include <memory>

namespace tavlora {

namespace {

// Keeps no cookie and offers none.
class NoCookies final : public QNetworkCookieJar {
public:
    using QNetworkCookieJar::QNetworkCookieJar;
    // Nothing is offered, so no request carries a cookie.
    QList<QNetworkCookie> cookiesForUrl(const QUrl &) const override { return {}; }
    // Every cookie is refused, so a response can never store one.
    bool setCookiesFromUrl(const QList<QNetworkCookie> &, const QUrl &) override { return false; }
};

} // namespace

void NetworkReleaseFeed::fetch(const QUrl &url, qint64 bodyLimit, std::function<void(FeedResponse)> done)
{
    // One manager per request: nothing carries over from an earlier check.
    auto *manager = new QNetworkAccessManager;
    manager->setCookieJar(new NoCookies(manager));
    manager->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);

    QUrl target = url;
    // Only the port changes, so the host and the name checked against the certificate stay those
    // of the URL.
    if (m_options.port)
        target.setPort(*m_options.port);
    QNetworkRequest request(target);
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    request.setAttribute(QNetworkRequest::AuthenticationReuseAttribute, QNetworkRequest::Manual);
    if (!m_options.extraAuthorities.isEmpty()) {
        // Starts from the default configuration, so the system authorities stay trusted alongside
        // the extra ones.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_options.extraAuthorities);
        request.setSslConfiguration(tls);
    }

    QNetworkReply *reply = manager->get(request);
    auto body = std::make_shared<QByteArray>();
    auto cutOff = std::make_shared<bool>(false);
    // The handler's context is the reply, so it goes away with the reply.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [reply, body, cutOff, bodyLimit] {
        if (*cutOff)
            return;
        // Asks for no more than the bytes still missing to reach limit + 1. With a limit of 16384
        // and 16000 bytes already held, at most 385 bytes are read; if all 385 arrive, the size is
        // 16385.
        body->append(reply->read(bodyLimit + 1 - body->size()));
        if (body->size() > bodyLimit) {
            *cutOff = true;   // enough to know it is too long
            // The abort still emits `finished`, so `done` runs once with the truncated body.
            reply->abort();
        }
    });
    // The handler's context is the manager, which the handler deletes itself.
    QObject::connect(reply, &QNetworkReply::finished, manager,
                     [manager, reply, body, cutOff, bodyLimit, done = std::move(done)] {
        FeedResponse response;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        response.isHttp = status.isValid();
        response.status = status.toInt();
        response.finalUrl = reply->url();
        const QNetworkReply::NetworkError error = reply->error();
        // Codes below 100 are connection, TLS and time-out failures; HTTP
        // status failures are judged by the caller from the status.
        response.transportError = !*cutOff && error != QNetworkReply::NoError && int(error) < 100;
        if (!*cutOff && !response.transportError)
            body->append(reply->read(bodyLimit + 1 - body->size()));
        response.body = *body;
        reply->deleteLater();
        manager->deleteLater();
        done(response);
    });
}

} // namespace tavlora
