// A wallpaper whose screen is not the user's (a lock screen, a secure desktop, a disconnected session, a full-screen
// program): a display change, a device that refuses its reset and a desktop shell that came back restart nothing
// while it lasts, and each follows its own rule afresh once the screen is back; a start waits for the screen before
// it makes anything, and a second start ends that wait.
#include "D3DApplication/FakeDirect3D.h"
#include "D3DApplication/RefusingDevice.h"
#include "RestartChainSupport.h"
#include "ScreenHoldSupport.h"
#include "WallpaperTestSupport.h"

#include <shellapi.h>
#include <wtsapi32.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace
{
// Each idle pass of the steps below is two seconds of the wallpaper's clock.
constexpr int kHourOfPasses = 1800;
const char kHeldLine[] = "The screen is not the user's (locked, another session, a secure desktop or a full-screen "
                         "program): the wallpaper waits for it\n";

int CountOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}

// Takes the run's WM_QUIT out of the queue, so that no later loop of the test program ends by it.
bool TakeQuit()
{
    MSG msg;
    return PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
}
} // namespace

class WallpaperHeldScreen : public WallpaperStepTest
{
  protected:
    bool Prepare(bool child)
    {
        if (!PrepareWallpaper(child))
            return false;
        beforeCreate = [this]() { InstallHold(*app); };
        return true;
    }

    void InstallHold(CScreensaverApp& shell)
    {
        shell.m_Wallpaper.readScreenHold = [this]() {
            ++holdReads;
            return AnswersFor(hold);
        };
    }

    // Watched for the process it starts and for the user's desktop at that moment.
    void MakeWatchedShell()
    {
        MakeShell();
        if (testing::Test::HasFatalFailure())
            return;
        auto start = app->m_Shell.createProcess;
        app->m_Shell.createProcess = [this, start](const char* file, char* commandLine, PROCESS_INFORMATION* out) {
            desktopAtStart = wallpaper;
            return start(file, commandLine, out);
        };
    }

    // Direct3D reports another mode for the chosen adapter than the run enumerated: a game's mode, a monitor
    // unplugged behind the lock screen.
    void ChangeLayout(bool on)
    {
        if (!m_bModeKept)
        {
            m_EnumeratedMode = app->m_Adapters[app->m_SelectedAdapter].d3ddmDesktop;
            m_bModeKept = true;
        }
        app->m_Adapters[app->m_SelectedAdapter].d3ddmDesktop = m_EnumeratedMode;
        if (on)
            app->m_Adapters[app->m_SelectedAdapter].d3ddmDesktop.Width += 16;
    }

    // Idle passes only, with their once-a-second checks: the frame is not drawn.
    void IdleWithoutRestart(int passes, const char* at)
    {
        for (int i = 0; i < passes; ++i)
        {
            now += 2000;
            app->OnIdle();
            ASSERT_TRUE(app->startedPrograms.empty()) << at << ", pass " << i;
        }
    }

    void SettleWithoutRestart(int passes, const char* at)
    {
        for (int i = 0; i < passes; ++i)
        {
            Settle();
            ASSERT_TRUE(app->startedPrograms.empty()) << at << ", pass " << i;
        }
    }

    // A new wallpaper player with the test's seams that the test creates itself: its Create may fail.
    void MakeBareShell()
    {
        app = std::make_unique<WallpaperLoopApp>("/w");
        app->m_dwCreationWidth = 64;
        app->m_dwCreationHeight = 48;
        app->m_System.useDesktopChildWindow = []() { return false; };
        app->m_System.windowsBuildNumber = []() { return DWORD(19045); };
        app->m_System.isWindows8OrLater = []() { return true; };
        InstallSystemStandIn(*app);
        app->m_System.createRenderToDesktop = [this]() {
            auto state = std::make_unique<RenderToDesktop>(HeldDesktopCalls(*m_pPlaces, wallpaper, background));
            state->SetKeyBitmapPath(kKeyBitmap);
            return state;
        };
        app->m_System.initDesktopRenderer = [](RenderToDesktop& state, int, int) {
            state.SetRenderer(std::make_unique<NullRenderer>());
            return S_OK;
        };
        InstallHold(*app);
    }

    Hold hold = Hold::None;
    int holdReads = 0;
    std::string desktopAtStart;

  private:
    D3DDISPLAYMODE m_EnumeratedMode = {};
    bool m_bModeKept = false;
};

