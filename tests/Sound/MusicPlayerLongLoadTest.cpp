// A back-end whose load never returns (a codec that hangs in rendering the file, an open that never comes back)
// does not keep the music waiting for the rest of the run: once the load has lasted the bound, counted on the
// system's tick count in capped steps so that a sleep of the machine counts no more than a step, the player lets it
// go with one line, its track is not made again, and the next track is made and plays.
#include "BackEndCount.h"
#include "HandTicks.h"
#include "MusicBackEndTestSupport.h"
#include "SoundTestSupport.h"

#include "Engine/CMusicPlayer.h"
#include "Engine/CMusicTrack.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <vector>

namespace
{
struct LoadCase
{
    const char* name;
    int kind;
    // The step of the load that never returns.
    MusicStep step;
};

class MusicPlayerLongLoad : public SoundDevicePerTest
{
  protected:
    void SetUp() override
    {
        SoundDevicePerTest::SetUp();
        if (!IsSkipped())
        {
            ASSERT_EQ(S_OK, OpenDevice());
        }
    }
};

const char* const kLetGoLine =
    "FAILED to load music track 1 within 60 s: it is left to its thread and not played again";
} // namespace

// Two tracks played once, A and B. A's load is held: the play waits for it through a sleep of eight hours and
// capped steps of the tick count (across its wrap) to a millisecond short of the bound, and nothing moves; at the
// bound A is let go and B plays. A is never made again: at its next turn B plays once more.
TEST_F(MusicPlayerLongLoad, ALoadThatNeverReturnsIsLetGoAndTheNextTrackPlays)
{
    const std::vector<std::string> oggs = {FixturePath("ToneMono2s.ogg"), FixturePath("Tone1s.ogg")};
    const std::vector<std::string> waves = {WriteToneWave("load-a.wav", 0.5), WriteToneWave("load-b.wav", 0.5)};
    const LoadCase kinds[] = {{"Ogg Vorbis", 1, MusicStep::Open}, {"DirectShow", 2, MusicStep::Render}};
    for (const LoadCase& k : kinds)
    {
        SCOPED_TRACE(k.name);
        const std::vector<std::string>& files = k.kind == 1 ? oggs : waves;
        HandTicks hand;
        // The bound ends past the wrap of the 32-bit count.
        const uint32_t start = 0xFFFFFFFFu - 30000u;
        hand.ticks = start;
        TicksScope ticksScope(&hand);
        FrameThread frame;
        ManualClock clock;
        CMusicPlayer* player = new CMusicPlayer(&clock);
        bool added = true;
        ASSERT_TRUE(frame.Call([&] {
            for (const std::string& file : files)
                added = player->AddTrack(file, k.kind, 0, 100) && added;
        }));
        ASSERT_TRUE(added);
        CMusicTrack* a = player->GetTrack(0);
        CMusicTrack* b = player->GetTrack(1);
        StepGate gate;
        LogWatch log;
        BackEndCount most;
        bool letGo = false;
        bool madeAgain = false;
        bool bWasPlaying = false;
        int bPlays = 0;
        auto frameUpdate = [&] {
            const bool returned = frame.Call([&] {
                clock.time += 0.01;
                player->Update();
            });
            const BackEndCount count = CountBackEnds(*player);
            most.built = std::max(most.built, count.built);
            most.freeing = std::max(most.freeing, count.freeing);
            madeAgain = madeAgain || (letGo && (a->HasBackEnd() || a->GetLoadState() != CMusicTrack::Unloaded));
            const bool bPlaying = b->IsPlaying();
            bPlays += bPlaying && !bWasPlaying;
            bWasPlaying = bPlaying;
            return returned;
        };

        gate.Hold(k.step);
        ASSERT_TRUE(frame.Call([&] { player->Play(false, false); }));
        ASSERT_TRUE(WaitUntil([&] { return frameUpdate() && gate.IsHeldNow(); }, kWatchdogMs))
            << "A's load was never taken";
        ASSERT_EQ(CMusicTrack::Loading, a->GetLoadState());

        // A sleep of eight hours counts one capped step; with four more and one a millisecond short, the load has
        // lasted a millisecond less than the bound, and nothing moves.
        const uint32_t steps[] = {8u * 3600u * 1000u, 10000, 10000, 10000, 10000, 9999};
        for (uint32_t step : steps)
        {
            hand.ticks += step;
            for (int i = 0; i < 5; ++i)
            {
                ASSERT_TRUE(frameUpdate());
                Sleep(10);
            }
        }
        EXPECT_EQ(0, player->GetPlayingIndex());
        EXPECT_EQ(CmdPlay, player->GetState());
        EXPECT_EQ(CMusicTrack::Loading, a->GetLoadState());
        EXPECT_FALSE(b->HasBackEnd()) << "B was made beside A";
        EXPECT_EQ(0u, Occurrences(log.Added(), "FAILED")) << log.Added();

        // At the bound: one line, A is let go, and B is made and plays.
        hand.ticks += 1;
        ASSERT_TRUE(frameUpdate());
        letGo = true;
        EXPECT_EQ(1u, Occurrences(log.Added(), kLetGoLine)) << log.Added();
        EXPECT_FALSE(a->HasBackEnd());
        ASSERT_TRUE(WaitUntil([&] { return frameUpdate() && bPlays == 1; }, kWatchdogMs)) << "B never played";
        EXPECT_TRUE(gate.IsHeldNow()) << "the load was not held to the end";

        // B plays to its end; A's turn passes without making it, and B plays again.
        ASSERT_TRUE(WaitUntil([&] { return frameUpdate() && bPlays == 2; }, kWatchdogMs)) << "B never played again";
        EXPECT_FALSE(madeAgain) << "A was made again";
        EXPECT_LE(most.built, 1);
        EXPECT_LE(most.freeing, 1);

        // Let go, the left back-end's thread ends on its own and says nothing.
        gate.LetGo();
        EXPECT_TRUE(gate.WaitForHeldThreadToEnd()) << "the left back-end never ended";
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(frameUpdate());
        EXPECT_EQ(1u, Occurrences(log.Added(), "FAILED")) << log.Added();
        EXPECT_EQ("", gate.StepsOn(frame.Id())) << "steps ran on the frame thread";
        ASSERT_TRUE(frame.Call([&] { delete player; }));
        ReleaseDevice();
        ASSERT_EQ(S_OK, OpenDevice());
    }
}
