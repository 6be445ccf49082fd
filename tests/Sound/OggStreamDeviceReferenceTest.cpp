// Every reference to the sound device an Ogg Vorbis stream is handed goes back, also that of an open the stream no
// longer carries out because it is being released.
#include "ForwardingSound.h"
#include "MusicBackEndTestSupport.h"
#include "SoundTestSupport.h"

#include "Engine/COggStream.h"

#include <gtest/gtest.h>

namespace
{
// The references held on a device of the test's, its own one included.
ULONG References(IDirectSound8* device)
{
    device->AddRef();
    return device->Release();
}
} // namespace

using OggStreamDeviceReference = SoundDeviceTest;

// The decoder is held in a first open while a second one is asked for, each with its reference; then the stream
// is released. The second open is dropped, and its reference with it.
TEST_F(OggStreamDeviceReference, AnOpenDroppedByTheReleaseGivesBackItsReference)
{
    IDirectSound8* real = GetDirectSound();
    real->AddRef();
    ForwardingDevice* device = new ForwardingDevice(real);
    {
        COggStream stream;
        ASSERT_TRUE(stream.Init());
        StepGate gate;
        gate.Hold(MusicStep::Open);
        device->AddRef();
        stream.BeginOpen(device, 0, FixturePath("Tone1s.ogg"));
        ASSERT_TRUE(WaitUntil([&] { return gate.IsHeldNow(); }, kWatchdogMs)) << "the decoder never opened";
        device->AddRef();
        stream.BeginOpen(device, 0, FixturePath("ToneMono2s.ogg"));
        EXPECT_EQ(3u, References(device));
        stream.Release();
        gate.LetGo();
        ASSERT_TRUE(WaitUntil([&] { return stream.IsReleased(); }, kWatchdogMs)) << "the decoder never ended";
        EXPECT_EQ(1, static_cast<int>(gate.Count(MusicStep::Open))) << "the second open was carried out";
        EXPECT_EQ(1u, References(device)) << "a reference handed to the stream was kept";
    }
    EXPECT_EQ(1u, References(device));
    device->Release();
}
