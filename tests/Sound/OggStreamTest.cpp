#include "EndsUnderWatchdog.h"
#include "ForwardingSound.h"
#include "MusicBackEndTestSupport.h"
#include "SoundTestSupport.h"

#include "Engine/COggSoundRead.h"
#include "Engine/COggStream.h"
#include "Engine/DirectSoundStream.h"
#include "Support/LogWatch.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <random>
#include <thread>

namespace
{
// A real secondary buffer whose play cursor can be made to stand still, that can hold the next play-cursor query
// another thread makes, and that tells when it was released while such a query was still inside it.
class GatedBuffer final : public ForwardingBuffer
{
  public:
    using ForwardingBuffer::ForwardingBuffer;

    HRESULT WINAPI GetCurrentPosition(LPDWORD play, LPDWORD write) override
    {
        ++m_InCall;
        DWORD armedBy = s_ArmedBy;
        if (armedBy && armedBy != GetCurrentThreadId() && s_ArmedBy.compare_exchange_strong(armedBy, 0))
        {
            SetEvent(s_Entered);
            WaitForSingleObject(s_Release, 10000);
        }
        HRESULT hr = m_pReal->GetCurrentPosition(&m_Play, &m_Write);
        if (s_Frozen && m_bFrozen)
            hr = DS_OK;
        else
            m_FrozenPlay = m_Play;
        m_bFrozen = s_Frozen;
        if (play)
            *play = m_bFrozen ? m_FrozenPlay : m_Play;
        if (write)
            *write = m_Write;
        --m_InCall;
        return hr;
    }

    // The next query from a thread other than the caller's waits inside the buffer until Release is set.
    static void Arm() { s_ArmedBy = GetCurrentThreadId(); }

    // While set, every buffer reports the play cursor it had when this was first seen.
    static inline std::atomic<bool> s_Frozen{false};
    static inline std::atomic<DWORD> s_ArmedBy{0};
    static inline HANDLE s_Entered = nullptr;
    static inline HANDLE s_Release = nullptr;
    static inline std::atomic<bool> s_ReleasedInUse{false};

  protected:
    bool MayDestroy() override
    {
        // Left alive when in use, so the late caller still returns and the test can tell.
        if (m_InCall > 0)
        {
            s_ReleasedInUse = true;
            return false;
        }
        return true;
    }

  private:
    std::atomic<int> m_InCall{0};
    DWORD m_Play = 0;
    DWORD m_Write = 0;
    DWORD m_FrozenPlay = 0;
    bool m_bFrozen = false;
};

// The real device, handing out gated secondary buffers.
class GatedDevice final : public ForwardingDevice
{
  public:
    using ForwardingDevice::ForwardingDevice;

    HRESULT WINAPI CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN outer) override
    {
        HRESULT hr = ForwardingDevice::CreateSoundBuffer(desc, out, outer);
        if (SUCCEEDED(hr) && !(desc->dwFlags & DSBCAPS_PRIMARYBUFFER))
            *out = new GatedBuffer(*out);
        return hr;
    }
};

// The sound device opened on the gated stand-in for each test, released after it.
class OggStreamGated : public testing::Test
{
  protected:
    void SetUp() override
    {
        if (CapturePath().empty())
            GTEST_SKIP() << "no test sound device (TARNWICK_SOUND_CAPTURE unset)";
        GatedBuffer::s_Entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        GatedBuffer::s_Release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        GatedBuffer::s_ReleasedInUse = false;
        GatedBuffer::s_Frozen = false;
        DirectSoundCreateFunction previous = SetDirectSoundCreateFunction(&ForwardingDevice::Create<GatedDevice>);
        const HRESULT init = InitDirectSound(m_Window.GetHwnd());
        SetDirectSoundCreateFunction(previous);
        ASSERT_EQ(S_OK, init);
        m_bOpened = true;
    }
    void TearDown() override
    {
        GatedBuffer::s_ArmedBy = 0;
        GatedBuffer::s_Frozen = false;
        if (GatedBuffer::s_Release)
            SetEvent(GatedBuffer::s_Release);
        if (m_bOpened)
            ReleaseDirectSound();
        CloseHandle(GatedBuffer::s_Entered);
        CloseHandle(GatedBuffer::s_Release);
        GatedBuffer::s_Entered = GatedBuffer::s_Release = nullptr;
    }

