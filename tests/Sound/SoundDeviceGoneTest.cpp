// A device declared gone is called no more but to be released: the listener every frame moves, the device's own
// settings, a stream opened after the loss, a stream and a sound made before it, and a sound made after it ask
// nothing of the device, its buffers, listener or 3-D buffers, and write no line. What they would have told the
// device is still remembered.
#include "ForwardingSound.h"
#include "SoundTestSupport.h"

#include "Engine/DirectSoundStream.h"
#include "Engine/SoundDevice.h"
#include "Engine/SoundObject.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <vector>

namespace
{
// The calls the device and everything it handed out were asked, but their reference counts.
std::atomic<unsigned> s_Calls{0};

class CountingListener final : public ForwardingListener
{
  public:
    using ForwardingListener::ForwardingListener;

  private:
    void Called() override { ++s_Calls; }
};

class Counting3DBuffer final : public Forwarding3DBuffer
{
  public:
    using Forwarding3DBuffer::Forwarding3DBuffer;

  private:
    void Called() override { ++s_Calls; }
};

// A buffer whose listener and 3-D side are counted too.
class CountingBuffer final : public ForwardingBuffer
{
  public:
    using ForwardingBuffer::ForwardingBuffer;

    HRESULT WINAPI QueryInterface(REFIID riid, void** out) override
    {
        const HRESULT hr = ForwardingBuffer::QueryInterface(riid, out);
        if (FAILED(hr) || !out || !*out)
            return hr;
        if (IsEqualIID(riid, IID_IDirectSound3DListener))
            *out =
                static_cast<IDirectSound3DListener*>(new CountingListener(static_cast<IDirectSound3DListener*>(*out)));
        else if (IsEqualIID(riid, IID_IDirectSound3DBuffer))
            *out = static_cast<IDirectSound3DBuffer*>(new Counting3DBuffer(static_cast<IDirectSound3DBuffer*>(*out)));
        return hr;
    }

  private:
    void Called() override { ++s_Calls; }
};

// The real device, its primary buffer and every secondary one counted.
class CountingDevice final : public ForwardingDevice
{
  public:
    using ForwardingDevice::ForwardingDevice;

    HRESULT WINAPI CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN outer) override
    {
        const HRESULT hr = ForwardingDevice::CreateSoundBuffer(desc, out, outer);
        if (SUCCEEDED(hr))
            *out = new CountingBuffer(*out);
        return hr;
    }

  private:
    void Called() override { ++s_Calls; }
};

// The device opened on the counting stand-in for each test, and declared gone by the test.
class SoundDeviceGone : public SoundDevicePerTest
{
  protected:
    void SetUp() override
    {
        SoundDevicePerTest::SetUp();
        if (IsSkipped())
            return;
        ASSERT_EQ(S_OK, OpenDevice(&ForwardingDevice::Create<CountingDevice>));
    }
    void TearDown() override
    {
        // The next device is not gone: the tests after this one find the device as they expect it.
        ReleaseDevice();
        if (IsSoundDeviceGone())
        {
            EXPECT_EQ(S_OK, OpenDevice());
        }
        SoundDevicePerTest::TearDown();
    }
};

struct GoneCase
{
    const char* name;
    std::function<void()> calls;
};
} // namespace

