// The wallpaper's sound watch fed from the ring up: a real music ring over a buffer of the test's own, whose calls
// the sound layer counts as it counts them for any device, and the shell's own take of that count. A ring whose
// cursor stands while every call answers, and one whose every call fails, each make the device gone after ten
// seconds of counted steps, as the shell judges them, and not before.
#include "WallpaperTestSupport.h"
#include "Support/LogWatch.h"

#include "Engine/DirectSoundStream.h"
#include "Engine/SoundDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
const char kGoneLine[] = "The sound device failed every call for 10 seconds: it is gone\n";
const DWORD kWatchdogMs = 30000;

// What the test's buffers answer: the cursor creeps on by a sample frame at every read of the ring's watch, as a
// card that plays moves it, until the test has it stand; while a failure is set every call answers it. The cursor reads
// made on threads other than the test's are counted.
struct HandBufferState
{
    std::atomic<HRESULT> failure{S_OK};
    std::atomic<bool> creeps{true};
    std::atomic<DWORD> cursor{0};
    std::atomic<unsigned> otherReads{0};
    const DWORD testThread = GetCurrentThreadId();
};

template <class Interface> class HandObject : public Interface
{
  public:
    HRESULT WINAPI QueryInterface(REFIID, void** out) override
    {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG WINAPI AddRef() override { return ++m_Refs; }
    ULONG WINAPI Release() override
    {
        const ULONG refs = --m_Refs;
        if (refs == 0)
            delete this;
        return refs;
    }

  protected:
    virtual ~HandObject() = default;

  private:
    std::atomic<ULONG> m_Refs{1};
};

// A buffer in memory only: no device under it plays anything.
class HandBuffer final : public HandObject<IDirectSoundBuffer>
{
  public:
    HandBuffer(std::shared_ptr<HandBufferState> state, const DSBUFFERDESC& desc)
        : m_pState(std::move(state)), m_Bytes(desc.dwBufferBytes), m_Flags(desc.dwFlags)
    {
        if (desc.lpwfxFormat)
            m_Format = *desc.lpwfxFormat;
    }

    HRESULT WINAPI GetCaps(LPDSBCAPS caps) override
    {
        if (FAILED(Failure()))
            return Failure();
        caps->dwFlags = m_Flags;
        caps->dwBufferBytes = static_cast<DWORD>(m_Bytes.size());
        return DS_OK;
    }
    HRESULT WINAPI GetCurrentPosition(LPDWORD play, LPDWORD write) override
    {
        const bool other = GetCurrentThreadId() != m_pState->testThread;
        if (other)
            ++m_pState->otherReads;
        if (FAILED(Failure()))
            return Failure();
        const DWORD cursor = other&& m_pState->creeps ? m_pState->cursor += 4 : m_pState->cursor.load();
        if (play)
            *play = cursor;
        if (write)
            *write = cursor;
        return DS_OK;
    }
    HRESULT WINAPI GetFormat(LPWAVEFORMATEX format, DWORD size, LPDWORD written) override
    {
        if (FAILED(Failure()))
            return Failure();
        if (format && size >= sizeof(WAVEFORMATEX))
            *format = m_Format;
        if (written)
            *written = sizeof(WAVEFORMATEX);
        return DS_OK;
    }
    HRESULT WINAPI GetVolume(LPLONG volume) override
    {
        *volume = m_Volume;
        return Failure();
    }
    HRESULT WINAPI GetPan(LPLONG) override { return DSERR_UNSUPPORTED; }
    HRESULT WINAPI GetFrequency(LPDWORD) override { return DSERR_UNSUPPORTED; }
    HRESULT WINAPI GetStatus(LPDWORD status) override
    {
        *status = 0;
        return Failure();
    }
    HRESULT WINAPI Initialize(LPDIRECTSOUND, LPCDSBUFFERDESC) override { return DSERR_ALREADYINITIALIZED; }
    HRESULT WINAPI Lock(DWORD offset, DWORD bytes, LPVOID* first, LPDWORD firstSize, LPVOID* second, LPDWORD secondSize,
                        DWORD) override
    {
        if (FAILED(Failure()))
            return Failure();
        const DWORD size = static_cast<DWORD>(m_Bytes.size());
        if (offset >= size || bytes > size)
            return DSERR_INVALIDPARAM;
        const DWORD head = bytes < size - offset ? bytes : size - offset;
        *first = &m_Bytes[offset];
        *firstSize = head;
        if (second)
            *second = head < bytes ? &m_Bytes[0] : nullptr;
        if (secondSize)
            *secondSize = bytes - head;
        return DS_OK;
    }
    HRESULT WINAPI Play(DWORD, DWORD, DWORD) override { return Failure(); }
    HRESULT WINAPI SetCurrentPosition(DWORD position) override
    {
        if (FAILED(Failure()))
            return Failure();
        m_pState->cursor = position;
        return DS_OK;
    }
    HRESULT WINAPI SetFormat(LPCWAVEFORMATEX) override { return DSERR_UNSUPPORTED; }
    HRESULT WINAPI SetVolume(LONG volume) override
    {
        if (FAILED(Failure()))
            return Failure();
        m_Volume = volume;
        return DS_OK;
    }
    HRESULT WINAPI SetPan(LONG) override { return DSERR_UNSUPPORTED; }
    HRESULT WINAPI SetFrequency(DWORD) override { return DSERR_UNSUPPORTED; }
    HRESULT WINAPI Stop() override { return Failure(); }
    HRESULT WINAPI Unlock(LPVOID, DWORD, LPVOID, DWORD) override { return Failure(); }
    HRESULT WINAPI Restore() override { return Failure(); }

  private:
    HRESULT Failure() const { return m_pState->failure; }

    std::shared_ptr<HandBufferState> m_pState;
    std::vector<BYTE> m_Bytes;
    DWORD m_Flags;
    WAVEFORMATEX m_Format = {};
    std::atomic<LONG> m_Volume{0};
};

// A device that makes the test's buffers and nothing else.
class HandDevice final : public HandObject<IDirectSound8>
{
  public:
    explicit HandDevice(std::shared_ptr<HandBufferState> state) : m_pState(std::move(state)) {}

    HRESULT WINAPI CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN) override
    {
        if (!desc || !out || desc->dwBufferBytes == 0)
            return DSERR_INVALIDPARAM;
        *out = new HandBuffer(m_pState, *desc);
        return DS_OK;
    }
    HRESULT WINAPI GetCaps(LPDSCAPS) override { return DSERR_UNSUPPORTED; }
    HRESULT WINAPI DuplicateSoundBuffer(LPDIRECTSOUNDBUFFER, LPDIRECTSOUNDBUFFER*) override
    {
        return DSERR_UNSUPPORTED;
    }
    HRESULT WINAPI SetCooperativeLevel(HWND, DWORD) override { return DS_OK; }
    HRESULT WINAPI Compact() override { return DS_OK; }
    HRESULT WINAPI GetSpeakerConfig(LPDWORD) override { return DSERR_UNSUPPORTED; }
    HRESULT WINAPI SetSpeakerConfig(DWORD) override { return DSERR_UNSUPPORTED; }
    HRESULT WINAPI Initialize(LPCGUID) override { return DSERR_ALREADYINITIALIZED; }
    HRESULT WINAPI VerifyCertification(LPDWORD) override { return DSERR_UNSUPPORTED; }

  private:
    std::shared_ptr<HandBufferState> m_pState;
};

