// A playing ring whose cursor answers but stands plays nothing: the device's call count, as the shell takes it,
// is a failed one for as long as it stands, whatever the calls answered. The mark stays through the watch's end of
// the ring and its restart, and goes once a read finds the cursor moving, the caller stops or clears the ring, or
// the ring goes. A ring whose cursor moves is never marked.
#include "HandCursorStreamTest.h"

#include "Engine/DirectSoundStream.h"
#include "Engine/SoundDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>

namespace
{
const DWORD kSecond = 176400;

class DirectSoundStreamStanding : public HandCursorStreamTest
{
  protected:
    void TearDown() override
    {
        HandCursorStreamTest::TearDown();
        TakeSoundCallCount();
    }

    // A ring playing a second of data whose cursor has stood for a few passes.
    void PlayStanding()
    {
        ASSERT_TRUE(Write(kSecond));
        ASSERT_TRUE(stream->Play());
        ASSERT_TRUE(Passes(3));
        ASSERT_TRUE(IsSoundRingStanding());
    }
};

enum class StandingEnd
{
    CursorMoves,
    CallerStops,
    CallerClears,
    RingGoes,
};
} // namespace

TEST_F(DirectSoundStreamStanding, ACountTakenWhileTheCursorStandsIsAllFailedWhateverTheCallsAnswered)
{
    PlayStanding();
    ASSERT_FALSE(HasFatalFailure());
    TakeSoundCallCount();
    // Calls that work, on the ring itself.
    ASSERT_NE(0u, stream->GetAvailableSize());
    ASSERT_TRUE(stream->SetVolume(80));
    const SoundCallCount count = TakeSoundCallCount();
    EXPECT_LE(2u, count.made);
    EXPECT_EQ(count.made, count.failed);
}

TEST_F(DirectSoundStreamStanding, TheMarkStaysThroughTheWatchsEndAndTheRestart)
{
    PlayStanding();
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(WaitUntil([&] { return stream->IsFinished(); }, kWatchdogMs)) << "the watch never ended the ring";
    EXPECT_TRUE(IsSoundRingStanding()) << "the watch's end took the mark";
    // The ended ring makes no call: a span without one is a failed one too.
    TakeSoundCallCount();
    const SoundCallCount count = TakeSoundCallCount();
    EXPECT_EQ(1u, count.made);
    EXPECT_EQ(1u, count.failed);
    // Restarted as the decoder's fill restarts it: written again and played, from the rewound cursor.
    ASSERT_TRUE(Write(kSecond));
    ASSERT_TRUE(stream->Play());
    ASSERT_TRUE(Passes(2));
    EXPECT_TRUE(IsSoundRingStanding()) << "the restart took the mark";
}

TEST_F(DirectSoundStreamStanding, TheMarkGoesWithAMovingCursorAStopAClearOrTheRing)
{
    const struct
    {
        const char* name;
        StandingEnd end;
    } cases[] = {
        {"the cursor moves", StandingEnd::CursorMoves},
        {"the caller stops the ring", StandingEnd::CallerStops},
        {"the caller clears the ring", StandingEnd::CallerClears},
        {"the ring goes", StandingEnd::RingGoes},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        ASSERT_FALSE(HasFatalFailure());
        PlayStanding();
        ASSERT_FALSE(HasFatalFailure());
        std::atomic<bool> creeping{true};
        std::atomic<unsigned> reads{0};
        std::function<void()> creep;
        switch (c.end)
        {
        case StandingEnd::CursorMoves:
            // From the next read on, each read finds the cursor moved on.
            creep = [&] {
                ++reads;
                hand->Move(400);
                if (creeping)
                    hand->InNextRead(creep);
            };
            hand->Move(400);
            hand->InNextRead(creep);
            ASSERT_TRUE(WaitUntil([&] { return reads >= 3u; }, kWatchdogMs));
            break;
        case StandingEnd::CallerStops:
            EXPECT_TRUE(stream->Stop());
            break;
        case StandingEnd::CallerClears:
            EXPECT_TRUE(stream->Clear());
            break;
        case StandingEnd::RingGoes:
            stream.reset();
            break;
        }
        EXPECT_FALSE(IsSoundRingStanding());
        TakeSoundCallCount();
        const SoundCallCount count = TakeSoundCallCount();
        EXPECT_EQ(0u, count.failed);
        // The ring's thread ends with the ring: no read runs the hook after this.
        creeping = false;
        stream.reset();
        hand->InNextRead(nullptr);
    }
}

TEST_F(DirectSoundStreamStanding, ARingWhoseCursorMovesAtEveryReadIsNeverMarked)
{
    ASSERT_TRUE(Write(kSecond));
    std::atomic<bool> creeping{true};
    std::atomic<unsigned> marked{0};
    std::atomic<unsigned> reads{0};
    // Inside each read of the ring's watch, after the cursor it answers: the next read finds it moved on.
    std::function<void()> creep;
    creep = [&] {
        ++reads;
        if (IsSoundRingStanding())
            ++marked;
        hand->Move(400);
        if (creeping)
            hand->InNextRead(creep);
    };
    hand->InNextRead(creep);
    ASSERT_TRUE(stream->Play());
    ASSERT_TRUE(WaitUntil([&] { return reads >= 20u; }, kWatchdogMs));
    EXPECT_EQ(0u, marked.load());
    EXPECT_TRUE(stream->IsPlaying());
    creeping = false;
    stream.reset();
    hand->InNextRead(nullptr);
}
