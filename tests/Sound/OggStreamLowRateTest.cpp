// Low-rate Ogg Vorbis tracks, whose three-second ring is smaller than the decoder's full chunk and thresholds:
// each plays to its end and the playlist goes on, also after the decoder was held up for longer than the ring
// had queued.
#include "SoundTestSupport.h"

#include "Engine/CMusicPlayer.h"
#include "Engine/CMusicTrack.h"
#include "Engine/COggStream.h"
#include "Engine/DirectSoundStream.h"
#include "Support/LogWatch.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <thread>

namespace
{
struct ThresholdCase
{
    const char* name;
    DWORD ring;
    DWORD blockAlign;
    DWORD chunk;
    DWORD refill;
    DWORD restart;
};

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

TEST(RingArithmetic, OggThresholdsFollowTheRing)
{
    const ThresholdCase cases[] = {
        {"mono 8 kHz", 48000, 2, 12000, 24000, 12000},
        {"mono 11.025 kHz", 66150, 2, 16536, 33072, 16536},
        {"mono 22.05 kHz", 132300, 2, 33074, 66148, 33074},
        {"stereo 13.6 kHz", 163200, 4, 40800, 81600, 40800},
        {"the largest scaled ring", 163840, 4, 40960, 81920, 40960},
        {"just over it", 163844, 4, 40960, 81920, 81920},
        {"stereo 16 kHz", 192000, 4, 40960, 81920, 81920},
        {"stereo 44.1 kHz", 529200, 4, 40960, 81920, 81920},
    };
    for (const ThresholdCase& c : cases)
    {
        const COggStream::Thresholds t = COggStream::ThresholdsFor(c.ring, c.blockAlign);
        EXPECT_EQ(c.chunk, t.chunk) << c.name;
        EXPECT_EQ(c.refill, t.refill) << c.name;
        EXPECT_EQ(c.restart, t.restart) << c.name;
    }

    // Every ring, in whole frames: a refill always has room for a chunk, the two-chunk start fits, and a ring
    // refilled from empty queues more than the restart needs; never above the full figures.
    for (DWORD align : {1u, 2u, 4u})
    {
        for (DWORD ring = 4800; ring <= 600000; ring += 4 * 997)
        {
            const COggStream::Thresholds t = COggStream::ThresholdsFor(ring, align);
            SCOPED_TRACE(testing::Message() << "ring " << ring << ", frames of " << align);
            EXPECT_EQ(0u, t.chunk % align);
            EXPECT_LE(t.chunk, COggStream::kChunkSize);
            EXPECT_LE(t.refill, COggStream::kRefillThreshold);
            EXPECT_LE(t.restart, COggStream::kRefillThreshold);
            EXPECT_GE(t.refill + 1, t.chunk);
            EXPECT_LE(2 * t.chunk, ring);
            EXPECT_LT(t.restart, ring - t.refill);
        }
    }
}

using OggStreamLowRate = SoundDeviceTest;

// Three mono tracks of three seconds at 8, 11.025 and 22.05 kHz, played once as a list: each is heard to its end
// and the next one follows, round to the first again.
TEST_F(OggStreamLowRate, EachTrackPlaysToItsEndAndTheNextFollows)
{
    const char* names[] = {"ToneMono8k3s.ogg", "ToneMono11k3s.ogg", "ToneMono22k3s.ogg"};
    const DWORD rates[] = {8000, 11025, 22050};
    ManualClock clock;
    CMusicPlayer player(&clock);
    for (const char* name : names)
        ASSERT_TRUE(player.AddTrack(FixturePath(name), 1, 0, 100)) << name;

    player.Play(false, false);
    auto frame = [&] {
        clock.time += 0.01;
        player.Update();
    };
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(names[i]);
        ASSERT_EQ(i, player.GetPlayingIndex());
        CMusicTrack* track = player.GetTrack(i);
        // The stream is made on its own thread while the frames go on.
        ASSERT_TRUE(WaitUntil(
            [&] {
                frame();
                return track->IsPlaying();
            },
            5000));
        ASSERT_NE(nullptr, track->m_pOggStream);
        EXPECT_EQ(rates[i], track->m_pOggStream->GetRing()->GetFormat().nSamplesPerSec);
        EXPECT_TRUE(track->IsPlaying());
        const DWORD bytesPerSecond = track->m_pOggStream->GetRing()->GetFormat().nAvgBytesPerSec;
        float position = 0.0f;
        uint64_t played = 0;
        const int next = (i + 1) % 3;
        ASSERT_TRUE(WaitUntil(
            [&] {
                // The track's stream and ring go only once the player has moved on.
                if (player.GetPlayingIndex() == i && track->m_pOggStream)
                {
                    position = track->m_pOggStream->GetPosition();
                    played = track->m_pOggStream->GetRing()->GetPlayedAtEnd();
                }
                frame();
                return player.GetPlayingIndex() == next;
            },
            8000))
            << "the track never ended; decoded up to " << position << " s";
        // The whole three seconds were decoded and the ring's cursor played them before it ended.
        EXPECT_GT(position, 2.9f);
        EXPECT_GE(played, static_cast<uint64_t>(2.9 * bytesPerSecond));
    }
    EXPECT_TRUE(WaitUntil(
        [&] {
            frame();
            return player.GetTrack(0)->IsPlaying();
        },
        5000));
    player.StopNow();
}

