/*
 * Exercises sound objects through their life: creation from resources, playing, muting, volume,
 * placing in 3-D, following scene objects and destruction. Most tests run on the fixture's open
 * device, while the NoDevice ones check what is left without it. The virtual pause test opens a
 * device of its own whose secondary buffers log each placement and start before forwarding them,
 * and drives the sound's time from a hand clock. The list of sounds, the mute of all sounds and
 * the sound scale are shared by all sound objects, so the tests that change the level or the scale
 * put them back.
 */
#include "ForwardingSound.h"
#include "SoundTestSupport.h"

#include "Engine/Object.h"
#include "Engine/SoundObject.h"
#include "Support/DestroyedInPlace.h"
#include "Support/LogWatch.h"

#include <windows.h>

#include <mmsystem.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

TEST(NoDevice, SoundObjectsReportTheMissingDevice)
{
    LogWatch log;
    SoundObject sound;
    // Creation fails before there is any buffer, and the later calls must answer from that empty
    // state: failure from play and volume, 0 as the volume read.
    EXPECT_EQ(E_FAIL, sound.Create(7, nullptr, 0, true, false));
    EXPECT_NE(std::string::npos, log.Added().find("  SoundObject error: No DirectSound interface\n"));
    EXPECT_EQ(E_FAIL, sound.PlayBuffer(false));
    EXPECT_FALSE(sound.IsPlaying());
    EXPECT_EQ(E_FAIL, sound.SetVolume(50));
    EXPECT_EQ(0, sound.GetVolume());
}

TEST(NoDevice, DestroyedObjectsLeaveTheList)
{
    const size_t before = g_SoundObjects.size();
    {
        SoundObject a;
        SoundObject b;
        // A sound joins the list when it is constructed, before any Create, so even objects
        // without a buffer are counted and flipped by the mute of all.
        EXPECT_EQ(before + 2, g_SoundObjects.size());
        EXPECT_EQ(static_cast<int>(before + 2), SoundObject::ToggleMuteAll());
    }
    EXPECT_EQ(before, g_SoundObjects.size());
    // Walks the list after both sounds are gone, which would reach a dead object if a destructor
    // had left its entry. It also flips the shared mute level back to where it was before the
    // first toggle.
    EXPECT_EQ(static_cast<int>(before), SoundObject::ToggleMuteAll());
}

using SoundObjectDevice = SoundDeviceTest;

TEST_F(SoundObjectDevice, UnnamedSoundIsNamedAfterItsResource)
{
    SoundObject sound;
    ASSERT_EQ(S_OK, sound.Create(7, nullptr, 0, false, false));
    // The name is made from the resource number only when none is given; the second sound below
    // keeps the name it was passed.
    EXPECT_EQ("Sound id 7", sound.GetName());
    EXPECT_NEAR(0.2f, sound.GetDuration(), 0.001f);
    SoundObject named;
    ASSERT_EQ(S_OK, named.Create(8, "tone", 1, false, false));
    EXPECT_EQ("tone", named.GetName());
    EXPECT_NEAR(1.0f, named.GetDuration(), 0.001f);
}

TEST_F(SoundObjectDevice, UnknownReaderKindFailsQuietly)
{
    SoundObject sound;
    LogWatch log;
    // The third argument chooses the reader. Kinds 0 and 1 are used by the other tests; 2 has no
    // reader, so the creation fails with only its return value to tell of it.
    EXPECT_EQ(E_FAIL, sound.Create(7, nullptr, 2, false, false));
    EXPECT_EQ("", log.Added());
}

TEST_F(SoundObjectDevice, SampleReachesTheBufferAndPlays)
{
    SoundObject sound;
    ASSERT_EQ(S_OK, sound.Create(0, "TONE1S.OGG", 1, false, false));
    // Taken before the play starts, so that what was captured earlier does not count towards the
    // share measured below.
    const long long mark = CaptureSize();
    ASSERT_EQ(S_OK, sound.PlayBuffer(false));
    EXPECT_TRUE(sound.IsPlaying());
    // The sound has to run to its end first, since the share is taken over its whole duration.
    ASSERT_TRUE(WaitUntil([&] { return !sound.IsPlaying(); }, kSoundWatchdogMs));
    EXPECT_GT(SoundShareOverSeconds(mark, sound.GetDuration()), 0.3);
}

