// The exit line "Average FPS" after a run of 60 days without usage reports: the application clock it divides by
// lost nothing when the tick count wrapped (49.7 days), whether frames were drawn all along or the display stayed
// dark for weeks in between.
#include "ShellTestApp.h"

#include "Engine/CSystemClock.h"
#include "Engine/TimeUtils.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace
{
constexpr double kDay = 24.0 * 60.0 * 60.0;
constexpr int kDays = 60;

// The counter and the tick count, moved by the test alone.
class ManualTicks : public CSystemClock
{
  public:
    ManualTicks()
    {
        // The frame clock keeps the counter frequency it read first: the counter runs in the system's own units.
        LARGE_INTEGER value;
        QueryPerformanceFrequency(&value);
        m_Frequency = value.QuadPart > 0 ? value.QuadPart : 1000;
        QueryPerformanceCounter(&value);
        m_Counter = value.QuadPart;
    }
    bool ReadCounter(int64_t& count) override
    {
        count = m_Counter;
        return true;
    }
    bool ReadFrequency(int64_t& frequency) override
    {
        frequency = m_Frequency;
        return true;
    }
    uint32_t ReadTickCount() override { return m_Tick; }

    void Advance(double seconds)
    {
        m_Counter += static_cast<int64_t>(seconds * static_cast<double>(m_Frequency));
        m_Tick += static_cast<uint32_t>(seconds * 1000.0);
    }
    uint32_t Tick() const { return m_Tick; }

  private:
    int64_t m_Frequency = 1000;
    int64_t m_Counter = 0;
    // Ten days before the wrap: the run crosses it early and goes on far past it.
    uint32_t m_Tick = 0xFFFFFFFFu - 10u * 24u * 60u * 60u * 1000u;
};

class ShellFrameStatisticsLongRun : public testing::Test
{
  protected:
    void SetUp() override
    {
        m_SavedTestingMode = g_bTestingMode;
        g_bTestingMode = 0;
        m_pPrevious = SetSystemClock(&ticks);
    }
    void TearDown() override
    {
        SetSystemClock(m_pPrevious);
        // Back on the system's counter, the frame clock goes on from 0 for the tests after this one.
        GetGlobalTimer()->SetTime(0.0);
        g_bTestingMode = m_SavedTestingMode;
    }

    ManualTicks ticks;

  private:
    CSystemClock* m_pPrevious = nullptr;
    int m_SavedTestingMode = 0;
};
} // namespace

TEST_F(ShellFrameStatisticsLongRun, AverageFpsDividesTheFramesBySixtyDays)
{
    struct Case
    {
        const char* name;
        // A frame every day; otherwise the display stays dark and only the loop's idle passes come, daily.
        bool frameEveryDay;
    };
    const Case cases[] = {{"a frame every day", true}, {"dark for two months, idle passes only", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The frame clock is the process's: it starts each case where a fresh process has it.
        GetGlobalTimer()->SetTime(0.0);
        ShellPlaces places;
        ShellTestApp app("/s");
        app.m_dwCreationWidth = 320;
        app.m_dwCreationHeight = 240;
        ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
        ASSERT_EQ(app.m_pAnalytics, nullptr) << "usage reports are not configured";
        // The first frame starts the application clock and the statistics.
        ASSERT_EQ(app.Render3DEnvironment(), S_OK);
        uint32_t previousTick = ticks.Tick();
        bool wrapped = false;
        for (int day = 1; day <= kDays; ++day)
        {
            ticks.Advance(kDay);
            wrapped = wrapped || ticks.Tick() < previousTick;
            previousTick = ticks.Tick();
            app.SendKeepAlive();
            if (c.frameEveryDay || day == kDays)
                ASSERT_EQ(app.Render3DEnvironment(), S_OK);
        }
        ASSERT_TRUE(wrapped) << "the run crossed the tick count's wrap";
        // The frames of 25 a second over the run; the test draws only a few of them.
        app.m_FrameCount = static_cast<uint32_t>(kDays * kDay * 25.0);

        const size_t mark = g_MainLog.GetText().size();
        SendMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
        app.ReleaseDeviceAndDestroyWindow();
        DrainShellMessages();
        const std::string log = g_MainLog.GetText().substr(mark);
        const size_t at = log.find("Average FPS: ");
        ASSERT_NE(at, std::string::npos) << log;
        double average = 0.0;
        ASSERT_EQ(std::sscanf(log.c_str() + at, "Average FPS: %lf", &average), 1);
        EXPECT_NEAR(average, 25.0, 0.05) << log.substr(at, 60);
    }
}
