// A chain of the wallpaper's own restarts counts those for the picture (display, device, shell) and those for sound
// apart: restarts for sound never take the picture's places, the ninth for sound drops the sound and keeps the
// picture, and a chain an older player wrote, without the sound's count, has no restarts for sound. Each player is
// made from the command line the last restart gave it.
#include "SoundWatchSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace SoundWatch;

namespace
{
constexpr DWORD kMinuteMs = 60 * 1000;
// More passes than a display change needs to restart: it holds five seconds.
constexpr int kRestartPassLimit = 60;
} // namespace

class WallpaperSoundRestartChain : public WallpaperSoundDevice
{
  protected:
    // The next player, from the switches the last restart gave it.
    void NextPlayer()
    {
        if (app && !app->startedPrograms.empty())
            shellCommandLine = SwitchesOf(app->startedPrograms.back());
        drops = 0;
        looks = 0;
        failing = false;
        output = kHeadset;
        plays = true;
        MakeSoundShell();
    }
    // The device goes and the output plays again at two looks: the player restarts for "sound" or drops its sound.
    void SoundComesBack()
    {
        LoseTheDevice();
        if (HasFatalFailure())
            return;
        TenSeconds();
        TenSeconds();
    }
    std::string LogFile() const { return m_pPlaces->folder.Path("Tarnwick.log"); }
};

TEST_F(WallpaperSoundRestartChain, EightRestartsForSoundLeaveThePicturesCountAndTheNinthDropsTheSound)
{
    TickCountStandIn ticks;
    // A chain of three display restarts, as an older player wrote it: no restarts for sound.
    shellCommandLine = "/w /RESTARTED=display /RESTARTCHAIN=3," + std::to_string(ticks.tick);
    for (unsigned sound = 1; sound <= 8; ++sound)
    {
        SCOPED_TRACE("restart for sound " + std::to_string(sound));
        NextPlayer();
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(3u, app->GetRestartChainCount());
        EXPECT_EQ(sound - 1, app->GetRestartSoundCount());
        ticks.tick += kMinuteMs;
        SoundComesBack();
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_EQ(1u, app->startedPrograms.size());
        EXPECT_EQ("/w /RESTARTED=sound /RESTARTCHAIN=3," + std::to_string(ticks.tick) + "," + std::to_string(sound),
                  SwitchesOf(app->startedPrograms[0]));
    }

    // The eighth restart for sound: the ninth drops the sound, and the picture goes on.
    NextPlayer();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(3u, app->GetRestartChainCount());
    EXPECT_EQ(8u, app->GetRestartSoundCount());
    EXPECT_EQ("Restarted by the wallpaper because a sound output came back, restart 8 of at most 8 in a row",
              FirstLogLine(LogFile()));
    ShellLogMark mark;
    const int balloonsBefore = balloons;
    SoundComesBack();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_TRUE(app->startedPrograms.empty());
    EXPECT_TRUE(app->IsSoundDropped());
    EXPECT_EQ(1u, Occurrences(mark.Since(), kDropLine)) << mark.Since();
    EXPECT_EQ(0u, Occurrences(mark.Since(), "it stops")) << mark.Since();
    for (int i = 0; i < 30; ++i)
    {
        Settle();
        ASSERT_TRUE(drew) << "pass " << i;
    }
    EXPECT_FALSE(app->IsWallpaperStopped());
    EXPECT_EQ(balloonsBefore, balloons);

    // The picture's places are where the display's chain left them: a change is its fourth restart.
    ticks.tick += kMinuteMs;
    DisplayChanges();
    for (int i = 0; i < kRestartPassLimit && app->startedPrograms.empty(); ++i)
        Settle();
    ASSERT_EQ(1u, app->startedPrograms.size());
    EXPECT_EQ("/w /RESTARTED=display /RESTARTCHAIN=4," + std::to_string(ticks.tick) + ",8",
              SwitchesOf(app->startedPrograms[0]));
    NextPlayer();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(4u, app->GetRestartChainCount());
    EXPECT_EQ(8u, app->GetRestartSoundCount());
    EXPECT_EQ("Restarted by the wallpaper because the display changed, restart 4 of at most 8 in a row",
              FirstLogLine(LogFile()));
}

// Eight display restarts with restarts for sound between them still end at the ninth display restart, and no
// sooner: the sound's restarts add nothing to the picture's count.
TEST_F(WallpaperSoundRestartChain, RestartsForSoundBetweenDisplayRestartsDoNotBringThePicturesEndNearer)
{
    TickCountStandIn ticks;
    shellCommandLine = "/w /RESTARTED=display /RESTARTCHAIN=7," + std::to_string(ticks.tick);
    NextPlayer();
    ASSERT_FALSE(HasFatalFailure());
    SoundComesBack();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(1u, app->startedPrograms.size());
    NextPlayer();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(7u, app->GetRestartChainCount());
    EXPECT_EQ(1u, app->GetRestartSoundCount());
    EXPECT_EQ("Restarted by the wallpaper because a sound output came back, restart 1 of at most 8 in a row",
              FirstLogLine(LogFile()));
    // The eighth display restart: still one.
    DisplayChanges();
    for (int i = 0; i < kRestartPassLimit && app->startedPrograms.empty(); ++i)
        Settle();
    ASSERT_EQ(1u, app->startedPrograms.size());
    EXPECT_EQ("/w /RESTARTED=display /RESTARTCHAIN=8," + std::to_string(ticks.tick) + ",1",
              SwitchesOf(app->startedPrograms[0]));
    // The ninth stops the wallpaper, as a chain of display restarts alone would.
    NextPlayer();
    ASSERT_FALSE(HasFatalFailure());
    ShellLogMark mark;
    DisplayChanges();
    for (int i = 0; i < kRestartPassLimit; ++i)
        Settle();
    EXPECT_TRUE(app->startedPrograms.empty());
    EXPECT_TRUE(app->IsWallpaperStopped());
    EXPECT_EQ(1u, Occurrences(mark.Since(), "The wallpaper restarted 8 times in a row, and the display changed "
                                            "again: it stops\n"))
        << mark.Since();
}
