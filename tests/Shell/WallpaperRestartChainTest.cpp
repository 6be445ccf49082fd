// The wallpaper's own restarts form one chain, whatever their reasons, while each comes within ten minutes of the
// one before by the tick count: ordinary changes (a resolution taken back, docks and undocks, a dock that comes up
// in stages, restarts hours apart) are followed; only a ninth restart in a row stops the wallpaper, with the
// balloon, or, where the desktop shell took the window, starts it once more, stopped, for its tray icon. Each
// player is made from the command line the last restart gave it, on a tick count that starts just before its wrap.
#include "D3DApplication/RefusingDevice.h"
#include "RestartChainSupport.h"
#include "WallpaperTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace
{
constexpr UINT kChainTrayStart = 1002;
constexpr DWORD kMinuteMs = 60 * 1000;
constexpr DWORD kFourHoursMs = 4 * 60 * kMinuteMs;
// More passes than any restart needs once its cause is there: a display change holds five seconds, a refusal 30.
constexpr int kRestartPassLimit = 60;

struct ChainReading
{
    const char* name;
    const char* commandLine;
    bool readable;
    unsigned count;
    DWORD tick;
    bool stopped;
    // The chain's restarts for sound.
    unsigned soundCount;
};

std::ostream& operator<<(std::ostream& out, const ChainReading& c)
{
    return out << c.name;
}

const ChainReading kChainReadings[] = {
    {"NoChain", "/w", true, 0, 0, false, 0},
    {"OlderPlayersReasonAlone", "/w /RESTARTED=display", true, 0, 0, false, 0},
    // A player of before the sound's own count: no restarts for sound.
    {"Chain", "/w /RESTARTED=display /RESTARTCHAIN=3,123456", true, 3, 123456, false, 0},
    {"ChainStopped", "/w /RESTARTED=shell /RESTARTCHAIN=1,0 /RESTARTSTOPPED", true, 1, 0, true, 0},
    {"ChainsEnd", "/w /RESTARTED=shell /RESTARTCHAIN=9,4294967295 /RESTARTSTOPPED", true, 9, 0xFFFFFFFFu, true, 0},
    {"CountZero", "/w /RESTARTED=display /RESTARTCHAIN=0,5", false, 0, 0, false, 0},
    {"CountBeyondAnyChain", "/w /RESTARTED=display /RESTARTCHAIN=10,5", false, 0, 0, false, 0},
    {"NoTick", "/w /RESTARTED=display /RESTARTCHAIN=3", false, 0, 0, false, 0},
    {"TickBeyond32Bits", "/w /RESTARTED=display /RESTARTCHAIN=3,4294967296", false, 0, 0, false, 0},
    {"TickOfElevenDigits", "/w /RESTARTED=display /RESTARTCHAIN=3,00000000001", false, 0, 0, false, 0},
    {"TickNotANumber", "/w /RESTARTED=display /RESTARTCHAIN=3,soon", false, 0, 0, false, 0},
    {"NoCount", "/w /RESTARTED=display /RESTARTCHAIN=,5", false, 0, 0, false, 0},
    {"NegativeCount", "/w /RESTARTED=display /RESTARTCHAIN=-1,5", false, 0, 0, false, 0},
    // The third number is the chain's restarts for sound.
    {"ThreeNumbers", "/w /RESTARTED=display /RESTARTCHAIN=3,5,6", true, 3, 5, false, 6},
    {"SoundOnly", "/w /RESTARTED=sound /RESTARTCHAIN=0,5,1", true, 0, 5, false, 1},
    {"SoundAtTheChainsEnd", "/w /RESTARTED=sound /RESTARTCHAIN=9,7,8 /RESTARTSTOPPED", true, 9, 7, true, 8},
    {"SoundZero", "/w /RESTARTED=display /RESTARTCHAIN=2,5,0", true, 2, 5, false, 0},
    {"NoRestartsAtAll", "/w /RESTARTED=sound /RESTARTCHAIN=0,5,0", false, 0, 0, false, 0},
    {"SoundCountBeyondAnyChain", "/w /RESTARTED=sound /RESTARTCHAIN=0,5,9", false, 0, 0, false, 0},
    {"SoundCountMissing", "/w /RESTARTED=sound /RESTARTCHAIN=0,5,", false, 0, 0, false, 0},
    {"SoundCountNotANumber", "/w /RESTARTED=sound /RESTARTCHAIN=0,5,x", false, 0, 0, false, 0},
    {"FourNumbers", "/w /RESTARTED=display /RESTARTCHAIN=3,5,6,7", false, 0, 0, false, 0},
    {"Empty", "/w /RESTARTED=display /RESTARTCHAIN=", false, 0, 0, false, 0},
};

size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}
} // namespace