  private:
    TestWindow m_Window{32, 32};
    bool m_bOpened = false;
};
} // namespace

TEST(NoDevice, OggStreamOpenFailsWithoutAWord)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    LogWatch log;
    EXPECT_FALSE(stream.Open(0, "Music01.ogg"));
    EXPECT_EQ("", log.Added());
    EXPECT_FALSE(stream.Play(true));
    EXPECT_FALSE(stream.IsPlaying());
}

TEST(NoDevice, OggStreamOpenOfAMissingTrackIsLogged)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    LogWatch log;
    EXPECT_FALSE(stream.Open(0, "missing.ogg"));
    EXPECT_NE(std::string::npos, log.Added().find("m_pOggStream->Open 0 missing.ogg FAILED: 80004005\n"))
        << log.Added();
}

using OggStreamDevice = SoundDeviceTest;

TEST_F(OggStreamDevice, EmbeddedTrackPlaysLoopedIntoTheDevice)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(0, "Music01.ogg"));
    stream.SetVolume(100);
    const long long mark = CaptureSize();
    ASSERT_TRUE(stream.Play(true));
    EXPECT_EQ(COggStream::StatePlayingLooped, stream.GetState());
    // Four seconds: longer than the three-second ring, so the decoder must have refilled it.
    EXPECT_TRUE(WaitUntil([&] { return stream.GetPosition() > 4.0f; }, kSoundWatchdogMs)) << stream.GetPosition();
    EXPECT_TRUE(stream.IsPlaying());
    EXPECT_TRUE(stream.GetRing()->IsPlaying());
    // The test device takes its own format: four seconds of the track in it came out from where the track starts,
    // mostly not silent.
    EXPECT_GT(SoundShareOverSeconds(mark, 4.0), 0.5);
    EXPECT_TRUE(stream.GetRing()->IsPlaying());
    stream.Stop();
    EXPECT_EQ(COggStream::StateStopped, stream.GetState());
}

TEST_F(OggStreamDevice, LoopedTrackCrossesItsEndWithoutSilence)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(0, FixturePath("Tone1s.ogg")));
    ASSERT_TRUE(stream.Play(true));
    // More than two passes over a one-second track are written.
    EXPECT_TRUE(WaitUntil([&] { return stream.GetRing()->GetTotalWritten() > 2u * 176400u; }, kSoundWatchdogMs))
        << stream.GetRing()->GetTotalWritten();
    EXPECT_TRUE(stream.IsPlaying());
    EXPECT_EQ(COggStream::StatePlayingLooped, stream.GetState());
    stream.Stop();
}

TEST_F(OggStreamDevice, TrackPlayedOnceDrainsAndEnds)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(0, FixturePath("Tone1s.ogg")));
    ASSERT_TRUE(stream.Play(false));
    EXPECT_TRUE(stream.IsPlaying());
    ASSERT_TRUE(WaitUntil([&] { return stream.GetState() == COggStream::StateDraining; }, kSoundWatchdogMs));
    EXPECT_TRUE(stream.IsPlaying());
    ASSERT_TRUE(WaitUntil([&] { return !stream.IsPlaying(); }, kSoundWatchdogMs));
    EXPECT_EQ(COggStream::StateStopped, stream.GetState());
    EXPECT_TRUE(stream.GetRing()->IsFinished());
    // The ring ended once its cursor had played the track and the silence behind it.
    const uint64_t track = 176400;
    const uint64_t silence = 17640;
    EXPECT_GE(stream.GetRing()->GetPlayedAtEnd(), track + silence);
    // Played again, it starts from the beginning and plays through to its end once more.
    ASSERT_TRUE(stream.Play(false));
    EXPECT_TRUE(stream.IsPlaying());
    ASSERT_TRUE(WaitUntil([&] { return !stream.IsPlaying(); }, kSoundWatchdogMs));
    // Ended by the ring's own thread again, its cursor past all that was written.
    EXPECT_TRUE(stream.GetRing()->IsFinished());
    EXPECT_GE(stream.GetRing()->GetPlayedAtEnd(), track + silence);
}

