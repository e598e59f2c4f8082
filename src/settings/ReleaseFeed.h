#pragma once

#include <QByteArray>
#include <QUrl>

#include <functional>

namespace tavlora {

// What came back for one request of the release feed.
struct FeedResponse {
    bool transportError = false;   // no answer: no connection, time-out, TLS failure
    bool isHttp = false;           // the answer was an HTTP response
    int status = 0;
    QUrl finalUrl;                 // after redirects; empty when unknown
    // The body as read; reading stops one byte past the limit it was asked
    // for, so a longer body shows as limit + 1 bytes.
    QByteArray body;
};

// Fetches the release feed. One request at a time per caller; `done` runs
// on the main thread exactly once.
class ReleaseFeed {
public:
    virtual ~ReleaseFeed() = default;
    virtual void fetch(const QUrl &url, qint64 bodyLimit, std::function<void(FeedResponse)> done) = 0;
};

} // namespace tavlora