class RestartChainReading : public testing::TestWithParam<ChainReading>
{
};

TEST_P(RestartChainReading, ReadsTheChainOrRefusesIt)
{
    const ChainReading& c = GetParam();
    CScreensaverApp::RestartChain chain;
    chain.pictureCount = 99;
    chain.soundCount = 99;
    chain.tick = 99;
    chain.stopped = !c.stopped;
    std::string text;
    EXPECT_EQ(c.readable, CScreensaverApp::ReadRestartChain(c.commandLine, chain, text));
    EXPECT_EQ(c.count, chain.pictureCount);
    EXPECT_EQ(c.soundCount, chain.soundCount);
    EXPECT_EQ(c.tick, chain.tick);
    EXPECT_EQ(c.stopped, chain.stopped);
    EXPECT_EQ(c.readable, text.empty());
    // The picture's count alone reads the same.
    unsigned count = 99;
    DWORD tick = 99;
    bool stopped = !c.stopped;
    EXPECT_EQ(c.readable, CScreensaverApp::ReadRestartChain(c.commandLine, count, tick, stopped, text));
    EXPECT_EQ(c.count, count);
    EXPECT_EQ(c.tick, tick);
    EXPECT_EQ(c.stopped, stopped);
}

INSTANTIATE_TEST_SUITE_P(Shell, RestartChainReading, testing::ValuesIn(kChainReadings),
                         [](const testing::TestParamInfo<ChainReading>& info) { return info.param.name; });

TEST(RestartChainSwitches, WhatARestartWritesReadsBack)
{
    using Reason = CScreensaverApp::RestartReason;
    EXPECT_EQ("", CScreensaverApp::BuildRestartSwitches(Reason::None, 1, 5, true))
        << "the tray's restart tells nothing";
    EXPECT_EQ(" /RESTARTED=device /RESTARTCHAIN=8,4294967295",
              CScreensaverApp::BuildRestartSwitches(Reason::Device, 8, 0xFFFFFFFFu, false));
    const std::string switches = CScreensaverApp::BuildRestartSwitches(Reason::Shell, 9, 17, true);
    EXPECT_EQ(0u, switches.find(" /RESTARTED=shell ")) << switches;
    unsigned count = 0;
    DWORD tick = 0;
    bool stopped = false;
    std::string text;
    EXPECT_TRUE(CScreensaverApp::ReadRestartChain("/w" + switches, count, tick, stopped, text));
    EXPECT_EQ(9u, count);
    EXPECT_EQ(17u, tick);
    EXPECT_TRUE(stopped);

    // The sound's count follows the tick when the chain has restarts for sound, and only then.
    EXPECT_EQ(" /RESTARTED=sound /RESTARTCHAIN=3,17,8",
              CScreensaverApp::BuildRestartSwitches(Reason::Sound, 3, 17, false, 8));
    EXPECT_EQ(" /RESTARTED=display /RESTARTCHAIN=4,17",
              CScreensaverApp::BuildRestartSwitches(Reason::Display, 4, 17, false, 0));
    CScreensaverApp::RestartChain chain;
    EXPECT_TRUE(CScreensaverApp::ReadRestartChain(
        "/w" + CScreensaverApp::BuildRestartSwitches(Reason::Shell, 9, 17, true, 5), chain, text));
    EXPECT_EQ(9u, chain.pictureCount);
    EXPECT_EQ(5u, chain.soundCount);
    EXPECT_EQ(17u, chain.tick);
    EXPECT_TRUE(chain.stopped);
}