TEST_F(OggStreamDevice, PlayOnAPlayingStreamRestarts)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(0, "Music01.ogg"));
    ASSERT_TRUE(stream.Play(true));
    // The decoder's position runs a ring (three seconds) ahead of the play: past it by a second and a half, the
    // refill that follows the restart cannot reach it again.
    ASSERT_TRUE(WaitUntil([&] { return stream.GetPosition() > 4.5f; }, kSoundWatchdogMs)) << stream.GetPosition();
    const float before = stream.GetPosition();
    ASSERT_TRUE(stream.Play(false));
    // The restart is the decoder's: its position is published once it has rewound.
    stream.WaitForRequests();
    EXPECT_LT(stream.GetPosition(), before);
    EXPECT_EQ(COggStream::StatePlayingOnce, stream.GetState());
    EXPECT_TRUE(stream.Pause());
    EXPECT_EQ(COggStream::StatePausedOnce, stream.GetState());
    EXPECT_FALSE(stream.IsPlaying());
    EXPECT_TRUE(stream.Resume());
    EXPECT_EQ(COggStream::StatePlayingOnce, stream.GetState());
    stream.WaitForRequests();
    EXPECT_TRUE(stream.GetRing()->IsPlaying());
}

// Play, pause, resume and stop from the main thread, at random, while both workers run: every call returns, the
// stream is in the state the last call asked for, and a playing stream keeps being refilled.
TEST_F(OggStreamDevice, StressOfCallsWhileTheWorkersRun)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(0, "Music01.ogg"));
    std::mt19937 random(20);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < 400; ++i)
    {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "calls hang";
        switch (random() % 4)
        {
        case 0:
            stream.Play(random() % 2);
            EXPECT_TRUE(stream.IsPlaying());
            break;
        case 1:
            stream.Pause();
            EXPECT_FALSE(stream.IsPlaying());
            break;
        case 2:
            stream.Resume();
            EXPECT_TRUE(stream.IsPlaying());
            break;
        default:
            stream.Stop();
            EXPECT_EQ(COggStream::StateStopped, stream.GetState());
            break;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 3000));
    }
    // The last word: play looped. Once the decoder has carried out every call, it wakes for the room the playing
    // ring makes and refills it.
    ASSERT_TRUE(stream.Play(true));
    stream.WaitForRequests();
    ASSERT_TRUE(stream.IsStartConfirmed());
    DirectSoundStream* ring = stream.GetRing();
    const uint64_t written = ring->GetTotalWritten();
    EXPECT_TRUE(WaitUntil([&] { return ring->GetTotalWritten() > written + 3 * stream.GetChunkSize(); }, kWatchdogMs))
        << "the decoder did not refill the ring";
    EXPECT_TRUE(ring->IsPlaying());
    EXPECT_TRUE(stream.IsPlaying());
    EXPECT_EQ(0, stream.GetConsecutiveFailures());
}