TEST_F(SoundObjectDevice, PlayBufferOnAPlayingSoundRewindsWithoutA3DBuffer)
{
    SoundObject flat;
    ASSERT_EQ(S_OK, flat.Create(8, nullptr, 1, false, false));
    // Looped, so that the sound cannot run out during the sleep and turn the second call into a
    // plain first start.
    ASSERT_EQ(S_OK, flat.PlayBuffer(true));
    Sleep(100);
    EXPECT_EQ(S_OK, flat.PlayBuffer(true));
    EXPECT_EQ(-1.0f, flat.GetPlayPosition()); // positions need a 3-D buffer
    flat.Stop();

    // 3-D buffers take mono samples only.
    SoundObject placed;
    ASSERT_EQ(S_OK, placed.Create(10, nullptr, 1, true, false));
    ASSERT_TRUE(placed.Is3D());
    ASSERT_EQ(S_OK, placed.PlayBuffer(true));
    // Gets the sound beyond 0.1 s first; the reading below 0.1 s after the second play then shows
    // that the call went back to the start and did not just let the sound run on.
    EXPECT_TRUE(WaitUntil([&] { return placed.GetPlayPosition() > 0.1f; }, kSoundWatchdogMs));
    EXPECT_EQ(S_OK, placed.PlayBuffer(true));
    EXPECT_LT(placed.GetPlayPosition(), 0.1f);
    EXPECT_TRUE(placed.IsPlaying());
    placed.Stop();
    EXPECT_FALSE(placed.IsPlaying());
}

TEST_F(SoundObjectDevice, PlayTimesRepeatsFromUpdate)
{
    SoundObject sound;
    ASSERT_EQ(S_OK, sound.Create(7, nullptr, 0, false, false));
    ASSERT_EQ(S_OK, sound.PlayBufferTimes(3));
    // Each play after the first is started by the update that finds the previous one over; the updates go on until
    // one finds the sound over and leaves it so, then a few more.
    int restarts = 0;
    // Compares the state on both sides of one Update: stopped before and playing after is a
    // restart, stopped on both sides means no plays are left. The second case is the lambda's
    // result.
    auto update = [&] {
        const bool before = sound.IsPlaying();
        sound.Update();
        restarts += !before && sound.IsPlaying();
        return !before && !sound.IsPlaying();
    };
    // The order of the two conditions matters: update() has to run on each poll, because the
    // repeats are started by Update alone. Three plays make two restarts, as the first play was
    // started by PlayBufferTimes.
    EXPECT_TRUE(WaitUntil([&] { return update() && restarts >= 2; }, kSoundWatchdogMs)) << restarts;
    // Keeps updating after the end, so that a fourth play started late would still be counted.
    for (int i = 0; i < 20; ++i)
    {
        update();
        Sleep(5);
    }
    EXPECT_EQ(2, restarts);
    EXPECT_FALSE(sound.IsPlaying());
    // A stop ends the repeats too.
    ASSERT_EQ(S_OK, sound.PlayBufferTimes(3));
    sound.Stop();
    // The sound is stopped with plays outstanding, which is just the state in which an Update
    // would start the next one; Stop must have dropped them.
    sound.Update();
    EXPECT_FALSE(sound.IsPlaying());
}

TEST_F(SoundObjectDevice, VolumeWhileMutedIsAppliedAtUnmute)
{
    SoundObject sound;
    ASSERT_EQ(S_OK, sound.Create(7, nullptr, 0, false, false));
    ASSERT_EQ(S_OK, sound.SetVolume(80));
    EXPECT_EQ(80, sound.GetVolume());
    sound.ToggleMute();
    EXPECT_EQ(0, sound.GetVolume());
    // The failure means only that the volume was not applied now. It is remembered, and the unmute
    // below brings 50 and not the earlier 80.
    EXPECT_EQ(E_FAIL, sound.SetVolume(50));
    sound.ToggleMute();
    EXPECT_EQ(50, sound.GetVolume());
    // A range maps the percent into it.
    sound.SetVolumeRange(0, 40);
    // The remembered 50 percent is taken within 0 to 40, giving 20, and the new range acts on the
    // buffer at once, without another SetVolume.
    EXPECT_EQ(20, sound.GetVolume());
}

