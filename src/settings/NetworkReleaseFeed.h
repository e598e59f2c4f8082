#pragma once

#include "settings/ReleaseFeed.h"

#include <QList>
#include <QSslCertificate>

#include <optional>

namespace tavlora {

// The release feed over HTTPS: every request gets a fresh network access
// manager without cookies, cache or stored credentials, a 20 s time-out, and
// a body that is cut off as soon as it passes the limit.
class NetworkReleaseFeed final : public ReleaseFeed {
public:
    static constexpr int timeoutMs = 20'000;

    struct Options {
        // Certificate authorities trusted besides the system's (a local
        // test server's own).
        QList<QSslCertificate> extraAuthorities;
        // Connect to this port instead of the URL's (a local test server);
        // the URL and its checks stay as they are.
        std::optional<quint16> port;
    };

    NetworkReleaseFeed() = default;
    explicit NetworkReleaseFeed(Options options) : m_options(std::move(options)) {}

    void fetch(const QUrl &url, qint64 bodyLimit, std::function<void(FeedResponse)> done) override;

private:
    Options m_options;
};

} // namespace tavlora
