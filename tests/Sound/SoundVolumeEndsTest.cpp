// A volume past either end of the percent range, as an attenuation factor below 0 or above 1 makes it, is the end's
// volume: silence at or below 0 %, full volume (0 dB) at or above 100 %. DirectSound takes it every frame without a
// word; nothing is the log of a negative number.
#include "SoundTestSupport.h"

#include "Engine/SoundDevice.h"
#include "Engine/SoundObject.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <climits>

TEST(VolumeLaw, PercentsPastEitherEndAreTheEndsVolume)
{
    const struct
    {
        int percent;
        int volume;
    } cases[] = {{-1, DSBVOLUME_MIN},  {-100, DSBVOLUME_MIN}, {INT_MIN, DSBVOLUME_MIN}, {99, -22},
                 {101, DSBVOLUME_MAX}, {200, DSBVOLUME_MAX},  {INT_MAX, DSBVOLUME_MAX}};
    for (const auto& c : cases)
        EXPECT_EQ(c.volume, PercentToVolume(c.percent)) << c.percent;
}

namespace
{
// The same factor at any distance.
class FixedFactor : public SoundObject::CAttenuationHandler
{
  public:
    explicit FixedFactor(float factor) : m_Factor(factor) {}
    float GetAttenuation(float, float, float) override { return m_Factor; }

  private:
    float m_Factor;
};
} // namespace

using SoundVolumeEnds = SoundDeviceTest;

TEST_F(SoundVolumeEnds, AFactorBelowZeroSilencesAndOneAboveOnePlaysAtFullVolume)
{
    const struct
    {
        float factor;
        int percent; // as the buffer's volume reads back
    } cases[] = {{-1.0f, 0}, {2.0f, 100}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.factor);
        FixedFactor handler(c.factor);
        SoundObject sound;
        ASSERT_EQ(S_OK, sound.Create(10, nullptr, 1, true, false));
        sound.SetAttenuationHandler(&handler);
        ASSERT_EQ(S_OK, sound.PlayBuffer(true));
        LogWatch log;
        for (int frame = 0; frame < 10; ++frame)
            sound.Update();
        EXPECT_EQ(S_OK, sound.SetVolume(80)) << "the scaled volume was refused";
        EXPECT_EQ(c.percent, sound.GetVolume());
        EXPECT_EQ("", log.Added());
        sound.Stop();
    }
}
