// Opening DirectSound again after an opening that failed half-way, and the COM initialisations the openings and
// the release make and undo.
#include "ForwardingSound.h"
#include "SoundTestSupport.h"

#include "Engine/SoundDevice.h"
#include "Engine/SoundObject.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// The real primary buffer, seen through a driver that refuses its format.
class FormatRefusingPrimary final : public ForwardingBuffer
{
  public:
    using ForwardingBuffer::ForwardingBuffer;

    HRESULT WINAPI SetFormat(LPCWAVEFORMATEX) override { return DSERR_PRIOLEVELNEEDED; }

    static inline int s_Destroyed = 0;

  protected:
    ~FormatRefusingPrimary() override { ++s_Destroyed; }
};

// The real device, whose primary buffer refuses its format: the opening fails after the device, the primary
// buffer and the listener exist.
class FormatRefusingDevice final : public ForwardingDevice
{
  public:
    using ForwardingDevice::ForwardingDevice;

    HRESULT WINAPI CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN outer) override
    {
        HRESULT hr = ForwardingDevice::CreateSoundBuffer(desc, out, outer);
        if (SUCCEEDED(hr) && (desc->dwFlags & DSBCAPS_PRIMARYBUFFER))
            *out = new FormatRefusingPrimary(*out);
        return hr;
    }

    static inline int s_Destroyed = 0;

  protected:
    ~FormatRefusingDevice() override { ++s_Destroyed; }
};

HRESULT WINAPI NoDevice(LPCGUID, IDirectSound8**, IUnknown*)
{
    return DSERR_NODRIVER;
}

// S_OK when this thread had no COM yet, S_FALSE when it had; the probe itself is undone.
HRESULT ComProbe()
{
    const HRESULT hr = CoInitialize(nullptr);
    if (SUCCEEDED(hr))
        CoUninitialize();
    return hr;
}
} // namespace

TEST(SoundDeviceRestart, OpeningAgainAfterAFailedOpeningReleasesWhatItLeft)
{
    if (CapturePath().empty())
        GTEST_SKIP() << "no test sound device (TARNWICK_SOUND_CAPTURE unset)";
    TestWindow window(32, 32);
    FormatRefusingDevice::s_Destroyed = 0;
    FormatRefusingPrimary::s_Destroyed = 0;
    DirectSoundCreateFunction previous = SetDirectSoundCreateFunction(&ForwardingDevice::Create<FormatRefusingDevice>);
    LogWatch log;
    const HRESULT first = InitDirectSound(window.GetHwnd());
    SetDirectSoundCreateFunction(previous);
    EXPECT_EQ(DSERR_PRIOLEVELNEEDED, first);
    EXPECT_NE(std::string::npos,
              log.Added().find("  InitDirectSound error: SetFormat returned DSERR_PRIOLEVELNEEDED\n"))
        << log.Added();
    // The failed opening leaves everything it made, as the callers expect.
    ASSERT_NE(nullptr, g_pDS);
    ASSERT_NE(nullptr, g_pDSBPrimary);
    ASSERT_NE(nullptr, g_pDSListener);
    EXPECT_EQ(0, FormatRefusingDevice::s_Destroyed);
    EXPECT_EQ(0, FormatRefusingPrimary::s_Destroyed);

    // The second opening, for music, replaces them and lets the old ones go.
    EXPECT_EQ(S_OK, InitDirectSound(window.GetHwnd()));
    EXPECT_EQ(1, FormatRefusingDevice::s_Destroyed);
    EXPECT_EQ(1, FormatRefusingPrimary::s_Destroyed);
    {
        SoundObject sound;
        EXPECT_EQ(S_OK, sound.Create(7, nullptr, 0, true, false)) << "the new device makes 3-D sounds";
    }
    ReleaseDirectSound();
    EXPECT_EQ(nullptr, g_pDS);
    EXPECT_EQ(nullptr, g_pDSBPrimary);
    EXPECT_EQ(nullptr, g_pDSListener);
}

struct ComCase
{
    const char* name;
    int openings;
    bool outerCom;
};

// Each opening initialises COM once, the release undoes exactly those, and a release with no opening leaves a
// caller's own COM alone. Run on threads of their own, so that nothing else initialised COM before.
TEST(NoDeviceCom, ReleaseUndoesExactlyTheOpeningsInitialisations)
{
    const std::vector<ComCase> cases = {
        {"noOpening", 0, false},          {"oneOpening", 1, false},           {"twoOpenings", 2, false},
        {"noOpeningUnderOuter", 0, true}, {"twoOpeningsUnderOuter", 2, true},
    };
    for (const ComCase& c : cases)
    {
        HRESULT before = E_FAIL;
        HRESULT during = E_FAIL;
        HRESULT after = E_FAIL;
        std::thread worker([&] {
            before = ComProbe();
            if (c.outerCom)
                CoInitialize(nullptr);
            DirectSoundCreateFunction previous = SetDirectSoundCreateFunction(&NoDevice);
            for (int i = 0; i < c.openings; ++i)
                InitDirectSound(nullptr);
            SetDirectSoundCreateFunction(previous);
            during = ComProbe();
            ReleaseDirectSound();
            after = ComProbe();
            if (c.outerCom)
                CoUninitialize();
        });
        worker.join();
        EXPECT_EQ(S_OK, before) << c.name;
        EXPECT_EQ(c.openings > 0 || c.outerCom ? S_FALSE : S_OK, during) << c.name;
        EXPECT_EQ(c.outerCom ? S_FALSE : S_OK, after) << c.name;
    }
}
