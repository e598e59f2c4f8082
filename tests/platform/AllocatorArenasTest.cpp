/*
 * Tests how a glibc malloc arena cap is joined to GLIBC_TUNABLES: withArenaLimit builds the joined
 * text, and withArenaLimitForChildren sets it only while its callback runs, then restores the
 * environment.
 */
#include "platform/AllocatorArenas.h"

#include <gtest/gtest.h>

namespace tavlora {
namespace {

TEST(AllocatorArenas, TheCapJoinsTheUsersTunablesWithoutOverridingTheirs)
{
    struct Case {
        const char *tunables;
        const char *expected;
    };
    // An arena_max already in the user's tunables wins over the cap, and a trailing colon is not
    // doubled when the cap is appended.
    const Case cases[] = {
        {"", "glibc.malloc.arena_max=2"},
        {"glibc.malloc.tcache_count=0", "glibc.malloc.tcache_count=0:glibc.malloc.arena_max=2"},
        {"glibc.malloc.tcache_count=0:", "glibc.malloc.tcache_count=0:glibc.malloc.arena_max=2"},
        {"glibc.malloc.arena_max=8", "glibc.malloc.arena_max=8"},
        {"glibc.malloc.trim_threshold=0:glibc.malloc.arena_max=1", "glibc.malloc.trim_threshold=0:glibc.malloc.arena_max=1"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(withArenaLimit(c.tunables, 2), QByteArray(c.expected)) << c.tunables;
}

// Sets the variable when a value is given and removes it for nullptr, so each case starts from a
// known environment.
void setOrUnset(const char *name, const char *value)
{
    if (value)
        qputenv(name, value);
    else
        qunsetenv(name);
}

// Children started inside see the cap, or the user's own; afterwards the
// variable is what it was.
TEST(AllocatorArenas, TheCapIsSetOnlyWhileChildrenStart)
{
    struct Case {
        const char *tunables;        // GLIBC_TUNABLES before, or unset
        const char *mallocArenaMax;  // MALLOC_ARENA_MAX, or unset
        const char *inside;          // GLIBC_TUNABLES while children start, or unset
    };
    // With MALLOC_ARENA_MAX set, no cap is added and GLIBC_TUNABLES stays unset inside the
    // callback.
    const Case cases[] = {
        {nullptr, nullptr, "glibc.malloc.arena_max=2"},
        {"glibc.malloc.tcache_count=0", nullptr, "glibc.malloc.tcache_count=0:glibc.malloc.arena_max=2"},
        {"glibc.malloc.arena_max=8", nullptr, "glibc.malloc.arena_max=8"},
        {nullptr, "4", nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.inside ? c.inside : "unset");
        setOrUnset("GLIBC_TUNABLES", c.tunables);
        setOrUnset("MALLOC_ARENA_MAX", c.mallocArenaMax);
        bool setInside = false;
        QByteArray inside;
        withArenaLimitForChildren(2, [&] {
            setInside = qEnvironmentVariableIsSet("GLIBC_TUNABLES");
            inside = qgetenv("GLIBC_TUNABLES");
        });
        // An unset variable also reads as an empty QByteArray, so setInside is what tells unset
        // apart from set.
        EXPECT_EQ(setInside, c.inside != nullptr);
        EXPECT_EQ(inside, QByteArray(c.inside));
        EXPECT_EQ(qEnvironmentVariableIsSet("GLIBC_TUNABLES"), c.tunables != nullptr);
        EXPECT_EQ(qgetenv("GLIBC_TUNABLES"), QByteArray(c.tunables));
    }
    // Clears both variables so later tests in the process do not inherit the last case's
    // environment.
    qunsetenv("GLIBC_TUNABLES");
    qunsetenv("MALLOC_ARENA_MAX");
}

} // namespace
} // namespace tavlora