namespace
{
struct LayoutCase
{
    const char* name;
    bool child;
    Hold hold;
};

std::ostream& operator<<(std::ostream& out, const LayoutCase& c)
{
    return out << c.name;
}

const LayoutCase kLayoutCases[] = {
    {"OverlayLocked", false, Hold::Locked},
    {"OverlaySecureDesktop", false, Hold::SecureDesktop},
    {"OverlayDisconnected", false, Hold::Disconnected},
    {"OverlayFullScreen", false, Hold::FullScreen},
    {"ChildLocked", true, Hold::Locked},
    {"ChildSecureDesktop", true, Hold::SecureDesktop},
    {"ChildDisconnected", true, Hold::Disconnected},
    {"ChildFullScreen", true, Hold::FullScreen},
};
} // namespace

class WallpaperHeldLayout : public WallpaperHeldScreen, public testing::TestWithParam<LayoutCase>
{
  protected:
    void SetUp() override
    {
        if (!Prepare(GetParam().child))
            GTEST_SKIP() << "this desktop has a shell of its own";
    }
    void TearDown() override { EndWallpaper(); }
};

TEST_P(WallpaperHeldLayout, RestartsNothingWhileHeldAndOnceFiveSecondsAfterTheScreenIsBack)
{
    MakeWatchedShell();
    ASSERT_FALSE(HasFatalFailure());
    Settle();
    ASSERT_TRUE(drew);

    hold = GetParam().hold;
    ChangeLayout(true);
    ASSERT_TRUE(app->HasDisplayLayoutChanged());
    const int readsBefore = holdReads;
    IdleWithoutRestart(kHourOfPasses, "held");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(kHourOfPasses, holdReads - readsBefore) << "asked afresh at every check";
    SettleWithoutRestart(1, "held, drawing");
    EXPECT_FALSE(app->IsWallpaperStopped());
    EXPECT_TRUE(drew) << "the wallpaper draws on meanwhile";

    // Back, the change is seen afresh and must hold its five seconds.
    hold = Hold::None;
    SettleWithoutRestart(3, "back, within five seconds");
    ASSERT_FALSE(HasFatalFailure());
    Settle();
    ASSERT_EQ(1u, app->startedPrograms.size());
    EXPECT_EQ("|" + GetAutostartCommand() + " /RESTARTED=display /RESTARTCHAIN=1,T",
              WithoutChainTick(app->startedPrograms[0]));
    EXPECT_EQ(kUserPicture, desktopAtStart) << "the user's desktop came back first";
    for (int i = 0; i < 20; ++i)
        Settle();
    EXPECT_EQ(1u, app->startedPrograms.size());
}

INSTANTIATE_TEST_SUITE_P(Shell, WallpaperHeldLayout, testing::ValuesIn(kLayoutCases),
                         [](const testing::TestParamInfo<LayoutCase>& info) { return info.param.name; });

class WallpaperHeldModes : public WallpaperHeldScreen, public testing::TestWithParam<bool>
{
  protected:
    void SetUp() override
    {
        if (!Prepare(GetParam()))
            GTEST_SKIP() << "this desktop has a shell of its own";
    }
    void TearDown() override { EndWallpaper(); }
};

TEST_P(WallpaperHeldModes, AChangeUndoneBehindTheLockRestartsNothing)
{
    MakeWatchedShell();
    ASSERT_FALSE(HasFatalFailure());
    Settle();
    hold = Hold::Locked;
    ChangeLayout(true);
    IdleWithoutRestart(100, "locked, changed");
    ChangeLayout(false);
    IdleWithoutRestart(100, "locked, as it was");
    hold = Hold::None;
    IdleWithoutRestart(100, "back");
    SettleWithoutRestart(1, "back, drawing");
    EXPECT_TRUE(drew);
}

TEST_P(WallpaperHeldModes, AChangeSeenBeforeTheLockHoldsItsFiveSecondsAfresh)
{
    MakeWatchedShell();
    ASSERT_FALSE(HasFatalFailure());
    Settle();
    ChangeLayout(true);
    // Seen, and held two seconds.
    SettleWithoutRestart(2, "before the lock");
    hold = Hold::Locked;
    SettleWithoutRestart(1, "locked");
    hold = Hold::None;
    SettleWithoutRestart(3, "back, within five seconds");
    Settle();
    ASSERT_EQ(1u, app->startedPrograms.size());
    EXPECT_EQ("|" + GetAutostartCommand() + " /RESTARTED=display /RESTARTCHAIN=1,T",
              WithoutChainTick(app->startedPrograms[0]));
}