// Players of one chain on the real frame, as the overlay and in the desktop's own child window, with the tick count
// and the device's reset in the test's hands.
class WallpaperRestartChain : public WallpaperStepTest
{
  protected:
    // The next player: the first with "/w", each later one with the switches the last restart gave it.
    void NextPlayer()
    {
        if (app && !app->startedPrograms.empty())
            shellCommandLine = SwitchesOf(app->startedPrograms.back());
        MakeShell();
        if (testing::Test::HasFatalFailure())
            return;
        device.Install(*app);
        device.resetDue = false;
        balloonsBefore = balloons;
    }
    // One idle pass with its frame: two seconds by the tick count too.
    void Pass()
    {
        device.Jump(2000);
        Settle();
    }
    void Passes(int count)
    {
        for (int i = 0; i < count && app->startedPrograms.empty(); ++i)
            Pass();
    }
    // The machine sleeps: the tick count runs on, and so does the wallpaper's own clock.
    void Sleep(DWORD milliseconds)
    {
        device.Jump(milliseconds);
        now += milliseconds;
    }
    // The display changes under the player: it sees another layout than it laid itself out for.
    void DisplayChanges() { app->m_Adapters[app->m_SelectedAdapter].d3ddmDesktop.Width += 16; }
    // The device refuses its reset from now on.
    void DeviceFails() { device.resetDue = true; }
    // Passes until the player restarts; the restart's place in its chain, 0 when none came.
    unsigned PassUntilRestart()
    {
        Passes(kRestartPassLimit);
        if (app->startedPrograms.empty())
            return 0;
        unsigned count = 0;
        DWORD tick = 0;
        bool stopped = false;
        std::string text;
        const std::string switches = SwitchesOf(app->startedPrograms.back());
        if (!CScreensaverApp::ReadRestartChain(switches, count, tick, stopped, text))
            ADD_FAILURE() << "unreadable: " << switches;
        return count;
    }
    std::string LogFile() const { return m_pPlaces->folder.Path("Tarnwick.log"); }
    void ExpectStoppedByTheChain(const std::string& log)
    {
        EXPECT_TRUE(app->startedPrograms.empty());
        EXPECT_TRUE(app->IsWallpaperStopped()) << "stopped as the tray's Stop stops it";
        EXPECT_FALSE(app->IsPausedByScreensaver());
        EXPECT_EQ(balloonsBefore + 1, balloons) << "\"Wallpaper has been stopped.\"";
        EXPECT_EQ(1u, CountOf(log, "The wallpaper restarted 8 times in a row, and ")) << log;
        EXPECT_TRUE(SoundsMuted());
        EXPECT_TRUE(MusicMuted());
        if (!IsChild())
            EXPECT_EQ(kUserPicture, wallpaper);
    }

    RefusingDevice device;
    int balloonsBefore = 0;
};

namespace
{
struct DisplayChainCase
{
    const char* name;
    // Before each display change: the passes of two seconds the player runs, and a sleep of the machine.
    struct Step
    {
        int passes;
        DWORD sleepMs;
    };
    std::vector<Step> steps;
    // The place in its chain of each restart.
    std::vector<unsigned> counts;
};

std::ostream& operator<<(std::ostream& out, const DisplayChainCase& c)
{
    return out << c.name;
}

const DisplayChainCase kDisplayChainCases[] = {
    // The new mode, and Windows taking it back after its "Keep changes?" prompt.
    {"ResolutionRevertedTenSecondsLater", {{2, 0}, {1, 0}}, {1, 2}},
    {"DockUndockDockInTenMinutes", {{30, 0}, {90, 0}, {90, 0}}, {1, 2, 3}},
    // Two changes 8 seconds apart each time the dock comes up.
    {"StagedDockUndockStagedDock", {{5, 0}, {0, 0}, {60, 0}, {60, 0}, {0, 0}}, {1, 2, 3, 4, 5}},
    // A lid closed at work and opened at home, day after day: each a chain of its own.
    {"FourHoursApart",
     {{5, kFourHoursMs},
      {5, kFourHoursMs},
      {5, kFourHoursMs},
      {5, kFourHoursMs},
      {5, kFourHoursMs},
      {5, kFourHoursMs},
      {5, kFourHoursMs},
      {5, kFourHoursMs},
      {5, kFourHoursMs},
      {5, kFourHoursMs},
      {5, kFourHoursMs},
      {5, kFourHoursMs}},
     {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}},
};
} // namespace

