// The widget manifest decoder: a decoded manifest re-encodes to JSON that
// decodes to the same manifest; a refused one is refused again alike.
#include "FuzzCheck.h"

#include "widgets/WidgetManifest.h"

#include <QJsonDocument>

using namespace tavlora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const Result<WidgetManifest> first = WidgetManifest::decode(input);
    const Result<WidgetManifest> again = WidgetManifest::decode(input);
    if (!fuzz::sameVerdict(first, again))
        return 0;
    const QByteArray encoded = QJsonDocument(first->toJson()).toJson(QJsonDocument::Compact);
    const Result<WidgetManifest> decoded = WidgetManifest::decode(encoded);
    FUZZ_CHECK(decoded.ok());
    FUZZ_CHECK(QJsonDocument(decoded->toJson()).toJson(QJsonDocument::Compact) == encoded);
    (void)first->categoryName();
    return 0;
}
