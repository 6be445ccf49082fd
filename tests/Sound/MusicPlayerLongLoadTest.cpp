// A back-end whose load never returns (a codec that hangs in rendering the file, an open that never comes back)
// does not keep the music waiting for the rest of the run: once the load has lasted the bound, counted on the
// system's tick count in capped steps so that a sleep of the machine counts no more than a step, the player lets it
// go with one line, its track is not made again, and the next track is made and plays.
#include "MusicLetGoTestSupport.h"

#include <gtest/gtest.h>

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

using MusicPlayerLongLoad = MusicPlayerLetGo;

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
        // The bound ends past the wrap of the 32-bit count.
        LetGoRun run(0xFFFFFFFFu - 30000u);
        ASSERT_TRUE(run.Add(k.kind == 1 ? oggs : waves, k.kind));
        CMusicTrack* a = run.player->GetTrack(0);
        CMusicTrack* b = run.player->GetTrack(1);
        bool bWasPlaying = false;
        int bPlays = 0;
        auto update = [&] {
            const bool returned = run.Update();
            const bool bPlaying = b->IsPlaying();
            bPlays += bPlaying && !bWasPlaying;
            bWasPlaying = bPlaying;
            return returned;
        };

        run.gate.Hold(k.step);
        ASSERT_TRUE(run.Call(&CMusicPlayer::Play, false));
        ASSERT_TRUE(WaitUntil([&] { return update() && run.gate.IsHeldNow(); }, kWatchdogMs))
            << "A's load was never taken";
        ASSERT_EQ(CMusicTrack::Loading, a->GetLoadState());

        // A sleep of eight hours counts one capped step of a second; with 58 seconds more and a step a millisecond
        // short of the next, the load has lasted a millisecond less than the bound, and nothing moves.
        ASSERT_TRUE(run.SleepThenSeconds(58));
        EXPECT_EQ(0, run.player->GetPlayingIndex());
        EXPECT_EQ(CmdPlay, run.player->GetState());
        EXPECT_EQ(CMusicTrack::Loading, a->GetLoadState());
        EXPECT_FALSE(b->HasBackEnd()) << "B was made beside A";
        EXPECT_EQ(0u, Occurrences(run.log.Added(), "FAILED")) << run.log.Added();

        // At the bound: one line, A is let go, and B is made and plays.
        run.hand.ticks += 1;
        ASSERT_TRUE(update());
        run.letGo = a;
        EXPECT_EQ(1u, Occurrences(run.log.Added(), kLetGoLine)) << run.log.Added();
        EXPECT_FALSE(a->HasBackEnd());
        ASSERT_TRUE(WaitUntil([&] { return update() && bPlays == 1; }, kWatchdogMs)) << "B never played";
        EXPECT_TRUE(run.gate.IsHeldNow()) << "the load was not held to the end";

        // B plays to its end; A's turn passes without making it, and B plays again.
        ASSERT_TRUE(WaitUntil([&] { return update() && bPlays == 2; }, kWatchdogMs)) << "B never played again";
        EXPECT_LE(run.most.built, 1);
        EXPECT_LE(run.most.freeing, 1);

        run.Finish();
        ReleaseDevice();
        ASSERT_EQ(S_OK, OpenDevice());
    }
}
