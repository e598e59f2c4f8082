#pragma once

#include "platform/Error.h"

#include <functional>

namespace tavlora {

// Called on the main thread when an asynchronous service operation that
// cannot fail has finished.
using Done = std::function<void()>;
// Called on the main thread with the outcome of an operation that can fail.
using Completion = std::function<void(Result<void>)>;

inline void finish(const Done &done)
{
    if (done)
        done();
}

inline void finish(const Completion &done, Result<void> result)
{
    if (done)
        done(std::move(result));
}

} // namespace tavlora
