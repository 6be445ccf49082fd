// The valley's own sound set-up and fade-in on the real DirectSound device, whose every mixed sample the test
// device writes to a file: the built-in track at most 40 % loud and looped, the user's stored playlist played
// track after track, the sounds faded in, and nothing at all with the music switched off.
#include "PlayerSoundApp.h"

#include "Engine/CMusicPlayer.h"
#include "Engine/CMusicTrack.h"
#include "Engine/COggStream.h"
#include "Engine/SoundObject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <thread>

class PlayerSound : public PlayerSoundFixture
{
  protected:
    PlayerSound() : PlayerSoundFixture("Software\\TarnwickTests\\PlayerSound") {}
};

TEST_F(PlayerSound, TheBuiltInTrackFadesInLoopedToFortyPercentOfTheMusicVolume)
{
    SoundApp& player = MakeApp();
    EXPECT_EQ(60, player.GetSettingInt("MusicVolumePercentage"));
    player.InitSound();
    ASSERT_TRUE(player.m_bSoundInitialised) << "DirectSound opened on the test device";
    ASSERT_TRUE(player.m_bMusicInitialised);
    CMusicPlayer* music = player.GetMusicPlayer();
    ASSERT_NE(music, nullptr);
    ASSERT_EQ(music->GetTrackCount(), 1) << "the built-in track alone";
    CMusicTrack* track = music->GetTrack(0);
    ASSERT_EQ(track->GetBackEnd(), CMusicTrack::BackEndOggStream)
        << "\"Music01.ogg\" read as an Ogg Vorbis stream from the resources";
    EXPECT_EQ(track->GetMinVolume(), 0);
    EXPECT_EQ(track->GetMaxVolume(), 40);

    // The first frame starts the music, silent and looped.
    const long long mark = CaptureSize();
    Frame(0.0);
    EXPECT_EQ(music->GetPlayingIndex(), 0);
    // The stream is made on its own thread; the frames go on meanwhile.
    ASSERT_TRUE(WaitUntil(
        [&] {
            Frame(0.0);
            return track->IsPlaying();
        },
        kSoundWatchdogMs));
    EXPECT_EQ(track->m_pOggStream->GetState(), COggStream::StatePlayingLooped);
    EXPECT_EQ(music->GetVolume(), 0u);
    EXPECT_EQ(player.m_fFadeLevel, 0.0f);

    // Half-way, the music follows the picture along the quarter sine; the track maps it into its 0..40 range.
    Frame(1.5);
    const int halfWay = static_cast<int>(60.0f * std::sin(0.25f * 3.14159265f));
    EXPECT_NEAR(player.m_fFadeLevel, 0.7071f, 1e-3f);
    EXPECT_EQ(music->GetVolume(), static_cast<unsigned>(halfWay));
    EXPECT_EQ(track->GetVolume(), CMusicTrack::MapVolume(halfWay, 0, 40));

    // From three seconds on the user's volume: 60 % of the track's 40 % at most.
    Frame(3.2);
    EXPECT_EQ(music->GetVolume(), 60u);
    EXPECT_EQ(track->GetVolume(), 24);
    EXPECT_EQ(player.m_fFadeLevel, 1.0f);
    // 1.2 s of the music from where it is first heard in the capture.
    EXPECT_GT(SoundShareOverSeconds(mark, 1.2), 0.3) << "the device played music, not silence";
    Frame(4.4);
    EXPECT_TRUE(track->IsPlaying());
}

