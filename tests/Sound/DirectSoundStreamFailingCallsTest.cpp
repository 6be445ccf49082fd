// A ring whose buffer refuses a call on every pass, as one whose output went away does: the refusal is one line
// however long it lasts, and one more with the count once the call works again. And the ring's watch, held up
// between its cursor read and its count while the decoder writes, takes no missed round from those writes.
#include "HandCursorStreamTest.h"

#include "Engine/DirectSoundStream.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
const DWORD kRate = 176400;
const DWORD kChunk = 40960;
const DWORD kRefill = 0x14000;
// An hour of the watch's passes.
const unsigned kHourOfPasses = 3600 * 1000 / DirectSoundStream::kWatchIntervalMs;

class DirectSoundStreamFailingCalls : public HandCursorStreamTest
{
};

struct FailingCall
{
    const char* call;
    std::atomic<HRESULT> HandCursor::*failure;
    // Readies the ring for the call, before the failure starts.
    std::function<void(DirectSoundStream&)> ready;
    // One pass's call; true when it worked.
    std::function<bool(DirectSoundStream&)> pass;
};
} // namespace

TEST_F(DirectSoundStreamFailingCalls, ARefusalThatLastsAnHourIsOneLineAndTheCountWhenTheCallWorksAgain)
{
    const std::vector<BYTE> data(4, 0x40);
    const FailingCall calls[] = {
        {"m_pSoundBuffer->GetCurrentPosition", &HandCursor::failure, nullptr,
         [](DirectSoundStream& s) { return s.GetAvailableSize() != 0; }},
        {"m_pSoundBuffer->Lock", &HandCursor::lockFailure, nullptr,
         [&](DirectSoundStream& s) { return s.AddSoundData(data.data(), 4); }},
        {"m_pSoundBuffer->Play", &HandCursor::playFailure, nullptr, [](DirectSoundStream& s) { return s.Play(); }},
        // A ring playing a second of data whose cursor moves as a card plays it.
        {"m_pSoundBuffer->Stop", &HandCursor::stopFailure,
         [&](DirectSoundStream& s) {
             std::vector<BYTE> second(kRate, 0x40);
             ASSERT_TRUE(s.AddSoundData(second.data(), kRate));
             ASSERT_TRUE(s.Play());
         },
         // The card plays on meanwhile, a byte a pass: the watch does not end the ring that stands still.
         [&](DirectSoundStream& s) {
             hand->Move(1);
             return s.Stop();
         }},
        {"m_pSoundBuffer->SetVolume", &HandCursor::volumeFailure, nullptr,
         [](DirectSoundStream& s) { return s.SetVolume(50); }},
    };
    HandCursorDevice* device = HandCursorDevice::OverTheDevice(hand);
    ASSERT_NE(nullptr, device);
    for (const FailingCall& c : calls)
    {
        SCOPED_TRACE(c.call);
        stream.reset(new DirectSoundStream());
        ASSERT_TRUE(stream->Create(device, CdFormat()));
        if (c.ready)
            c.ready(*stream);
        ASSERT_FALSE(HasFatalFailure());
        LogWatch log;
        const unsigned refusedBefore = hand->refused;
        (*hand).*c.failure = DSERR_GENERIC;
        for (unsigned pass = 0; pass < kHourOfPasses; ++pass)
            ASSERT_FALSE(c.pass(*stream)) << "pass " << pass;
        (*hand).*c.failure = S_OK;
        const unsigned refused = hand->refused - refusedBefore;
        ASSERT_GE(refused, kHourOfPasses);
        EXPECT_TRUE(c.pass(*stream)) << "the call does not work again";
        const std::string lines = log.Added();
        EXPECT_EQ(1u, Occurrences(lines, std::string(c.call) + " FAILED: 80004005\n")) << lines.substr(0, 2000);
        EXPECT_EQ(1u, Occurrences(lines, std::string(c.call) + " works again after " + std::to_string(refused) +
                                             " failed calls\n"))
            << lines.substr(0, 2000);
        EXPECT_EQ(2u, Occurrences(lines, "\n")) << lines.substr(0, 2000);
        stream->Stop();
    }
    stream.reset();
    device->Release();
}

// The watch reads the cursor, and before it counts, the card plays more than a chunk and the decoder fills the room
// that made with two chunks. The ring is fed, and plays on: the writes are not taken for a round the watch missed.
TEST_F(DirectSoundStreamFailingCalls, AWatchHeldUpBetweenItsCursorAndItsCountDoesNotEndAFedRing)
{
    while (stream->GetAvailableSize() > kRefill)
        ASSERT_TRUE(Write(kChunk));
    const DWORD freeBefore = stream->GetAvailableSize();
    // Full as the decoder keeps it, with less than two chunks of room.
    ASSERT_LT(freeBefore, 2 * kChunk);
    ASSERT_GT(freeBefore + kChunk + 4, 2 * kChunk);
    ASSERT_TRUE(stream->Play());
    ASSERT_TRUE(Passes(2));

    std::atomic<bool> wrote{false};
    hand->InNextRead([&] {
        hand->Move(kChunk + 4);
        wrote = Write(kChunk) && Write(kChunk);
    });
    ASSERT_TRUE(Passes(1));
    ASSERT_TRUE(WaitUntil([&] { return wrote.load(); }, kWatchdogMs)) << "the decoder's two chunks were not written";
    ASSERT_TRUE(Passes(3));
    EXPECT_FALSE(stream->IsFinished()) << "a fed ring ended, with " << stream->GetTotalWritten() << " bytes written";
    EXPECT_TRUE(stream->IsPlaying());
    EXPECT_EQ(uint64_t(kChunk + 4), stream->GetPlayed()) << "the count is not what the card played";
    stream->Stop();
}
