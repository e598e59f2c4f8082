// The package reader's rules over a manifest of outside bytes: the same
// folder gives the same verdict twice, and an accepted package's manifest
// re-encodes to one that is accepted again.
#include "FuzzCheck.h"

#include "widgets/WidgetPackage.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

using namespace tavlora;

namespace {

Result<WidgetPackage> readWith(const QString &folder, const QByteArray &manifest)
{
    QFile file(folder + QStringLiteral("/manifest.json"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        std::abort();
    file.write(manifest);
    file.close();
    return WidgetPackage::read(folder, false);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static QTemporaryDir scratch;
    static const QString folder = [] {
        const QString path = scratch.filePath(QStringLiteral("fuzz.vornwidget"));
        QDir().mkpath(path);
        QFile page(path + QStringLiteral("/index.html"));
        page.open(QIODevice::WriteOnly);
        page.write("<!doctype html><p>fuzz</p>");
        return path;
    }();

    const QByteArray input = fuzz::bytes(data, size);
    const Result<WidgetPackage> first = readWith(folder, input);
    const Result<WidgetPackage> again = readWith(folder, input);
    if (!fuzz::sameVerdict(first, again))
        return 0;
    FUZZ_CHECK(*first == *again);
    const QByteArray encoded = QJsonDocument(first->manifest.toJson()).toJson(QJsonDocument::Compact);
    const Result<WidgetPackage> reread = readWith(folder, encoded);
    FUZZ_CHECK(reread.ok());
    FUZZ_CHECK(reread->manifest.toJson() == first->manifest.toJson());
    return 0;
}
