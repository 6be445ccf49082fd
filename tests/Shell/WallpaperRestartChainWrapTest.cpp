// A run forgets its chain of restarts once the chain's ten-minute gap has passed, asked at each idle pass: the tick
// count wraps after 2^32 ms, and a chain kept that long would take a restart near the wrap's anniversary for its
// next. Within the gap the chain holds, however the tick count got there.
#include "RestartChainSupport.h"
#include "WallpaperTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace
{
constexpr uint64_t kMinuteMs = 60 * 1000;
constexpr uint64_t kHourMs = 60 * kMinuteMs;
constexpr uint64_t kTickWrapMs = uint64_t(1) << 32;
// More passes than a display change needs to restart: it holds five seconds.
constexpr int kRestartPassLimit = 60;

struct WrapCase
{
    const char* name;
    // How far the tick count moves after the run's first pass, and by how much at most in one idle pass.
    uint64_t moveMs;
    uint64_t stepMs;
    // The place of the display's restart in its chain; 0: the ninth, which stops the wallpaper instead.
    unsigned count;
};

const WrapCase kWrapCases[] = {
    // The machine sleeps for hours at a time, through the wrap and five minutes past it.
    {"a wrap and five minutes in sleeps of an hour", kTickWrapMs + 5 * kMinuteMs, kHourMs, 1},
    {"a sleep of two minutes short of the wrap, then seven minutes", kTickWrapMs + 5 * kMinuteMs,
     kTickWrapMs - 2 * kMinuteMs, 1},
    {"nine minutes in passes of two seconds", 9 * kMinuteMs, 2000, 0},
};
} // namespace

class WallpaperRestartChainWrap : public WallpaperStepTest, public testing::Test
{
  protected:
    void SetUp() override
    {
        if (!PrepareWallpaper(false))
            GTEST_SKIP() << "no wallpaper here";
    }
    void TearDown() override { EndWallpaper(); }
};

TEST_F(WallpaperRestartChainWrap, ARunForgetsItsChainOnceTheGapHasPassed)
{
    for (const WrapCase& c : kWrapCases)
    {
        SCOPED_TRACE(c.name);
        TickCountStandIn ticks;
        shellCommandLine = "/w /RESTARTED=display /RESTARTCHAIN=8," + std::to_string(ticks.tick);
        MakeShell();
        ASSERT_FALSE(HasFatalFailure());
        Settle();
        ASSERT_EQ(8u, app->GetRestartChainCount());
        const int balloonsBefore = balloons;
        for (uint64_t moved = 0; moved < c.moveMs;)
        {
            const uint64_t step = std::min(c.stepMs, c.moveMs - moved);
            ticks.tick += static_cast<uint32_t>(step);
            moved += step;
            now += 2000;
            app->OnIdle();
        }
        ShellLogMark mark;
        app->m_Adapters[app->m_SelectedAdapter].d3ddmDesktop.Width += 16;
        for (int i = 0; i < kRestartPassLimit && app->startedPrograms.empty(); ++i)
            Settle();
        if (c.count == 0)
        {
            EXPECT_TRUE(app->startedPrograms.empty());
            EXPECT_TRUE(app->IsWallpaperStopped());
            EXPECT_EQ(balloonsBefore + 1, balloons);
            EXPECT_NE(std::string::npos, mark.Since().find("The wallpaper restarted 8 times in a row, and the display "
                                                           "changed again: it stops\n"))
                << mark.Since();
            continue;
        }
        ASSERT_EQ(1u, app->startedPrograms.size());
        EXPECT_EQ("/w /RESTARTED=display /RESTARTCHAIN=" + std::to_string(c.count) + "," + std::to_string(ticks.tick),
                  SwitchesOf(app->startedPrograms[0]));
        EXPECT_EQ(balloonsBefore, balloons);
    }
}