TEST_F(SoundObjectDevice, MuteAllFlipsEachObject)
{
    SoundObject a;
    SoundObject b;
    ASSERT_EQ(S_OK, a.Create(7, nullptr, 0, false, false));
    ASSERT_EQ(S_OK, b.Create(7, nullptr, 0, false, false));
    a.ToggleMute();
    // Each object's own mute is flipped, not set: a was muted by hand and becomes audible, while b
    // goes silent.
    SoundObject::ToggleMuteAll();
    EXPECT_FALSE(a.IsMuted());
    EXPECT_TRUE(b.IsMuted());
    EXPECT_EQ(100, a.GetVolume());
    EXPECT_EQ(0, b.GetVolume());
    // Turns the shared level off again; left on, it would mute the sounds that later tests create.
    SoundObject::ToggleMuteAll();
}

TEST_F(SoundObjectDevice, PositionsAreSwappedForDirectSoundAndBack)
{
    SoundObject sound;
    ASSERT_EQ(S_OK, sound.Create(7, nullptr, 0, true, false));
    const float position[3] = {1.0f, 2.0f, 3.0f};
    const float velocity[3] = {0.0f, 0.0f, 0.0f};
    // Asks for a minimum distance of 0, which is raised to FLT_EPSILON, so the distance
    // DirectSound gets stays above zero.
    ASSERT_EQ(S_OK, sound.SetObjectProperties(position, velocity, 0.0f, 50.0f));
    float minimum = 0.0f, maximum = 0.0f;
    sound.GetObjectDistances(minimum, maximum);
    EXPECT_EQ(FLT_EPSILON, minimum);
    EXPECT_EQ(50.0f, maximum);
    D3DVECTOR raw = {};
    DS3DBUFFER params = {};
    sound.GetObjectParameters(params);
    raw = params.vPosition;
    // The buffer itself holds (1, 3, 2), with y and z exchanged; GetPosition exchanges them again,
    // so callers see the scene's order.
    EXPECT_FLOAT_EQ(3.0f, raw.y);
    EXPECT_FLOAT_EQ(2.0f, raw.z);
    float back[3] = {};
    sound.GetPosition(back);
    EXPECT_FLOAT_EQ(2.0f, back[1]);
    EXPECT_FLOAT_EQ(3.0f, back[2]);
}

namespace
{
// Silent beyond ten units.
class CutOff : public SoundObject::CAttenuationHandler
{
  public:
    // A plain step with no fall-off: the near place at 1 unit is heard in full and the far one at
    // 100 not at all, so the tests can expect a volume of exactly 100 on return.
    float GetAttenuation(float distance, float, float) override { return distance > 10.0f ? 0.0f : 1.0f; }
};

// A real secondary buffer that notes where it is set to play from and each start.
class PlacedBuffer final : public ForwardingBuffer
{
  public:
    using ForwardingBuffer::ForwardingBuffer;

    // Placements and starts share one list, which keeps their order relative to each other.
    struct Call
    {
        bool start;  // a Play; else a SetCurrentPosition
        DWORD value; // the position, or the play's flags
    };

    HRESULT WINAPI SetCurrentPosition(DWORD position) override
    {
        calls.push_back({false, position});
        return m_pReal->SetCurrentPosition(position);
    }
    HRESULT WINAPI Play(DWORD reserved, DWORD priority, DWORD flags) override
    {
        calls.push_back({true, flags});
        return m_pReal->Play(reserved, priority, flags);
    }

    // Grows from the buffer's creation on, so a test has to note its length and look only at what
    // was added since.
    std::vector<Call> calls;
};

class PlacingDevice final : public ForwardingDevice
{
  public:
    using ForwardingDevice::ForwardingDevice;

    HRESULT WINAPI CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN outer) override
    {
        HRESULT hr = ForwardingDevice::CreateSoundBuffer(desc, out, outer);
        // The primary buffer is passed through as it is; only the buffers that sounds play from
        // are wrapped.
        if (SUCCEEDED(hr) && !(desc->dwFlags & DSBCAPS_PRIMARYBUFFER))
        {
            s_pLast = new PlacedBuffer(*out);
            *out = s_pLast;
        }
        return hr;
    }

    // Holds no reference, so it is good only while the sound that got the buffer lives, and the
    // next secondary buffer replaces it.
    static inline PlacedBuffer* s_pLast = nullptr;
};

// The device opened on the placing stand-in for each test, released after it.
class SoundObjectVirtualPause : public SoundDevicePerTest
{
  protected:
    void SetUp() override
    {
        SoundDevicePerTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be asked for
        // here before a device is opened.
        if (!IsSkipped())
        {
            ASSERT_EQ(S_OK, OpenDevice(&ForwardingDevice::Create<PlacingDevice>));
        }
    }
};
} // namespace

