#pragma once
// Shared pieces of the sound tests: the device opened on a test window, the file the test device writes what it
// plays to, a hand-moved clock and a bounded wait.
#include "TestPaths.h"
#include "Engine/SoundDevice.h"
#include "Support/TestWindow.h"

// DirectShow's headers first: the audio client's kernel-streaming header defines some of their types again unless
// they came before it.
#include <dshow.h>

#include <audioclient.h>
#include <gtest/gtest.h>
#include <mmdeviceapi.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Engine/CMusicPlayer.h"
#include "Engine/CTimer.h"
#include "Engine/SoundObject.h"

// How long a wait for the device to have played something may last: it bounds a wait, it decides nothing.
const int kSoundWatchdogMs = 60000;

// Where the test device writes; empty when the tests run without a device.
inline std::string CapturePath()
{
    const char* path = std::getenv("TARNWICK_SOUND_CAPTURE");
    if (!path || !*path)
        return std::string();
    std::string unixPath = path;
    // Wine shows the Unix root as drive Z:.
    for (char& c : unixPath)
        c = c == '/' ? '\\' : c;
    return "Z:" + unixPath;
}

inline std::string FixturePath(const char* name)
{
    std::string path = std::string("Z:") + TARNWICK_FIXTURES_DIR + "/sound/" + name;
    for (char& c : path)
        c = c == '/' ? '\\' : c;
    return path;
}

// The full path of a file named relative to the run folder.
inline std::string FullPath(const std::string& name)
{
    char full[MAX_PATH] = {};
    GetFullPathNameA(name.c_str(), MAX_PATH, full, nullptr);
    return full;
}

// A copy of a fixture at a path of its own, relative to the run folder; its full path.
inline std::string CopyFixture(const char* fixture, const std::string& name)
{
    CopyFileA(FixturePath(fixture).c_str(), name.c_str(), FALSE);
    return FullPath(name);
}

inline long long CaptureSize()
{
    const std::string path = CapturePath();
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (path.empty() || !GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The captured bytes from the given offset to the end of the file.
inline std::vector<unsigned char> CaptureFrom(long long offset)
{
    std::vector<unsigned char> bytes;
    FILE* file = std::fopen(CapturePath().c_str(), "rb");
    if (!file)
        return bytes;
    _fseeki64(file, offset, SEEK_SET);
    unsigned char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + n);
    std::fclose(file);
    return bytes;
}

// Share of non-zero bytes: silence is written as zero bytes in every format the device may use.
inline double NonZeroShare(const std::vector<unsigned char>& bytes)
{
    if (bytes.empty())
        return 0.0;
    size_t nonZero = 0;
    for (unsigned char b : bytes)
        nonZero += b != 0;
    return static_cast<double>(nonZero) / bytes.size();
}

// Bytes the test device writes for a second of played sound: DirectSound mixes everything into the shared format of
// the default device, which the test device writes as it is. 0 when it cannot be asked.
inline double CaptureBytesPerSecond()
{
    static const double rate = [] {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        double bytes = 0.0;
        IMMDeviceEnumerator* devices = nullptr;
        IMMDevice* device = nullptr;
        IAudioClient* client = nullptr;
        WAVEFORMATEX* format = nullptr;
        if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                       reinterpret_cast<void**>(&devices))) &&
            SUCCEEDED(devices->GetDefaultAudioEndpoint(eRender, eMultimedia, &device)) &&
            SUCCEEDED(
                device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client))) &&
            SUCCEEDED(client->GetMixFormat(&format)))
            bytes = format->nAvgBytesPerSec;
        CoTaskMemFree(format);
        if (client)
            client->Release();
        if (device)
            device->Release();
        if (devices)
            devices->Release();
        if (SUCCEEDED(com))
            CoUninitialize();
        return bytes;
    }();
    return rate;
}

// 44.1 kHz 16-bit stereo PCM, the format of the device's primary buffer and of most streams.
inline WAVEFORMATEX CdFormat()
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

