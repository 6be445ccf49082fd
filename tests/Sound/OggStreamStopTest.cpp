// A stop silences an Ogg Vorbis track in the caller's own call, whatever the decoder is doing: the ring's buffer
// stops there, and nothing the decoder finishes afterwards (a read, the fill of a play asked for before the stop)
// starts it again before the next play. A stop or a release asked for while the ring is being made returns at once.
#include "ForwardingSound.h"
#include "MusicBackEndTestSupport.h"
#include "SoundTestSupport.h"

#include "Engine/COggStream.h"
#include "Engine/DirectSoundStream.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

namespace
{
// What the test's device and its buffers share with the test.
struct DeviceWatch
{
    DeviceWatch() = default;
    ~DeviceWatch()
    {
        CloseHandle(entered);
        CloseHandle(letGo);
    }
    DeviceWatch(const DeviceWatch&) = delete;
    DeviceWatch& operator=(const DeviceWatch&) = delete;

    std::atomic<int> plays{0};
    std::atomic<int> made{0};
    // The next buffer made waits, once it is asked for, until letGo.
    std::atomic<bool> holdNextMake{false};
    HANDLE entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE letGo = CreateEventA(nullptr, TRUE, FALSE, nullptr);
};

// A real buffer that counts the plays asked of it.
class CountingBuffer final : public ForwardingBuffer
{
  public:
    CountingBuffer(IDirectSoundBuffer* real, std::shared_ptr<DeviceWatch> watch)
        : ForwardingBuffer(real), m_pWatch(std::move(watch))
    {
    }
    HRESULT WINAPI Play(DWORD reserved, DWORD priority, DWORD flags) override
    {
        ++m_pWatch->plays;
        return ForwardingBuffer::Play(reserved, priority, flags);
    }

  private:
    std::shared_ptr<DeviceWatch> m_pWatch;
};

// The process's device handing out counting buffers; the making of one can be held.
class WatchedDevice final : public ForwardingDevice
{
  public:
    WatchedDevice(IDirectSound8* real, std::shared_ptr<DeviceWatch> watch)
        : ForwardingDevice(real), m_pWatch(std::move(watch))
    {
    }
    HRESULT WINAPI CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN outer) override
    {
        if (m_pWatch->holdNextMake.exchange(false))
        {
            SetEvent(m_pWatch->entered);
            WaitForSingleObject(m_pWatch->letGo, 4 * kWatchdogMs);
        }
        const HRESULT hr = ForwardingDevice::CreateSoundBuffer(desc, out, outer);
        if (SUCCEEDED(hr))
        {
            *out = new CountingBuffer(*out, m_pWatch);
            ++m_pWatch->made;
        }
        return hr;
    }

  private:
    std::shared_ptr<DeviceWatch> m_pWatch;
};

// The test's device around the process's own; the stream under test gets a reference of its own.
struct StreamDevice
{
    StreamDevice() : watch(std::make_shared<DeviceWatch>())
    {
        IDirectSound8* real = GetDirectSound();
        real->AddRef();
        device = new WatchedDevice(real, watch);
    }
    ~StreamDevice() { device->Release(); }
    IDirectSound8* Lend()
    {
        device->AddRef();
        return device;
    }

    std::shared_ptr<DeviceWatch> watch;
    WatchedDevice* device = nullptr;
};

// Whether the ring's buffer is playing, as DirectSound says.
bool Sounds(COggStream& stream)
{
    DirectSoundStream* ring = stream.GetRing();
    DWORD status = 0;
    return ring && ring->GetSoundBuffer() && SUCCEEDED(ring->GetSoundBuffer()->GetStatus(&status)) &&
           (status & DSBSTATUS_PLAYING) != 0;
}
} // namespace

using OggStreamStop = SoundDeviceTest;

