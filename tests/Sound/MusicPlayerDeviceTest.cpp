#include "SoundTestSupport.h"

#include "Engine/CMusicPlayer.h"
#include "Engine/CMusicTrack.h"
#include "Engine/COggStream.h"
#include "Engine/DirectShowObject.h"
#include "Engine/DirectSoundStream.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

namespace
{
LONG RingVolume(CMusicTrack* track)
{
    LONG volume = 1;
    track->m_pOggStream->GetRing()->GetSoundBuffer()->GetVolume(&volume);
    return volume;
}
} // namespace

using MusicPlayerDevice = SoundDeviceTest;

TEST_F(MusicPlayerDevice, EmbeddedTrackLoopsAtItsRangeWithMuteAndVolume)
{
    ManualClock clock;
    CMusicPlayer player(&clock);
    ASSERT_TRUE(player.AddTrack("Music01.ogg", 1, 0, 40));
    CMusicTrack* track = player.GetTrack(0);
    EXPECT_EQ(CMusicTrack::BackEndOggStream, track->GetBackEnd());
    EXPECT_FALSE(track->HasBackEnd()) << "the stream is made when the track plays";
    EXPECT_EQ(0, track->GetVolume()); // added silent

    const long long mark = CaptureSize();
    player.Play(true, false);
    // The stream is made on its own thread; frames go on meanwhile.
    ASSERT_TRUE(RunFrames(
        player, clock, [&] { return track->IsPlaying(); }, 5000, 0.005));
    EXPECT_EQ(40, track->GetVolume());
    EXPECT_EQ(PercentToVolume(40), RingVolume(track));
    // A second and a half of the track from where it starts in the capture.
    EXPECT_GT(SoundShareOverSeconds(mark, 1.5), 0.5);
    player.Update();

    player.ToggleMute();
    EXPECT_EQ(DSBVOLUME_MIN, RingVolume(track));
    player.SetVolume(50); // remembered while muted
    EXPECT_EQ(DSBVOLUME_MIN, RingVolume(track));
    player.ToggleMute();
    EXPECT_EQ(PercentToVolume(20), RingVolume(track));
    player.SetVolume(0);
    EXPECT_EQ(-10000, RingVolume(track));
    player.SetVolume(100);
    EXPECT_EQ(PercentToVolume(40), RingVolume(track));
    EXPECT_TRUE(track->IsPlaying());
}

TEST_F(MusicPlayerDevice, PlaylistOfAWaveAndAnOggPlaysInOrderWithFades)
{
    // The list file sits in the run folder; its entries are the fixtures, named in full.
    FILE* list = std::fopen("music.m3u", "wt");
    ASSERT_NE(nullptr, list);
    std::fprintf(list, "# two pieces\n%s\n%s\n", FixturePath("Beep.wav").c_str(), FixturePath("Tone1s.ogg").c_str());
    std::fclose(list);
    char full[MAX_PATH];
    GetFullPathNameA("music.m3u", MAX_PATH, full, nullptr);

    ManualClock clock;
    CMusicPlayer player(&clock);
    LogWatch log;
    ASSERT_TRUE(player.AddPlaylist(full, 0, 100));
    if (player.GetTrackCount() < 2)
        GTEST_SKIP() << "DirectShow cannot render a WAVE file here: " << log.Added();
    ASSERT_EQ(2, player.GetTrackCount());
    CMusicTrack* wave = player.GetTrack(0);
    CMusicTrack* ogg = player.GetTrack(1);
    ASSERT_EQ(CMusicTrack::BackEndFilePlayer, wave->GetBackEnd());
    ASSERT_EQ(CMusicTrack::BackEndOggStream, ogg->GetBackEnd());

    // Short tracks: half a second in, a quarter out.
    player.SetFadeInTime(0.5f);
    player.SetFadeOutTime(0.25f);
    player.Play(false, true);
    // The graph is made on its own thread; frames of no time go on meanwhile.
    ASSERT_TRUE(WaitUntil(
        [&] {
            player.Update();
            return wave->IsPlaying();
        },
        5000));
    EXPECT_EQ(0, wave->GetVolume());
    EXPECT_EQ(CmdFadeIn, player.GetState());
    clock.time += 0.25;
    player.Update();
    EXPECT_EQ(50, wave->GetVolume());

    // The wave ends, fading out, and the Ogg track follows with its own fade-in.
    ASSERT_TRUE(RunFrames(
        player, clock, [&] { return player.GetPlayingIndex() == 1 && ogg->IsPlaying(); }, 5000, 0.005))
        << "state " << player.GetState();
    EXPECT_FALSE(wave->IsPlaying());
    EXPECT_TRUE(ogg->IsPlaying());
    EXPECT_LT(ogg->GetVolume(), 100);
    ASSERT_TRUE(RunFrames(
        player, clock, [&] { return ogg->GetVolume() == 100; }, 3000, 0.005));
    ASSERT_TRUE(RunFrames(
        player, clock, [&] { return player.GetState() == CmdFadeOut; }, 3000, 0.005));
    ASSERT_TRUE(RunFrames(
        player, clock, [&] { return player.GetPlayingIndex() == 0 && wave->IsPlaying(); }, 5000, 0.005));
    player.StopNow();
}
