/*
 * Builds the content security policy of a widget package's pages from its manifest and answers
 * each request of the widget scheme with a file's bytes and MIME type. serveWidgetResource maps
 * the URL path into either the SDK folder (paths under "_vorn/") or the package root, reads the
 * file up to a size limit and picks its type by extension. connectSources feeds
 * contentSecurityPolicy, which policyPrefix wraps in a meta element that serveWidgetResource puts
 * in front of every .html file.
 */
#include "widgets/WidgetResources.h"

#include "platform/RegularFileReader.h"

#include <QFileInfo>
#include <QHash>
#include <QMimeDatabase>

namespace tavlora {

namespace {

// Each declared HTTPS origin, and the same origin for a secure WebSocket:
// the engine's policy does not count one as the other.
QString connectSources(const QStringList &origins)
{
    QStringList sources = origins;
    for (const QString &origin : origins) {
        if (origin.startsWith(QLatin1String("https://")))
            sources.append(QStringLiteral("wss://") + origin.mid(8));
    }
    // With no origins the directive reads 'none', so connect-src never ends up without a value.
    return sources.isEmpty() ? QStringLiteral("'none'") : sources.join(u' ');
}

} // namespace

QString contentSecurityPolicy(const WidgetManifest &manifest)
{
    // The same origins also go into img-src, without any wss form; with none declared, images come
    // only from the widget scheme and data: URLs.
    const QString origins = manifest.networkOrigins.value_or(QStringList()).join(u' ');
    const QString connect = connectSources(manifest.networkOrigins.value_or(QStringList()));
    // default-src 'none' refuses every kind of load that a later directive does not name.
    return QStringLiteral("default-src 'none'; script-src vorn-widget:; style-src vorn-widget: 'unsafe-inline'; "
                          "img-src vorn-widget: data: ")
           + origins + QStringLiteral("; font-src vorn-widget:; connect-src ") + connect
           + QStringLiteral("; frame-src 'none'; object-src 'none'; base-uri 'none'; form-action 'none'");
}

QByteArray policyPrefix(const WidgetManifest &manifest)
{
    return (QStringLiteral("<!doctype html><meta http-equiv=\"Content-Security-Policy\" content=\"")
            + contentSecurityPolicy(manifest) + QStringLiteral("\">"))
        .toUtf8();
}

QByteArray mimeTypeForFile(const QString &path)
{
    // The web's own types first, so they never depend on the desktop's database.
    static const QHash<QString, QByteArray> webTypes = {
        {QStringLiteral("html"), "text/html"},        {QStringLiteral("htm"), "text/html"},
        {QStringLiteral("css"), "text/css"},          {QStringLiteral("js"), "text/javascript"},
        {QStringLiteral("mjs"), "text/javascript"},   {QStringLiteral("json"), "application/json"},
        {QStringLiteral("svg"), "image/svg+xml"},     {QStringLiteral("png"), "image/png"},
        {QStringLiteral("jpg"), "image/jpeg"},        {QStringLiteral("jpeg"), "image/jpeg"},
        {QStringLiteral("gif"), "image/gif"},         {QStringLiteral("webp"), "image/webp"},
        {QStringLiteral("ico"), "image/x-icon"},      {QStringLiteral("woff"), "font/woff"},
        {QStringLiteral("woff2"), "font/woff2"},      {QStringLiteral("ttf"), "font/ttf"},
        {QStringLiteral("otf"), "font/otf"},          {QStringLiteral("txt"), "text/plain"},
        {QStringLiteral("wasm"), "application/wasm"}, {QStringLiteral("mp3"), "audio/mpeg"},
        {QStringLiteral("wav"), "audio/wav"},         {QStringLiteral("mp4"), "video/mp4"},
    };
    // Lower-cased so "Icon.PNG" matches "png"; a name without an extension, such as "LICENSE", is
    // served as octet-stream without asking the MIME database.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix.isEmpty())
        return QByteArrayLiteral("application/octet-stream");
    if (const auto known = webTypes.constFind(suffix); known != webTypes.constEnd())
        return known.value();
    // MatchExtension looks at the name only and never at the file's contents; isDefault catches
    // the database's generic fallback type.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return QByteArrayLiteral("application/octet-stream");
    return type.name().toUtf8();
}

Result<WidgetResourceReply> serveWidgetResource(const QUrl &url, const WidgetPackage &package,
                                                const QString &sdkFolder)
{
    // Only the host is checked here; the scheme is not.
    if (!url.isValid() || url.host() != QLatin1String(widgetHost))
        return Error{QStringLiteral("Invalid resource origin")};

    // Decoded so percent escapes become characters before the path is resolved; mid(1) drops the
    // leading slash, so "/_vorn/a.js" becomes "_vorn/a.js" and then "a.js" inside sdkFolder.
    const QString path = url.path(QUrl::FullyDecoded).mid(1);
    static const QString sdkPrefix = QStringLiteral("_vorn/");
    const bool fromSdk = path.startsWith(sdkPrefix);
    // WidgetPackage::resource resolves the relative path against the chosen folder; its error is
    // passed on unchanged.
    const Result<QString> file = WidgetPackage::resource(fromSdk ? path.mid(sdkPrefix.size()) : path,
                                                         fromSdk ? sdkFolder : package.root);
    if (!file)
        return file.error();

    // A file over the limit comes back marked tooLarge rather than failing, so that case gets its
    // own message below.
    const Result<BoundedFile> read = readRegularFile(*file, maximumResourceBytes);
    if (!read)
        return read.error();
    if (read->tooLarge)
        return Error{QStringLiteral("Resource is too large")};

    WidgetResourceReply reply{mimeTypeForFile(*file), read->bytes};
    // The prefix is chosen by the "html" suffix only: a ".htm" file gets text/html from the table
    // but no prefix, and so falls into the next branch as text/plain.
    if (QFileInfo(*file).suffix().toLower() == QLatin1String("html"))
        reply.body.prepend(policyPrefix(package.manifest));
    else if (reply.mimeType == "text/html" || reply.mimeType == "application/xhtml+xml")
        reply.mimeType = QByteArrayLiteral("text/plain");   // a page without the policy must not render
    return reply;
}

} // namespace tavlora
