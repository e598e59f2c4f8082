/*
 * Each live SaveInProgress holds one count in a process-wide atomic counter, raised on
 * construction and lowered on destruction.
 */
#include "platform/SaveInProgress.h"

#include <atomic>

namespace tavlora {

namespace {

std::atomic<int> underWay{0};

} // namespace

SaveInProgress::SaveInProgress() noexcept
{
    ++underWay;
}

SaveInProgress::~SaveInProgress()
{
    --underWay;
}

int SaveInProgress::count() noexcept
{
    return underWay.load();
}

} // namespace tavlora
