// The wallpaper's watch on its sound device, with the sound layer's call count and the system's default output
// faked: a device every call to which failed for ten seconds of a running wallpaper is gone (one line), and the run
// then asks every ten seconds, quietly, whether the default output plays; one that plays at two looks in a row,
// whichever it is, restarts the wallpaper once for "sound". A run that restart started drops its sound instead of
// restarting again, and keeps drawing.
#include "SoundWatchSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace SoundWatch;

TEST_F(WallpaperSoundDevice, ADeviceGoneWithNoOutputForAnHourRestartsNothingAndWritesTwoLines)
{
    MakeSoundShell();
    ASSERT_FALSE(HasFatalFailure());
    ShellLogMark mark;
    output.clear();
    LoseTheDevice();
    ASSERT_FALSE(HasFatalFailure());
    // The hour's idle checks, two seconds apart; the frames between them have nothing to add.
    for (int pass = 0; pass < 1799; ++pass)
    {
        now += 2000;
        app->OnIdle();
        ASSERT_TRUE(app->startedPrograms.empty()) << "pass " << pass;
    }
    Settle();
    const std::string lines = mark.Since();
    EXPECT_EQ(2u, Lines(lines)) << lines;
    EXPECT_EQ(1u, Occurrences(lines, kGoneLine)) << lines;
    EXPECT_EQ(1u, Occurrences(lines, kWatchLine)) << lines;
    // One quiet look every ten seconds of the hour.
    EXPECT_EQ(360u, looks);
    EXPECT_EQ(1u, drops);
    EXPECT_FALSE(app->IsWallpaperStopped());
    EXPECT_TRUE(drew) << "the picture goes on";
}

// The looks at the output, ten seconds apart, each output present plays, and the look whose output restarts the
// wallpaper (0: none).
struct OutputCase
{
    const char* name;
    std::vector<const char*> looks;
    size_t restartAt;
};

TEST_F(WallpaperSoundDevice, AnOutputThatPlaysAtTwoLooksInARowRestartsOnceForSound)
{
    const OutputCase cases[] = {
        {"absent, then back twice", {"", kHeadset, kHeadset, kHeadset, kHeadset}, 3},
        {"back once between absences", {"", kHeadset, "", "", kSpeakers, kSpeakers}, 6},
        // The service restarted under it: the same output plays again.
        {"the one that went, there all along", {kHeadset, kHeadset, kHeadset, kHeadset, kHeadset}, 2},
        {"another output at once", {kSpeakers, kSpeakers, kSpeakers}, 2},
        // Two looks in a row that play, whichever outputs they were.
        {"another output for one look only", {kSpeakers, kHeadset, kHeadset, kHeadset}, 2},
    };
    for (const OutputCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        output = kHeadset;
        failing = false;
        plays = true;
        drops = 0;
        looks = 0;
        MakeSoundShell();
        ASSERT_FALSE(HasFatalFailure());
        LoseTheDevice();
        ASSERT_FALSE(HasFatalFailure());
        for (size_t look = 1; look <= c.looks.size(); ++look)
        {
            output = c.looks[look - 1];
            TenSeconds();
            const bool due = c.restartAt != 0 && look >= c.restartAt;
            ASSERT_EQ(due ? 1u : 0u, app->startedPrograms.size()) << "look " << look;
            if (due)
                break;
        }
        if (c.restartAt != 0)
        {
            EXPECT_EQ("|" + GetAutostartCommand() + " /RESTARTED=sound /RESTARTCHAIN=0,T,1",
                      WithoutChainTick(app->startedPrograms[0]));
            EXPECT_FALSE(app->IsSoundDropped());
        }
    }
}