// Polls the condition until it holds or the time runs out.
inline bool WaitUntil(const std::function<bool()>& condition, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The share of sound in the given played seconds of the capture from an offset, once the capture holds them all; a
// capture the watchdog found short counts what is missing as silence. Not a number, which no bound takes, when the
// window cannot be measured.
inline double ShareOverSeconds(long long from, double seconds)
{
    const size_t window = static_cast<size_t>(std::llround(seconds * CaptureBytesPerSecond()));
    if (window == 0)
    {
        ADD_FAILURE() << "no window of " << seconds << " s: the test device's format is unknown";
        return std::nan("");
    }
    WaitUntil([&] { return CaptureSize() >= from + static_cast<long long>(window); }, kSoundWatchdogMs);
    std::vector<unsigned char> bytes = CaptureFrom(from);
    bytes.resize(window, 0);
    return NonZeroShare(bytes);
}

// The share of sound in the given played seconds of the capture from its first non-silent byte after the mark: the
// window starts where the sound does and has the same length however long the machine took to get there. 0 when no
// sound came.
inline double SoundShareOverSeconds(long long mark, double seconds)
{
    long long first = -1;
    long long scanned = mark;
    WaitUntil(
        [&] {
            const std::vector<unsigned char> bytes = CaptureFrom(scanned);
            const auto sound = std::find_if(bytes.begin(), bytes.end(), [](unsigned char b) { return b != 0; });
            if (sound == bytes.end())
            {
                scanned += static_cast<long long>(bytes.size());
                return false;
            }
            first = scanned + (sound - bytes.begin());
            return true;
        },
        kSoundWatchdogMs);
    return first < 0 ? 0.0 : ShareOverSeconds(first, seconds);
}

// A clock that tests move by hand.
class ManualClock : public CTimer
{
  public:
    double GetTime() override { return time; }
    double time = 0.0;
};

// A sound's clock that tests move by hand; its waits only add to the time and are counted.
class HandSoundClock final : public SoundObject::CClock
{
  public:
    DWORD GetTime() override { return now; }
    void Wait(DWORD milliseconds) override
    {
        now += milliseconds;
        waited += milliseconds;
    }
    DWORD now = 0;
    DWORD waited = 0;
};

// Waits until the device has played the given seconds of a looped sound with a 3-D buffer: the mixer's own time,
// however fast or busy the machine is.
inline bool WaitForPlayedSeconds(SoundObject& looped, float seconds)
{
    float last = looped.GetPlayPosition();
    float played = 0.0f;
    return WaitUntil(
        [&] {
            const float now = looped.GetPlayPosition();
            float step = now - last;
            if (step < 0.0f)
                step += looped.GetDuration();
            played += step;
            last = now;
            return played >= seconds;
        },
        kSoundWatchdogMs);
}

// Runs frames of the player, frameSeconds apiece on the hand clock, until the condition holds or the time runs out.
inline bool RunFrames(CMusicPlayer& player, ManualClock& clock, const std::function<bool()>& condition, int timeoutMs,
                      double frameSeconds = 0.01)
{
    return WaitUntil(
        [&] {
            clock.time += frameSeconds;
            player.Update();
            return condition();
        },
        timeoutMs);
}

// Opens the device for the tests of one suite and releases it after them; skips when there is no device.
class SoundDeviceTest : public testing::Test
{
  protected:
    static void SetUpTestSuite()
    {
        s_pWindow = new TestWindow(64, 64);
        s_Result = InitDirectSound(s_pWindow->GetHwnd());
    }
    static void TearDownTestSuite()
    {
        ReleaseDirectSound();
        delete s_pWindow;
        s_pWindow = nullptr;
    }
    void SetUp() override
    {
        if (CapturePath().empty())
            GTEST_SKIP() << "no test sound device (TARNWICK_SOUND_CAPTURE unset)";
        ASSERT_EQ(S_OK, s_Result) << "DirectSound did not open on the test device";
    }

    static inline TestWindow* s_pWindow = nullptr;
    static inline HRESULT s_Result = E_FAIL;
};

// Opens the device for a test on the test's thread, as the shell opens it on the frame's (made by a stand-in where
// the test gives one), and releases it after the test unless the test released it; skips when there is no device.
class SoundDevicePerTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        if (CapturePath().empty())
            GTEST_SKIP() << "no test sound device (TARNWICK_SOUND_CAPTURE unset)";
    }
    void TearDown() override { ReleaseDevice(); }

    HRESULT OpenDevice(DirectSoundCreateFunction create = nullptr)
    {
        const DirectSoundCreateFunction previous = create ? SetDirectSoundCreateFunction(create) : nullptr;
        const HRESULT result = InitDirectSound(m_Window.GetHwnd());
        if (create)
            SetDirectSoundCreateFunction(previous);
        m_bOpened = result == S_OK;
        return result;
    }
    void ReleaseDevice()
    {
        if (m_bOpened)
            ReleaseDirectSound();
        m_bOpened = false;
    }

  private:
    TestWindow m_Window{32, 32};
    bool m_bOpened = false;
};
