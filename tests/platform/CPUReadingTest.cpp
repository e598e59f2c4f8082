/*
 * Checks that utilization between two CPU readings is empty when nothing elapsed or a counter went
 * backward, and a percentage otherwise.
 */
#include "platform/CPUReading.h"

#include <gtest/gtest.h>

namespace tavlora {
namespace {

TEST(CPUReading, Utilization)
{
    const CPUReading a{100, 50, 1000, 5};
    EXPECT_EQ(CPUReading::utilization(a, a), std::nullopt);
    EXPECT_EQ(CPUReading::utilization(a, {110, 50, 999, 5}), std::nullopt);   // idle went back
    EXPECT_DOUBLE_EQ(*CPUReading::utilization(a, {130, 60, 1060, 5}), 40.0);
    EXPECT_DOUBLE_EQ(*CPUReading::utilization(a, {100, 50, 1100, 5}), 0.0);
}

} // namespace
} // namespace tavlora
