// What a new player keeps of the run it replaces and of the screensaver: a restart of a stopped wallpaper starts
// stopped (nothing drawn or heard, the user's desktop as it is, the tray offering Start) until the user's Start; the
// tray's own Restart carries no stop; a run whose set-up ends while the screensaver runs pauses until it ends and
// then resumes once; and a stopped one stays stopped when it ends.
#include "WallpaperTestSupport.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

namespace
{
// Tray sends these ids as commands and MenuFlags looks the first two up in the tray's menu, so
// they must equal the ids the player gives its menu items.
constexpr UINT kStateTrayStart = 1002;
constexpr UINT kStateTrayStop = 1003;
constexpr UINT kStateTrayRestart = 1007;
// The log spells these switches out: "shell" becomes "because the desktop shell restarted", the 1
// of "1,5" becomes "restart 1 of at most 8", and the last switch adds "stopped as the run before
// it was".
const char kStoppedRestart[] = "/w /RESTARTED=shell /RESTARTCHAIN=1,5 /RESTARTSTOPPED";
const char kPauseLine[] = "The screensaver runs: the wallpaper pauses until it ends\n";

// Cuts the line after its first " - ", three characters long, so a later " - " in the message
// stays. A line without one comes back whole, and a file that cannot be opened gives an empty
// string.
std::string FirstLineOfLog(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    const size_t stamp = line.find(" - ");
    return stamp == std::string::npos ? line : line.substr(stamp + 3);
}

// The frame's windows as every message sent to them sees them, from their creation on: how many messages reached
// one, and how many found it visible.
struct FrameWindowSightings
{
    int messages = 0;
    int visible = 0;
};
// Global because a hook procedure gets no pointer of the caller's. The test that uses it runs once
// per mode, so it clears the counts first.
FrameWindowSightings g_Sightings;

// Windows calls this before the window procedure gets the message, so visibility is read as it
// stands before that message is handled.
LRESULT CALLBACK WatchFrameWindows(int code, WPARAM wParam, LPARAM lParam)
{
    const CWPSTRUCT* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    char name[64] = {};
    // The code is checked first: lParam is only sure to point to a CWPSTRUCT with HC_ACTION.
    if (code == HC_ACTION && GetClassNameA(sent->hwnd, name, sizeof(name)) > 0 &&
        std::string(name) == "Direct3D Window")
    {
        ++g_Sightings.messages;
        if (IsWindowVisible(sent->hwnd))
            ++g_Sightings.visible;
    }
    return CallNextHookEx(nullptr, code, wParam, lParam);
}

// Counts matches that do not overlap: "aa" is found twice in "aaaa". The part must not be empty,
// or the search would never move on.
size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}
} // namespace

// The parameter picks the mode: true for the child window, false for the overlay. What shows on
// the desktop differs between them, so the tests branch on IsChild.
class WallpaperRestartState : public WallpaperStepTest, public testing::TestWithParam<bool>
{
  protected:
    void SetUp() override
    {
        if (!PrepareWallpaper(GetParam()))
            GTEST_SKIP() << "this desktop has a shell of its own";
    }
    void TearDown() override { EndWallpaper(); }

    // A player whose set-up ends under the screensaver: one that started while the player loaded (one that already
    // ran holds the start itself until it ends, as any screen that is not the user's does).
    void MakeShellUnderScreensaver()
    {
        MakeShell([this]() { screensaverRunning = true; });
    }
    void Settles(int count)
    {
        for (int i = 0; i < count; ++i)
            Settle();
    }
    // An enabled item has flags of 0 too, so the added failure is what tells a missing item from
    // one that can be chosen.
    UINT MenuFlags(UINT id)
    {
        for (const CScreensaverApp::TrayMenuItem& item : app->GetTrayMenuItems())
        {
            if (item.id == id)
                return item.flags;
        }
        ADD_FAILURE() << "no menu item " << id;
        return 0;
    }
};

TEST_P(WallpaperRestartState, AStoppedRunsRestartStartsStoppedAndTheUsersStartRunsIt)
{
    shellCommandLine = kStoppedRestart;
    int framesWhileLoading = 0;
    MakeShell([this, &framesWhileLoading]() {
        for (unsigned step = 1; step <= 5; ++step)
            framesWhileLoading += LoadingStep(step) ? 1 : 0;
    });
    // A fatal assertion inside MakeShell leaves only that function, so the test has to stop here
    // itself before it uses app.
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(app->IsStartedStopped());
    EXPECT_EQ("Restarted by the wallpaper because the desktop shell restarted, restart 1 of at most 8 in a row, "
              "stopped as the run before it was",
              FirstLineOfLog(m_pPlaces->folder.Path("Tarnwick.log")));
    EXPECT_TRUE(app->IsWallpaperStopped());
    EXPECT_FALSE(app->IsPausedByScreensaver());
    EXPECT_EQ(0, framesWhileLoading) << "no loading frame reaches the desktop";
    EXPECT_TRUE(SoundsMuted());
    EXPECT_TRUE(MusicMuted());
    // Flags of 0 mean the item can be chosen; Stop must carry some flag, as there is nothing to
    // stop.
    EXPECT_EQ(0u, MenuFlags(kStateTrayStart)) << "Start is offered";
    EXPECT_NE(0u, MenuFlags(kStateTrayStop));
    if (IsChild())
    {
        EXPECT_FALSE(IsWindowVisible(app->m_hWnd));
    }
    else
    {
        EXPECT_EQ(kUserPicture, wallpaper) << "no key picture was applied";
        EXPECT_EQ(kUserColour, background);
        EXPECT_EQ(0, renderer->keys);
        EXPECT_TRUE(composition) << "composition is back on at the end of the set-up";
    }
    // Passes enough for a late start to show itself as a drawn frame, or for another restart to
    // show up in startedPrograms.
    Settles(10);
    EXPECT_FALSE(drew);
    EXPECT_TRUE(app->startedPrograms.empty());
    if (!IsChild())
        EXPECT_EQ(0, renderer->frames);

    Tray(kStateTrayStart);
    Settles(3);
    EXPECT_FALSE(app->IsWallpaperStopped());
    EXPECT_TRUE(drew);
    EXPECT_FALSE(SoundsMuted());
    EXPECT_FALSE(MusicMuted());
    if (IsChild())
    {
        EXPECT_TRUE(IsWindowVisible(app->m_hWnd));
    }
    else
    {
        // Start now does what the stopped set-up held back: the key picture replaces the user's
        // and composition goes off.
        EXPECT_EQ(kKeyBitmap, wallpaper);
        EXPECT_FALSE(composition);
        EXPECT_GT(renderer->frames, 0);
    }
}

