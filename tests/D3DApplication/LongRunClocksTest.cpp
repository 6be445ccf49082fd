// The frame's stopwatches over a run of many weeks: the application clock (usage-report keep-alives, the frame
// statistics) and the frames-per-second count, past the tick count's signed range and across its wrap.
#include "LoopTestApplication.h"

#include "Engine/CMultimediaTimer.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace
{
constexpr double kDaySeconds = 24.0 * 60.0 * 60.0;

class LongRunClocks : public RealTimeLoopTest
{
  protected:
    // Renders frames at the rate (a whole number of milliseconds apart) for about the span; returns the seconds
    // that passed.
    static double RenderAt(ManualSystemClock& clock, LoopTestApplication& app, int framesPerSecond, double seconds)
    {
        const int frames = static_cast<int>(seconds * framesPerSecond);
        const int stepMs = 1000 / framesPerSecond;
        for (int i = 0; i < frames; ++i)
        {
            clock.Advance(stepMs * 0.001);
            EXPECT_EQ(app.Render3DEnvironment(), S_OK);
        }
        return frames * stepMs * 0.001;
    }

    ManualSystemClock m_Clock;
    ScopedSystemClock m_ClockScope{&m_Clock};
};
} // namespace

TEST_F(LongRunClocks, ApplicationClockAndFrameRateRunOnForWeeks)
{
    LoopTestApplication app;
    ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
    // The first frame starts the application clock from 0.
    ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    const uint32_t firstTick = m_Clock.ReadTickCount();
    double elapsed = 0.0;
    elapsed += RenderAt(m_Clock, app, 25, 2.5);
    EXPECT_NEAR(app.m_fFPS, 25.0f, 0.25f);

    bool wrapped = false;
    uint32_t previousTick = firstTick;
    // One frame a day, as a wallpaper at a standstill would draw at the least; on the days around the tick count's
    // signed range (24.86 days) and its wrap (49.71 days) the frame rate is measured anew at a rate of that day.
    for (int day = 1; day <= 52; ++day)
    {
        SCOPED_TRACE(day);
        m_Clock.Advance(kDaySeconds);
        elapsed += kDaySeconds;
        ASSERT_EQ(app.Render3DEnvironment(), S_OK);
        const uint32_t tick = m_Clock.ReadTickCount();
        wrapped = wrapped || tick < previousTick;
        previousTick = tick;
        EXPECT_NEAR(app.m_pAppTimer->GetTime(), elapsed, 1e-3);
        if (day == 2 || day == 24 || day == 25 || day == 26 || day == 49 || day == 50 || day == 51 || day == 52)
        {
            const int rate = day % 2 ? 20 : 25;
            elapsed += RenderAt(m_Clock, app, rate, 2.5);
            // Frames a whole number of milliseconds apart, counted over just more than a second: the rate itself.
            EXPECT_NEAR(app.m_fFPS, static_cast<float>(rate), 0.01f * rate);
            EXPECT_NEAR(app.m_pAppTimer->GetTime(), elapsed, 1e-3);
        }
    }
    EXPECT_TRUE(wrapped) << "the run crossed the tick count's wrap";
    EXPECT_GT(elapsed * 1000.0, 4294967296.0);
    SendMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
}
