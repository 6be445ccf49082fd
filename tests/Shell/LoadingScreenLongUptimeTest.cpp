// The loading screen's redraws on a machine that has been up for weeks: the 50 ms between redraws is measured by
// the tick count's difference, so it holds the same after 30 days as after a minute, and across the tick count's
// wrap at about 49.7 days.
#include "ShellTestApp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
struct UptimeCase
{
    const char* name;
    DWORD firstTick;
};

constexpr DWORD kDayMs = 24u * 60 * 60 * 1000;

const UptimeCase kUptimes[] = {
    {"a minute", 60u * 1000},
    {"thirty days", 30u * kDayMs},
    {"forty-nine days", 49u * kDayMs},
    {"the tick count wraps during the loading", 0xFFFFFFFFu - 100},
    {"the tick count wraps at the first step", 0xFFFFFFFFu},
};

// Eight steps of an eighth each (percentages exact in any float arithmetic), 30 ms apart: a step more than 50 ms
// after the last redraw draws, and so does the last.
constexpr DWORD kSteps = 8;
const std::vector<std::string> kDrawn = {"Loading... 12%", "Loading... 37%", "Loading... 62%", "Loading... 87%",
                                         "Loading... 100%"};
} // namespace

TEST(LoadingScreenLongUptime, RedrawsEveryFiftyMillisecondsWhateverTheTickCount)
{
    for (const UptimeCase& c : kUptimes)
    {
        SCOPED_TRACE(c.name);
        ShellPlaces places;
        auto app = std::make_unique<ShellTestApp>("/s");
        app->m_dwCreationWidth = 320;
        app->m_dwCreationHeight = 240;
        DWORD now = c.firstTick;
        app->m_LoadingClock = [&now]() { return now; };
        ShellTestApp* shell = app.get();
        app->onLoadScene = [shell, &now, &c]() {
            shell->m_LoadingTotal = kSteps;
            for (DWORD step = 0; step < kSteps; ++step)
            {
                now = c.firstTick + step * 30;
                shell->OnLoadingProgress(step, kSteps);
            }
            now += 30;
        };
        ASSERT_EQ(S_OK, app->Create(GetModuleHandleA(nullptr)));
        EXPECT_EQ(kDrawn, app->loadingFrames);
        CloseShell(app);
    }
}