class WallpaperRestartChainDisplay : public WallpaperRestartChain,
                                     public testing::TestWithParam<std::tuple<bool, DisplayChainCase>>
{
  protected:
    void SetUp() override
    {
        if (!PrepareWallpaper(std::get<0>(GetParam())))
            GTEST_SKIP() << "this desktop has a shell of its own";
    }
    void TearDown() override { EndWallpaper(); }
};

TEST_P(WallpaperRestartChainDisplay, FollowsEveryChangeAndRuns)
{
    const DisplayChainCase& c = std::get<1>(GetParam());
    ASSERT_EQ(c.steps.size(), c.counts.size());
    for (size_t i = 0; i < c.steps.size(); ++i)
    {
        SCOPED_TRACE("change " + std::to_string(i + 1));
        NextPlayer();
        ASSERT_FALSE(HasFatalFailure());
        Pass();
        Sleep(c.steps[i].sleepMs);
        Passes(c.steps[i].passes);
        ASSERT_TRUE(app->startedPrograms.empty());
        DisplayChanges();
        EXPECT_EQ(c.counts[i], PassUntilRestart());
    }
    // The last layout stays: the player runs and draws for ten minutes more.
    NextPlayer();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(c.counts.back(), app->GetRestartChainCount());
    char line[160];
    std::snprintf(line, sizeof(line),
                  "Restarted by the wallpaper because the display changed, restart %u of at most 8 in "
                  "a row",
                  c.counts.back());
    EXPECT_EQ(line, FirstLogLine(LogFile()));
    Passes(300);
    EXPECT_TRUE(app->startedPrograms.empty());
    EXPECT_FALSE(app->IsWallpaperStopped());
    EXPECT_TRUE(drew);
    EXPECT_EQ(balloonsBefore, balloons);
}

INSTANTIATE_TEST_SUITE_P(Shell, WallpaperRestartChainDisplay,
                         testing::Combine(testing::Values(false, true), testing::ValuesIn(kDisplayChainCases)),
                         [](const testing::TestParamInfo<std::tuple<bool, DisplayChainCase>>& info) {
                             return std::string(std::get<0>(info.param) ? "Child" : "Overlay") +
                                    std::get<1>(info.param).name;
                         });

class WallpaperRestartChainModes : public WallpaperRestartChain, public testing::TestWithParam<bool>
{
  protected:
    void SetUp() override
    {
        if (!PrepareWallpaper(GetParam()))
            GTEST_SKIP() << "this desktop has a shell of its own";
    }
    void TearDown() override { EndWallpaper(); }
};

TEST_P(WallpaperRestartChainModes, ADeviceThatFailsInEveryProcessRestartsEightTimesThenStops)
{
    for (unsigned restart = 1; restart <= 8; ++restart)
    {
        SCOPED_TRACE("restart " + std::to_string(restart));
        NextPlayer();
        ASSERT_FALSE(HasFatalFailure());
        DeviceFails();
        ASSERT_EQ(restart, PassUntilRestart());
    }
    NextPlayer();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ("Restarted by the wallpaper because the device could not be reset, restart 8 of at most 8 in a row",
              FirstLogLine(LogFile()));
    ShellLogMark mark;
    DeviceFails();
    Passes(kRestartPassLimit);
    ExpectStoppedByTheChain(mark.Since());
    EXPECT_NE(std::string::npos, mark.Since().find("The wallpaper restarted 8 times in a row, and the device could not "
                                                   "be reset again: it stops\n"));
    // Stopped, nothing renders and nothing refuses any more.
    const int resets = device.resets;
    Passes(100);
    EXPECT_TRUE(app->startedPrograms.empty());
    EXPECT_EQ(resets, device.resets);
}

