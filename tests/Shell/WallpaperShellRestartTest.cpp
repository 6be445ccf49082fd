// The desktop shell restarted under a wallpaper in the desktop's own child window: the window goes with its parent,
// and the run, running, stopped or still loading, waits for a desktop, restarts once when one is there, stopped when
// it was, and ends through its own end steps with or without it; the player's own close never restarts; a run a
// shell restart started restarts again as the next of its chain, or after ten minutes as the first of a new one.
#include "RestartChainSupport.h"
#include "WallpaperTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace
{
constexpr UINT kTrayExit = 1001;
constexpr UINT kTrayStop = 1003;

enum class GoneWhile
{
    Running,
    Stopped,
    Loading,
};

struct ShellRestartCase
{
    const char* name;
    GoneWhile state;
    // The desktop is back at the run's first check after the window went; otherwise it never comes back.
    bool desktopBack;
};

std::ostream& operator<<(std::ostream& out, const ShellRestartCase& c)
{
    return out << c.name;
}

const ShellRestartCase kShellRestartCases[] = {
    {"RunningDesktopBack", GoneWhile::Running, true}, {"RunningNoDesktop", GoneWhile::Running, false},
    {"StoppedDesktopBack", GoneWhile::Stopped, true}, {"StoppedNoDesktop", GoneWhile::Stopped, false},
    {"LoadingDesktopBack", GoneWhile::Loading, true}, {"LoadingNoDesktop", GoneWhile::Loading, false},
};
} // namespace

class WallpaperShellRestart : public WallpaperStepTest
{
  protected:
    // The desktop's shell goes away: the window behind the icons, and with it the wallpaper's, is destroyed.
    void ShellGoes() { DestroyWindow(desktop.behindIcons); }

    // The seams of the run after its Create: the search for a desktop window, the tray and the process start, each
    // recorded in the order they came.
    void WatchTheRun()
    {
        app->m_Wallpaper.findDesktopWindow = [this]() {
            ++searches;
            return desktopBack ? desktop.progman : nullptr;
        };
        auto notify = app->m_Wallpaper.notifyIcon;
        app->m_Wallpaper.notifyIcon = [this, notify](DWORD message, NOTIFYICONDATAA* data) {
            if (message == NIM_DELETE)
                events.push_back("tray icon removed");
            return notify(message, data);
        };
        auto start = app->m_Shell.createProcess;
        app->m_Shell.createProcess = [this, start](const char* file, char* commandLine, PROCESS_INFORMATION* out) {
            events.push_back("player started");
            return start(file, commandLine, out);
        };
    }

    // The frame's own loop, each idle pass `stepMs` of the wallpaper's clock, until it ends by itself; false when
    // the watchdog had to end it. Keeps the clock's reading at the last pass that still had a device.
    bool RunUntilQuit(DWORD stepMs)
    {
        int passes = 0;
        bool watchdog = false;
        app->onIdle = [&]() {
            if (app->m_pd3dDevice)
                lastWithDevice = now;
            now += stepMs;
            if (++passes > kWatchdogPasses)
            {
                watchdog = true;
                PostQuitMessage(0);
            }
        };
        app->Run();
        app->onIdle = nullptr;
        return !watchdog;
    }

    void ExpectEndedWithoutWindow()
    {
        EXPECT_EQ(nullptr, app->m_pd3dDevice) << "the end steps released the device";
        EXPECT_EQ(1, app->deleteSceneResourcesCalls);
        EXPECT_FALSE(app->m_bReady);
        EXPECT_EQ(nullptr, app->m_hWnd);
    }

    static constexpr int kWatchdogPasses = 100;
    int searches = 0;
    bool desktopBack = false;
    DWORD lastWithDevice = 0;
    std::vector<std::string> events;
};

class WallpaperShellRestartCases : public WallpaperShellRestart, public testing::TestWithParam<ShellRestartCase>
{
  protected:
    void SetUp() override
    {
        if (!PrepareWallpaper(true))
            GTEST_SKIP() << "this desktop has a shell of its own";
    }
    void TearDown() override { EndWallpaper(); }
};

