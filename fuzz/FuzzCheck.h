#pragma once

#include "platform/Error.h"

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <cstdlib>

// A property that must hold for every input; a broken one is a finding and
// stops the fuzzer with the input kept as an artifact.
#define FUZZ_CHECK(condition)                                                                    \
    do {                                                                                         \
        if (!(condition)) {                                                                      \
            std::fprintf(stderr, "Property failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
            std::abort();                                                                        \
        }                                                                                        \
    } while (false)

namespace tavlora::fuzz {

inline QByteArray bytes(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// Splits the input at its first newline: a short setting line and the rest.
inline std::pair<QByteArray, QByteArray> splitFirstLine(const QByteArray &input)
{
    const qsizetype newline = input.indexOf('\n');
    if (newline < 0)
        return {input, {}};
    return {input.left(newline), input.mid(newline + 1)};
}

// The same input judged twice: accepted both times, or refused both times
// with the same, non-empty message. True when accepted.
template <typename T>
bool sameVerdict(const Result<T> &first, const Result<T> &again)
{
    FUZZ_CHECK(first.ok() == again.ok());
    if (first.ok())
        return true;
    FUZZ_CHECK(first.error() == again.error());
    FUZZ_CHECK(!first.error().message.isEmpty());
    return false;
}

} // namespace tavlora::fuzz