WAVEFORMATEX CdFormat()
{
    WAVEFORMATEX format = {};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    format.nBlockAlign = 4;
    format.nAvgBytesPerSec = 176400;
    format.wBitsPerSample = 16;
    return format;
}

bool WaitUntil(const std::function<bool()>& condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWatchdogMs);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct RingFault
{
    const char* name;
    // Starts the fault on a ring that plays.
    void (*start)(HandBufferState& state);
};

const RingFault kRingFaults[] = {
    {"the cursor stands while every call answers", [](HandBufferState& state) { state.creeps = false; }},
    {"every call fails", [](HandBufferState& state) { state.failure = DSERR_GENERIC; }},
};
} // namespace

class WallpaperSoundFromTheRing : public WallpaperStepTest, public testing::Test
{
  protected:
    void SetUp() override
    {
        if (!PrepareWallpaper(false))
            GTEST_SKIP() << "no wallpaper here";
        beforeCreate = [this]() {
            // The sound layer's own count, as the shell takes it from a real device.
            app->m_Sound.takeCallCount = []() { return TakeSoundCallCount(); };
            // The process's device state is left alone for the tests after this one.
            app->m_Sound.dropDevice = [this]() { ++drops; };
        };
    }
    void TearDown() override
    {
        ring.reset();
        if (device)
            device->Release();
        device = nullptr;
        EndWallpaper();
    }

    std::unique_ptr<DirectSoundStream> ring;
    HandDevice* device = nullptr;
    unsigned drops = 0;
};

TEST_F(WallpaperSoundFromTheRing, ARingThatPlaysNothingMakesTheDeviceGoneAfterTenSecondsOfCountedSteps)
{
    const std::vector<BYTE> chunk(4096, 0x30);
    for (const RingFault& fault : kRingFaults)
    {
        SCOPED_TRACE(fault.name);
        drops = 0;
        MakeShell();
        ASSERT_FALSE(HasFatalFailure());
        Settle();
        ASSERT_FALSE(app->IsSoundDeviceLost());

        auto state = std::make_shared<HandBufferState>();
        ring.reset();
        if (device)
            device->Release();
        device = new HandDevice(state);
        ring = std::make_unique<DirectSoundStream>();
        ASSERT_TRUE(ring->Create(device, CdFormat()));
        // A second of music written, far more than the creeping cursor plays.
        for (int i = 0; i < 40; ++i)
            ASSERT_TRUE(ring->AddSoundData(chunk.data(), static_cast<DWORD>(chunk.size())));
        ASSERT_TRUE(ring->Play());
        fault.start(*state);
        // Two more passes of the ring's watch: the cursor was read standing, or not read, since the fault began.
        const unsigned reads = state->otherReads;
        ASSERT_TRUE(WaitUntil([&] { return state->otherReads >= reads + 3; })) << "the ring's watch makes no passes";

        // The calls that worked before the fault are not the device's ten seconds.
        TakeSoundCallCount();
        ShellLogMark mark;
        // Each step the producer offers a chunk, as the decoder would, then the shell takes the count: four steps
        // are eight seconds, the fifth makes ten.
        for (int step = 1; step <= 5; ++step)
        {
            ring->AddSoundData(chunk.data(), static_cast<DWORD>(chunk.size()));
            Settle();
            if (step < 5)
            {
                ASSERT_FALSE(app->IsSoundDeviceLost()) << "gone after " << 2 * step << " seconds";
            }
        }
        EXPECT_TRUE(app->IsSoundDeviceLost()) << "still not gone after ten seconds";
        EXPECT_EQ(1u, drops);
        EXPECT_EQ(1u, Occurrences(mark.Since(), kGoneLine)) << mark.Since();
        EXPECT_TRUE(drew) << "the picture goes on";
        ring.reset();
    }
}
