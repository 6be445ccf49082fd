// The ring's own thread judges the end of its play by what the buffer has played, read from its play cursor pass
// after pass, never by a clock: a sound card slower than the tick count, a machine that slept and a thread held up
// for longer than the ring lasts all play on while the ring is fed; a ring ends once its cursor has passed the
// bytes written, or when the cursor has stood still, or could not be read, for a number of passes.
#include "HandCursorStreamTest.h"

#include "Engine/DirectSoundStream.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace
{
const DWORD kRate = 176400;
const DWORD kRing = 3 * kRate;
const DWORD kChunk = 40960;
const DWORD kRefill = 0x14000;
const uint64_t kPassMs = DirectSoundStream::kWatchIntervalMs;
const uint64_t kNever = ~0ull;

uint64_t Ms(double seconds)
{
    return seconds < 0.0 ? kNever : static_cast<uint64_t>(seconds * 1000.0 + 0.5);
}

// A machine the ring plays on, seen at the passes of the ring's thread: the sound card plays at its own rate and
// the decoder keeps the ring fed as it does, writing a chunk while more than the refill threshold is free.
struct WatchCase
{
    const char* name;
    double ppmSlow;    // the card's clock behind the tick count
    double seconds;    // tick time the case runs, sleeps not counted
    double feedUntil;  // the decoder writes nothing from this time on (negative: it never stops)
    double sleepAt;    // the machine sleeps: no pass, the card stands, the tick count jumps by sleepHours,
    double sleepHours; // and after the wake the card takes a while (startAfterWake) to play again
    double startAfterWake;
    double heldAt; // the ring's thread makes no pass for heldFor while the card plays and the decoder feeds
    double heldFor;
    double stallAt; // the card's cursor stands still from then on (a lost or stalled buffer)
    double failAt;  // the cursor cannot be read from then on
    enum
    {
        Never,
        PastWritten,
        StoodStill,
    } end;
};

const WatchCase kCases[] = {
    {"a card 100 ppm slow fed for ten hours", 100, 10 * 3600, -1, -1, 0, 0, -1, 0, -1, -1, WatchCase::Never},
    {"a card 20 ppm fast fed for an hour", -20, 3600, -1, -1, 0, 0, -1, 0, -1, -1, WatchCase::Never},
    {"the decoder stops after a minute", 100, 120, 60, -1, 0, 0, -1, 0, -1, -1, WatchCase::PastWritten},
    {"eight hours asleep, the card back two seconds after the wake", 100, 600, -1, 60, 8, 2, -1, 0, -1, -1,
     WatchCase::Never},
    {"the ring's thread held up for four seconds", 0, 600, -1, -1, 0, 0, 30, 4, -1, -1, WatchCase::Never},
    {"held up for four seconds, then the decoder stops", 0, 120, 40, -1, 0, 0, 30, 4, -1, -1, WatchCase::PastWritten},
    {"a stalled card", 0, 120, -1, -1, 0, 0, -1, 0, 30, -1, WatchCase::StoodStill},
    {"a cursor that cannot be read", 0, 120, -1, -1, 0, 0, -1, 0, -1, 30, WatchCase::StoodStill},
};
} // namespace

