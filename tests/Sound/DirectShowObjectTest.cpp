#include "SoundTestSupport.h"

#include "Engine/CMusicPlayer.h"
#include "Engine/DirectShowObject.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

namespace
{
// DirectShow is COM: the tests' thread joins it as the player's does through DirectSound.
struct ComScope
{
    ComScope() { CoInitialize(nullptr); }
    ~ComScope() { CoUninitialize(); }
};
} // namespace

using DirectShowDevice = SoundDeviceTest;

// The object itself refuses the file with the renderer's line; the player's list takes it, since only opening the
// file is checked there: the graph is made, and refuses it, at the track's turn.
TEST_F(DirectShowDevice, FileThatCannotBeRenderedIsRefusedAtItsTurnNotWhenAdded)
{
    ComScope com;
    LogWatch log;
    DirectShowObject player;
    ASSERT_TRUE(player.Init());
    EXPECT_FALSE(player.Open(FixturePath("NotOgg.ogg")));
    EXPECT_NE(std::string::npos, log.Added().find("m_pGraphBuilder->RenderFile FAILED: ")) << log.Added();

    ManualClock clock;
    CMusicPlayer music(&clock);
    EXPECT_TRUE(music.AddTrack(FixturePath("NotOgg.ogg"), 2, 0, 100));
    EXPECT_EQ(1, music.GetTrackCount());
}

TEST_F(DirectShowDevice, StopOnAStoppedObjectAsksNothingOfDirectShow)
{
    ComScope com;
    DirectShowObject player;
    EXPECT_FALSE(player.Stop()); // no graph yet
    ASSERT_TRUE(player.Init());
    EXPECT_EQ(1, player.GetState());
    EXPECT_TRUE(player.Stop());
    EXPECT_FALSE(player.IsPlaying());
}

TEST_F(DirectShowDevice, OncePlayedFileStopsAtItsEndAndLoopedOneGoesOn)
{
    ComScope com;
    DirectShowObject player;
    ASSERT_TRUE(player.Init());
    LogWatch log;
    if (!player.Open(FixturePath("Beep.wav")))
        GTEST_SKIP() << "DirectShow cannot render a WAVE file here: " << log.Added();
    EXPECT_NEAR(0.2f, player.GetDuration(), 0.01f);
    ASSERT_TRUE(player.Play(false));
    EXPECT_TRUE(player.IsPlaying());
    ASSERT_TRUE(WaitUntil([&] { return !player.IsPlaying(); }, 3000));
    EXPECT_EQ(1, player.GetState());
    EXPECT_LT(player.GetPosition(), 0.05f);

    // Played again, it is not taken for ended by the end of the first play.
    ASSERT_TRUE(player.Play(false));
    Sleep(60);
    EXPECT_TRUE(player.IsPlaying());
    ASSERT_TRUE(WaitUntil([&] { return !player.IsPlaying(); }, 3000));

    ASSERT_TRUE(player.Play(true));
    Sleep(700); // several ends of a fifth of a second
    EXPECT_TRUE(player.IsPlaying());
    EXPECT_TRUE(player.Stop());
    EXPECT_FALSE(player.IsPlaying());
}

TEST_F(DirectShowDevice, VolumeWhileMutedIsAppliedAtUnmute)
{
    ComScope com;
    DirectShowObject player;
    ASSERT_TRUE(player.Init());
    if (!player.Open(FixturePath("Beep.wav")))
        GTEST_SKIP() << "DirectShow cannot render a WAVE file here";
    ASSERT_TRUE(player.SetVolume(60));
    EXPECT_EQ(60, player.GetVolume());
    player.ToggleMute();
    EXPECT_EQ(0, player.GetVolume());
    EXPECT_TRUE(player.SetVolume(40));
    EXPECT_EQ(0, player.GetVolume());
    player.ToggleMute();
    EXPECT_EQ(40, player.GetVolume());
}
