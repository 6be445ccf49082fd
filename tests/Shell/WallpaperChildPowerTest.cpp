// "/w" drawn into the desktop's own child window, over a desktop of the test's own: the system's monitor notices
// reach that window through the shell's and the frame's procedures, and the wallpaper stops drawing while the
// display is off.
#include "ShellTestApp.h"
#include "TestDesktop.h"
#include "WallpaperTestSupport.h"

#include "Engine/CPowerControl.h"
#include "Engine/DesktopRendererUtils.h"
#include "Engine/RenderToDesktop.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// The system's power calls, with the monitor notice registered on whatever window asks.
class RegisteringPower : public CPowerControl
{
  public:
    void SetScreenSaverRunning(bool) override {}
    bool GetScreenSaverRunning(bool& running) override
    {
        running = false;
        return true;
    }
    bool GetPowerOffTimeout(UINT& seconds) override
    {
        seconds = 0;
        return true;
    }
    HPOWERNOTIFY RegisterMonitorPowerNotification(HWND window) override
    {
        registeredOn = window;
        return reinterpret_cast<HPOWERNOTIFY>(0x1);
    }
    HANDLE OpenMonitorDevice() override { return INVALID_HANDLE_VALUE; }
    bool GetDevicePowerState(HANDLE, bool& on) override
    {
        ++polls;
        on = true;
        return true;
    }
    bool GetCurrentPowerPolicies(GLOBAL_POWER_POLICY&, POWER_POLICY&) override { return false; }
    bool GetSystemPowerStatus(SYSTEM_POWER_STATUS&) override { return false; }
    void BroadcastMonitorOff() override {}
    bool SetSuspendState() override { return false; }
    bool SetSystemPowerState() override { return false; }

    HWND registeredOn = nullptr;
    int polls = 0;
};

class ScopedPower
{
  public:
    explicit ScopedPower(CPowerControl* control) : m_pPrevious(SetPowerControl(control)) {}
    ~ScopedPower() { SetPowerControl(m_pPrevious); }

  private:
    CPowerControl* m_pPrevious;
};

class WallpaperChildPower : public testing::Test
{
  protected:
    void SetUp() override
    {
        if (TestDesktop::HasOwnShell())
            GTEST_SKIP() << "this desktop has a shell of its own";
        desktop.Build();
        DrainShellMessages();

        m_pPlaces = std::make_unique<ShellPlaces>();
        app = std::make_unique<ShellTestApp>("/w");
        UseDesktopChildWindow(*app);
        app->m_Wallpaper.notifyIcon = [](DWORD, NOTIFYICONDATAA*) { return TRUE; };
        app->m_System.createRenderToDesktop = [this]() {
            return std::make_unique<RenderToDesktop>(FixedDesktopCalls(*m_pPlaces, "C:\\Player\\Background.bmp"));
        };
    }
    void TearDown() override
    {
        // The registration is the stand-in's: nothing of the system's to give back.
        if (app)
            app->m_hPowerNotify = nullptr;
        CloseShell(app);
        m_pPlaces.reset();
        desktop.Destroy();
    }
    void SendMonitorState(DWORD on)
    {
        POWERBROADCAST_SETTING notice = {};
        notice.PowerSetting = GUID_MONITOR_POWER_ON;
        notice.DataLength = sizeof(DWORD);
        notice.Data[0] = static_cast<UCHAR>(on);
        SendMessageA(app->m_hWnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&notice));
    }

    RegisteringPower power;
    ScopedPower powerScope{&power};
    std::unique_ptr<ShellPlaces> m_pPlaces;
    std::unique_ptr<ShellTestApp> app;
    TestDesktop desktop;
};
} // namespace

TEST_F(WallpaperChildPower, TheDisplayGoingOffPausesTheWallpaperInsideTheDesktopUntilItComesBack)
{
    ASSERT_EQ(S_OK, app->Create(GetModuleHandleA(nullptr)));
    ASSERT_TRUE(app->m_bDesktopChildWindow);
    ASSERT_EQ(desktop.behindIcons, GetParent(app->m_hWnd));
    // The notice is registered on the child window itself, and so nothing polls the monitor instead.
    EXPECT_EQ(power.registeredOn, app->m_hWnd);
    app->m_bActive = app->m_bReady = true;
    ASSERT_TRUE(app->CanRender());

    ShellLogMark mark;
    SendMonitorState(0);
    EXPECT_FALSE(app->m_bMonitorOn);
    EXPECT_FALSE(app->m_bActive) << "no frame is updated, drawn or presented";
    EXPECT_FALSE(app->CanRender());
    EXPECT_NE(mark.Since().find("PBT_POWERSETTINGCHANGE received: Monitor Off\n"), std::string::npos) << mark.Since();
    app->CheckMonitorPower();
    EXPECT_EQ(power.polls, 0);
    EXPECT_TRUE(IsWindow(app->m_hWnd)) << "the wallpaper stays, paused";

    SendMonitorState(1);
    EXPECT_TRUE(app->m_bMonitorOn);
    EXPECT_TRUE(app->m_bActive);
    EXPECT_TRUE(app->CanRender());
    EXPECT_NE(mark.Since().find("PBT_POWERSETTINGCHANGE received: Monitor On\n"), std::string::npos);
}
