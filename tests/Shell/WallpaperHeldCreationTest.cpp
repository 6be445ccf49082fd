// A wallpaper start whose screen is taken (a lock, a secure desktop, a disconnected session, a full-screen program, the
// product's screensaver) in the moment its device is made: the run ends without the fallbacks, the error report or an
// exit code and starts one new player for "device" in its chain of restarts, which waits for the screen before it
// makes anything. A device that fails with the screen the user's takes the fallbacks and the failure path as before.
#include "D3DApplication/FakeDirect3D.h"
#include "RestartChainSupport.h"
#include "ScreenHoldSupport.h"
#include "WallpaperTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace
{
const char kHeldCreationLine[] = "with the screen not the user's (locked, another session, a secure desktop or a "
                                 "full-screen program): no fallback is tried, and the run ends\n";
// The new player's waits on its instance event while the screen stays held.
constexpr int kHeldChecks = 30;

int g_FatalErrors = 0;
void CountFatalError()
{
    ++g_FatalErrors;
}

int CountOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

struct HeldCreationCase
{
    const char* name;
    bool child;
    // What takes the screen as the device is made; None: the device fails with the screen the user's.
    Hold hold;
    bool screensaverStarts;
    // What every CreateDevice answers.
    HRESULT failure;
    // The run's switches after "/w", "%lu" standing for its chain's tick, a minute before now.
    const char* switches;
    // The new player's command line, "T" standing for the tick; empty: no player is started.
    const char* restart;
    unsigned restartCount;
};

std::ostream& operator<<(std::ostream& out, const HeldCreationCase& c)
{
    return out << c.name;
}

const HeldCreationCase kHeldCreationCases[] = {
    {"OverlayLocked", false, Hold::Locked, false, D3DERR_DEVICELOST, "", "/w /RESTARTED=device /RESTARTCHAIN=1,T", 1},
    {"OverlaySecureDesktop", false, Hold::SecureDesktop, false, D3DERR_NOTAVAILABLE, "",
     "/w /RESTARTED=device /RESTARTCHAIN=1,T", 1},
    {"OverlayDisconnected", false, Hold::Disconnected, false, D3DERR_INVALIDCALL, "",
     "/w /RESTARTED=device /RESTARTCHAIN=1,T", 1},
    {"OverlayFullScreen", false, Hold::FullScreen, false, D3DERR_DEVICELOST, "",
     "/w /RESTARTED=device /RESTARTCHAIN=1,T", 1},
    {"OverlayScreensaverStarts", false, Hold::None, true, D3DERR_NOTAVAILABLE, "",
     "/w /RESTARTED=device /RESTARTCHAIN=1,T", 1},
    {"ChildLocked", true, Hold::Locked, false, D3DERR_NOTAVAILABLE, "", "/w /RESTARTED=device /RESTARTCHAIN=1,T", 1},
    // A dock's restart, and Win+L a moment later.
    {"OverlayThirdOfAChain", false, Hold::Locked, false, D3DERR_DEVICELOST, " /RESTARTED=display /RESTARTCHAIN=3,%lu",
     "/w /RESTARTED=device /RESTARTCHAIN=4,T", 4},
    {"ChildStoppedRun", true, Hold::Locked, false, D3DERR_NOTAVAILABLE,
     " /RESTARTED=shell /RESTARTCHAIN=2,%lu /RESTARTSTOPPED", "/w /RESTARTED=device /RESTARTCHAIN=3,T /RESTARTSTOPPED",
     3},
    // The chain's ninth has no device to stop: one more player, stopped, brings the tray icon back.
    {"OverlayEighthOfAChain", false, Hold::Locked, false, D3DERR_DEVICELOST, " /RESTARTED=display /RESTARTCHAIN=8,%lu",
     "/w /RESTARTED=device /RESTARTCHAIN=9,T /RESTARTSTOPPED", 9},
    // That stopped ninth, its creation taken by the screen again: it stays the ninth, stopped.
    {"ChildNinthOfAChain", true, Hold::Locked, false, D3DERR_NOTAVAILABLE,
     " /RESTARTED=device /RESTARTCHAIN=9,%lu /RESTARTSTOPPED", "/w /RESTARTED=device /RESTARTCHAIN=9,T /RESTARTSTOPPED",
     9},
};

const HeldCreationCase kUsersScreenCases[] = {
    {"OverlayNotAvailable", false, Hold::None, false, D3DERR_NOTAVAILABLE, "", "", 0},
    {"ChildNotAvailable", true, Hold::None, false, D3DERR_NOTAVAILABLE, "", "", 0},
    {"OverlayThirdOfAChain", false, Hold::None, false, D3DERR_NOTAVAILABLE, " /RESTARTED=display /RESTARTCHAIN=3,%lu",
     "", 0},
};
} // namespace

