// The network-origin rules: the first line lists the declared origins
// (separated by spaces), the rest is the requested URL. A request is let
// through only to the widget's own resources, data: and blob: URLs, or an
// HTTPS URL whose host and port equal a declared origin's.
#include "FuzzCheck.h"

#include "widgets/WidgetManifest.h"
#include "widgets/WidgetRequestPolicy.h"

#include <QUrl>

using namespace tavlora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const auto [originsLine, rest] = fuzz::splitFirstLine(fuzz::bytes(data, size));
    WidgetManifest manifest;
    manifest.id = QStringLiteral("fuzz");
    manifest.permissions = {QStringLiteral("network")};
    manifest.networkOrigins = QString::fromUtf8(originsLine).split(u' ', Qt::SkipEmptyParts);
    const WidgetRequestPolicy policy(manifest);

    const QUrl url(QString::fromUtf8(rest));
    const bool allowed = policy.allows(url);
    FUZZ_CHECK(allowed == policy.allows(url));
    (void)WidgetRequestPolicy::originKey(url);
    if (!allowed)
        return 0;

    const QString scheme = url.scheme();
    if (scheme == QLatin1String("data") || scheme == QLatin1String("blob")
        || scheme == QLatin1String("vorn-widget"))
        return 0;
    FUZZ_CHECK(scheme == QLatin1String("https"));
    FUZZ_CHECK(url.userInfo().isEmpty());
    // Some declared origin names this host and port.
    bool declared = false;
    for (const QString &text : *manifest.networkOrigins) {
        const QUrl declaredUrl(text, QUrl::StrictMode);
        declared = declared
                   || (declaredUrl.host(QUrl::FullyEncoded).toLower() == url.host(QUrl::FullyEncoded).toLower()
                       && declaredUrl.port(443) == url.port(443));
    }
    FUZZ_CHECK(declared);
    return 0;
}
