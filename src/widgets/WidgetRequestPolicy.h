#pragma once

#include "widgets/WidgetManifest.h"

#include <QList>
#include <QString>
#include <QUrl>

namespace tavlora {

// What a widget page may load, decided per request and independent of the
// page's own content security policy (which workers and other contexts do
// not inherit): the widget's own "vorn-widget://widget/…" resources, data:
// URLs and blob: URLs made by the page itself, and, for a package with the
// "network" permission, requests whose scheme, host and port equal one of
// its declared HTTPS origins (secure WebSockets, wss:, to them as well).
// Everything else is refused.
class WidgetRequestPolicy {
public:
    explicit WidgetRequestPolicy(const WidgetManifest &manifest);

    bool allows(const QUrl &url) const;

    // "scheme://host[:port]" of a request, the key a refusal is logged
    // under; the scheme alone for URLs without a host.
    static QString originKey(const QUrl &url);

private:
    struct Origin {
        QString host;   // ASCII (punycode), lower case
        int port = 0;
    };

    bool allowsNetwork(const QUrl &url) const;

    QList<Origin> m_origins;
};

} // namespace tavlora