// While inaudible the buffer stands still, but the sound goes on in time: heard again, it plays from where it would
// be by then (round its length when looped), and a sound played once that ran out meanwhile stays stopped at its end.
// The pause is timed on a hand clock and the buffer's stillness over the device's own time (a looped sound beside
// it), so the bounds are exact however slow the machine is.
TEST_F(SoundObjectVirtualPause, InaudibleSoundPausesVirtuallyAndResumesWhereItWouldBe)
{
    struct Case
    {
        const char* name;
        bool loop;
        float pausedShare; // of the duration
        bool ends;
    };
    // With a sound of 2 s paused at 0.1 s, the looped case adds 3 s and comes back at 3.1 - 2 =
    // 1.1 s. The second case adds 0.6 s and plays on from 0.7 s. The third would be at 2.3 s, past
    // the end, and stays stopped.
    const Case cases[] = {
        {"looped, paused past its end", true, 1.5f, false},
        {"once, paused within it", false, 0.3f, false},
        {"once, paused past its end", false, 1.1f, true},
    };
    // The place is handed over in whole bytes, from float sums of seconds.
    const float behind = 0.001f;
    const float ahead = 0.001f;

    CutOff handler;
    const float closeBy[3] = {1.0f, 0.0f, 0.0f};
    const float farAway[3] = {100.0f, 0.0f, 0.0f};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        HandSoundClock clock;
        SoundObject sound;
        ASSERT_EQ(S_OK, sound.Create(10, nullptr, 1, true, false));
        // Must be read before the second sound is created, as that one's buffer takes over the
        // pointer.
        PlacedBuffer* buffer = PlacingDevice::s_pLast;
        ASSERT_NE(nullptr, buffer);
        SoundObject beside;
        ASSERT_EQ(S_OK, beside.Create(10, nullptr, 1, true, false));
        // Loops throughout and is never paused, so its progress shows how much time the device has
        // really played.
        ASSERT_EQ(S_OK, beside.PlayBuffer(true));
        const float duration = sound.GetDuration();
        const DWORD size = sound.GetCaps().dwBufferBytes;
        ASSERT_GT(duration, 1.0f);
        ASSERT_GT(size, 0u);
        sound.SetClock(&clock);
        sound.SetAttenuationHandler(&handler);
        sound.SetPosition(closeBy);
        ASSERT_EQ(S_OK, sound.PlayBuffer(c.loop));
        // Applies the attenuation of the near place, so the sound is audible before it is moved
        // away.
        sound.Update();
        ASSERT_TRUE(WaitUntil([&] { return sound.GetPlayPosition() >= 0.1f; }, kSoundWatchdogMs))
            << "the sound never played on";

        sound.SetPosition(farAway);
        // Read just before the Update that pauses, and once more after it: the buffer stopped
        // somewhere between the two readings, and they become the lower and upper bound of the
        // resume position.
        const float before = sound.GetPlayPosition();
        sound.Update();
        const float paused = sound.GetPlayPosition();
        EXPECT_TRUE(sound.IsVirtuallyPaused());
        // To its callers a virtually paused sound is still playing, although its buffer stands
        // still.
        EXPECT_TRUE(sound.IsPlaying());
        ASSERT_GE(before, 0.0f);
        // Pausing in the first half leaves room for the second case: at most 0.5 + 0.3 = 0.8 of
        // the length, so the sound has not run out.
        ASSERT_LT(paused, duration * 0.5f);

        // Cut to whole milliseconds once and used for the wait, the clock and the bounds alike, so
        // the rounding does not set them apart.
        const DWORD pausedMs = static_cast<DWORD>(c.pausedShare * duration * 1000.0f);
        ASSERT_TRUE(WaitForPlayedSeconds(beside, pausedMs * 0.001f)) << "the device stood still";
        EXPECT_NEAR(paused, sound.GetPlayPosition(), 0.001f) << "the buffer went on while inaudible";
        // The hand clock moves only now, after the device has played as long, so the two notions
        // of time are checked separately.
        clock.now += pausedMs;
        const float elapsed = pausedMs * 0.001f;

        sound.SetPosition(closeBy);
        // Marks the end of the log, so that only the calls made by the resuming Update are
        // examined.
        const size_t earlier = buffer->calls.size();
        sound.Update();
        const float resumed = sound.GetPlayPosition();
        const std::vector<PlacedBuffer::Call> calls(buffer->calls.begin() + earlier, buffer->calls.end());
        EXPECT_FALSE(sound.IsVirtuallyPaused());
        EXPECT_EQ(100, sound.GetVolume());
        ASSERT_FALSE(calls.empty()) << "the buffer was not placed";
        // Started first, the buffer would be heard for a moment from the place where it was
        // paused.
        ASSERT_FALSE(calls[0].start) << "started before it was placed";
        // Turns the byte offset into seconds by its share of the buffer: an offset of a quarter of
        // the size is a quarter of the duration.
        const float placed = static_cast<float>(calls[0].value) / size * duration;

        if (c.ends)
        {
            // The single call is the placement at the end; a Play after it would sound a finished
            // effect again.
            EXPECT_EQ(1u, calls.size()) << "a sound that ran out was started again";
            EXPECT_FALSE(sound.IsPlaying());
            EXPECT_GT(placed, duration - 0.01f);
            EXPECT_GT(resumed, duration - 0.01f);
            // Gives the device time to move a buffer that was started by mistake, then checks that
            // a further Update does not revive the sound either.
            ASSERT_TRUE(WaitForPlayedSeconds(beside, 0.1f)) << "the device stood still";
            sound.Update();
            EXPECT_FALSE(sound.IsPlaying());
            EXPECT_GT(sound.GetPlayPosition(), duration - 0.01f);
            continue;
        }
        ASSERT_EQ(2u, calls.size());
        EXPECT_TRUE(calls[1].start);
        // The resumed play has to carry the loop flag over, or a looped sound would end after its
        // current round.
        EXPECT_EQ(c.loop ? static_cast<DWORD>(DSBPLAY_LOOPING) : 0u, calls[1].value);
        EXPECT_TRUE(sound.IsPlaying());
        const float low = before + elapsed - behind;
        const float high = paused + elapsed + ahead;
        // The position is compared round the length, so a window nearly as wide as the sound would
        // accept almost any place.
        ASSERT_LT(high - low, duration * 0.5f) << "the bounds say nothing";
        if (!c.loop)
        {
            // Checked for the unlooped sound only; a looped one may have wrapped since it was
            // placed, and its reading could be lower.
            ASSERT_LT(high, duration) << "the case needs the sound still running";
            EXPECT_GE(resumed, placed - behind) << "it plays on from where it was placed";
        }
        // How far past the earliest possible position the sound is, round its length.
        float past = std::fmod(placed - low, duration);
        // fmod keeps the sign of its first operand. With a length of 2 s, placed at 1.1 and low at
        // 3.09, it gives -1.99, and adding 2 makes that 0.01 past the lower bound.
        if (past < 0.0f)
            past += duration;
        EXPECT_LE(past, high - low) << "resumed at " << placed << ", expected between " << low << " and " << high
                                    << " round " << duration;
        sound.Stop();
    }
}