class WallpaperHeldCreation : public WallpaperStepTest, public testing::TestWithParam<HeldCreationCase>
{
  protected:
    void SetUp() override
    {
        if (!PrepareWallpaper(GetParam().child))
            GTEST_SKIP() << "this desktop has a shell of its own";
        m_pPreviousHook = g_pfnFatalErrorHook;
        g_pfnFatalErrorHook = &CountFatalError;
        g_FatalErrors = 0;
    }
    void TearDown() override
    {
        EndWallpaper();
        g_pfnFatalErrorHook = m_pPreviousHook;
    }

    void InstallHold()
    {
        app->m_Wallpaper.readScreenHold = [this]() { return AnswersFor(hold); };
    }

    // The run of the case, up to its Create: the screen is the user's until the first CreateDevice, which takes it
    // as the case says; every CreateDevice fails.
    Microsoft::WRL::ComPtr<FakeDirect3D9> MakeRunWhoseDeviceFails()
    {
        const HeldCreationCase& c = GetParam();
        char switches[128];
        std::snprintf(switches, sizeof(switches), c.switches, static_cast<unsigned long>(ticks.tick - 60000));
        shellCommandLine = std::string("/w") + switches;
        beforeCreate = [this]() { InstallHold(); };
        MakeUncreatedShell();
        Microsoft::WRL::ComPtr<FakeDirect3D9> fake = InstallFake(*app);
        fake->createFilter = [this, c](const D3DPRESENT_PARAMETERS&) {
            if (!m_bScreenTaken)
            {
                m_bScreenTaken = true;
                hold = c.hold;
                screensaverRunning = c.screensaverStarts;
            }
            return c.failure;
        };
        return fake;
    }

    TickCountStandIn ticks;
    Hold hold = Hold::None;

  private:
    bool m_bScreenTaken = false;
    void (*m_pPreviousHook)() = nullptr;
};

class WallpaperHeldCreationRestarts : public WallpaperHeldCreation
{
};

class WallpaperHeldCreationUsersScreen : public WallpaperHeldCreation
{
};