TEST_F(PlayerSound, AStoredPlaylistIsPlayedTrackAfterTrackOnlyWithItsExistingFiles)
{
    const std::string first = FixturePath("Tone1s.ogg");
    const std::string second = FixturePath("ToneMono2s.ogg");
    StorePlaylist("# mine\r\n" + first + "\r\n" + FixturePath("Away.ogg") + "\r\n" + second + "\r\n");
    SoundApp& player = MakeApp();
    player.m_Settings.Get("UsePlaylist") = NodeValue(1);
    player.m_Settings.Get("MusicVolumePercentage") = NodeValue(100);
    player.InitSound();
    CMusicPlayer* music = player.GetMusicPlayer();
    ASSERT_NE(music, nullptr);
    ASSERT_EQ(music->GetTrackCount(), 2) << "the missing file is left out";
    for (int i = 0; i < 2; ++i)
    {
        SCOPED_TRACE(i);
        CMusicTrack* track = music->GetTrack(i);
        EXPECT_EQ(track->GetBackEnd(), CMusicTrack::BackEndOggStream) << "an .ogg entry plays as an Ogg Vorbis stream";
        EXPECT_EQ(track->GetMinVolume(), 0);
        EXPECT_EQ(track->GetMaxVolume(), 100) << "a playlist plays at the full range";
    }

    // Started on the first frame, not looped: each track once, then the next.
    const long long mark = CaptureSize();
    Frame(0.0);
    EXPECT_EQ(music->GetPlayingIndex(), 0);
    ASSERT_TRUE(WaitUntil(
        [&] {
            Frame(0.0);
            return music->GetTrack(0)->IsPlaying();
        },
        kSoundWatchdogMs));
    // Played once: still decoding, or with a short track already decoded whole and draining its last buffer.
    const int state = music->GetTrack(0)->m_pOggStream->GetState();
    EXPECT_TRUE(state == COggStream::StatePlayingOnce || state == COggStream::StateDraining) << state;
    // The fade-in ends at once; the frames after it only step the player.
    double t = 3.0;
    Frame(t);
    EXPECT_EQ(music->GetTrack(0)->GetVolume(), 100);
    ASSERT_TRUE(WaitUntil(
        [&] {
            t += 0.01;
            Frame(t);
            return music->GetPlayingIndex() == 1 && music->GetTrack(1)->IsPlaying();
        },
        kSoundWatchdogMs))
        << "the second track follows the first";
    EXPECT_FALSE(music->GetTrack(0)->IsPlaying());
    EXPECT_TRUE(music->GetTrack(1)->IsPlaying());
    EXPECT_EQ(music->GetTrack(1)->GetVolume(), 100) << "the next track at the user's volume";
    // Each track over its own length (a second and two) from where it is first heard in the capture.
    EXPECT_GT(SoundShareOverSeconds(mark, 1.0), 0.3) << "the first track was heard";

    const long long secondMark = CaptureSize();
    ASSERT_TRUE(WaitUntil(
        [&] {
            t += 0.01;
            Frame(t);
            return music->GetPlayingIndex() == 0;
        },
        kSoundWatchdogMs))
        << "after the last track the list starts again";
    EXPECT_GT(SoundShareOverSeconds(secondMark, 2.0), 0.3) << "the second track was heard";
    music->StopNow();
}

TEST_F(PlayerSound, SoundsRiseWithTheFadeAndReachTheirVolumeOnlyWithoutTheControlledCamera)
{
    for (const bool controlled : {false, true})
    {
        SCOPED_TRACE(controlled);
        SoundApp& player = MakeApp();
        player.m_Settings.Get("DisableMusic") = NodeValue(1);
        if (controlled)
        {
            *player.m_Tuning.GetFloat("ControlledCamera.Enable", 0.0f) = 1.0f;
        }
        player.InitSound();
        ASSERT_TRUE(player.m_bSoundInitialised);
        SoundObject* sound = player.CreateSound("TONE1S.OGG", false, false);
        ASSERT_NE(sound, nullptr);
        ASSERT_TRUE(sound->HasBuffer());

        // Linear in the time, as a share of the configured 80 %.
        Frame(0.75);
        EXPECT_EQ(sound->GetVolume(), 20);
        Frame(1.5);
        EXPECT_EQ(sound->GetVolume(), 40);
        // At the end of the fade the sounds get their whole volume, unless the user steers the camera.
        Frame(3.1);
        EXPECT_EQ(sound->GetVolume(), controlled ? 40 : 80);

        // With the music off the shell's player is there but gets no track and never plays.
        CMusicPlayer* music = player.GetMusicPlayer();
        ASSERT_NE(music, nullptr);
        EXPECT_FALSE(player.m_bMusicInitialised);
        EXPECT_EQ(music->GetTrackCount(), 0);
        EXPECT_EQ(music->GetPlayingIndex(), -1);
        app.reset();
        ReleaseDirectSound();
    }
}
