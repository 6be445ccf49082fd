// A clock set to a time of weeks keeps that time to the last bit: a Start that sets the frame clock to its own time
// (and any other setter of a time that grows with the run) must not round it to a float's step of half a second.
#include "Engine/CAdjustableLocalTimer.h"
#include "Engine/CGlobalDebugTimer.h"
#include "Engine/CGlobalRealTimer.h"
#include "Engine/CLocalTimer.h"
#include "Engine/CMultimediaTimer.h"
#include "Engine/CQueryPerformanceTimer.h"
#include "Engine/TimeUtils.h"

#include "FakeSystemClock.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <type_traits>

namespace
{
constexpr double kDay = 24.0 * 60.0 * 60.0;

class ClockSetTimeLongRun : public testing::Test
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

TEST_F(ClockSetTimeLongRun, EveryClockSetToItsOwnTimeAfterSixtyDaysKeepsItAndRunsOnFromThere)
{
    // The source of the local clocks: moved by hand, as the frame clock moves once a frame.
    CGlobalDebugTimer source;
    source.SetSpeed(0.04f);
    struct Case
    {
        const char* name;
        std::function<std::unique_ptr<CTimer, void (*)(CTimer*)>()> make;
        // How far it has gone once 40 ms passed and a frame began.
        double step;
    };
    auto own = [](auto* clock) {
        using T = std::remove_pointer_t<decltype(clock)>;
        return std::unique_ptr<CTimer, void (*)(CTimer*)>(clock, [](CTimer* c) { delete static_cast<T*>(c); });
    };
    const double sourceStep = static_cast<double>(0.04f);
    const Case cases[] = {
        {"frame clock on the counter", [&] { return own(new CGlobalRealTimer<CQueryPerformanceTimer>()); }, 0.04},
        {"frame clock on the tick count", [&] { return own(new CGlobalRealTimer<CMultimediaTimer>()); }, 0.04},
        // Its own default step.
        {"testing frame clock", [&] { return own(new CGlobalDebugTimer()); }, static_cast<double>(0.01f)},
        {"counter stopwatch", [&] { return own(new CQueryPerformanceTimer()); }, 0.04},
        {"tick count stopwatch", [&] { return own(new CMultimediaTimer()); }, 0.04},
        {"local clock", [&] { return own(new CLocalTimer(1.0f, 0.0f, &source)); }, sourceStep},
        {"adjustable local clock", [&] { return own(new CAdjustableLocalTimer(&source)); }, sourceStep},
    };
    // Sixty days and 41 frames of 40 ms: a float holds it only to the nearest half second.
    const double weeks = 60.0 * kDay + 41 * sourceStep;
    ASSERT_NE(static_cast<double>(static_cast<float>(weeks)), weeks);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto clock = c.make();
        clock->SetTime(weeks);
        EXPECT_EQ(clock->GetTime(), weeks) << "set, with no time passing";
        clock->SetTime(clock->GetTime());
        EXPECT_EQ(clock->GetTime(), weeks) << "set to its own time";

        // The hardware clocks read the system, the frame clocks take it in their update, the local ones follow
        // their source.
        m_System.AdvanceSeconds(0.04);
        source.Update();
        clock->Update();
        EXPECT_NEAR(clock->GetTime(), weeks + c.step, 1e-9);
    }
}