TEST_P(WallpaperHeldCreationRestarts, EndsWithoutTheFallbacksOrTheErrorPathAndStartsOnePlayerThatWaits)
{
    const HeldCreationCase& c = GetParam();
    Microsoft::WRL::ComPtr<FakeDirect3D9> fake = MakeRunWhoseDeviceFails();
    ASSERT_FALSE(HasFatalFailure());
    ShellLogMark mark;
    const HRESULT hr = app->Create(GetModuleHandleA(nullptr));
    const std::string log = mark.Since();

    EXPECT_EQ(c.failure, hr);
    EXPECT_EQ(1u, fake->calls.size()) << "no fallback was tried";
    EXPECT_EQ(std::string::npos, log.find("Trying to create device")) << log;
    EXPECT_EQ(std::string::npos, log.find("Can't CreateDevice")) << log;
    EXPECT_EQ(0, g_FatalErrors) << "no error report";
    EXPECT_EQ(std::string::npos, log.find("Error in ")) << log;
    EXPECT_TRUE(app->exitCodes.empty()) << "the entry point's end steps end the run";
    EXPECT_TRUE(app->messageBoxes.empty());
    EXPECT_EQ(nullptr, app->m_pd3dDevice);
    EXPECT_FALSE(app->m_bReady);
    EXPECT_EQ(1, CountOf(log, kHeldCreationLine)) << log;
    if (c.restart[0] == '\0')
    {
        EXPECT_TRUE(app->startedPrograms.empty());
        return;
    }
    ASSERT_EQ(1u, app->startedPrograms.size());
    EXPECT_EQ(c.restartCount > 8 ? 1 : 0, CountOf(log, "again: it starts once more, stopped\n")) << log;
    EXPECT_EQ(0, CountOf(log, "again: it stops\n")) << log;
    const std::string started = app->startedPrograms[0];
    EXPECT_EQ(c.restart, SwitchesOf(WithoutChainTick(started)));

    // The new player, with the screen still held: it waits before it makes anything, and runs once the screen is
    // the user's again.
    shellCommandLine = SwitchesOf(started);
    int checks = 0;
    bool madeMeanwhile = false;
    beforeCreate = [this, c, &checks, &madeMeanwhile]() {
        InstallHold();
        screensaverRunning = c.screensaverStarts;
        app->m_Wallpaper.waitForEvent = [this, &checks, &madeMeanwhile](HANDLE, DWORD) {
            madeMeanwhile = madeMeanwhile || app->m_pD3D || app->m_hWnd || app->m_MonitorCount != 0;
            if (++checks == kHeldChecks)
            {
                hold = Hold::None;
                screensaverRunning = false;
            }
            // The watchdog of a wait that never ends.
            return checks > 10 * kHeldChecks;
        };
    };
    MakeShell();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(kHeldChecks, checks);
    EXPECT_FALSE(madeMeanwhile);
    EXPECT_EQ(CScreensaverApp::RestartReason::Device, app->GetStartReason());
    EXPECT_EQ(c.restartCount, app->GetRestartChainCount());
    EXPECT_EQ(ticks.tick, app->GetRestartChainTick());
    EXPECT_NE(nullptr, app->m_pd3dDevice);
    const bool stopped = std::string(c.restart).find("/RESTARTSTOPPED") != std::string::npos;
    EXPECT_EQ(stopped, app->IsStartedStopped());
    Settle();
    EXPECT_EQ(!stopped, drew);
}

TEST_P(WallpaperHeldCreationUsersScreen, TakesTheFallbacksAndTheFailurePath)
{
    Microsoft::WRL::ComPtr<FakeDirect3D9> fake = MakeRunWhoseDeviceFails();
    ASSERT_FALSE(HasFatalFailure());
    ShellLogMark mark;
    const HRESULT hr = app->Create(GetModuleHandleA(nullptr));
    const std::string log = mark.Since();

    EXPECT_TRUE(FAILED(hr));
    EXPECT_LT(1u, fake->calls.size()) << "the fallbacks were tried";
    EXPECT_NE(std::string::npos, log.find("Trying to create device")) << log;
    EXPECT_NE(std::string::npos, log.find("Can't CreateDevice: D3DERR_NOTAVAILABLE!\n")) << log;
    EXPECT_EQ(1, g_FatalErrors) << "the error report";
    EXPECT_EQ(std::vector<UINT>{kFatalStartupExitCode}, app->exitCodes);
    EXPECT_TRUE(app->startedPrograms.empty()) << "no restart";
    EXPECT_EQ(0, CountOf(log, kHeldCreationLine)) << log;
}

INSTANTIATE_TEST_SUITE_P(Shell, WallpaperHeldCreationRestarts, testing::ValuesIn(kHeldCreationCases),
                         [](const testing::TestParamInfo<HeldCreationCase>& info) { return info.param.name; });
INSTANTIATE_TEST_SUITE_P(Shell, WallpaperHeldCreationUsersScreen, testing::ValuesIn(kUsersScreenCases),
                         [](const testing::TestParamInfo<HeldCreationCase>& info) { return info.param.name; });
