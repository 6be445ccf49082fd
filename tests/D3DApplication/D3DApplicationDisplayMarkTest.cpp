// The display's own mark on the frame's active flag: the display resumes only a frame it paused itself, whichever
// way the display went dark (the system's notice, the polled monitor device, or the frame's own power-off
// countdown), and a resume asked for while the display is dark waits for it.
#include "LoopTestApplication.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace
{
enum class DarkPath
{
    Notice,
    Polling,
    Countdown
};

struct MarkCase
{
    const char* name;
    DarkPath path;
    bool runningBeforeDark;
    // What another cause does while the display is dark: nothing, stop the frame, or ask it to run again.
    enum
    {
        Nothing,
        Stop,
        Resume
    } meanwhile;
    bool activeAfterWake;
};

void PrintTo(const MarkCase& c, std::ostream* out)
{
    *out << c.name;
}

class DisplayMarkFrame : public testing::Test
{
  protected:
    // The frame's handlers are called directly: how the window procedure reaches them is the shell's tests' part.
    void SetUp() override
    {
        g_bTestingMode = 0;
        AppTimer(kAppTimerStart);
        m_App.m_bActive = m_App.m_bReady = true;
        // Without the outside manager's power-off event the frame's own countdown decides.
        if (m_App.m_hMonitorPowerOffEvent)
            CloseHandle(m_App.m_hMonitorPowerOffEvent);
        m_App.m_hMonitorPowerOffEvent = nullptr;
    }
    void TearDown() override
    {
        // Not the system's: the destructor must not close it.
        m_App.m_hMonitorDevice = nullptr;
        AppTimer(kAppTimerStart);
    }

    void SendMonitorState(DWORD on)
    {
        POWERBROADCAST_SETTING notice = {};
        notice.PowerSetting = GUID_MONITOR_POWER_ON;
        notice.DataLength = sizeof(DWORD);
        notice.Data[0] = static_cast<UCHAR>(on);
        m_App.OnMonitorPowerSetting(reinterpret_cast<LPARAM>(&notice));
    }

    void GoDark(DarkPath path)
    {
        switch (path)
        {
        case DarkPath::Notice:
            m_App.m_bWallpaperMode = true;
            SendMonitorState(0);
            break;
        case DarkPath::Polling:
            m_App.m_bWallpaperMode = true;
            m_App.m_hMonitorDevice = reinterpret_cast<HANDLE>(0x1234);
            m_Power.monitorReportedOn = false;
            m_App.CheckMonitorPower();
            break;
        case DarkPath::Countdown:
            m_App.m_MonitorPowerOffTimeout = 600;
            m_App.m_fMonitorPowerOffCountdown = -1.0f;
            m_App.RunMonitorPowerOffCountdown();
            break;
        }
    }

    void Wake(DarkPath path)
    {
        switch (path)
        {
        case DarkPath::Notice:
            SendMonitorState(1);
            break;
        case DarkPath::Polling:
            m_Power.monitorReportedOn = true;
            m_App.CheckMonitorPower();
            break;
        case DarkPath::Countdown:
            m_App.WakeUpOnInput(nullptr);
            break;
        }
    }

    FakePowerControl m_Power;
    ScopedPowerControl m_PowerScope{&m_Power};
    ManualSystemClock m_Clock;
    ScopedSystemClock m_ClockScope{&m_Clock};
    LoopTestApplication m_App;
};

class DisplayMark : public DisplayMarkFrame, public testing::WithParamInterface<MarkCase>
{
};
} // namespace

TEST_P(DisplayMark, DisplayResumesOnlyTheFrameItPaused)
{
    const MarkCase& c = GetParam();
    if (!c.runningBeforeDark)
        m_App.SetActive(false);
    GoDark(c.path);
    EXPECT_FALSE(m_App.m_bActive);
    EXPECT_EQ(c.runningBeforeDark, m_App.IsPausedByDisplay());
    const float stopped = AppTimer(kAppTimerRead);
    const double paused = m_App.m_pFrameTimer->GetTime();

    switch (c.meanwhile)
    {
    case MarkCase::Nothing:
        break;
    case MarkCase::Stop:
        m_App.SetActive(false);
        EXPECT_FALSE(m_App.IsPausedByDisplay());
        break;
    case MarkCase::Resume:
        m_App.SetActive(false);
        m_App.ResumeWhenDisplayOn();
        EXPECT_FALSE(m_App.m_bActive) << "nothing runs while the display is dark";
        EXPECT_TRUE(m_App.IsPausedByDisplay());
        break;
    }
    // The clocks stand while the display is dark, whatever the mark.
    m_Clock.Advance(60.0);
    m_App.m_pFrameTimer->Update();
    EXPECT_EQ(AppTimer(kAppTimerRead), stopped);
    EXPECT_EQ(m_App.m_pFrameTimer->GetTime(), paused);

    Wake(c.path);
    EXPECT_EQ(c.activeAfterWake, m_App.m_bActive);
    EXPECT_FALSE(m_App.IsPausedByDisplay());
    EXPECT_FALSE(m_App.m_bMonitorSwitchedOff);
    EXPECT_TRUE(m_App.m_bMonitorOn);
    // ... and start again with the display, whatever the mark.
    m_Clock.Advance(2.0);
    m_App.m_pFrameTimer->Update();
    EXPECT_GT(AppTimer(kAppTimerRead), stopped + 1.5f);
    EXPECT_GT(m_App.m_pFrameTimer->GetTime(), paused + 1.5);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DisplayMark,
    testing::Values(MarkCase{"noticeAlone", DarkPath::Notice, true, MarkCase::Nothing, true},
                    MarkCase{"noticeAfterAStop", DarkPath::Notice, true, MarkCase::Stop, false},
                    MarkCase{"noticeAfterAResume", DarkPath::Notice, true, MarkCase::Resume, true},
                    MarkCase{"noticeWhileStopped", DarkPath::Notice, false, MarkCase::Nothing, false},
                    MarkCase{"noticeWhileStoppedThenAResume", DarkPath::Notice, false, MarkCase::Resume, true},
                    MarkCase{"pollingAlone", DarkPath::Polling, true, MarkCase::Nothing, true},
                    MarkCase{"pollingAfterAStop", DarkPath::Polling, true, MarkCase::Stop, false},
                    MarkCase{"pollingAfterAResume", DarkPath::Polling, true, MarkCase::Resume, true},
                    MarkCase{"pollingWhileStopped", DarkPath::Polling, false, MarkCase::Nothing, false},
                    MarkCase{"countdownAlone", DarkPath::Countdown, true, MarkCase::Nothing, true},
                    // A close request while the frame has the monitor off: the key that closes wakes the monitor,
                    // not the frame.
                    MarkCase{"countdownAfterAStop", DarkPath::Countdown, true, MarkCase::Stop, false},
                    MarkCase{"countdownAfterAResume", DarkPath::Countdown, true, MarkCase::Resume, true}),
    [](const testing::TestParamInfo<MarkCase>& info) { return std::string(info.param.name); });

TEST_F(DisplayMarkFrame, ResumeWhileTheDisplayIsOnRunsAtOnce)
{
    m_App.SetActive(false);
    m_App.ResumeWhenDisplayOn();
    EXPECT_TRUE(m_App.m_bActive);
    EXPECT_FALSE(m_App.IsPausedByDisplay());
}