TEST_P(WallpaperRestartChainModes, DisplayAndDeviceRestartsAMinuteApartStopAtTheNinthAndStartBeginsANewChain)
{
    for (unsigned restart = 1; restart <= 9; ++restart)
    {
        SCOPED_TRACE("restart " + std::to_string(restart));
        NextPlayer();
        ASSERT_FALSE(HasFatalFailure());
        Passes(30);
        ASSERT_TRUE(app->startedPrograms.empty());
        if (restart % 2 == 1)
            DisplayChanges();
        else
            DeviceFails();
        if (restart < 9)
        {
            ASSERT_EQ(restart, PassUntilRestart());
            continue;
        }
        ShellLogMark mark;
        Passes(kRestartPassLimit);
        ExpectStoppedByTheChain(mark.Since());
    }
    // The user's Start: the layout this run was made for is gone, so a new player lays itself out, as the first of
    // a new chain.
    Tray(kChainTrayStart);
    ASSERT_EQ(1u, app->startedPrograms.size());
    EXPECT_EQ("|" + GetAutostartCommand(), app->startedPrograms[0]);
    EXPECT_EQ(0u, app->GetRestartChainCount());
}

TEST_P(WallpaperRestartChainModes, TheTickCountsWrapInsideAChain)
{
    // 4096 ms before the wrap.
    const DWORD start = 0xFFFFF000u;
    struct WrapCase
    {
        const char* name;
        DWORD chainTick;
        // After the player's first pass.
        DWORD sleepMs;
        unsigned count;
    };
    const WrapCase cases[] = {
        {"WrappedWithinTheChain", start - 5 * kMinuteMs, 60000, 4},
        {"WrappedPastTheChain", start - 5 * kMinuteMs, 5 * kMinuteMs, 1},
        {"ChainTickBeforeTheWrapNowAfterIt", start - 1000, 4 * kMinuteMs, 4},
    };
    for (const WrapCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        TickCountStandIn ticks;
        ticks.tick = start;
        shellCommandLine = "/w /RESTARTED=display /RESTARTCHAIN=3," + std::to_string(c.chainTick);
        MakeShell();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(3u, app->GetRestartChainCount());
        EXPECT_EQ(c.chainTick, app->GetRestartChainTick());
        Settle();
        ticks.tick += c.sleepMs;
        DisplayChanges();
        for (int i = 0; i < kRestartPassLimit && app->startedPrograms.empty(); ++i)
            Settle();
        ASSERT_EQ(1u, app->startedPrograms.size());
        const std::string switches = SwitchesOf(app->startedPrograms[0]);
        unsigned count = 0;
        DWORD tick = 0;
        bool stopped = false;
        std::string text;
        ASSERT_TRUE(CScreensaverApp::ReadRestartChain(switches, count, tick, stopped, text)) << switches;
        EXPECT_EQ(c.count, count);
        EXPECT_LT(tick, 0x10000000u) << "asked past the wrap";
    }
}

TEST_P(WallpaperRestartChainModes, AnUnreadableCountReadsAsAChainOfOne)
{
    shellCommandLine = "/w /RESTARTED=display /RESTARTCHAIN=twelve";
    NextPlayer();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(1u, app->GetRestartChainCount());
    const std::string log = g_MainLog.GetText();
    EXPECT_EQ("Restarted by the wallpaper because the display changed, restart 1 of at most 8 in a row",
              FirstLogLine(LogFile()));
    EXPECT_NE(std::string::npos, log.find("Error: unreadable restart count \"twelve\" on the command line; the run "
                                          "counts as the first restart in a row\n"))
        << log;
    Pass();
    DisplayChanges();
    EXPECT_EQ(2u, PassUntilRestart());
}

TEST_P(WallpaperRestartChainModes, TheShellsOpenFallbackIsToldTheChain)
{
    TickCountStandIn ticks;
    shellCommandLine = "/w /RESTARTED=device /RESTARTCHAIN=4," + std::to_string(ticks.tick);
    MakeShell();
    ASSERT_FALSE(HasFatalFailure());
    std::vector<std::string> opened;
    app->startSucceeds = false;
    app->m_Wallpaper.shellOpen = [&opened](const char* file, const char* parameters) {
        opened.push_back(std::string(file) + "|" + parameters);
    };
    Settle();
    ticks.tick += kMinuteMs;
    DisplayChanges();
    for (int i = 0; i < kRestartPassLimit && app->startedPrograms.empty(); ++i)
        Settle();
    ASSERT_EQ(1u, app->startedPrograms.size());
    ASSERT_EQ(1u, opened.size());
    EXPECT_NE(std::string::npos, opened[0].find("|/w /RESTARTED=display /RESTARTCHAIN=5," + std::to_string(ticks.tick)))
        << opened[0];
}