// A track with a damaged page fails one fill on every pass; the failures are not in a row, so a looped track
// plays on however many passes it makes.
TEST_F(OggStreamDevice, ScatteredFailuresDoNotSilenceALoopedTrack)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(0, FixturePath("Hole.ogg")));
    LogWatch log;
    ASSERT_TRUE(stream.Play(true));
    // Half a second a pass, each with its failed fill: the decoder, keeping the ring full, makes more than ten.
    EXPECT_TRUE(WaitUntil([&] { return Occurrences(log.Added(), "m_pOggStream->Read FAILED") > 10; }, kSoundWatchdogMs))
        << log.Added();
    const std::string text = log.Added();
    EXPECT_NE(std::string::npos, text.find("m_pOggStream->Read FAILED")) << "the damaged page was not met";
    EXPECT_EQ(std::string::npos, text.find("OggStream::Run NumFails >= 10")) << text;
    EXPECT_TRUE(stream.IsPlaying());
    EXPECT_TRUE(stream.GetRing()->IsPlaying());
    stream.Stop();
}

TEST_F(OggStreamDevice, DestroyingAPlayingStreamJoinsItsThreads)
{
    for (int i = 0; i < 5; ++i)
    {
        COggStream* stream = new COggStream();
        ASSERT_TRUE(stream->Init());
        ASSERT_TRUE(stream->Open(0, "Music01.ogg"));
        ASSERT_TRUE(stream->Play(true));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_TRUE(EndsUnderWatchdog([stream] { delete stream; })) << "the end of stream " << i << " never returned";
    }
}

// A looped track shorter than one decode chunk runs dry in the first of the two fills that start it. Those fills
// come before the stream counts as looping, so the first pass ends with the short silence of a once-played track;
// the passes the decoder adds while looping follow one another directly.
TEST_F(OggStreamDevice, ALoopedTrackShorterThanAChunkStartsWithOneSilence)
{
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(0, FixturePath("ToneMono22k.ogg")));
    // The chunk the stream decodes in for its ring.
    const DWORD chunkSize = stream.GetChunkSize();
    COggSoundRead reader;
    ASSERT_EQ(S_OK, reader.Open(0, FixturePath("ToneMono22k.ogg").c_str()));
    std::vector<BYTE> chunk(chunkSize);
    uint64_t trackBytes = 0;
    unsigned count = 0;
    while (SUCCEEDED(reader.Read(chunkSize, chunk.data(), &count)) && count > 0)
        trackBytes += count;
    const DWORD silenceBytes = static_cast<DWORD>(static_cast<float>(reader.GetFormat().nAvgBytesPerSec) * 0.1f);
    ASSERT_GT(trackBytes, silenceBytes);
    ASSERT_LE(trackBytes, chunkSize);

    ASSERT_TRUE(stream.Play(true));
    // Read as soon as the decoder has started the track: the ring cannot have played what was written by then and
    // cleared its count.
    stream.WaitForRequests();
    const uint64_t written = stream.GetRing()->GetTotalWritten();
    EXPECT_EQ(COggStream::StatePlayingLooped, stream.GetState());
    ASSERT_GE(written, trackBytes + silenceBytes);
    EXPECT_EQ(0u, (written - trackBytes - silenceBytes) % trackBytes)
        << written << " bytes written of a " << trackBytes << "-byte track";
    stream.Stop();
}