TEST_P(WallpaperHeldModes, ARestartAskedWhileHeldStartsNothing)
{
    MakeWatchedShell();
    ASSERT_FALSE(HasFatalFailure());
    Settle();
    for (Hold kind : {Hold::Locked, Hold::SecureDesktop, Hold::Disconnected, Hold::FullScreen})
    {
        hold = kind;
        app->RestartForReason(CScreensaverApp::RestartReason::Shell);
        app->RestartForReason(CScreensaverApp::RestartReason::Display);
        app->RestartForReason(CScreensaverApp::RestartReason::Device);
        Settle();
        EXPECT_TRUE(app->startedPrograms.empty());
        EXPECT_TRUE(drew);
    }
    // Nothing was latched: the first ask with the screen back restarts.
    hold = Hold::None;
    app->RestartForReason(CScreensaverApp::RestartReason::Device);
    ASSERT_EQ(1u, app->startedPrograms.size());
    EXPECT_EQ("|" + GetAutostartCommand() + " /RESTARTED=device /RESTARTCHAIN=1,T",
              WithoutChainTick(app->startedPrograms[0]));
}

INSTANTIATE_TEST_SUITE_P(Shell, WallpaperHeldModes, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Child" : "Overlay"; });

// A device that refuses its reset behind a lock screen: nothing counts until the screen is back.
class WallpaperHeldRefusal : public WallpaperHeldScreen, public testing::TestWithParam<bool>
{
  protected:
    void SetUp() override
    {
        if (!Prepare(GetParam()))
            GTEST_SKIP() << "this desktop has a shell of its own";
    }
    void TearDown() override { EndWallpaper(); }

    RefusingDevice device;
};

TEST_P(WallpaperHeldRefusal, ARefusalWhileLockedCountsNothing)
{
    MakeWatchedShell();
    ASSERT_FALSE(HasFatalFailure());
    device.Install(*app);
    hold = Hold::Locked;
    // Each pass a refused reset of half a second: five minutes of refusals.
    SettleWithoutRestart(600, "locked");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(app->IsWallpaperStopped());

    hold = Hold::None;
    // The first refusal with the screen back starts the count; 59 more make 29.5 seconds.
    SettleWithoutRestart(60, "back, within thirty seconds");
    ASSERT_FALSE(HasFatalFailure());
    Settle();
    ASSERT_EQ(1u, app->startedPrograms.size());
    EXPECT_EQ("|" + GetAutostartCommand() + " /RESTARTED=device /RESTARTCHAIN=1,T",
              WithoutChainTick(app->startedPrograms[0]));
}

INSTANTIATE_TEST_SUITE_P(Shell, WallpaperHeldRefusal, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Child" : "Overlay"; });

// The desktop shell restarted under the desktop's own child window while the screen is held.
class WallpaperHeldShellRestart : public WallpaperHeldScreen, public testing::Test
{
  protected:
    void SetUp() override
    {
        if (!Prepare(true))
            GTEST_SKIP() << "this desktop has a shell of its own";
    }
    void TearDown() override
    {
        TakeQuit();
        EndWallpaper();
    }

    // The shell goes away, and with it the wallpaper's window; the search finds the desktop while the test says so.
    void ShellGoes()
    {
        app->m_Wallpaper.findDesktopWindow = [this]() {
            ++searches;
            return desktopFound ? desktop.progman : nullptr;
        };
        Settle();
        DestroyWindow(desktop.behindIcons);
        ASSERT_TRUE(app->IsWindowGone());
    }

    bool desktopFound = false;
    int searches = 0;
};

TEST_F(WallpaperHeldShellRestart, ADesktopBackBehindTheLockWaitsForTheUser)
{
    MakeWatchedShell();
    ASSERT_FALSE(HasFatalFailure());
    ShellGoes();
    ASSERT_FALSE(HasFatalFailure());
    ShellLogMark mark;
    hold = Hold::Locked;
    desktopFound = true;
    SettleWithoutRestart(kHourOfPasses, "locked, desktop back");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(kHourOfPasses, searches);
    EXPECT_FALSE(TakeQuit()) << "the run waits on";
    EXPECT_NE(nullptr, app->m_pd3dDevice);
    EXPECT_EQ(std::string::npos, mark.Since().find("No desktop came back")) << mark.Since();

    hold = Hold::None;
    Settle();
    ASSERT_EQ(1u, app->startedPrograms.size());
    EXPECT_EQ("|" + GetAutostartCommand() + " /RESTARTED=shell /RESTARTCHAIN=1,T",
              WithoutChainTick(app->startedPrograms[0]));
    EXPECT_TRUE(TakeQuit()) << "the run ended through its end steps";
}

TEST_F(WallpaperHeldShellRestart, TheSixtySecondsCountOnlyWhileNoDesktopIsFoundHeldOrNot)
{
    MakeWatchedShell();
    ASSERT_FALSE(HasFatalFailure());
    ShellGoes();
    ASSERT_FALSE(HasFatalFailure());
    ShellLogMark mark;
    hold = Hold::Locked;
    // Forty seconds without a desktop, an hour with one behind the lock, then none again.
    SettleWithoutRestart(20, "locked, no desktop");
    desktopFound = true;
    SettleWithoutRestart(kHourOfPasses, "locked, desktop back");
    desktopFound = false;
    SettleWithoutRestart(9, "locked, no desktop again");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(TakeQuit());
    EXPECT_EQ(std::string::npos, mark.Since().find("No desktop came back")) << mark.Since();
    // The sixtieth second.
    SettleWithoutRestart(1, "sixty seconds");
    EXPECT_TRUE(TakeQuit()) << "the run ended";
    EXPECT_EQ(1, CountOf(mark.Since(), "No desktop came back within 60 seconds: the wallpaper ends\n")) << mark.Since();
    EXPECT_EQ(nullptr, app->m_pd3dDevice);
    EXPECT_TRUE(app->startedPrograms.empty());
}

// A wallpaper that starts while the screen is held: before its monitors are enumerated and its windows made.
class WallpaperHeldStart : public WallpaperHeldScreen, public testing::Test
{
  protected:
    void SetUp() override
    {
        if (!Prepare(false))
            GTEST_SKIP() << "this desktop has a shell of its own";
    }
    void TearDown() override { EndWallpaper(); }

    // The start's wait on the instance event, every check counted with what was made by then; `onCheck` may end
    // the hold or set the event.
    void WatchTheWait(CScreensaverApp& shell)
    {
        shell.m_Wallpaper.waitForEvent = [this, &shell](HANDLE event, DWORD milliseconds) {
            ++checks;
            EXPECT_EQ(2000u, milliseconds);
            EXPECT_EQ(shell.GetInstanceEvent(), event);
            madeMeanwhile = madeMeanwhile || shell.m_pD3D || shell.m_pd3dDevice || shell.m_hWnd ||
                            shell.m_MonitorCount != 0 || shell.m_AdapterCount != 0;
            const std::string& text = g_MainLog.GetText();
            if (checks == 1)
            {
                logAtFirstCheck = text.size();
                heldLineLast = text.size() >= std::strlen(kHeldLine) &&
                               text.compare(text.size() - std::strlen(kHeldLine), std::string::npos, kHeldLine) == 0;
            }
            logAtLastCheck = text.size();
            if (onCheck)
                onCheck();
            // The watchdog of a wait that never ends.
            if (checks > 3 * kHourOfPasses)
                return true;
            return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
        };
    }

    int checks = 0;
    bool madeMeanwhile = false;
    size_t logAtFirstCheck = 0;
    size_t logAtLastCheck = 0;
    // The line was the last one logged when the wait began.
    bool heldLineLast = false;
    std::function<void()> onCheck;
};

TEST_F(WallpaperHeldStart, AStartWhileLockedMakesNoDeviceAndLogsOneLineUntilTheScreenIsBack)
{
    beforeCreate = [this]() {
        InstallHold(*app);
        WatchTheWait(*app);
        hold = Hold::Locked;
    };
    onCheck = [this]() {
        if (checks == kHourOfPasses)
            hold = Hold::None;
    };
    ShellLogMark mark;
    MakeShell();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(kHourOfPasses, checks) << "a check every two seconds for an hour";
    EXPECT_FALSE(madeMeanwhile) << "nothing of the frame's was made while it waited";
    EXPECT_EQ(logAtFirstCheck, logAtLastCheck) << "nothing else logged while it waited";
    const std::string log = mark.Since();
    EXPECT_EQ(1, CountOf(log, kHeldLine)) << log;
    EXPECT_TRUE(heldLineLast) << log;

    Settle();
    EXPECT_TRUE(drew);
    EXPECT_FALSE(app->IsWallpaperStopped());
    EXPECT_NE(nullptr, app->m_pd3dDevice);
}

TEST_F(WallpaperHeldStart, AStartWhileTheScreensaverRunsWaitsUntilItsMutexGoesThenRuns)
{
    // The product's screensaver runs before the wallpaper starts: its mutex exists; the screen is otherwise the
    // user's.
    beforeCreate = [this]() {
        InstallHold(*app);
        WatchTheWait(*app);
        screensaverRunning = true;
    };
    onCheck = [this]() {
        if (checks == kHourOfPasses)
            ScreensaverEnds();
    };
    ShellLogMark mark;
    MakeShell();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(kHourOfPasses, checks) << "a check every two seconds while the mutex exists";
    EXPECT_FALSE(madeMeanwhile) << "no device, window or enumeration while the screensaver ran";
    EXPECT_EQ(logAtFirstCheck, logAtLastCheck) << "nothing else logged while it waited";
    const std::string log = mark.Since();
    EXPECT_EQ(1, CountOf(log, kHeldLine)) << log;
    EXPECT_TRUE(heldLineLast) << log;

    Settle();
    EXPECT_TRUE(drew) << "the run goes on once the mutex is gone";
    EXPECT_FALSE(app->IsWallpaperStopped());
    EXPECT_FALSE(app->IsPausedByScreensaver()) << "the screensaver had ended before the set-up did";
    EXPECT_NE(nullptr, app->m_pd3dDevice);
}

TEST_F(WallpaperHeldStart, AStartWithTheScreenTheUsersDoesNotWait)
{
    beforeCreate = [this]() {
        InstallHold(*app);
        WatchTheWait(*app);
    };
    ShellLogMark mark;
    MakeShell();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(0, checks);
    EXPECT_LE(1, holdReads) << "the screen was asked about";
    EXPECT_EQ(std::string::npos, mark.Since().find(kHeldLine));
}

TEST_F(WallpaperHeldStart, ASecondStartEndsTheWaitAndTheRun)
{
    MakeBareShell();
    WatchTheWait(*app);
    hold = Hold::Locked;
    onCheck = [this]() {
        // A second start of the wallpaper sets the running one's instance event.
        if (checks == 3)
            SetEvent(app->GetInstanceEvent());
    };
    ShellLogMark mark;
    EXPECT_TRUE(FAILED(app->Create(GetModuleHandleA(nullptr))));
    EXPECT_EQ(3, checks);
    EXPECT_FALSE(madeMeanwhile);
    EXPECT_EQ(nullptr, app->m_pD3D);
    EXPECT_EQ(nullptr, app->m_hWnd);
    EXPECT_FALSE(app->m_bReady);
    EXPECT_TRUE(app->exitCodes.empty());
    EXPECT_TRUE(app->messageBoxes.empty());
    const std::string log = mark.Since();
    EXPECT_EQ(1, CountOf(log, kHeldLine)) << log;
    EXPECT_EQ(log.size(), log.find(kHeldLine) + std::strlen(kHeldLine)) << "nothing logged after it: " << log;
}

TEST_F(WallpaperHeldStart, ADeviceThatFailsWithTheScreenTheUsersEndsAsToday)
{
    MakeBareShell();
    WatchTheWait(*app);
    Microsoft::WRL::ComPtr<FakeDirect3D9> fake = InstallFake(*app);
    fake->createFailures.assign(16, D3DERR_NOTAVAILABLE);
    ShellLogMark mark;
    const HRESULT hr = app->Create(GetModuleHandleA(nullptr));
    EXPECT_TRUE(FAILED(hr));
    EXPECT_EQ(0, checks);
    EXPECT_LE(1, holdReads);
    EXPECT_EQ(std::vector<UINT>{kFatalStartupExitCode}, app->exitCodes) << "the start-up failure path";
    EXPECT_EQ(nullptr, app->m_pd3dDevice);
    EXPECT_FALSE(app->m_bReady);
    const std::string log = mark.Since();
    EXPECT_EQ(std::string::npos, log.find(kHeldLine));
    EXPECT_NE(std::string::npos, log.find("Can't CreateDevice: D3DERR_NOTAVAILABLE!\n")) << log;
}