TEST(RingArithmetic, TheWatchEndsARingByWhatItsCursorPlayed)
{
    for (const WatchCase& c : kCases)
    {
        SCOPED_TRACE(c.name);
        const uint64_t end = Ms(c.seconds), feedUntil = Ms(c.feedUntil), sleepAt = Ms(c.sleepAt);
        const uint64_t heldAt = Ms(c.heldAt), heldUntil = heldAt == kNever ? kNever : heldAt + Ms(c.heldFor);
        const uint64_t stallAt = Ms(c.stallAt), failAt = Ms(c.failAt);
        const double bytesPerPass = kRate * (kPassMs / 1000.0) * (1.0 - c.ppmSlow * 1e-6);
        uint64_t ticks = 0;
        uint64_t standUntil = 0;
        double cardBytes = 0.0;
        uint64_t written = 0;
        DWORD writeOffset = 0;
        DirectSoundStream::PlayCount count;
        // The pass the ring should end in, once it is known.
        uint64_t expectedEnd = kNever;
        uint64_t pass = 0;
        uint64_t stoodStill = 0;
        DWORD lastCursor = 0;
        bool ended = false;
        // The play starts on two chunks written ahead.
        written = writeOffset = 2 * kChunk;
        for (uint64_t t = kPassMs; t <= end && !ended; t += kPassMs)
        {
            ticks += kPassMs;
            if (t == sleepAt)
            {
                ticks += static_cast<uint64_t>(c.sleepHours * 3600.0 * 1000.0);
                standUntil = t + Ms(c.startAfterWake);
            }
            if (t >= standUntil && t < stallAt)
                cardBytes += bytesPerPass;
            const uint64_t cardTotal = static_cast<uint64_t>(cardBytes) / 4 * 4;
            const DWORD cursor = static_cast<DWORD>(cardTotal % kRing);
            while (t < feedUntil && DirectSoundStream::FreeBytes(writeOffset, cursor, kRing) > kRefill)
            {
                written += kChunk;
                writeOffset = (writeOffset + kChunk) % kRing;
            }
            if (t >= heldAt && t < heldUntil)
                continue;

            ++pass;
            const bool read = t < failAt;
            stoodStill = read && cursor != lastCursor ? 0 : stoodStill + 1;
            lastCursor = cursor;
            if (expectedEnd == kNever && c.end == WatchCase::PastWritten && cardTotal >= written)
                expectedEnd = pass;
            if (expectedEnd == kNever && c.end == WatchCase::StoodStill &&
                stoodStill == DirectSoundStream::kStillPassesForEnd)
                expectedEnd = pass;
            ended = DirectSoundStream::CountPass(count, read, cursor, kRing, written);
            // Whatever the passes missed, the count is what the card played.
            if (read)
            {
                ASSERT_EQ(cardTotal, count.played) << "pass " << pass << " at " << t << " ms";
            }
        }
        if (c.end == WatchCase::Never)
        {
            EXPECT_FALSE(ended) << "ended in pass " << pass << " of a ring still fed, " << ticks / 1000
                                << " s on the tick count";
            EXPECT_EQ(end / kPassMs - (heldUntil == kNever ? 0 : (heldUntil - heldAt) / kPassMs), pass);
        }
        else
        {
            EXPECT_TRUE(ended);
            EXPECT_NE(kNever, expectedEnd) << "the case never came to its end";
            EXPECT_EQ(expectedEnd, pass);
        }
    }
}

