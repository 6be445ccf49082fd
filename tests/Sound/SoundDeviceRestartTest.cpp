// Opening DirectSound again after an opening that failed half-way, and the COM initialisations the openings and
// the release make and undo.
#include "SoundTestSupport.h"

#include "Engine/SoundDevice.h"
#include "Engine/SoundObject.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
// The real primary buffer, seen through a driver that refuses its format.
class FormatRefusingPrimary final : public IDirectSoundBuffer
{
  public:
    explicit FormatRefusingPrimary(IDirectSoundBuffer* real) : m_pReal(real) {}

    HRESULT WINAPI QueryInterface(REFIID riid, void** out) override { return m_pReal->QueryInterface(riid, out); }
    ULONG WINAPI AddRef() override { return ++m_Refs; }
    ULONG WINAPI Release() override
    {
        const ULONG refs = --m_Refs;
        if (refs == 0)
        {
            m_pReal->Release();
            ++s_Destroyed;
            delete this;
        }
        return refs;
    }
    HRESULT WINAPI GetCaps(LPDSBCAPS caps) override { return m_pReal->GetCaps(caps); }
    HRESULT WINAPI GetCurrentPosition(LPDWORD play, LPDWORD write) override
    {
        return m_pReal->GetCurrentPosition(play, write);
    }
    HRESULT WINAPI GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) override
    {
        return m_pReal->GetFormat(format, size, written);
    }
    HRESULT WINAPI GetVolume(LPLONG volume) override { return m_pReal->GetVolume(volume); }
    HRESULT WINAPI GetPan(LPLONG pan) override { return m_pReal->GetPan(pan); }
    HRESULT WINAPI GetFrequency(LPDWORD frequency) override { return m_pReal->GetFrequency(frequency); }
    HRESULT WINAPI GetStatus(LPDWORD status) override { return m_pReal->GetStatus(status); }
    HRESULT WINAPI Initialize(LPDIRECTSOUND device, LPCDSBUFFERDESC desc) override
    {
        return m_pReal->Initialize(device, desc);
    }
    HRESULT WINAPI Lock(DWORD offset, DWORD bytes, LPVOID* first, LPDWORD firstBytes, LPVOID* second,
                        LPDWORD secondBytes, DWORD flags) override
    {
        return m_pReal->Lock(offset, bytes, first, firstBytes, second, secondBytes, flags);
    }
    HRESULT WINAPI Play(DWORD reserved, DWORD priority, DWORD flags) override
    {
        return m_pReal->Play(reserved, priority, flags);
    }
    HRESULT WINAPI SetCurrentPosition(DWORD position) override { return m_pReal->SetCurrentPosition(position); }
    HRESULT WINAPI SetFormat(LPCWAVEFORMATEX) override { return DSERR_PRIOLEVELNEEDED; }
    HRESULT WINAPI SetVolume(LONG volume) override { return m_pReal->SetVolume(volume); }
    HRESULT WINAPI SetPan(LONG pan) override { return m_pReal->SetPan(pan); }
    HRESULT WINAPI SetFrequency(DWORD frequency) override { return m_pReal->SetFrequency(frequency); }
    HRESULT WINAPI Stop() override { return m_pReal->Stop(); }
    HRESULT WINAPI Unlock(LPVOID first, DWORD firstBytes, LPVOID second, DWORD secondBytes) override
    {
        return m_pReal->Unlock(first, firstBytes, second, secondBytes);
    }
    HRESULT WINAPI Restore() override { return m_pReal->Restore(); }

    static inline int s_Destroyed = 0;

  private:
    IDirectSoundBuffer* m_pReal;
    ULONG m_Refs = 1;
};

// The real device, whose primary buffer refuses its format: the opening fails after the device, the primary
// buffer and the listener exist.
class FormatRefusingDevice final : public IDirectSound8
{
  public:
    explicit FormatRefusingDevice(IDirectSound8* real) : m_pReal(real) {}

    HRESULT WINAPI QueryInterface(REFIID riid, void** out) override { return m_pReal->QueryInterface(riid, out); }
    ULONG WINAPI AddRef() override { return ++m_Refs; }
    ULONG WINAPI Release() override
    {
        const ULONG refs = --m_Refs;
        if (refs == 0)
        {
            m_pReal->Release();
            ++s_Destroyed;
            delete this;
        }
        return refs;
    }
    HRESULT WINAPI CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN outer) override
    {
        HRESULT hr = m_pReal->CreateSoundBuffer(desc, out, outer);
        if (SUCCEEDED(hr) && (desc->dwFlags & DSBCAPS_PRIMARYBUFFER))
            *out = new FormatRefusingPrimary(*out);
        return hr;
    }
    HRESULT WINAPI GetCaps(LPDSCAPS caps) override { return m_pReal->GetCaps(caps); }
    HRESULT WINAPI DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER in, LPDIRECTSOUNDBUFFER* out) override
    {
        return m_pReal->DuplicateSoundBuffer(in, out);
    }
    HRESULT WINAPI SetCooperativeLevel(HWND window, DWORD level) override
    {
        return m_pReal->SetCooperativeLevel(window, level);
    }
    HRESULT WINAPI Compact() override { return m_pReal->Compact(); }
    HRESULT WINAPI GetSpeakerConfig(LPDWORD config) override { return m_pReal->GetSpeakerConfig(config); }
    HRESULT WINAPI SetSpeakerConfig(DWORD config) override { return m_pReal->SetSpeakerConfig(config); }
    HRESULT WINAPI Initialize(LPCGUID guid) override { return m_pReal->Initialize(guid); }
    HRESULT WINAPI VerifyCertification(LPDWORD certified) override { return m_pReal->VerifyCertification(certified); }

    static HRESULT WINAPI Create(LPCGUID guid, IDirectSound8** out, IUnknown* outer)
    {
        IDirectSound8* real = nullptr;
        HRESULT hr = DirectSoundCreate8(guid, &real, outer);
        if (FAILED(hr))
            return hr;
        *out = new FormatRefusingDevice(real);
        return hr;
    }

    static inline int s_Destroyed = 0;

  private:
    IDirectSound8* m_pReal;
    ULONG m_Refs = 1;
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
    DirectSoundCreateFunction previous = SetDirectSoundCreateFunction(&FormatRefusingDevice::Create);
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
