// The desktop shell takes the wallpaper's window away after the run's own close or restart was asked and before its
// close message arrived: that message goes with the window, and the run ends through its own end steps, with no
// restart of its own and no wait for a desktop, whether or not the asked restart started a new player.
#include "WallpaperTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace
{
constexpr UINT kTrayExit = 1001;
constexpr UINT kTrayRestart = 1007;

enum class Asked
{
    TrayExit,
    TrayRestart,
    // The wallpaper's own restart for a display change, whose new player neither the process start nor its
    // fallback started.
    DisplayRestartNotStarted,
    // A second start of the wallpaper asks this one to make room.
    SecondStart,
    // The frame's own closes: an error's message, and a render that fails in the frame loop, whose close is posted
    // behind the desktop's destroy.
    ErrorMessage,
    FailedRender,
};

struct AskedCase
{
    const char* name;
    Asked asked;
    // Process starts tried, and fallback opens.
    size_t starts;
    size_t opens;
};

std::ostream& operator<<(std::ostream& out, const AskedCase& c)
{
    return out << c.name;
}

const AskedCase kAskedCases[] = {
    {"TrayExit", Asked::TrayExit, 0, 0},
    {"TrayRestart", Asked::TrayRestart, 1, 0},
    {"DisplayRestartNotStarted", Asked::DisplayRestartNotStarted, 1, 1},
    {"SecondStart", Asked::SecondStart, 0, 0},
    {"ErrorMessage", Asked::ErrorMessage, 0, 0},
    {"FailedRender", Asked::FailedRender, 0, 0},
};
} // namespace

class WallpaperCloseBeforeWindowGone : public WallpaperStepTest, public testing::TestWithParam<AskedCase>
{
  protected:
    void SetUp() override
    {
        if (!PrepareWallpaper(true))
            GTEST_SKIP() << "this desktop has a shell of its own";
    }
    void TearDown() override { EndWallpaper(); }

    // The seams after the shell's Create: a desktop that is always there to be found, the tray, and the fallback
    // start, each recorded.
    void WatchTheRun()
    {
        app->m_Wallpaper.findDesktopWindow = [this]() {
            ++searches;
            return desktop.progman;
        };
        auto notify = app->m_Wallpaper.notifyIcon;
        app->m_Wallpaper.notifyIcon = [this, notify](DWORD message, NOTIFYICONDATAA* data) {
            if (message == NIM_DELETE)
                ++trayRemovals;
            return notify(message, data);
        };
        app->m_Wallpaper.shellOpen = [this](const char* file, const char*) { opened.push_back(file); };
    }

    // The frame's own loop, each idle pass 5 s of the wallpaper's clock, until it ends by itself; false when the
    // watchdog had to end it.
    bool RunUntilQuit()
    {
        int passes = 0;
        bool watchdog = false;
        app->onIdle = [&]() {
            now += 5000;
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

    static constexpr int kWatchdogPasses = 100;
    int searches = 0;
    int trayRemovals = 0;
    std::vector<std::string> opened;
};

TEST_P(WallpaperCloseBeforeWindowGone, EndsTheRunWithoutARestartOfItsOwn)
{
    const AskedCase& c = GetParam();
    MakeShell();
    ASSERT_FALSE(HasFatalFailure());
    WatchTheRun();
    Settle();
    Settle();
    ASSERT_FALSE(app->IsWallpaperStopped());

    ShellLogMark mark;
    switch (c.asked)
    {
    case Asked::TrayExit:
        Tray(kTrayExit);
        break;
    case Asked::TrayRestart:
        Tray(kTrayRestart);
        break;
    case Asked::DisplayRestartNotStarted:
        app->startSucceeds = false;
        app->RestartForReason(CScreensaverApp::RestartReason::Display);
        break;
    case Asked::SecondStart:
        SetEvent(app->GetInstanceEvent());
        Settle();
        break;
    case Asked::ErrorMessage:
        app->DisplayErrorMsg(E_FAIL);
        break;
    case Asked::FailedRender:
        // The desktop's close goes into the queue ahead of the one the loop posts for the failed render.
        app->m_System.testCooperativeLevel = [this](IDirect3DDevice9*) {
            PostMessageA(desktop.behindIcons, WM_CLOSE, 0, 0);
            return E_FAIL;
        };
        break;
    }
    if (c.asked != Asked::FailedRender)
    {
        // The close is on its way in the queue; the desktop's shell goes first.
        DestroyWindow(desktop.behindIcons);
        EXPECT_TRUE(app->IsWindowGone());
    }

    ASSERT_TRUE(RunUntilQuit()) << "the run ended by itself with WM_QUIT";
    EXPECT_TRUE(app->IsWindowGone());
    EXPECT_EQ(nullptr, app->m_pd3dDevice) << "the end steps released the device";
    EXPECT_EQ(1, app->deleteSceneResourcesCalls);
    EXPECT_EQ(nullptr, app->m_hWnd);
    EXPECT_EQ(1, trayRemovals);
    EXPECT_EQ(0, searches) << "no wait for a desktop";
    EXPECT_EQ(c.starts, app->startedPrograms.size()) << "only the restart that was asked";
    EXPECT_EQ(c.opens, opened.size());
    const std::string log = mark.Since();
    EXPECT_NE(std::string::npos,
              log.find("The wallpaper's window went with the desktop after its close was asked: the run ends\n"))
        << log;
    EXPECT_EQ(std::string::npos, log.find("waiting up to 60 seconds")) << log;
}

INSTANTIATE_TEST_SUITE_P(Close, WallpaperCloseBeforeWindowGone, testing::ValuesIn(kAskedCases),
                         [](const testing::TestParamInfo<AskedCase>& info) { return info.param.name; });