TEST_F(SoundDeviceGone, NothingButTheReleaseReachesTheDeviceAndNothingIsLogged)
{
    // Made and used while the device answers: a 3-D sound (mono) and a ring with some data.
    SoundObject sound;
    ASSERT_EQ(S_OK, sound.Create(10, nullptr, 1, true, false));
    ASSERT_TRUE(sound.Is3D());
    DirectSoundStream ring;
    ASSERT_TRUE(ring.Create(GetDirectSound(), CdFormat()));
    const std::vector<BYTE> data(4096, 0x40);
    ASSERT_TRUE(ring.AddSoundData(data.data(), 4096));
    const unsigned callsBefore = s_Calls;
    ASSERT_GT(callsBefore, 0u) << "the stand-ins count nothing";

    SetSoundDeviceGone();
    const float position[3] = {1.0f, 2.0f, 3.0f};
    const float still[3] = {0.0f, 0.0f, 0.0f};
    const float front[3] = {0.0f, 1.0f, 0.0f};
    const float top[3] = {0.0f, 0.0f, 1.0f};
    const GoneCase cases[] = {
        {"the listener a frame moves",
         [&] {
             EXPECT_EQ(kSoundDeviceGone, SetListenerParameters(position, still, front, top, 0.0f));
             EXPECT_EQ(2.0f, g_ListenerPosition[1]);
             EXPECT_FLOAT_EQ(3.0f, GetListenerParameters().vPosition.y);
         }},
        {"the listener's factors",
         [&] {
             EXPECT_EQ(kSoundDeviceGone, SetDistanceFactor(2.5f));
             EXPECT_EQ(kSoundDeviceGone, SetRolloffFactor(1.5f));
             EXPECT_EQ(0.0f, GetDistanceFactor());
             EXPECT_FLOAT_EQ(2.5f, GetListenerParameters().flDistanceFactor);
             EXPECT_FLOAT_EQ(1.5f, GetListenerParameters().flRolloffFactor);
         }},
        {"the primary buffer's mute",
         [&] {
             ToggleMutePrimary();
             EXPECT_TRUE(IsPrimaryMuted());
             ToggleMutePrimary();
             EXPECT_FALSE(IsPrimaryMuted());
         }},
        {"the device's capabilities",
         [&] {
             DSCAPS caps;
             EXPECT_EQ(0u, GetSoundDeviceBufferCaps(caps).dwMaxSecondarySampleRate);
             EXPECT_EQ("unknown speaker config", GetSoundDeviceSpeakerConfig());
         }},
        {"a stream opened after the loss",
         [&] {
             DirectSoundStream late;
             EXPECT_FALSE(late.Create(GetDirectSound(), CdFormat()));
             EXPECT_EQ(kSoundDeviceGone, late.GetCreateResult());
             EXPECT_EQ(nullptr, late.GetSoundBuffer());
         }},
        {"a stream made before the loss",
         [&] {
             EXPECT_EQ(0, ring.GetFormat().wFormatTag);
             EXPECT_FALSE(ring.AddSoundData(data.data(), 4096));
             EXPECT_EQ(0u, ring.GetAvailableSize());
             EXPECT_TRUE(ring.IsCursorFailing());
             EXPECT_FALSE(ring.Play());
             EXPECT_FALSE(ring.SetVolume(50));
             EXPECT_EQ(0, ring.GetVolume());
             ring.ToggleMute();
             ring.ToggleMute();
             ring.Clear();
             ring.Stop();
         }},
        {"a sound made after the loss",
         [&] {
             SoundObject late;
             EXPECT_EQ(kSoundDeviceGone, late.Create(10, nullptr, 1, true, false));
             EXPECT_FALSE(late.HasBuffer());
         }},
        {"a sound made before the loss",
         [&] {
             EXPECT_EQ(kSoundDeviceGone, sound.PlayBuffer(true));
             EXPECT_EQ(kSoundDeviceGone, sound.PlayBufferTimes(2));
             EXPECT_FALSE(sound.IsPlaying());
             EXPECT_EQ(kSoundDeviceGone, sound.SetPlayPosition(0.5f));
             EXPECT_EQ(-1.0f, sound.GetPlayPosition());
             EXPECT_EQ(kSoundDeviceGone, sound.SetVolume(60));
             EXPECT_EQ(60, sound.GetRememberedVolume());
             EXPECT_EQ(0, sound.GetVolume());
             sound.ToggleMute();
             sound.ToggleMute();
             EXPECT_EQ(kSoundDeviceGone, sound.SetObjectProperties(position, still, 1.0f, 50.0f));
             EXPECT_EQ(kSoundDeviceGone, sound.SetObjectDistances(2.0f, 40.0f));
             DS3DBUFFER parameters = {};
             parameters.flMinDistance = 3.0f;
             parameters.flMaxDistance = 30.0f;
             sound.SetObjectDistancesFrom(parameters);
             float nearest = 0.0f;
             float farthest = 0.0f;
             sound.GetObjectDistances(nearest, farthest);
             EXPECT_EQ(3.0f, nearest);
             EXPECT_EQ(30.0f, farthest);
             sound.GetObjectParameters(parameters);
             sound.SetPosition(position);
             EXPECT_EQ(3.0f, sound.GetScenePosition()[2]);
             float read[3] = {};
             sound.GetPosition(read);
             sound.GetVelocity(read);
             sound.SetVelocity(still);
             sound.SetConeAngles(90, 180);
             sound.UpdatePosition();
             EXPECT_EQ(0u, sound.GetFrequency());
             EXPECT_EQ(kSoundDeviceGone, sound.SetFrequency(22050));
             sound.GetCaps();
             sound.IsSoftwareBuffer();
             EXPECT_EQ(kSoundDeviceGone, sound.FillBuffer());
             EXPECT_EQ(kSoundDeviceGone, sound.RestoreBuffers());
             sound.Update();
             SoundObject::UpdateAll();
             EXPECT_EQ(S_OK, sound.Stop());
         }},
    };
    for (const GoneCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogWatch log;
        const unsigned before = s_Calls;
        c.calls();
        EXPECT_EQ(0u, s_Calls - before) << "calls made to the gone device";
        EXPECT_EQ("", log.Added());
    }
}
