// An Ogg Vorbis entry whose sample format the device refuses for its ring is passed over for good, with the one
// line that says so; a ring that could not be made for another reason (memory, a device in trouble) is a failed
// start, tried again at the entry's next turn.
#include "ForwardingSound.h"
#include "SoundTestSupport.h"

#include "Engine/CMusicPlayer.h"
#include "Engine/CMusicTrack.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>

namespace
{
// The device refuses every secondary buffer of one channel with the result the test sets, and counts the refusals.
class MonoRefusingDevice final : public ForwardingDevice
{
  public:
    using ForwardingDevice::ForwardingDevice;

    HRESULT WINAPI CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN outer) override
    {
        if (!(desc->dwFlags & DSBCAPS_PRIMARYBUFFER) && desc->lpwfxFormat && desc->lpwfxFormat->nChannels == 1)
        {
            ++s_Refused;
            *out = nullptr;
            return s_Result;
        }
        return ForwardingDevice::CreateSoundBuffer(desc, out, outer);
    }

    static inline std::atomic<HRESULT> s_Result{DSERR_BADFORMAT};
    static inline std::atomic<int> s_Refused{0};
};

class OggFormatRefused : public SoundDevicePerTest
{
  protected:
    void SetUp() override
    {
        SoundDevicePerTest::SetUp();
        if (!IsSkipped())
            ASSERT_EQ(S_OK, OpenDevice(&ForwardingDevice::Create<MonoRefusingDevice>));
    }
};

struct RefusalCase
{
    const char* name;
    HRESULT result;
    // Whether the entry is passed over for good: made once, one line. Otherwise it is tried at every turn.
    bool forGood;
};
} // namespace

// A list of a one-channel track the device refuses and a stereo one it takes, played three rounds: the refused
// format is asked for once and logged once; another failure is asked for and logged at each of the three turns.
TEST_F(OggFormatRefused, ARefusedFormatIsPassedOverForGoodAndOtherFailuresAreRetried)
{
    const RefusalCase cases[] = {
        {"bad format", DSERR_BADFORMAT, true},
        {"invalid parameter", DSERR_INVALIDPARAM, true},
        {"out of memory", DSERR_OUTOFMEMORY, false},
        {"any other failure", DSERR_GENERIC, false},
    };
    for (const RefusalCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        MonoRefusingDevice::s_Result = c.result;
        MonoRefusingDevice::s_Refused = 0;
        ManualClock clock;
        CMusicPlayer player(&clock);
        ASSERT_TRUE(player.AddTrack(FixturePath("ToneMono2s.ogg"), 1, 0, 100));
        ASSERT_TRUE(player.AddTrack(FixturePath("Tone1s.ogg"), 1, 0, 100));
        LogWatch log;
        player.Play(false, false);
        // The stereo track's third start ends the third round: the one-channel track had its turn before each.
        int starts = 0;
        bool wasPlaying = false;
        ASSERT_TRUE(RunFrames(
            player, clock,
            [&] {
                const bool playing = player.GetPlayingIndex() == 1 && player.GetTrack(1)->IsPlaying();
                starts += playing && !wasPlaying;
                wasPlaying = playing;
                return starts == 3;
            },
            30000))
            << log.Added();
        char line[96];
        std::snprintf(line, sizeof(line), "pDirectSound->CreateSoundBuffer FAILED: %x\n", (unsigned)c.result);
        const int turns = c.forGood ? 1 : 3;
        EXPECT_EQ(turns, MonoRefusingDevice::s_Refused.load());
        EXPECT_EQ(static_cast<size_t>(turns), Occurrences(log.Added(), line)) << log.Added();
        EXPECT_EQ(c.forGood, player.GetTrack(0)->IsRefused());
        EXPECT_EQ(std::string::npos, log.Added().find("FAILED to start any")) << log.Added();
        player.StopNow();
    }
}