INSTANTIATE_TEST_SUITE_P(Shell, WallpaperRestartChainModes, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Child" : "Overlay"; });

// The desktop's shell restarting again and again under the desktop's own child window.
class WallpaperRestartChainShell : public WallpaperRestartChain, public testing::Test
{
  protected:
    void SetUp() override
    {
        if (!PrepareWallpaper(true))
            GTEST_SKIP() << "this desktop has a shell of its own";
    }
    void TearDown() override { EndWallpaper(); }

    void NextShellPlayer()
    {
        NextPlayer();
        if (app)
            app->m_Wallpaper.findDesktopWindow = [this]() { return desktop.progman; };
    }
    // The shell goes, and a new one is there by the wallpaper's next check.
    void ShellRestarts()
    {
        DestroyWindow(desktop.behindIcons);
        desktop.Destroy();
        desktop.Build();
        DrainShellMessages();
    }
};

TEST_F(WallpaperRestartChainShell, NineShellRestartsInAFewMinutesLeaveAStoppedWallpaperWithItsTrayIcon)
{
    for (unsigned restart = 1; restart <= 8; ++restart)
    {
        SCOPED_TRACE("restart " + std::to_string(restart));
        NextShellPlayer();
        ASSERT_FALSE(HasFatalFailure());
        Passes(10);
        ShellRestarts();
        ASSERT_EQ(restart, PassUntilRestart());
        DrainShellMessages();
    }
    // The ninth: one more player, stopped, whose tray icon comes back.
    NextShellPlayer();
    ASSERT_FALSE(HasFatalFailure());
    Passes(10);
    ShellRestarts();
    EXPECT_EQ(9u, PassUntilRestart());
    EXPECT_NE(std::string::npos, app->startedPrograms[0].find(" /RESTARTSTOPPED"));
    DrainShellMessages();
    int trayAdds = 0;
    beforeCreate = [this, &trayAdds]() {
        auto notify = app->m_Wallpaper.notifyIcon;
        app->m_Wallpaper.notifyIcon = [&trayAdds, notify](DWORD message, NOTIFYICONDATAA* data) {
            if (message == NIM_ADD)
                ++trayAdds;
            return notify(message, data);
        };
    };
    const int balloonsBeforeTheLast = balloons;
    NextShellPlayer();
    beforeCreate = nullptr;
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(1, trayAdds);
    EXPECT_TRUE(app->IsWallpaperStopped());
    EXPECT_EQ(balloonsBeforeTheLast + 1, balloons) << "\"Wallpaper has been stopped.\" came with the set-up";
    EXPECT_EQ("Restarted by the wallpaper because the desktop shell restarted, after 8 restarts in a row: the "
              "wallpaper has been stopped",
              FirstLogLine(LogFile()));
    const std::vector<CScreensaverApp::TrayMenuItem> items = app->GetTrayMenuItems();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(kChainTrayStart, items[0].id);
    EXPECT_EQ(0u, items[0].flags) << "Start is offered";
    Passes(10);
    EXPECT_FALSE(drew);

    // The shell goes once more within the chain: the stopped run ends.
    ShellLogMark mark;
    ShellRestarts();
    Passes(kRestartPassLimit);
    EXPECT_TRUE(app->startedPrograms.empty());
    EXPECT_TRUE(app->IsWindowGone());
    EXPECT_EQ(nullptr, app->m_pd3dDevice) << "the run ended through its end steps";
    EXPECT_NE(std::string::npos, mark.Since().find("The wallpaper was stopped after 8 restarts in a row, and the "
                                                   "desktop shell restarted again: it ends\n"))
        << mark.Since();
    DrainShellMessages();
}
