// The touch controller's input reports: any stream of reports gives
// positions inside the panel and phases in a sound order.
#include "FuzzCheck.h"

#include "touch/TouchDecoder.h"

#include <cmath>

using namespace tavlora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Reports of up to eight bytes, each led by its report id.
    TouchDecoder decoder;
    bool down = false;
    for (size_t offset = 0; offset < size;) {
        const quint32 reportID = data[offset];
        const size_t length = std::min<size_t>(size - offset - 1, 8);
        const std::span<const quint8> report(data + offset + 1, length);
        offset += 1 + length;
        const auto sample = decoder.decode(reportID, report);
        if (!sample)
            continue;
        FUZZ_CHECK(std::isfinite(sample->normalized.x()) && std::isfinite(sample->normalized.y()));
        FUZZ_CHECK(sample->normalized.x() >= 0 && sample->normalized.x() <= 1);
        FUZZ_CHECK(sample->normalized.y() >= 0 && sample->normalized.y() <= 1);
        switch (sample->phase) {
        case TouchSample::Phase::began:
            FUZZ_CHECK(!down);
            down = true;
            break;
        case TouchSample::Phase::moved:
            FUZZ_CHECK(down);
            break;
        case TouchSample::Phase::ended:
            FUZZ_CHECK(down);
            down = false;
            break;
        }
        FUZZ_CHECK(decoder.previous().has_value() == down);
    }
    return 0;
}