TEST_P(WallpaperRestartState, AStoppedRestartsWindowIsNeverVisibleBeforeStart)
{
    shellCommandLine = kStoppedRestart;
    g_Sightings = FrameWindowSightings();
    HHOOK hook = nullptr;
    // The hook goes in before the window exists, so its creation messages are counted too. It
    // covers this thread alone, which is why it needs no module handle.
    beforeCreate = [&hook]() {
        hook = SetWindowsHookExA(WH_CALLWNDPROC, WatchFrameWindows, nullptr, GetCurrentThreadId());
    };
    MakeShell([this]() {
        for (unsigned step = 1; step <= 5; ++step)
            LoadingStep(step);
    });
    // Kept rather than asserted at once: an early return would leave the hook installed and
    // beforeCreate with a reference to a local that is gone.
    const bool made = !HasFatalFailure();
    if (made)
        Settles(3);
    if (hook)
        UnhookWindowsHookEx(hook);
    beforeCreate = nullptr;
    ASSERT_TRUE(made);
    ASSERT_NE(nullptr, hook);
    // Without this, a hook that saw nothing would also give the zero expected below.
    EXPECT_GT(g_Sightings.messages, 0) << "the watch saw the window from its creation on";
    EXPECT_EQ(0, g_Sightings.visible) << "the window showed over the user's desktop before Start";
    EXPECT_FALSE(IsWindowVisible(app->m_hWnd));

    Tray(kStateTrayStart);
    Settle();
    EXPECT_FALSE(app->IsWallpaperStopped());
    if (IsChild())
        EXPECT_TRUE(IsWindowVisible(app->m_hWnd)) << "Start shows it";
}

TEST_P(WallpaperRestartState, TheTraysRestartCarriesNoStop)
{
    MakeShell();
    ASSERT_FALSE(HasFatalFailure());
    Settle();
    Tray(kStateTrayStop);
    Tray(kStateTrayRestart);
    ASSERT_EQ(1u, app->startedPrograms.size());
    // The whole string is compared, so a stop or chain switch added after the autostart command
    // would fail here.
    EXPECT_EQ("|" + GetAutostartCommand(), app->startedPrograms[0]);
}

TEST_P(WallpaperRestartState, ARunStartedWhileTheScreensaverRunsIsPausedAndSilentUntilItEndsThenResumesOnce)
{
    // Taken before the player is made, since the pause line is already written during its set-up.
    ShellLogMark mark;
    MakeShellUnderScreensaver();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(app->IsPausedByScreensaver());
    EXPECT_FALSE(app->m_bActive);
    EXPECT_TRUE(SoundsMuted());
    EXPECT_TRUE(MusicMuted());
    EXPECT_EQ(1u, Occurrences(mark.Since(), kPauseLine)) << mark.Since();
    Settles(20);
    EXPECT_FALSE(drew);
    EXPECT_TRUE(app->IsPausedByScreensaver());
    EXPECT_TRUE(SoundsMuted());

    ScreensaverEnds();
    Settle();
    EXPECT_TRUE(app->m_bActive);
    EXPECT_FALSE(app->IsPausedByScreensaver());
    EXPECT_FALSE(SoundsMuted());
    EXPECT_FALSE(MusicMuted());
    // Counted after the resume. Two further toggles would cancel out and leave the muted state
    // right, but the counts would still give them away.
    const int sounds = soundToggles;
    const int music = musicToggles;
    Settles(20);
    EXPECT_TRUE(drew);
    EXPECT_EQ(sounds, soundToggles) << "resumed once";
    EXPECT_EQ(music, musicToggles);
    EXPECT_EQ(1u, Occurrences(mark.Since(), kPauseLine));
}

TEST_P(WallpaperRestartState, AStoppedRunStartedWhileTheScreensaverRunsStaysStoppedWhenItEnds)
{
    shellCommandLine = kStoppedRestart;
    ShellLogMark mark;
    MakeShellUnderScreensaver();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(app->IsWallpaperStopped());
    EXPECT_FALSE(app->IsPausedByScreensaver()) << "stopped wins over paused";
    EXPECT_EQ(std::string::npos, mark.Since().find(kPauseLine));
    Settles(5);
    ScreensaverEnds();
    // The end of the screensaver is what resumes a paused run, so these passes give a wrong resume
    // time to draw or unmute.
    Settles(20);
    EXPECT_TRUE(app->IsWallpaperStopped());
    EXPECT_FALSE(drew);
    EXPECT_TRUE(SoundsMuted());
    EXPECT_TRUE(MusicMuted());
    if (!IsChild())
        EXPECT_EQ(kUserPicture, wallpaper);
}

// Each of the five tests runs twice, with names ending in "/Overlay" for false and "/Child" for
// true.
INSTANTIATE_TEST_SUITE_P(Shell, WallpaperRestartState, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Child" : "Overlay"; });