// The decoder held in a read, while the track plays and while it fills the ring for a play: the stop silences
// the ring in the call, and once the read is let go nothing starts the ring again; the next play does.
TEST_F(OggStreamStop, AStopSilencesTheRingWhileTheDecoderIsHeldInARead)
{
    const struct
    {
        const char* name;
        bool playingFirst;
    } cases[] = {{"a read while playing", true}, {"a read of the fill that starts a play", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StreamDevice device;
        COggStream stream;
        ASSERT_TRUE(stream.Init());
        stream.BeginOpen(device.Lend(), 0, "Music01.ogg");
        stream.WaitForRequests();
        ASSERT_EQ(CBackEndRequests::OpenDone, stream.GetOpenState());
        StepGate gate;
        if (c.playingFirst)
        {
            ASSERT_TRUE(stream.Play(true));
            stream.WaitForRequests();
            ASSERT_TRUE(Sounds(stream));
        }
        // The next read, whenever the decoder takes it: a refill for room, or the first chunk of the play.
        gate.Hold(MusicStep::Read);
        if (!c.playingFirst)
        {
            ASSERT_TRUE(stream.Play(true));
        }
        ASSERT_TRUE(WaitUntil([&] { return gate.IsHeldNow(); }, kWatchdogMs)) << "the decoder never read";
        const int plays = device.watch->plays;

        FrameThread frame;
        bool stopped = false;
        const bool returned = frame.Call([&] { stopped = stream.Stop(); });
        if (!returned)
        {
            gate.LetGo();
            frame.Finish();
        }
        ASSERT_TRUE(returned) << "Stop waited for the read";
        EXPECT_TRUE(stopped);
        EXPECT_FALSE(Sounds(stream)) << "the ring sounds on after the stop";
        EXPECT_FALSE(stream.IsPlaying());
        // The read returns; the decoder carries out the stop.
        gate.LetGo();
        stream.WaitForRequests();
        EXPECT_EQ(plays, device.watch->plays) << "the ring was started again after the stop";
        EXPECT_FALSE(Sounds(stream));
        EXPECT_EQ(COggStream::StateStopped, stream.GetState());

        // The next play is heard.
        ASSERT_TRUE(stream.Play(true));
        stream.WaitForRequests();
        EXPECT_TRUE(stream.IsStartConfirmed());
        EXPECT_TRUE(Sounds(stream));
        EXPECT_TRUE(stream.Stop());
        EXPECT_FALSE(Sounds(stream));
    }
}

// The ring's buffer is being made (held inside the device) when a play and then a stop or a release come: both
// return at once; the play asked for before the stop never sounds, and after a release the decoder ends.
TEST_F(OggStreamStop, AStopOrReleaseWhileTheRingIsBeingMadeReturnsAtOnce)
{
    const struct
    {
        const char* name;
        bool release;
    } cases[] = {{"stop", false}, {"release", true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        StreamDevice device;
        device.watch->holdNextMake = true;
        COggStream stream;
        ASSERT_TRUE(stream.Init());
        stream.BeginOpen(device.Lend(), 0, FixturePath("Tone1s.ogg"));
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(device.watch->entered, kWatchdogMs)) << "no ring was made";
        ASSERT_TRUE(stream.Play(false));

        FrameThread frame;
        const bool returned = frame.Call([&] {
            if (c.release)
                stream.Release();
            else
                stream.Stop();
        });
        EXPECT_TRUE(returned) << "the call waited for the ring's buffer to be made";
        EXPECT_FALSE(stream.IsPlaying());
        SetEvent(device.watch->letGo);
        frame.Finish();
        if (c.release)
        {
            EXPECT_TRUE(WaitUntil([&] { return stream.IsReleased(); }, kWatchdogMs)) << "the decoder never ended";
            EXPECT_EQ(0, device.watch->plays.load());
            continue;
        }
        stream.WaitForRequests();
        EXPECT_EQ(CBackEndRequests::OpenDone, stream.GetOpenState());
        EXPECT_EQ(0, device.watch->plays.load()) << "the play asked for before the stop sounded";
        EXPECT_FALSE(Sounds(stream));
        EXPECT_EQ(COggStream::StateStopped, stream.GetState());
        ASSERT_TRUE(stream.Play(false));
        stream.WaitForRequests();
        EXPECT_EQ(1, device.watch->plays.load());
        EXPECT_TRUE(Sounds(stream));
        stream.Stop();
    }
}
