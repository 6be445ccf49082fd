// A looped track whose ring's cursor cannot be read: its decoder asks the cursor at most once a pass, and waits a
// watch's interval between two passes, for as long as the cursor fails, whether or not the ring's watch has ended
// the ring meanwhile.
#include "MusicBackEndTestSupport.h"
#include "ScriptedBufferSound.h"
#include "SoundTestSupport.h"

#include "Engine/COggStream.h"
#include "Engine/DirectSoundStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// One wait of the decoder between its passes: its length, and the decoder's own cursor reads made before it.
struct DecoderPass
{
    DWORD milliseconds;
    unsigned reads;
    bool cursorFailing;
};

const HRESULT kCursorFaults[] = {DSERR_GENERIC, DSERR_NODRIVER};
} // namespace

using OggStreamCursorFailingPasses = SoundDeviceTest;

TEST_F(OggStreamCursorFailingPasses, TheDecoderReadsTheCursorAtMostOnceInEachPassOfAWatchsInterval)
{
    const std::string track = FixturePath("Tone1s.ogg");
    // Passes the decoder makes, while the cursor fails, that are looked at; the first after the fault began may
    // have started before it.
    const size_t kPasses = 12;
    for (const HRESULT fault : kCursorFaults)
    {
        SCOPED_TRACE(testing::Message() << "cursor read answers " << std::hex << fault);
        auto script = std::make_shared<BufferScript>();
        std::mutex lock;
        std::vector<DecoderPass> passes;
        COggStream stream;
        ASSERT_TRUE(stream.Init());
        stream.SetWaitSeam([&](DWORD milliseconds) {
            script->countedThread = GetCurrentThreadId();
            std::lock_guard<std::mutex> guard(lock);
            passes.push_back({milliseconds, script->countedThreadReads.load(), FAILED(script->cursorFailure.load())});
        });
        stream.BeginOpen(ScriptedDevice::OverTheDevice(script), 0, track);
        stream.WaitForRequests();
        ASSERT_EQ(CBackEndRequests::OpenDone, stream.GetOpenState());
        ASSERT_TRUE(stream.Play(true));
        stream.WaitForRequests();
        ASSERT_TRUE(stream.IsStartConfirmed());
        // The decoder has waited at least once, so its thread is known.
        ASSERT_TRUE(WaitUntil(
            [&] {
                std::lock_guard<std::mutex> guard(lock);
                return !passes.empty();
            },
            kWatchdogMs));

        script->cursorFailure = fault;
        size_t first = 0;
        {
            std::lock_guard<std::mutex> guard(lock);
            first = passes.size();
        }
        ASSERT_TRUE(WaitUntil(
            [&] {
                std::lock_guard<std::mutex> guard(lock);
                return passes.size() >= first + 1 + kPasses;
            },
            kWatchdogMs))
            << "the decoder stopped making passes";
        std::vector<DecoderPass> seen;
        {
            std::lock_guard<std::mutex> guard(lock);
            seen.assign(passes.begin() + first + 1, passes.begin() + first + 1 + kPasses);
        }
        unsigned reads = 0;
        for (size_t i = 0; i < seen.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << "pass " << i);
            EXPECT_TRUE(seen[i].cursorFailing);
            EXPECT_GE(seen[i].milliseconds, DirectSoundStream::kWatchIntervalMs);
            if (i > 0)
            {
                const unsigned inPass = seen[i].reads - seen[i - 1].reads;
                EXPECT_GE(1u, inPass) << "cursor reads in one pass";
                reads += inPass;
            }
        }
        // The decoder still asks: a cursor that answers again is seen at its next pass.
        EXPECT_LE(kPasses / 2, reads);
        EXPECT_TRUE(stream.IsPlaying());
        script->cursorFailure = S_OK;
        EXPECT_TRUE(stream.Stop());
        stream.WaitForRequests();
    }
}
