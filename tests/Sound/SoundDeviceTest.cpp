/*
 * Checks the sound device layer from its pure conversions up to a live DirectSound device. The
 * VolumeLaw tests need no device, and the NoDevice test expects the opening to fail and the
 * functions to cope with the null globals it leaves. The SoundDevice tests take an open device
 * from their fixture, set values through the engine's functions and read them back, in part
 * straight from the DirectSound interfaces, so that a value merely remembered by the engine would
 * not pass.
 */
#include "SoundTestSupport.h"

#include "Engine/SoundDevice.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

TEST(VolumeLaw, PercentMapsToHundredthsOfADecibel)
{
    // The expected volumes fit 5000 * log10(percent / 100), rounded: 50 gives -1505 and 80 gives
    // -485. At 1 percent the law reaches -10000, DirectSound's minimum, so 0 and 1 share a volume.
    const struct
    {
        int percent;
        int volume;
    } cases[] = {{0, -10000}, {1, -10000}, {40, -1990}, {50, -1505}, {60, -1109}, {80, -485}, {100, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(c.volume, PercentToVolume(c.percent)) << c.percent;
    // Of the two percents that share the minimum, the way back picks 0, so silence reads as
    // silence.
    EXPECT_EQ(0, VolumeToPercent(-10000));
}

TEST(VolumeLaw, EveryPercentFromTwoComesBack)
{
    // Starts at 2 because 1 percent comes back as 0; from there on the rounding to whole
    // hundredths must not lose a percent.
    for (int p = 2; p <= 100; ++p)
        EXPECT_EQ(p, VolumeToPercent(PercentToVolume(p))) << p;
}

TEST(VolumeLaw, SpeakerTexts)
{
    EXPECT_EQ("The audio is played through headphones.", DescribeSpeakerConfig(DSSPEAKER_HEADPHONE));
    EXPECT_EQ("The audio is played through stereo speakers.\nThe speakers are directed over an arc of 20 degrees.",
              DescribeSpeakerConfig(DSSPEAKER_COMBINED(DSSPEAKER_STEREO, DSSPEAKER_GEOMETRY_WIDE)));
    // The geometry sits in a byte of its own above the speaker kind. With 42, which has no text,
    // the first sentence and its line break remain and the second is left out.
    EXPECT_EQ("The audio is played through stereo speakers.\n",
              DescribeSpeakerConfig(DSSPEAKER_COMBINED(DSSPEAKER_STEREO, 42)));
    EXPECT_EQ("The audio is played through a speaker arrangement of seven surround speakers with a subwoofer.",
              DescribeSpeakerConfig(DSSPEAKER_7POINT1));
    EXPECT_EQ("unknown speaker config", DescribeSpeakerConfig(0x0F));
}

TEST(NoDevice, InitLogsTheFailingCallAndTheProgramRunsOn)
{
    TestWindow window(32, 32);
    LogWatch log;
    const HRESULT hr = InitDirectSound(window.GetHwnd());
    EXPECT_LT(hr, 0);
    EXPECT_EQ(nullptr, g_pDS);
    const std::string text = log.Added();
    // The error is named (which one depends on the system's sound stack).
    EXPECT_NE(std::string::npos, text.find("  InitDirectSound error: DirectSoundCreate8 returned ")) << text;
    EXPECT_EQ(std::string::npos, text.find("returned Unknown")) << text;
    EXPECT_EQ(std::string::npos, text.find(" Sound device parameters:")) << text;
    // Nothing that needs the device works, and nothing crashes.
    EXPECT_EQ(E_FAIL, SetDistanceFactor(2.0f));
    // Without a listener the factor reads as 0, which the caller can tell from a real one.
    EXPECT_EQ(0.0f, GetDistanceFactor());
    EXPECT_EQ("unknown speaker config", GetSoundDeviceSpeakerConfig());
    // With no primary buffer to silence, the toggle must leave the mute state off.
    ToggleMutePrimary();
    EXPECT_FALSE(IsPrimaryMuted());
    // Needed after a failed opening too, since the opening has initialised COM and the release
    // undoes that.
    ReleaseDirectSound();
}

using SoundDevice = SoundDeviceTest;

TEST_F(SoundDevice, OpensWithPrimaryBufferAndListener)
{
    ASSERT_NE(nullptr, g_pDS);
    ASSERT_NE(nullptr, g_pDSBPrimary);
    ASSERT_NE(nullptr, g_pDSListener);
    WAVEFORMATEX format = {};
    ASSERT_EQ(S_OK, g_pDSBPrimary->GetFormat(&format, sizeof(format), nullptr));
    EXPECT_EQ(2, format.nChannels);
    EXPECT_EQ(44100u, format.nSamplesPerSec);
    EXPECT_EQ(16, format.wBitsPerSample);
    EXPECT_EQ(sizeof(DSCAPS), GetSoundDeviceCaps().dwSize);
    EXPECT_GT(GetSoundDeviceCaps().dwMaxSecondarySampleRate, 0u);
}

TEST_F(SoundDevice, DistanceFactorIsStoredAndRead)
{
    EXPECT_EQ(S_OK, SetDistanceFactor(2.5f));
    EXPECT_FLOAT_EQ(2.5f, GetDistanceFactor());
    EXPECT_FLOAT_EQ(2.5f, GetListenerParameters().flDistanceFactor);
    EXPECT_EQ(S_OK, SetRolloffFactor(1.5f));
    EXPECT_FLOAT_EQ(1.5f, GetListenerParameters().flRolloffFactor);
    SetDistanceFactor(1.0f);
}

TEST_F(SoundDevice, ListenerGetsSwappedVectorsAndKeepsTheScenePosition)
{
    const float position[3] = {1.0f, 2.0f, 3.0f};
    const float velocity[3] = {0.0f, 0.0f, 0.0f};
    const float front[3] = {0.0f, 1.0f, 0.0f};
    const float top[3] = {0.0f, 0.0f, 1.0f};
    // DirectSound's y axis points up where the scene's z does, so y and z change places: (1, 2, 3)
    // arrives as (1, 3, 2), the front along y becomes z, and the top along z becomes y. The global
    // position keeps the scene's order.
    EXPECT_EQ(S_OK, SetListenerParameters(position, velocity, front, top, 0.0f));
    EXPECT_EQ(2.0f, g_ListenerPosition[1]);
    EXPECT_EQ(3.0f, g_ListenerPosition[2]);
    DS3DLISTENER read = {};
    // DirectSound checks the size before it fills the structure.
    read.dwSize = sizeof(DS3DLISTENER);
    ASSERT_EQ(S_OK, g_pDSListener->GetAllParameters(&read));
    EXPECT_FLOAT_EQ(1.0f, read.vPosition.x);
    EXPECT_FLOAT_EQ(3.0f, read.vPosition.y);
    EXPECT_FLOAT_EQ(2.0f, read.vPosition.z);
    EXPECT_FLOAT_EQ(1.0f, read.vOrientFront.z);
    EXPECT_FLOAT_EQ(1.0f, read.vOrientTop.y);
}

TEST_F(SoundDevice, MutePrimaryRestoresItsVolume)
{
    LONG before = 0;
    g_pDSBPrimary->GetVolume(&before);
    ToggleMutePrimary();
    LONG muted = 0;
    g_pDSBPrimary->GetVolume(&muted);
    EXPECT_EQ(DSBVOLUME_MIN, muted);
    ToggleMutePrimary();
    // Starts at 1, which no DirectSound volume can be, as 0 is the loudest; a failed read then
    // cannot pass for a restored volume.
    LONG after = 1;
    g_pDSBPrimary->GetVolume(&after);
    EXPECT_EQ(before, after);
}
