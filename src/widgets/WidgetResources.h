#pragma once

#include "platform/Error.h"
#include "widgets/WidgetManifest.h"
#include "widgets/WidgetPackage.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace tavlora {

// What one "vorn-widget" request is answered with. The text encoding is
// "utf-8" for every file, images included.
struct WidgetResourceReply {
    QByteArray mimeType;
    QByteArray body;

    static QByteArray textEncoding() { return QByteArrayLiteral("utf-8"); }
    bool operator==(const WidgetResourceReply &) const = default;
};

inline constexpr char widgetScheme[] = "vorn-widget";
inline constexpr char widgetHost[] = "widget";
inline constexpr qint64 maximumResourceBytes = 10'000'000;

// The content security policy of a package's pages.
QString contentSecurityPolicy(const WidgetManifest &manifest);
// The policy as a <meta> element put in front of every HTML file served.
QByteArray policyPrefix(const WidgetManifest &manifest);
// MIME type by file extension; "application/octet-stream" when unknown.
QByteArray mimeTypeForFile(const QString &path);

// Serves one request: package files from the package folder, "_vorn/..."
// from the SDK folder. Fails with the text the page's host shows.
Result<WidgetResourceReply> serveWidgetResource(const QUrl &url, const WidgetPackage &package,
                                                const QString &sdkFolder);

} // namespace tavlora
