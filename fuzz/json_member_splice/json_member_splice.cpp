// The splice that rewrites one entry of Claude Code's settings: for every
// text Qt reads as an object, the scanner follows it, the rewritten text
// still reads as an object, holds the new entry, and every other entry keeps
// its text.
#include "FuzzCheck.h"

#include "integrations/JsonMemberSplice.h"

#include <QJsonDocument>

using namespace tavlora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray text = fuzz::bytes(data, size);
    QJsonParseError error;
    const QJsonDocument before = QJsonDocument::fromJson(text, &error);
    if (error.error != QJsonParseError::NoError || !before.isObject())
        return 0;
    const std::optional<JsonMemberSplice> splice = JsonMemberSplice::scan(text);
    FUZZ_CHECK(splice.has_value());
    const QJsonObject entry{{QStringLiteral("command"), QStringLiteral("/bin/sh 'x'")},
                            {QStringLiteral("type"), QStringLiteral("command")}};
    const QByteArray rewritten = splice->withMember(QStringLiteral("statusLine"), entry);
    const QJsonDocument after = QJsonDocument::fromJson(rewritten, &error);
    FUZZ_CHECK(error.error == QJsonParseError::NoError && after.isObject());
    const std::optional<JsonMemberSplice> again = JsonMemberSplice::scan(rewritten);
    FUZZ_CHECK(again.has_value());
    const std::optional<QByteArray> written = again->member(QStringLiteral("statusLine"));
    FUZZ_CHECK(written && QJsonDocument::fromJson(*written).object() == entry);
    // Compared as the scanner finds them, byte for byte: Qt's reading of a
    // repeated key depends on the other keys, so values read back by Qt may
    // differ where the text did not change.
    const QStringList keys = before.object().keys();
    for (const QString &key : keys) {
        if (key != QLatin1String("statusLine"))
            FUZZ_CHECK(again->member(key) == splice->member(key));
    }
    return 0;
}