TEST_P(WallpaperShellRestartCases, EndsTheRunAndRestartsOnlyWithADesktop)
{
    const ShellRestartCase& c = GetParam();
    ShellLogMark mark;
    if (c.state == GoneWhile::Loading)
    {
        MakeShell([this]() {
            LoadingStep(1);
            ShellGoes();
            LoadingStep(2);
            LoadingStep(3);
        });
    }
    else
    {
        MakeShell();
    }
    ASSERT_FALSE(HasFatalFailure());
    WatchTheRun();
    if (c.state == GoneWhile::Loading)
    {
        // The loop's first pass only starts the once-a-second checks.
        Settle();
        EXPECT_EQ(0, searches);
    }
    else
    {
        Settle();
        Settle();
        if (c.state == GoneWhile::Stopped)
            Tray(kTrayStop);
        ShellGoes();
    }
    EXPECT_TRUE(app->IsWindowGone());
    EXPECT_TRUE(app->IsWallpaperStopped());
    EXPECT_TRUE(SoundsMuted()) << "nobody hears a wallpaper without its window";
    EXPECT_TRUE(MusicMuted());
    EXPECT_NE(std::string::npos, mark.Since().find("The wallpaper's window went with the desktop: waiting up to 60 "
                                                   "seconds for the desktop\n"));

    desktopBack = c.desktopBack;
    const DWORD goneAt = now;
    ASSERT_TRUE(RunUntilQuit(5000)) << "the run ended by itself with WM_QUIT";
    ExpectEndedWithoutWindow();
    const std::string log = mark.Since();
    if (c.desktopBack)
    {
        EXPECT_EQ(1, searches) << "the first check found the desktop";
        ASSERT_EQ(1u, app->startedPrograms.size());
        // A stopped wallpaper comes back stopped.
        EXPECT_EQ("|" + GetAutostartCommand() + " /RESTARTED=shell /RESTARTCHAIN=1,T" +
                      (c.state == GoneWhile::Stopped ? " /RESTARTSTOPPED" : ""),
                  WithoutChainTick(app->startedPrograms[0]));
        // The user's desktop is back, and the tray icon gone, before the new player starts.
        EXPECT_EQ((std::vector<std::string>{"tray icon removed", "player started"}), events);
        EXPECT_EQ(std::string::npos, log.find("No desktop came back"));
    }
    else
    {
        EXPECT_TRUE(app->startedPrograms.empty());
        EXPECT_EQ((std::vector<std::string>{"tray icon removed"}), events);
        // Checked every pass for up to 60 seconds, and not a check longer.
        EXPECT_EQ(12, searches);
        EXPECT_EQ(goneAt + 55000, lastWithDevice);
        EXPECT_NE(std::string::npos, log.find("No desktop came back within 60 seconds: the wallpaper ends\n"));
    }
}

INSTANTIATE_TEST_SUITE_P(Shell, WallpaperShellRestartCases, testing::ValuesIn(kShellRestartCases),
                         [](const testing::TestParamInfo<ShellRestartCase>& info) { return info.param.name; });

class WallpaperShellRestartOnce : public WallpaperShellRestart, public testing::Test
{
  protected:
    void SetUp() override
    {
        if (!PrepareWallpaper(true))
            GTEST_SKIP() << "this desktop has a shell of its own";
    }
    void TearDown() override { EndWallpaper(); }
};

TEST_F(WallpaperShellRestartOnce, ThePlayersOwnExitNeverRestarts)
{
    MakeShell();
    ASSERT_FALSE(HasFatalFailure());
    WatchTheRun();
    desktopBack = true;
    Settle();
    ShellLogMark mark;
    Tray(kTrayExit);
    ASSERT_TRUE(RunUntilQuit(5000));
    EXPECT_FALSE(app->IsWindowGone());
    EXPECT_TRUE(app->startedPrograms.empty());
    EXPECT_EQ(0, searches);
    EXPECT_EQ(std::string::npos, mark.Since().find("went with the desktop"));
    EXPECT_EQ(nullptr, app->m_pd3dDevice);
    EXPECT_EQ((std::vector<std::string>{"tray icon removed"}), events);
}

TEST_F(WallpaperShellRestartOnce, ARunTheShellRestartedRestartsAgainAsTheNextOfItsChain)
{
    TickCountStandIn ticks;
    // An older player's switch alone: the restart just now is the first of a chain.
    shellCommandLine = "/w /RESTARTED=shell";
    MakeShell();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(CScreensaverApp::RestartReason::Shell, app->GetStartReason());
    EXPECT_EQ(1u, app->GetRestartChainCount());
    WatchTheRun();
    desktopBack = true;
    // Nine minutes of the run, then the shell goes again.
    Tray(kTrayStop);
    for (int i = 0; i < 270; ++i)
        Settle();
    ticks.tick += 9 * 60 * 1000;
    ShellLogMark mark;
    ShellGoes();
    ASSERT_TRUE(RunUntilQuit(5000));
    ExpectEndedWithoutWindow();
    ASSERT_EQ(1u, app->startedPrograms.size());
    EXPECT_EQ("|" + GetAutostartCommand() + " /RESTARTED=shell /RESTARTCHAIN=2," + std::to_string(ticks.tick) +
                  " /RESTARTSTOPPED",
              app->startedPrograms[0]);
    EXPECT_EQ((std::vector<std::string>{"tray icon removed", "player started"}), events);
    EXPECT_EQ(std::string::npos, mark.Since().find("it stops")) << mark.Since();
}

TEST_F(WallpaperShellRestartOnce, ARunTheShellRestartedBeginsANewChainAfterTenMinutes)
{
    TickCountStandIn ticks;
    shellCommandLine = "/w /RESTARTED=shell /RESTARTCHAIN=7," + std::to_string(ticks.tick);
    MakeShell();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(7u, app->GetRestartChainCount());
    WatchTheRun();
    desktopBack = true;
    Tray(kTrayStop);
    for (int i = 0; i < 10; ++i)
        Settle();
    // Ten minutes by the tick count, however the run counted them.
    ticks.tick += 10 * 60 * 1000;
    ShellGoes();
    ASSERT_TRUE(RunUntilQuit(5000));
    ASSERT_EQ(1u, app->startedPrograms.size());
    EXPECT_EQ("|" + GetAutostartCommand() + " /RESTARTED=shell /RESTARTCHAIN=1," + std::to_string(ticks.tick) +
                  " /RESTARTSTOPPED",
              app->startedPrograms[0]);
}