// A followed object's place reaches DirectSound the same from the frame update and from a position update, and the
// stored sound scale changes neither; the scale is applied only where asked for.
TEST_F(SoundObjectDevice, FollowingAndPositionUpdatesAgreeWhateverTheSoundScale)
{
    SoundObject sound;
    ASSERT_EQ(S_OK, sound.Create(7, nullptr, 0, true, false));
    std::unique_ptr<Object> marker(new Object("marker"));
    D3DXMATRIX place;
    D3DXMatrixTranslation(&place, 4.0f, 5.0f, 6.0f);
    marker->SetWorldMatrix(place);
    // Makes sure the object takes its position from the world matrix, on which the checks below
    // rest.
    ASSERT_FLOAT_EQ(5.0f, marker->GetPosition().y);

    for (float scale : {1.0f, 2.5f, 0.5f})
    {
        SoundObject::SetSoundScale(scale);
        EXPECT_EQ(scale, SoundObject::GetSoundScale());
        sound.AttachObject(marker.get()); // follows at once through the frame update
        float fromUpdate[3] = {};
        sound.GetPosition(fromUpdate);
        D3DXMatrixTranslation(&place, -1.0f, 2.0f, 8.0f);
        marker->SetWorldMatrix(place);
        // The second route: the object has moved since it was attached, and only the position
        // update runs.
        sound.UpdatePosition();
        float fromPosition[3] = {};
        sound.GetPosition(fromPosition);
        EXPECT_FLOAT_EQ(4.0f, fromUpdate[0]) << scale;
        EXPECT_FLOAT_EQ(5.0f, fromUpdate[1]) << scale;
        EXPECT_FLOAT_EQ(6.0f, fromUpdate[2]) << scale;
        EXPECT_FLOAT_EQ(-1.0f, fromPosition[0]) << scale;
        EXPECT_FLOAT_EQ(2.0f, fromPosition[1]) << scale;
        EXPECT_FLOAT_EQ(8.0f, fromPosition[2]) << scale;
        // Setting the scale runs the position update of every sound: still the object's own place.
        D3DXMatrixTranslation(&place, 4.0f, 5.0f, 6.0f);
        // Also leaves the marker at (4, 5, 6), where the next pass expects it when it attaches
        // again.
        marker->SetWorldMatrix(place);
        SoundObject::SetSoundScale(scale * 2.0f);
        sound.GetPosition(fromPosition);
        EXPECT_FLOAT_EQ(5.0f, fromPosition[1]) << scale;
        // For the pass with 2.5 the stored scale is now 5, so (1, -2, 3) becomes (5, -10, 15).
        const D3DXVECTOR3 scaled = SoundObject::ScaleBySoundScale(D3DXVECTOR3(1.0f, -2.0f, 3.0f));
        EXPECT_FLOAT_EQ(scale * 2.0f, scaled.x) << scale;
        EXPECT_FLOAT_EQ(scale * -4.0f, scaled.y) << scale;
        EXPECT_FLOAT_EQ(scale * 6.0f, scaled.z) << scale;
        // Lets the next pass attach afresh, which is what runs the frame update for its first
        // reading.
        sound.DetachObject();
    }
    // The scale is shared by all sounds and would otherwise stay at 1, the doubled 0.5, only by
    // the order of the list.
    SoundObject::SetSoundScale(1.0f);
}

