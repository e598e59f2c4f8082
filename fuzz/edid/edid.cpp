// EDID blocks: parsing is deterministic, a refusal always says why, and an
// accepted block gives a well-formed vendor id and a stable display number.
#include "FuzzCheck.h"

#include "platform/Edid.h"

using namespace tavlora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input = fuzz::bytes(data, size);
    QString error;
    QString againError;
    const auto first = parseEdid(input, &error);
    const auto again = parseEdid(input, &againError);
    FUZZ_CHECK(first == again);
    FUZZ_CHECK(error == againError);
    if (!first) {
        FUZZ_CHECK(!error.isEmpty());
        return 0;
    }
    FUZZ_CHECK(first->pnpID == pnpIDFromVendor(first->vendor));
    FUZZ_CHECK(displayNumberFor(*first) == displayNumberFor(*again));
    (void)first->serialString();
    return 0;
}
