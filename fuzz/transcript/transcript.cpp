// Coding-agent transcripts (Claude Code and Codex, picked by the first
// byte): reading is deterministic, reading the same lines in two blocks cut
// at a line end gives the same session, and what the widgets get is JSON.
#include "FuzzCheck.h"

#include "integrations/AIActivityScan.h"
#include "integrations/AISession.h"

#include <QBuffer>
#include <QJsonDocument>

using namespace tavlora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const QString provider = (data[0] & 1) ? QStringLiteral("codex") : QStringLiteral("claude");
    QByteArray transcript = fuzz::bytes(data + 1, size - 1);
    const AISession fresh = AISession::fresh(QStringLiteral("id"), provider, QStringLiteral("/tmp/rollout-fuzz.jsonl"), 1);

    AISession whole = fresh;
    AISession::parse(transcript, whole);
    AISession again = fresh;
    AISession::parse(transcript, again);
    FUZZ_CHECK(QJsonDocument(whole.snapshot()).toJson() == QJsonDocument(again.snapshot()).toJson());

    const qsizetype cut = transcript.indexOf('\n', transcript.size() / 2);
    if (cut >= 0) {
        AISession pieces = fresh;
        AISession::parse(transcript.left(cut + 1), pieces);
        AISession::parse(transcript.mid(cut + 1), pieces);
        FUZZ_CHECK(QJsonDocument(pieces.snapshot()).toJson() == QJsonDocument(whole.snapshot()).toJson());
    }

    QBuffer device(&transcript);
    device.open(QIODevice::ReadOnly);
    AISession scanned = fresh;
    AIActivityScan::read(device, scanned);
    const QByteArray shown = QJsonDocument(scanned.snapshot()).toJson(QJsonDocument::Compact);
    FUZZ_CHECK(QJsonDocument::fromJson(shown).isObject());
    return 0;
}
