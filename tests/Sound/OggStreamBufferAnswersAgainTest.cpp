// A looped Ogg Vorbis track whose ring the watch ended while its buffer failed plays on once the buffer answers,
// brought back by the decoder's fill once the cursor reads and there is room: a ring whose Stop failed at the
// watch's end is stopped and finished all the same, and a lost buffer is restored from whichever call meets the
// loss, not only from a write that never comes while the cursor cannot be read.
#include "HandCursorSound.h"
#include "MusicBackEndTestSupport.h"
#include "SoundTestSupport.h"

#include "Engine/COggStream.h"
#include "Engine/DirectSoundStream.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
struct BufferFault
{
    const char* name;
    // Starts the fault, after the track has started.
    void (*start)(HandCursor& hand);
    // The buffer answers again.
    void (*end)(HandCursor& hand);
};

const BufferFault kFaults[] = {
    {"Stop fails, the cursor stands", [](HandCursor& hand) { hand.stopFailure = DSERR_GENERIC; },
     [](HandCursor& hand) { hand.stopFailure = S_OK; }},
    {"the buffer is lost and cannot be restored yet",
     [](HandCursor& hand) {
         hand.restoreFailure = DSERR_BUFFERLOST;
         hand.lost = true;
     },
     [](HandCursor& hand) { hand.restoreFailure = S_OK; }},
};
} // namespace

using OggStreamBufferAnswersAgain = SoundDeviceTest;

TEST_F(OggStreamBufferAnswersAgain, ALoopedTrackWhoseRingTheWatchEndedPlaysOnOnceTheBufferAnswers)
{
    const std::string track = FixturePath("Tone1s.ogg");
    for (const BufferFault& fault : kFaults)
    {
        SCOPED_TRACE(fault.name);
        auto hand = std::make_shared<HandCursor>();
        COggStream stream;
        ASSERT_TRUE(stream.Init());
        stream.BeginOpen(HandCursorDevice::OverTheDevice(hand), 0, track);
        stream.WaitForRequests();
        ASSERT_EQ(CBackEndRequests::OpenDone, stream.GetOpenState());
        DirectSoundStream* ring = stream.GetRing();
        ASSERT_NE(nullptr, ring);
        LogWatch log;
        ASSERT_TRUE(stream.Play(true));
        stream.WaitForRequests();
        ASSERT_TRUE(stream.IsStartConfirmed());
        ASSERT_EQ(1u, hand->Plays());

        // The card stands and the buffer fails: the watch ends the ring, which stays stopped and finished.
        fault.start(*hand);
        ASSERT_TRUE(WaitUntil([&] { return ring->IsFinished(); }, 4 * kWatchdogMs))
            << "the ring the watch ended still counts as playing";
        EXPECT_FALSE(ring->IsPlaying());
        EXPECT_EQ(COggStream::StatePlayingLooped, stream.GetState());

        // The buffer answers: the ring plays again, and its watch follows the card once more.
        fault.end(*hand);
        ASSERT_TRUE(WaitUntil([&] { return ring->IsPlaying() && hand->Plays() >= 2; }, kWatchdogMs))
            << "the track stayed silent";
        EXPECT_FALSE(hand->lost) << "the lost buffer was never restored";
        ASSERT_TRUE(WaitUntil([&] { return ring->GetTotalWritten() > 2u * stream.GetChunkSize(); }, kWatchdogMs));
        const uint64_t played = ring->GetPlayed();
        hand->Move(4000);
        ASSERT_TRUE(WaitUntil([&] { return ring->GetPlayed() >= played + 4000 || !ring->IsPlaying(); }, kWatchdogMs))
            << "the watch no longer counts the ring";
        EXPECT_TRUE(ring->IsPlaying());
        EXPECT_TRUE(stream.IsPlaying());

        // Each failing call was one line, whatever the number of passes it failed on.
        const std::string lines = log.Added();
        for (const char* call : {"GetCurrentPosition", "Stop", "Play", "Restore", "SetCurrentPosition", "Lock"})
            EXPECT_GE(1u, Occurrences(lines, std::string("m_pSoundBuffer->") + call + " FAILED")) << lines;
        EXPECT_TRUE(stream.Stop());
        stream.WaitForRequests();
    }
}
