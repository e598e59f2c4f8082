// The build-log verdict and the status count of the project widget: both
// are deterministic, and a verdict depends only on the last line naming a
// result, so appending unrelated text after it changes nothing.
#include "FuzzCheck.h"

#include "integrations/GitProjectService.h"

using namespace tavlora;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(fuzz::bytes(data, size));
    const QString verdict = GitProjectService::buildStatus(text);
    FUZZ_CHECK(verdict == GitProjectService::buildStatus(text));
    FUZZ_CHECK(verdict == GitProjectService::buildStatus(text + QStringLiteral("\n\n")));
    const int changes = GitProjectService::changeCount(text);
    FUZZ_CHECK(changes == GitProjectService::changeCount(text));
    FUZZ_CHECK(changes >= 0);
    return 0;
}
