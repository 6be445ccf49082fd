// The wallpaper drawn inside the desktop follows the system's monitor state like the other windows: the notice
// registered on its window pauses and resumes the frame, while the window keeps its own answers to the desktop.
#include "LoopTestApplication.h"

#include <gtest/gtest.h>

namespace
{
const char kChildClass[] = "LoopTestDesktopChildPower";

class DesktopChildPower : public testing::Test
{
  protected:
    void SetUp() override
    {
        g_bTestingMode = 0;
        AppTimer(kAppTimerStart);
        WNDCLASSA wc = {};
        wc.lpfnWndProc = WndProcThunk;
        wc.hInstance = GetModuleHandleA(nullptr);
        wc.lpszClassName = kChildClass;
        RegisterClassA(&wc);
        m_hWnd = CreateWindowA(kChildClass, "child power", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(m_hWnd, nullptr);

        m_App.m_hWnd = m_hWnd;
        m_App.m_bWallpaperMode = true;
        m_App.m_bDesktopChildWindow = true;
        m_App.m_bActive = m_App.m_bReady = true;
        // The registration on the desktop's child window works, so the monitor device is never polled.
        m_Power.powerNotify = reinterpret_cast<HPOWERNOTIFY>(0x1);
        m_Power.monitorDevice = reinterpret_cast<HANDLE>(0x1234);
        m_App.SetUpPower();
        ASSERT_EQ(m_App.m_hPowerNotify, m_Power.powerNotify);
    }
    void TearDown() override
    {
        // Neither handle is real; the destructor must not close them.
        m_App.m_hPowerNotify = nullptr;
        m_App.m_hMonitorDevice = nullptr;
        m_App.m_hWnd = nullptr;
        if (m_hWnd)
        {
            SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcA));
            DestroyWindow(m_hWnd);
        }
        AppTimer(kAppTimerStart);
    }
    void SendMonitorState(DWORD on, const GUID& setting = GUID_MONITOR_POWER_ON)
    {
        POWERBROADCAST_SETTING notice = {};
        notice.PowerSetting = setting;
        notice.DataLength = sizeof(DWORD);
        notice.Data[0] = static_cast<UCHAR>(on);
        SendMessageA(m_hWnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&notice));
    }

    FakePowerControl m_Power;
    ScopedPowerControl m_PowerScope{&m_Power};
    ManualSystemClock m_Clock;
    ScopedSystemClock m_ClockScope{&m_Clock};
    LoopTestApplication m_App;
    HWND m_hWnd = nullptr;
};
} // namespace

TEST_F(DesktopChildPower, MonitorOffPausesTheFrameAndMonitorOnResumesIt)
{
    ASSERT_TRUE(m_App.CanRender());
    LoopLogMark mark;
    SendMonitorState(0);
    EXPECT_FALSE(m_App.m_bMonitorOn);
    EXPECT_FALSE(m_App.m_bActive);
    EXPECT_FALSE(m_App.CanRender());
    EXPECT_EQ(m_App.monitorPowerCalls, std::vector<bool>{false});
    EXPECT_NE(mark.Since().find("PBT_POWERSETTINGCHANGE received: Monitor Off\n"), std::string::npos) << mark.Since();

    // Both clocks stand while the display is off.
    const float stopped = AppTimer(kAppTimerRead);
    const double paused = m_App.m_pFrameTimer->GetTime();
    m_Clock.Advance(3600.0);
    m_App.m_pFrameTimer->Update();
    EXPECT_EQ(AppTimer(kAppTimerRead), stopped);
    EXPECT_EQ(m_App.m_pFrameTimer->GetTime(), paused);
    // The polling stays off: the notice is what drives this window.
    m_App.CheckMonitorPower();
    EXPECT_EQ(m_Power.devicePowerStateCalls, 0);

    // A repeated notice changes nothing.
    SendMonitorState(0);
    EXPECT_EQ(m_App.monitorPowerCalls, std::vector<bool>{false});

    SendMonitorState(1);
    EXPECT_TRUE(m_App.m_bMonitorOn);
    EXPECT_TRUE(m_App.m_bActive);
    EXPECT_TRUE(m_App.CanRender());
    EXPECT_EQ(m_App.monitorPowerCalls, (std::vector<bool>{false, true}));
    EXPECT_NE(mark.Since().find("PBT_POWERSETTINGCHANGE received: Monitor On\n"), std::string::npos);
    m_Clock.Advance(2.0);
    m_App.m_pFrameTimer->Update();
    EXPECT_GT(AppTimer(kAppTimerRead), stopped + 1.5f);
    EXPECT_GT(m_App.m_pFrameTimer->GetTime(), paused + 1.5);
}

TEST_F(DesktopChildPower, OtherNoticesLeaveTheFrameRunningAndTheWindowKeepsItsAnswers)
{
    // Another power setting, and a notice too short to carry the state, are not the monitor's.
    SendMonitorState(0, GUID_ACDC_POWER_SOURCE);
    POWERBROADCAST_SETTING shortNotice = {};
    shortNotice.PowerSetting = GUID_MONITOR_POWER_ON;
    shortNotice.DataLength = 1;
    SendMessageA(m_hWnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&shortNotice));
    EXPECT_TRUE(m_App.m_bMonitorOn);
    EXPECT_TRUE(m_App.m_bActive);
    EXPECT_TRUE(m_App.monitorPowerCalls.empty());

    SendMonitorState(0);
    ASSERT_FALSE(m_App.m_bMonitorOn);
    // Inside the desktop the window still lets the user's input through and never takes the focus.
    EXPECT_EQ(SendMessageA(m_hWnd, WM_NCHITTEST, 0, 0), HTTRANSPARENT);
    EXPECT_EQ(SendMessageA(m_hWnd, WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATEANDEAT);
    // Input does not wake a wallpaper: only the monitor's own notice does.
    SendMessageA(m_hWnd, WM_KEYDOWN, 'A', 0);
    EXPECT_FALSE(m_App.m_bActive);
    EXPECT_FALSE(m_App.m_bMonitorOn);
}
