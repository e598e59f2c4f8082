#pragma once

#include <QByteArray>

#include <functional>

namespace tavlora {

// glibc's allocator gives threads that meet on the heap arenas of their own,
// up to eight per core, and keeps what is freed in each. A web widget's
// renderer runs a dozen threads (compositor, raster, garbage collector
// helpers): with an arena for each its memory creeps up for half an hour of
// pushes before it levels off. Two arenas keep the renderers nearly flat.
inline constexpr int allocatorArenaLimit = 2;

// Caps the arenas of this process, unless the user capped them
// (MALLOC_ARENA_MAX or GLIBC_TUNABLES). Arenas made before stay.
void limitAllocatorArenas(int count);

// The GLIBC_TUNABLES value `tunables` with the arena cap added; a cap the
// user already set is kept.
QByteArray withArenaLimit(const QByteArray &tunables, int count);

// Runs `start` with GLIBC_TUNABLES carrying the cap (the user's, when they
// gave one), so the processes it launches have it, then puts the variable
// back as it was: programs the app launches later do not inherit it.
void withArenaLimitForChildren(int count, const std::function<void()> &start);

} // namespace tavlora
