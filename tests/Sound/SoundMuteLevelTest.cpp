// Muting all sounds is a level of the sound layer: a sound made while it is on is muted from the start, and comes
// back with the others. A music track's own sound is left out of it and follows its track's mute alone, so each
// mute applies once, whatever order they come in.
#include "MusicBackEndTestSupport.h"
#include "SoundTestSupport.h"

#include "Engine/CMusicPlayer.h"
#include "Engine/CMusicTrack.h"
#include "Engine/SoundObject.h"

#include <gtest/gtest.h>

namespace
{
// Each test leaves the level as it found it, off.
class SoundMuteLevel : public SoundDeviceTest
{
  protected:
    void TearDown() override
    {
        if (SoundObject::AreAllMuted())
            SoundObject::ToggleMuteAll();
    }
};
} // namespace

TEST_F(SoundMuteLevel, ASoundMadeWhileAllAreMutedIsMutedAndComesBackWithThem)
{
    ASSERT_FALSE(SoundObject::AreAllMuted());
    SoundObject before;
    ASSERT_EQ(S_OK, before.Create(7, nullptr, 0, false, false));
    SoundObject::ToggleMuteAll();
    EXPECT_TRUE(SoundObject::AreAllMuted());
    EXPECT_TRUE(before.IsMuted());

    SoundObject made;
    ASSERT_EQ(S_OK, made.Create(7, nullptr, 0, false, false));
    EXPECT_TRUE(made.IsMuted());
    EXPECT_EQ(0, made.GetVolume()) << "its buffer sounds";
    EXPECT_EQ(E_FAIL, made.SetVolume(50)) << "a volume while muted is only remembered";
    EXPECT_EQ(0, made.GetVolume());

    SoundObject::ToggleMuteAll();
    EXPECT_FALSE(SoundObject::AreAllMuted());
    EXPECT_FALSE(before.IsMuted());
    EXPECT_FALSE(made.IsMuted());
    EXPECT_EQ(100, before.GetVolume());
    EXPECT_EQ(50, made.GetVolume());

    // Made with the level off, a sound plays as before.
    SoundObject after;
    ASSERT_EQ(S_OK, after.Create(7, nullptr, 0, false, false));
    EXPECT_FALSE(after.IsMuted());
    EXPECT_EQ(100, after.GetVolume());
}

// A WAVE track plays on a sound object of its own: muting all sounds and muting the music each act on it as the
// music's mute alone, in either order and with the sounds muted before the track was made.
TEST_F(SoundMuteLevel, AWaveTrackFollowsItsTrackAndNotTheMuteOfAllSounds)
{
    const std::string wave = WriteToneWave("mute-track.wav", 0.5);
    ASSERT_FALSE(wave.empty());
    SoundObject effect;
    ASSERT_EQ(S_OK, effect.Create(7, nullptr, 0, false, false));
    const int others = SoundObject::ToggleMuteAll();

    CMusicPlayer player;
    ASSERT_TRUE(player.AddTrack(wave, 0, 0, 100));
    CMusicTrack* track = player.GetTrack(0);
    SoundObject* own = track->m_pSoundObject;
    ASSERT_NE(nullptr, own);
    EXPECT_FALSE(own->IsMuted()) << "the track's sound took the mute of all sounds";
    EXPECT_TRUE(effect.IsMuted());

    const struct
    {
        bool music; // the music's mute, else the mute of all sounds
        bool trackMuted;
        bool effectMuted;
    } steps[] = {{true, true, true},    {false, true, false}, {false, true, true}, {true, false, true},
                 {false, false, false}, {true, true, false},  {true, false, false}};
    for (const auto& step : steps)
    {
        if (step.music)
            player.ToggleMute();
        else
            EXPECT_EQ(others, SoundObject::ToggleMuteAll()) << "the track's sound was flipped with the others";
        EXPECT_EQ(step.trackMuted, track->IsMuted());
        EXPECT_EQ(step.trackMuted, own->IsMuted());
        EXPECT_EQ(step.effectMuted, effect.IsMuted());
    }
}
