// A display that changed under a running wallpaper, as the overlay and in the desktop's own child window: every
// kind of change that holds for five seconds restarts the wallpaper once, the user's desktop back first; a layout
// that stays, or comes back within five seconds, restarts nothing; a dark display is not looked at; a stopped
// wallpaper restarts at its next Start; and a run a display change started restarts again as the next of its chain.
#include "DisplayStandIn.h"
#include "RestartChainSupport.h"
#include "WallpaperTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

namespace
{
constexpr UINT kTrayStart = 1002;
constexpr UINT kTrayStop = 1003;
enum class Change
{
    Resolution,
    ModeOfTheAdapter,
    DisplayAdded,
    DisplayRemoved,
    PrimaryChanged,
};

struct DisplayCase
{
    const char* name;
    bool child;
    Change change;
};

std::ostream& operator<<(std::ostream& out, const DisplayCase& c)
{
    return out << c.name;
}

const DisplayCase kDisplayCases[] = {
    {"OverlayResolution", false, Change::Resolution},
    {"OverlayModeOfTheAdapter", false, Change::ModeOfTheAdapter},
    {"OverlayDisplayAdded", false, Change::DisplayAdded},
    {"OverlayDisplayRemoved", false, Change::DisplayRemoved},
    {"OverlayPrimaryChanged", false, Change::PrimaryChanged},
    {"ChildResolution", true, Change::Resolution},
    {"ChildModeOfTheAdapter", true, Change::ModeOfTheAdapter},
    {"ChildDisplayAdded", true, Change::DisplayAdded},
    {"ChildDisplayRemoved", true, Change::DisplayRemoved},
    {"ChildPrimaryChanged", true, Change::PrimaryChanged},
};
} // namespace

class WallpaperDisplayChange : public WallpaperStepTest
{
  protected:
    bool Prepare(bool child)
    {
        if (!PrepareWallpaper(child))
            return false;
        beforeCreate = [this]() { displays.Install(*app); };
        return true;
    }

    // A new player over the displays as they stand, watched for the process it starts and for the user's desktop
    // at that moment.
    void MakeWatchedShell()
    {
        MakeShell();
        if (testing::Test::HasFatalFailure())
            return;
        enumeratedMode = app->m_Adapters[app->m_SelectedAdapter].d3ddmDesktop;
        auto notify = app->m_Wallpaper.notifyIcon;
        app->m_Wallpaper.notifyIcon = [this, notify](DWORD message, NOTIFYICONDATAA* data) {
            if (message == NIM_DELETE)
                trayRemoved = true;
            return notify(message, data);
        };
        auto start = app->m_Shell.createProcess;
        app->m_Shell.createProcess = [this, start](const char* file, char* commandLine, PROCESS_INFORMATION* out) {
            desktopAtStart = wallpaper;
            trayRemovedAtStart = trayRemoved;
            return start(file, commandLine, out);
        };
    }

    void Apply(Change change, bool on)
    {
        switch (change)
        {
        case Change::Resolution:
            displays.extraWidth = on ? 256 : 0;
            break;
        case Change::ModeOfTheAdapter:
            // Direct3D reports another mode for the adapter than it did when the run enumerated it.
            app->m_Adapters[app->m_SelectedAdapter].d3ddmDesktop = enumeratedMode;
            if (on)
                app->m_Adapters[app->m_SelectedAdapter].d3ddmDesktop.Width += 16;
            break;
        case Change::DisplayAdded:
            displays.second = on;
            break;
        case Change::DisplayRemoved:
            displays.second = !on;
            break;
        case Change::PrimaryChanged:
            displays.secondPrimary = on;
            break;
        }
    }

    // Idle passes, two seconds of the wallpaper's clock each, that start nothing.
    void SettleWithoutRestart(int passes, const char* at)
    {
        for (int i = 0; i < passes; ++i)
        {
            Settle();
            ASSERT_TRUE(app->startedPrograms.empty()) << at << ", pass " << i;
        }
    }

    DisplayStandIn displays;
    D3DDISPLAYMODE enumeratedMode = {};
    std::string desktopAtStart;
    bool trayRemoved = false;
    bool trayRemovedAtStart = false;
};

class WallpaperDisplayChangeKinds : public WallpaperDisplayChange, public testing::TestWithParam<DisplayCase>
{
  protected:
    void SetUp() override
    {
        if (!Prepare(GetParam().child))
            GTEST_SKIP() << "this desktop has a shell of its own";
        // A display to take away, or to make the primary one, is there from the start.
        displays.second = GetParam().change == Change::DisplayRemoved || GetParam().change == Change::PrimaryChanged;
    }
    void TearDown() override { EndWallpaper(); }
};