// Open on a playing stream replaces its reader and ring while the decoder is filling the old ring (right after
// Play the ring has far more room than the refill threshold): the decoder meets the old pair or the new one,
// never a freed one. The new track waits for Play and then plays through its own ring.
TEST_F(OggStreamDevice, ReopeningAPlayingStreamIsSafeAndPlaysTheNewTrack)
{
    const std::string tracks[] = {FixturePath("Tone1s.ogg"), FixturePath("ToneMono2s.ogg")};
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    std::mt19937 random(11);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int i = 0; i < 100; ++i)
    {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "calls hang";
        ASSERT_TRUE(stream.Open(0, tracks[i % 2]));
        EXPECT_FALSE(stream.IsPlaying()) << i;
        ASSERT_TRUE(stream.Play(i % 3 != 0));
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 10000));
    }

    ASSERT_TRUE(stream.Open(0, FixturePath("ToneMono2s.ogg")));
    EXPECT_FALSE(stream.IsPlaying());
    EXPECT_NEAR(2.0f, stream.GetDuration(), 0.01f);
    const WAVEFORMATEX format = stream.GetRing()->GetFormat();
    EXPECT_EQ(1u, format.nChannels);
    EXPECT_EQ(22050u, format.nSamplesPerSec);
    const long long mark = CaptureSize();
    ASSERT_TRUE(stream.Play(true));
    // More than the three-second ring: the decoder must have refilled the new ring.
    EXPECT_TRUE(WaitUntil([&] { return stream.GetRing()->GetTotalWritten() > stream.GetRing()->GetBufferSize(); },
                          kSoundWatchdogMs));
    EXPECT_TRUE(stream.IsPlaying());
    EXPECT_TRUE(stream.GetRing()->IsPlaying());
    // Three and a half seconds of the new track from where it starts in the capture.
    EXPECT_GT(SoundShareOverSeconds(mark, 3.5), 0.5);
    stream.Stop();
}

// The decoder of a playing stream with a full ring looks at the room left in it on every pass. Held right there,
// inside the old ring, it must not have that ring freed under it by an Open on another thread. (An Open that does
// not wait may still be held up by the ring's own thread, which wants the same ring; hence several rounds.)
TEST_F(OggStreamGated, OpenDoesNotFreeTheRingTheDecoderIsLookingAt)
{
    const std::string tracks[] = {FixturePath("Tone1s.ogg"), FixturePath("ToneMono2s.ogg")};
    const DWORD rates[] = {44100, 22050};
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    ASSERT_TRUE(stream.Open(0, tracks[0]));
    int last = 0;
    for (int round = 1; round <= 5 && !GatedBuffer::s_ReleasedInUse; ++round)
    {
        SCOPED_TRACE(round);
        ResetEvent(GatedBuffer::s_Entered);
        ResetEvent(GatedBuffer::s_Release);
        ASSERT_TRUE(stream.Play(true));
        ASSERT_TRUE(WaitUntil([&] { return stream.GetRing()->GetAvailableSize() <= COggStream::kRefillThreshold; },
                              kSoundWatchdogMs));
        // With the cursor standing still the ring stays full, so looking at its room is all the decoder does.
        GatedBuffer::s_Frozen = true;
        ASSERT_TRUE(WaitUntil(
            [&] {
                const uint64_t written = stream.GetRing()->GetTotalWritten();
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                return stream.GetRing()->GetTotalWritten() == written;
            },
            kSoundWatchdogMs));

        GatedBuffer::Arm();
        ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(GatedBuffer::s_Entered, 5000)) << "the decoder never looked";
        std::atomic<bool> opened{false};
        bool openResult = false;
        std::thread opener([&] {
            openResult = stream.Open(0, tracks[round % 2]);
            last = round % 2;
            opened = true;
        });
        // Time enough for an Open that does not wait to replace the ring.
        WaitUntil([&] { return opened.load(); }, 300);
        SetEvent(GatedBuffer::s_Release);
        opener.join();
        GatedBuffer::s_Frozen = false;
        EXPECT_TRUE(openResult);
        EXPECT_FALSE(stream.IsPlaying()) << "a new track waits for Play";
    }
    EXPECT_FALSE(GatedBuffer::s_ReleasedInUse.load()) << "the old ring went while the decoder was inside it";

    // The last track opened plays through its own ring.
    EXPECT_EQ(rates[last], stream.GetRing()->GetFormat().nSamplesPerSec);
    ASSERT_TRUE(stream.Play(true));
    EXPECT_TRUE(
        WaitUntil([&] { return stream.GetRing()->GetTotalWritten() > 2u * COggStream::kChunkSize; }, kSoundWatchdogMs))
        << "the decoder does not fill the new ring";
    stream.Stop();
}