TEST(RingArithmetic, PlayedSumFollowsTheCursorAroundTheRing)
{
    const DWORD n = kRing;
    const struct
    {
        uint64_t played;
        DWORD previous, cursor;
        uint64_t written, sum;
    } cases[] = {
        {0, 0, 0, 1000, 0},                                      // standing still
        {0, 0, 1764, 81920, 1764},                               // a pass's way
        {n - 100, n - 100, 100, n + 80000, n + 100},             // across the seam
        {7ull * n, 200, 100, 7ull * n + 400000, 8ull * n - 100}, // all but 100 bytes of a round
        // A pass held up for a round and a half: the cursor seems to have gone half a round, but the writer, a
        // ring ahead at the most, says a whole round more was played.
        {n, 0, n / 2, 3ull * n, 2ull * n + n / 2},
        // Past the bytes written (the writer stopped), nothing is added.
        {n, 0, n / 2, n + 1000, n + n / 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.sum, DirectSoundStream::SumPlayed(c.played, c.previous, c.cursor, n, c.written))
            << c.played << " " << c.previous << " -> " << c.cursor;
}

namespace
{
class DirectSoundStreamWatch : public HandCursorStreamTest
{
  protected:
    void Write(DWORD bytes) { ASSERT_TRUE(HandCursorStreamTest::Write(bytes)); }
};
} // namespace

// The ring's cursor is the test's: it stands while the tick count runs on, moves slower than the data would take
// to play, and passes the bytes written; the ring ends at the first pass after it has passed them, and only then.
TEST_F(DirectSoundStreamWatch, EndsOnceTheCursorHasPassedTheBytesWritten)
{
    Write(kRate);
    ASSERT_TRUE(stream->Play());
    // A card that plays nothing for longer than the bytes last: thirty passes of the cursor in place.
    ASSERT_TRUE(Passes(30));
    EXPECT_FALSE(stream->IsFinished()) << "ended while its second of data had not played";
    EXPECT_TRUE(stream->IsPlaying());

    // Fed as the decoder feeds it, while the cursor goes round the ring about three times.
    const DWORD step = kRing * 3 / 40 / 4 * 4;
    for (int i = 0; i < 40; ++i)
    {
        hand->Move(step);
        ASSERT_TRUE(Passes(1));
        while (stream->GetAvailableSize() > kRefill)
            Write(kChunk);
    }
    // A pass begun after the last move has counted it.
    ASSERT_TRUE(Passes(2));
    EXPECT_FALSE(stream->IsFinished());
    EXPECT_EQ(40ull * step, stream->GetPlayed());
    EXPECT_GT(stream->GetTotalWritten(), 40ull * step + kRefill);

    // The decoder stops: a byte short of the end plays on, the end itself is the end.
    const uint64_t ahead = stream->GetTotalWritten() - stream->GetPlayed();
    hand->Move(static_cast<DWORD>(ahead) - 4);
    ASSERT_TRUE(Passes(3));
    EXPECT_FALSE(stream->IsFinished()) << "ended with four bytes still to play";
    hand->Move(4);
    ASSERT_TRUE(WaitUntil([&] { return stream->IsFinished(); }, kWatchdogMs)) << "never ended";
    EXPECT_FALSE(stream->IsPlaying());
    EXPECT_EQ(0u, stream->GetTotalWritten());
    EXPECT_EQ(0u, hand->Get()) << "the stop rewinds the cursor";
    // A stopped ring: Stop says false and nothing more; a new play clears the end.
    LogWatch log;
    EXPECT_FALSE(stream->Stop());
    EXPECT_EQ("", log.Added());
    Write(1000);
    ASSERT_TRUE(stream->Play());
    EXPECT_FALSE(stream->IsFinished());
    EXPECT_EQ(0u, stream->GetPlayed());
    stream->Stop();
}

// A cursor that stands still, or cannot be read, while the ring holds data to play ends the ring once that has
// lasted the bound of passes, not before; a failed read is logged once however many passes fail.
TEST_F(DirectSoundStreamWatch, EndsWhenTheCursorStandsOrCannotBeReadForTheBoundOfPasses)
{
    const struct
    {
        const char* name;
        HRESULT failure;
    } cases[] = {{"standing", S_OK}, {"failing", DSERR_BUFFERLOST}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        LogWatch log;
        Write(kRate);
        hand->failure = c.failure;
        const unsigned before = hand->otherQueries;
        ASSERT_TRUE(stream->Play());
        ASSERT_TRUE(WaitUntil([&] { return stream->IsFinished(); }, 4 * kWatchdogMs)) << "never ended";
        // Each pass queries the cursor once; the one that ended the ring was the bound's.
        EXPECT_EQ(DirectSoundStream::kStillPassesForEnd, hand->otherQueries - before);
        hand->failure = S_OK;
        const std::string lines = log.Added();
        EXPECT_EQ(FAILED(c.failure) ? 1u : 0u,
                  Occurrences(lines, "m_pSoundBuffer->GetCurrentPosition FAILED: 88780096"))
            << lines;
    }
}