// A wallpaper that plays neither sounds nor music when its device goes, or when none could be made at its start,
// watches all the same, silently: an output that went and came back restarts nothing while both stay off, and the
// music switched on later restarts the wallpaper once for "sound", with the watch's line.
TEST_F(WallpaperSoundDevice, WithBothOffTheWatchIsSilentAndTheMusicSwitchedOnRestartsOnceForSound)
{
    const struct
    {
        const char* name;
        bool failsAtStart;
    } cases[] = {{"lost while running", false}, {"not made at the start", true}};
    bool failsAtStart = false;
    const std::function<void()> fakes = beforeCreate;
    beforeCreate = [&]() {
        fakes();
        if (failsAtStart)
            app->m_Sound.initDirectSound = [](HWND) { return E_FAIL; };
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        SetSetting("SoundsInWallpaper", false);
        SetSetting("MusicInWallpaper", false);
        failsAtStart = c.failsAtStart;
        output = kHeadset;
        failing = false;
        drops = 0;
        looks = 0;
        MakeSoundShell();
        ASSERT_FALSE(HasFatalFailure());
        ShellLogMark mark;
        if (!c.failsAtStart)
            LoseTheDevice();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(app->IsSoundDeviceLost());
        ASSERT_TRUE(app->IsWatchingForSoundOutput());
        // The output that went is absent at a look, then back at four.
        for (const char* at : {"", kHeadset, kHeadset, kHeadset, kHeadset})
        {
            output = at;
            TenSeconds();
        }
        EXPECT_EQ(5u, looks);
        EXPECT_TRUE(app->startedPrograms.empty());
        const std::string quiet = mark.Since();
        EXPECT_EQ(c.failsAtStart ? 0u : 1u, Lines(quiet)) << quiet;
        EXPECT_EQ(c.failsAtStart ? 0u : 1u, Occurrences(quiet, kGoneLine)) << quiet;

        ShellLogMark switched;
        Tray(kTrayMusic);
        ASSERT_TRUE(app->GetMusicInWallpaper());
        // The output has been back at two looks in a row: the first look after the switch restarts, once.
        TenSeconds();
        ASSERT_EQ(1u, app->startedPrograms.size());
        TenSeconds();
        ASSERT_EQ(1u, app->startedPrograms.size());
        EXPECT_EQ("|" + GetAutostartCommand() + " /RESTARTED=sound /RESTARTCHAIN=0,T,1",
                  WithoutChainTick(app->startedPrograms[0]));
        EXPECT_EQ(6u, looks);
        EXPECT_EQ(1u, Occurrences(switched.Since(), kWatchLine)) << switched.Since();
    }
}

// The ten seconds count only while the wallpaper runs and every call fails: a stopped wallpaper, or one call that
// works, counts nothing toward them.
TEST_F(WallpaperSoundDevice, FailuresCountOnlyWhileTheWallpaperRunsAndEveryCallFails)
{
    MakeSoundShell();
    ASSERT_FALSE(HasFatalFailure());
    failing = true;
    for (int i = 0; i < 4; ++i)
        Settle();
    Tray(kTrayStop);
    for (int i = 0; i < 100; ++i)
        Settle();
    EXPECT_FALSE(app->IsSoundDeviceLost()) << "counted while stopped";
    Tray(kTrayStart);
    // Eight seconds counted; the device answers once, and the count starts over.
    failing = false;
    Settle();
    failing = true;
    for (int i = 0; i < 4; ++i)
        Settle();
    EXPECT_FALSE(app->IsSoundDeviceLost()) << "a call that worked did not end the run of failures";
    Settle();
    EXPECT_TRUE(app->IsSoundDeviceLost());
    EXPECT_EQ(1u, drops);
}

// The eighth restart of a chain for "sound" meets its reason again: the chain's end drops the sound with one line,
// and the wallpaper draws on.
TEST_F(WallpaperSoundDevice, ARestartForSoundThatReachesTheGuardDropsItsSoundAndKeepsDrawing)
{
    TickCountStandIn ticks;
    shellCommandLine = "/w /RESTARTED=sound /RESTARTCHAIN=0," + std::to_string(ticks.tick) + ",8";
    MakeSoundShell();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(CScreensaverApp::RestartReason::Sound, app->GetStartReason());
    LoseTheDevice();
    ASSERT_FALSE(HasFatalFailure());
    ShellLogMark mark;
    output.clear();
    TenSeconds();
    output = kSpeakers;
    TenSeconds();
    TenSeconds();
    EXPECT_TRUE(app->startedPrograms.empty());
    EXPECT_TRUE(app->IsSoundDropped());
    EXPECT_FALSE(app->IsWatchingForSoundOutput());
    EXPECT_EQ(2u, drops);
    const std::string lines = mark.Since();
    EXPECT_EQ(1u, Lines(lines)) << lines;
    EXPECT_EQ(1u, Occurrences(lines, kDropLine)) << lines;

    // No more looks, no restart, and the picture goes on.
    const unsigned looked = looks;
    for (int i = 0; i < 60; ++i)
    {
        Settle();
        ASSERT_TRUE(drew) << "pass " << i;
    }
    EXPECT_EQ(looked, looks);
    EXPECT_TRUE(app->startedPrograms.empty());
    EXPECT_FALSE(app->IsWallpaperStopped());
}
