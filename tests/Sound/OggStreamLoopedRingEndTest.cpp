// A looped Ogg Vorbis track whose ring its own thread stopped (here: the ring's cursor stood still, as a stalled or
// lost buffer's does) while the decoder's reader sat at the track's end plays on: the decoder rewinds, refills the
// ring from the track's start and starts it again. Only a stop a caller asks for ends a looped track.
#include "HandCursorSound.h"
#include "MusicBackEndTestSupport.h"
#include "OggStreamTestSupport.h"
#include "SoundTestSupport.h"

#include "Engine/COggStream.h"
#include "Engine/DirectSoundStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

using OggStreamLoopedRingEnd = SoundDeviceTest;

TEST_F(OggStreamLoopedRingEnd, ARingStoppedWithTheReaderAtTheTrackEndPlaysOnFromTheTrackStart)
{
    const std::string track = FixturePath("Tone1s.ogg");
    auto hand = std::make_shared<HandCursor>();
    COggStream stream;
    ASSERT_TRUE(stream.Init());
    stream.BeginOpen(HandCursorDevice::OverTheDevice(hand), 0, track);
    stream.WaitForRequests();
    ASSERT_EQ(CBackEndRequests::OpenDone, stream.GetOpenState());
    DirectSoundStream* ring = stream.GetRing();
    ASSERT_NE(nullptr, ring);
    const DWORD n = ring->GetBufferSize();
    const DWORD chunk = stream.GetChunkSize();
    const DWORD refill = stream.GetRefillThreshold();

    // The decoder writes each pass of the track in chunks, the last one short; it fills while more than the refill
    // threshold is free. Find a pass's end it reaches with the ring just full enough to stop there, and the cursor
    // that makes it stop there: the reader then sits at the track's end, and nothing rewinds it.
    const std::vector<std::vector<BYTE>> chunks = FirstChunks(track.c_str(), chunk, 64);
    std::vector<uint64_t> writes;
    uint64_t trackBytes = 0;
    for (const std::vector<BYTE>& piece : chunks)
        trackBytes += piece.size();
    ASSERT_GT(trackBytes, 2u * chunk);
    ASSERT_EQ(0u, chunks.back().size()) << "the track is longer than the chunks read";
    for (uint64_t total = 0; total < 4ull * n;)
        for (const std::vector<BYTE>& piece : chunks)
            if (!piece.empty())
                writes.push_back(total += piece.size());
    // Before the cursor moves, the decoder stops at the first write that leaves no more than the threshold free.
    size_t first = 0;
    while (writes[first] < n - refill)
        ++first;
    uint64_t passEnd = 0, before = 0;
    for (size_t i = first + 1; i < writes.size() && !passEnd; ++i)
        if (writes[i] % trackBytes == 0)
        {
            passEnd = writes[i];
            before = writes[i - 1];
        }
    ASSERT_NE(0u, passEnd);
    const DWORD cursor = static_cast<DWORD>(passEnd - (n - refill)) / 4 * 4;
    ASSERT_GT(cursor + (n - refill), before) << "no cursor stops the decoder at the pass's end";

    ASSERT_TRUE(stream.Play(true));
    stream.WaitForRequests();
    ASSERT_TRUE(stream.IsStartConfirmed());
    ASSERT_EQ(1u, hand->Plays());
    // The card plays the first bytes, then stands: the decoder fills up to the pass's end and no further. It moves
    // only once the first fill is in: a cursor past the bytes written is a card that ran dry.
    ASSERT_LE(cursor, writes[first]);
    ASSERT_TRUE(WaitUntil([&] { return ring->GetTotalWritten() >= writes[first]; }, kWatchdogMs))
        << "the first fill never came";
    hand->Set(cursor);
    ASSERT_TRUE(WaitUntil([&] { return ring->GetTotalWritten() >= passEnd || ring->IsFinished(); }, kWatchdogMs));
    ASSERT_EQ(passEnd, ring->GetTotalWritten()) << "the decoder went past the pass's end";

    // The ring's thread stops the ring that does not play, and the decoder plays on from the track's start.
    ASSERT_TRUE(WaitUntil([&] { return hand->Plays() == 2 || !stream.IsPlaying(); }, 4 * kWatchdogMs))
        << "the ring never stopped";
    ASSERT_TRUE(WaitUntil([&] { return hand->Plays() == 2; }, kWatchdogMs)) << "the ring was never started again";
    EXPECT_EQ(COggStream::StatePlayingLooped, stream.GetState());
    EXPECT_TRUE(stream.IsPlaying());
    {
        std::lock_guard<std::mutex> guard(hand->lock);
        EXPECT_EQ(0u, hand->plays.back()) << "the ring did not start again from its start";
    }
    const std::vector<BYTE> heard = RingBytes(*ring, 0, 2 * chunk);
    ASSERT_EQ(static_cast<size_t>(2 * chunk), heard.size());
    EXPECT_TRUE(std::vector<BYTE>(heard.begin(), heard.begin() + chunk) == chunks[0]) << "not the track's first chunk";
    EXPECT_TRUE(std::vector<BYTE>(heard.begin() + chunk, heard.end()) == chunks[1]) << "not the track's second chunk";

    // A caller's stop is a stop.
    EXPECT_TRUE(stream.Stop());
    stream.WaitForRequests();
    EXPECT_EQ(COggStream::StateStopped, stream.GetState());
    EXPECT_FALSE(ring->IsPlaying());
}
