// The multimedia stopwatch over runs longer than the tick count's signed range (24.8 days) and across its wrap
// (49.7 days): a wallpaper started with Windows on a machine that stays on reaches both.
#include "Engine/CMultimediaTimer.h"
#include "Engine/TimeUtils.h"

#include "FakeSystemClock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
constexpr uint32_t kDayMs = 24u * 60u * 60u * 1000u;
constexpr uint64_t kSignedRangeMs = 1ull << 31;

class MultimediaClockLongRun : public testing::Test
{
  protected:
    void SetUp() override
    {
        m_SavedMode = g_bTestingMode;
        g_bTestingMode = 0;
    }
    void TearDown() override { g_bTestingMode = m_SavedMode; }

    FakeSystemClock m_System;

  private:
    int m_SavedMode = 0;
};
} // namespace

TEST_F(MultimediaClockLongRun, ReadDailyItRunsOnPastTheSignedRangeAndAcrossTheWrap)
{
    const struct
    {
        const char* name;
        uint32_t startTicks;
    } cases[] = {
        {"from a fresh boot", 1000u},
        // The tick count wraps on day 20 of this run and the run goes on past 24.8 days after that.
        {"across the wrap", 0xFFFFFFFFu - 20u * kDayMs},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_System.ticks = c.startTicks;
        CMultimediaTimer timer;
        uint64_t elapsedMs = 0;
        // 60 days, read once a day and once more a little after each day.
        for (int day = 1; day <= 60; ++day)
        {
            m_System.ticks += kDayMs;
            elapsedMs += kDayMs;
            ASSERT_NEAR(timer.GetTime(), elapsedMs * 0.001, 1e-6) << "day " << day;
            m_System.ticks += 250;
            elapsedMs += 250;
            ASSERT_NEAR(timer.GetTime(), elapsedMs * 0.001, 1e-6) << "day " << day << " + 250 ms";
        }
        EXPECT_GT(elapsedMs, 2 * kSignedRangeMs) << "the run went past the signed range and the wrap";
        EXPECT_EQ(m_System.periodsOpen, 0);
    }
}

TEST_F(MultimediaClockLongRun, OneReadAfterMoreThanTheSignedRangeCountsItWhole)
{
    // A stopwatch read at its start and at the end of the run only (the frame statistics without usage reports).
    const uint32_t spans[] = {static_cast<uint32_t>(kSignedRangeMs - 1), static_cast<uint32_t>(kSignedRangeMs),
                              static_cast<uint32_t>(kSignedRangeMs + 1000), 0xFFFFFFFFu};
    for (uint32_t span : spans)
    {
        SCOPED_TRACE(span);
        m_System.ticks = 0xF0000000u;
        CMultimediaTimer timer;
        m_System.ticks += span;
        EXPECT_NEAR(timer.GetTime(), span * 0.001, 1e-6);
    }
}

TEST_F(MultimediaClockLongRun, SetTimeAndSpeedStillApplyAfterALongRun)
{
    m_System.ticks = 5000u;
    CMultimediaTimer timer;
    for (int day = 0; day < 30; ++day)
    {
        m_System.ticks += kDayMs;
        timer.GetTime();
    }
    // The frame loop sets the application clock back to 0 at its first frame; after that, time runs from 0.
    timer.SetTime(0.0f);
    m_System.ticks += 1500;
    EXPECT_NEAR(timer.GetTime(), 1.5, 1e-9);
    timer.SetSpeed(2.0f);
    m_System.ticks += 1000;
    EXPECT_NEAR(timer.GetTime(), 3.5, 1e-6);
    // And on past the signed range once more.
    for (int day = 0; day < 30; ++day)
    {
        m_System.ticks += kDayMs;
        timer.GetTime();
    }
    EXPECT_NEAR(timer.GetTime(), 3.5 + 2.0 * 30.0 * kDayMs * 0.001, 1e-3);
}
