/*
 * Checks that the milliseconds between two 32-bit tick readings are right across the counter's
 * wrap and limited to a cap, the default or the caller's own.
 */
#include "Engine/CSystemClock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
// Expected is now minus previous in unsigned arithmetic, then capped: 0x10 - 0xFFFFFFF0 wraps to
// 0x20.
struct TickStepCase
{
    uint32_t previous;
    uint32_t now;
    uint32_t counted;
};

TEST(CountedTickStep, CountsShortStepsAcrossTheWrapAndCapsASleep)
{
    const TickStepCase cases[] = {
        {1000, 1000, 0},
        {1000, 1040, 40},
        {1000, 1000 + kMaxCountedTickStepMs, kMaxCountedTickStepMs},
        {0xFFFFFFF0u, 0x10u, 0x20u},                              // across the wrap
        {1000, 1000 + 8u * 3600u * 1000u, kMaxCountedTickStepMs}, // eight hours asleep
        {0xFFFF0000u, 8u * 3600u * 1000u, kMaxCountedTickStepMs}, // a sleep across the wrap
    };
    for (const TickStepCase& c : cases)
        EXPECT_EQ(CountedTickStep(c.previous, c.now), c.counted) << c.previous << " -> " << c.now;
}

TEST(CountedTickStep, TakesACapOfItsCallers)
{
    EXPECT_EQ(CountedTickStep(0xFFFFFF00u, 0x100u, 1000), 0x200u);
    // The wrapped step is 0x500, or 1280, so the cap of 1000 applies.
    EXPECT_EQ(CountedTickStep(0xFFFFFF00u, 0x400u, 1000), 1000u);
    EXPECT_EQ(CountedTickStep(5, 5 + 8u * 3600u * 1000u, 1000), 1000u);
}
} // namespace
