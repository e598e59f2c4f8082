// The widget scheme's path and URL rules: whatever a page asks for, a
// resolved path lies strictly inside the package (or the SDK folder), no
// file outside them is ever served, and a refusal stays the same refusal.
#include "FuzzCheck.h"

#include "widgets/WidgetPackage.h"
#include "widgets/WidgetResources.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

using namespace tavlora;

namespace {

struct Folders {
    QTemporaryDir scratch;
    QString package;
    QString sdk;
    QString secret;

    Folders()
    {
        package = scratch.filePath(QStringLiteral("pkg"));
        sdk = scratch.filePath(QStringLiteral("sdk"));
        secret = scratch.filePath(QStringLiteral("secret.txt"));
        QDir().mkpath(package + QStringLiteral("/sub"));
        QDir().mkpath(sdk);
        write(package + QStringLiteral("/index.html"), "<p>page</p>");
        write(package + QStringLiteral("/sub/app.js"), "1;");
        write(sdk + QStringLiteral("/vorn.js"), "2;");
        write(secret, "SECRET");
        QFile::link(secret, package + QStringLiteral("/link.txt"));
    }

    static void write(const QString &path, const QByteArray &bytes)
    {
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Folders folders;
    const QByteArray input = fuzz::bytes(data, size);

    // A package-relative path as written.
    const QString path = QString::fromUtf8(input);
    const Result<QString> resolved = WidgetPackage::resource(path, folders.package);
    const Result<QString> again = WidgetPackage::resource(path, folders.package);
    if (fuzz::sameVerdict(resolved, again)) {
        FUZZ_CHECK(*resolved == *again);
        FUZZ_CHECK(resolved->startsWith(folders.package + u'/'));
        FUZZ_CHECK(!resolved->split(u'/').contains(QStringLiteral("..")));
    }

    // The same bytes as a URL the page requests.
    WidgetPackage package;
    package.root = folders.package;
    package.manifest.id = QStringLiteral("fuzz");
    const QUrl url(QString::fromUtf8(input));
    const Result<WidgetResourceReply> reply = serveWidgetResource(url, package, folders.sdk);
    const Result<WidgetResourceReply> replyAgain = serveWidgetResource(url, package, folders.sdk);
    if (fuzz::sameVerdict(reply, replyAgain)) {
        FUZZ_CHECK(*reply == *replyAgain);
        FUZZ_CHECK(!reply->body.contains("SECRET"));
    }
    return 0;
}