TEST_P(WallpaperDisplayChangeKinds, RestartsOnceWhenTheChangeHoldsFiveSeconds)
{
    const DisplayCase& c = GetParam();
    MakeWatchedShell();
    ASSERT_FALSE(HasFatalFailure());
    Settle();
    ASSERT_TRUE(drew);
    EXPECT_FALSE(app->HasDisplayLayoutChanged());

    Apply(c.change, true);
    EXPECT_TRUE(app->HasDisplayLayoutChanged());
    // Seen at the first check, held 2 and 4 seconds at the next two: not yet.
    SettleWithoutRestart(3, "within five seconds");
    EXPECT_TRUE(drew) << "the wallpaper draws on meanwhile";
    Settle();
    ASSERT_EQ(1u, app->startedPrograms.size());
    EXPECT_EQ("|" + GetAutostartCommand() + " /RESTARTED=display /RESTARTCHAIN=1,T",
              WithoutChainTick(app->startedPrograms[0]));
    EXPECT_TRUE(app->IsWallpaperStopped());
    // The user's desktop and the tray were given back before the new player started.
    EXPECT_EQ(kUserPicture, desktopAtStart);
    EXPECT_TRUE(trayRemovedAtStart);
    for (int i = 0; i < 20; ++i)
        Settle();
    // Whatever else asks while this run ends.
    app->RestartForReason(CScreensaverApp::RestartReason::Device);
    app->RestartForReason(CScreensaverApp::RestartReason::Display);
    EXPECT_EQ(1u, app->startedPrograms.size()) << "one restart per process";
    EXPECT_FALSE(drew);
}

INSTANTIATE_TEST_SUITE_P(Shell, WallpaperDisplayChangeKinds, testing::ValuesIn(kDisplayCases),
                         [](const testing::TestParamInfo<DisplayCase>& info) { return info.param.name; });

class WallpaperDisplayChangeModes : public WallpaperDisplayChange, public testing::TestWithParam<bool>
{
  protected:
    void SetUp() override
    {
        if (!Prepare(GetParam()))
            GTEST_SKIP() << "this desktop has a shell of its own";
    }
    void TearDown() override { EndWallpaper(); }
};

TEST_P(WallpaperDisplayChangeModes, AnUnchangedLayoutNeverRestarts)
{
    MakeWatchedShell();
    ASSERT_FALSE(HasFatalFailure());
    SettleWithoutRestart(100, "unchanged");
    EXPECT_TRUE(drew);
}

TEST_P(WallpaperDisplayChangeModes, AChangeThatRevertsWithinFiveSecondsRestartsNothing)
{
    MakeWatchedShell();
    ASSERT_FALSE(HasFatalFailure());
    Settle();
    for (int round = 0; round < 10; ++round)
    {
        // A mode switch that the user takes back, or a dock that passes through a state of its own.
        Apply(Change::Resolution, true);
        SettleWithoutRestart(2, "changed");
        Apply(Change::Resolution, false);
        SettleWithoutRestart(1, "back");
        Apply(Change::DisplayAdded, true);
        SettleWithoutRestart(2, "added");
        Apply(Change::DisplayAdded, false);
        SettleWithoutRestart(1, "removed again");
    }
    EXPECT_TRUE(drew);
}

TEST_P(WallpaperDisplayChangeModes, NothingIsComparedWhileTheDisplayIsOff)
{
    MakeWatchedShell();
    ASSERT_FALSE(HasFatalFailure());
    Settle();
    DisplayNotice(false);
    Apply(Change::Resolution, true);
    SettleWithoutRestart(20, "display off");
    // Back on, the change is seen afresh and must hold its five seconds.
    DisplayNotice(true);
    SettleWithoutRestart(3, "display back");
    Settle();
    EXPECT_EQ(1u, app->startedPrograms.size());
}

TEST_P(WallpaperDisplayChangeModes, AStoppedWallpaperRestartsAtItsNextStart)
{
    MakeWatchedShell();
    ASSERT_FALSE(HasFatalFailure());
    Settle();
    Tray(kTrayStop);
    Apply(Change::DisplayAdded, true);
    SettleWithoutRestart(20, "stopped");
    Tray(kTrayStart);
    ASSERT_EQ(1u, app->startedPrograms.size());
    // The user's Start: no reason of the wallpaper's own.
    EXPECT_EQ("|" + GetAutostartCommand(), app->startedPrograms[0]);
    EXPECT_TRUE(app->IsWallpaperStopped());
}

TEST_P(WallpaperDisplayChangeModes, ARunADisplayChangeStartedRestartsAgainAsTheNextOfItsChain)
{
    shellCommandLine = "/w /RESTARTED=display";
    MakeWatchedShell();
    ASSERT_FALSE(HasFatalFailure());
    Settle();
    ShellLogMark mark;
    // The display changes again at once, as a dock whose monitors come up in stages does.
    Apply(Change::Resolution, true);
    SettleWithoutRestart(3, "held less than five seconds");
    Settle();
    ASSERT_EQ(1u, app->startedPrograms.size());
    EXPECT_EQ("|" + GetAutostartCommand() + " /RESTARTED=display /RESTARTCHAIN=2,T",
              WithoutChainTick(app->startedPrograms[0]));
    EXPECT_EQ(kUserPicture, desktopAtStart);
    EXPECT_EQ(std::string::npos, mark.Since().find("it stops")) << mark.Since();
}

INSTANTIATE_TEST_SUITE_P(Shell, WallpaperDisplayChangeModes, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Child" : "Overlay"; });