// The decoder is held up for longer than the ring had queued: the ring runs dry and stops itself; once decoding
// goes on, the ring restarts, the track plays to its end and the next one starts.
TEST_F(OggStreamLowRate, RingRestartsAfterTheDecoderWasHeldUp)
{
    std::atomic<int> reads{0};
    std::atomic<bool> held{false};
    std::atomic<bool> ringStoppedWhileHeld{false};
    std::atomic<bool> holdOver{false};
    std::atomic<int> frames{0};
    bool nextDuringHold = false;
    COggStream* stream = new COggStream();
    ASSERT_TRUE(stream->Init());
    ASSERT_TRUE(stream->Open(0, FixturePath("ToneMono22k3s.ogg")));
    DirectSoundStream* ring = stream->GetRing();
    // The start fills two chunks; the first fill after them waits here.
    stream->SetReadSeam([&] {
        if (++reads != 3 || held.exchange(true))
            return;
        // Held until the ring has played all it was given and stopped, and then for as many of the player's frames
        // as four seconds of its clock, however long the machine takes for either.
        const auto start = std::chrono::steady_clock::now();
        while (!ring->IsFinished() && SecondsSince(start) < kSoundWatchdogMs / 1000.0)
            Sleep(20);
        ringStoppedWhileHeld = ring->IsFinished();
        const int stoppedAt = frames;
        while (frames - stoppedAt < 400 && SecondsSince(start) < 2 * kSoundWatchdogMs / 1000.0)
            Sleep(5);
        holdOver = true;
    });
    CMusicTrack* track = new CMusicTrack();
    track->m_pOggStream = stream;

    ManualClock clock;
    CMusicPlayer player(&clock);
    ASSERT_TRUE(player.AddTrack(track, 0, 100));
    ASSERT_TRUE(player.AddTrack(FixturePath("ToneMono22k.ogg"), 1, 0, 100));
    LogWatch log;
    player.Play(false, false);
    ASSERT_EQ(0, player.GetPlayingIndex());
    ASSERT_TRUE(WaitUntil(
        [&] {
            clock.time += 0.01;
            player.Update();
            ++frames;
            nextDuringHold = nextDuringHold || (player.GetPlayingIndex() == 1 && !holdOver);
            return player.GetPlayingIndex() == 1 && player.GetTrack(1)->IsPlaying();
        },
        4 * kSoundWatchdogMs))
        << "the track never ended after the hold; state " << stream->GetState();
    EXPECT_TRUE(held.load());
    EXPECT_TRUE(ringStoppedWhileHeld.load()) << "the hold was not longer than the audio queued";
    // At most a second and a half was queued when the hold began, so the rest sounds only after it: the track
    // ends after the hold, from a ring started again that played that rest. A ring that is not restarted leaves
    // it unheard.
    EXPECT_FALSE(nextDuringHold) << "the track ended while the decoder was held";
    EXPECT_TRUE(ring->IsFinished());
    EXPECT_GE(ring->GetPlayedAtEnd(), ring->GetFormat().nAvgBytesPerSec);
    EXPECT_TRUE(player.GetTrack(1)->IsPlaying());
    EXPECT_EQ(std::string::npos, log.Added().find("NumFails")) << log.Added();
    player.StopNow();
}