// The host may delete an object that sounds follow: they stay where it was last, and the other sounds follow on.
TEST_F(SoundObjectDevice, AnObjectThatEndsLeavesTheSoundsThatFollowIt)
{
    SoundObject sound;
    SoundObject other;
    ASSERT_EQ(S_OK, sound.Create(7, nullptr, 0, true, false));
    ASSERT_EQ(S_OK, other.Create(7, nullptr, 0, true, false));
    // Keeps the storage after the object's destruction, so its address can still be compared and a
    // later touch noticed.
    DestroyedInPlace<Object> gone(std::string("Gone"));
    std::unique_ptr<Object> kept(new Object("Kept"));
    D3DXMATRIX place;
    D3DXMatrixTranslation(&place, 4.0f, 5.0f, 6.0f);
    gone.Get()->SetWorldMatrix(place);
    sound.AttachObject(gone.Get());
    other.AttachObject(kept.get());
    SoundObject::UpdateAll();

    gone.Destroy();
    EXPECT_EQ(nullptr, sound.GetAttachedObject());
    // Searches by the old address, which must no longer match any sound.
    EXPECT_EQ(nullptr, SoundObject::FindByObject(gone.Get()));
    EXPECT_EQ(kept.get(), other.GetAttachedObject());

    D3DXMatrixTranslation(&place, -1.0f, -2.0f, -3.0f);
    kept->SetWorldMatrix(place);
    // This update runs with one object gone: the first sound has to keep (4, 5, 6) while the other
    // still moves to its object's new place.
    SoundObject::UpdateAll();
    float position[3] = {};
    sound.GetPosition(position);
    EXPECT_FLOAT_EQ(4.0f, position[0]);
    EXPECT_FLOAT_EQ(5.0f, position[1]);
    EXPECT_FLOAT_EQ(6.0f, position[2]);
    EXPECT_FLOAT_EQ(5.0f, sound.GetScenePosition()[1]);
    other.GetPosition(position);
    EXPECT_FLOAT_EQ(-2.0f, position[1]);
    EXPECT_TRUE(gone.IsUntouched()) << "nothing read the deleted object";
}

TEST(SoundFollowing, ASoundThatEndsFirstIsNeverCalledBackByItsObject)
{
    std::unique_ptr<Object> object(new Object("Marker"));
    DestroyedInPlace<SoundObject> first;
    SoundObject second;
    first.Get()->AttachObject(object.get());
    second.AttachObject(object.get());
    // The reverse order of ending: the sound goes first and must take itself off the object's
    // followers. When the object ends next, it lets go of the second sound and must not reach into
    // the storage of the first.
    first.Destroy();
    object.reset();
    EXPECT_EQ(nullptr, second.GetAttachedObject());
    EXPECT_TRUE(first.IsUntouched());
}
