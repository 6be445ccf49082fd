#include "ForwardingSound.h"
#include "SoundTestSupport.h"

#include "Engine/SoundDevice.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
// The real device, seen through a driver that refuses volume control on the primary buffer and reports wide
// stereo speakers.
class PickyDevice final : public ForwardingDevice
{
  public:
    using ForwardingDevice::ForwardingDevice;

    HRESULT WINAPI CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN outer) override
    {
        // Recorded before the refusal, so the failed attempt shows up in the list too.
        s_PrimaryFlags.push_back(desc->dwFlags);
        if ((desc->dwFlags & DSBCAPS_PRIMARYBUFFER) && (desc->dwFlags & DSBCAPS_CTRLVOLUME))
            return DSERR_CONTROLUNAVAIL;
        return ForwardingDevice::CreateSoundBuffer(desc, out, outer);
    }
    HRESULT WINAPI GetSpeakerConfig(LPDWORD config) override
    {
        *config = DSSPEAKER_COMBINED(DSSPEAKER_STEREO, DSSPEAKER_GEOMETRY_WIDE);
        return DS_OK;
    }

    // Static because the device is made inside InitDirectSound and the test never holds the
    // object; it has to be cleared before use.
    static inline std::vector<DWORD> s_PrimaryFlags;
};
} // namespace

TEST(SoundDeviceFallback, PrimaryBufferWithoutVolumeControlStillStartsTheDevice)
{
    if (CapturePath().empty())
        GTEST_SKIP() << "no test sound device (TARNWICK_SOUND_CAPTURE unset)";
    TestWindow window(32, 32);
    DirectSoundCreateFunction previous = SetDirectSoundCreateFunction(&ForwardingDevice::Create<PickyDevice>);
    PickyDevice::s_PrimaryFlags.clear();
    LogWatch log;
    const HRESULT hr = InitDirectSound(window.GetHwnd());
    // Put back before any check, so later tests open the device the usual way.
    SetDirectSoundCreateFunction(previous);
    const std::string text = log.Added();
    EXPECT_EQ(S_OK, hr) << text;
    // 0x91 is primary, 3-D and volume control; 0x11 is the retry with only the volume bit, 0x80,
    // gone.
    EXPECT_EQ((std::vector<DWORD>{0x91, 0x11}), PickyDevice::s_PrimaryFlags);
    EXPECT_NE(std::string::npos,
              text.find("  InitDirectSound error: CreateSoundBuffer with DSBCAPS_CTRLVOLUME returned "
                        "DSERR_CONTROLUNAVAIL\n"))
        << text;
    // Each line of the speaker text gets its own time stamp.
    const size_t stereo = text.find("The audio is played through stereo speakers.\n");
    EXPECT_NE(std::string::npos, stereo) << text;
    EXPECT_NE(std::string::npos, text.find("- The speakers are directed over an arc of 20 degrees.\n", stereo)) << text;
    EXPECT_NE(nullptr, g_pDSBPrimary);
    EXPECT_NE(nullptr, g_pDSListener);
    ReleaseDirectSound();
    EXPECT_EQ(nullptr, g_pDS);
}
