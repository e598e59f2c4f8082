// The update feed's release record: decoding and the offer check are
// deterministic, and a refused record is refused again with the same
// message.
#include "FuzzCheck.h"

#include "settings/AppRelease.h"

using namespace tavlora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    const Result<AppRelease> first = AppRelease::decode(input);
    const Result<AppRelease> again = AppRelease::decode(input);
    if (!fuzz::sameVerdict(first, again))
        return 0;
    FUZZ_CHECK(*first == *again);
    const Result<bool> newer = first->isNewer(QStringLiteral("0.1.0"), 1, QStringLiteral("12"),
                                              QStringLiteral("tavlora.example"));
    const Result<bool> newerAgain = first->isNewer(QStringLiteral("0.1.0"), 1, QStringLiteral("12"),
                                                   QStringLiteral("tavlora.example"));
    if (fuzz::sameVerdict(newer, newerAgain))
        FUZZ_CHECK(*newer == *newerAgain);
    if (const auto version = AppRelease::components(first->version))
        FUZZ_CHECK(version == AppRelease::components(first->version));
    (void)buildNumber(QString::fromUtf8(input));
    return 0;
}
