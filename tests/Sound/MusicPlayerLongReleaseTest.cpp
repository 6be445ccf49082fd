// A back-end whose release never returns does not silence the music for the rest of the run: once its release has
// lasted the bound on the system's tick count, the player lets it go with one line, stops counting it, frees the
// next back-end and makes the next track; the back-end stays with its thread, and its track is not made again.
#include "MusicLetGoTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct KindCase
{
    const char* name;
    int kind;
};

using MusicPlayerLongRelease = MusicPlayerLetGo;

const char* const kLetGoLine = "FAILED to free music track 1 within 10 s";
} // namespace

// Three looped tracks, A, B, C. A's release is held when the play moves on to B; B is retired behind it when the
// play moves on to C, which then waits. Just short of the bound nothing moves; at the bound (across the wrap of the
// tick count) A is let go, B is freed and C plays. A is never made again; the next skip plays B.
TEST_F(MusicPlayerLongRelease, AReleaseThatNeverReturnsIsLetGoAndLaterTracksPlay)
{
    const std::vector<std::string> oggs = {FixturePath("Tone1s.ogg"), FixturePath("ToneMono2s.ogg"),
                                           FixturePath("ToneMono22k3s.ogg")};
    const std::vector<std::string> waves = {WriteToneWave("release-a.wav", 0.5), WriteToneWave("release-b.wav", 0.5),
                                            WriteToneWave("release-c.wav", 0.5)};
    const KindCase kinds[] = {{"Ogg Vorbis", 1}, {"DirectShow", 2}};
    for (const KindCase& k : kinds)
    {
        SCOPED_TRACE(k.name);
        // The bound ends past the wrap of the 32-bit count.
        const uint32_t start = 0xFFFFFFFFu - 4000u;
        LetGoRun run(start);
        ASSERT_TRUE(run.Add(k.kind == 1 ? oggs : waves, k.kind));
        CMusicTrack* a = run.player->GetTrack(0);
        CMusicTrack* b = run.player->GetTrack(1);
        CMusicTrack* c = run.player->GetTrack(2);

        ASSERT_TRUE(run.Call(&CMusicPlayer::Play, true));
        ASSERT_TRUE(WaitUntil([&] { return run.Update() && a->IsPlaying(); }, kWatchdogMs)) << "A never played";

        // A's release is held; B is made beside it and plays.
        run.gate.Hold(MusicStep::Release);
        ASSERT_TRUE(run.Call(&CMusicPlayer::PlayNext, true));
        ASSERT_TRUE(WaitUntil([&] { return run.Update() && run.gate.IsHeldNow() && b->IsPlaying(); }, kWatchdogMs))
            << "A's release was never taken, or B never played";
        ASSERT_EQ(CMusicTrack::Unloading, a->GetLoadState());

        // B waits behind A's release, and C waits for B: just short of the bound, nothing moves.
        ASSERT_TRUE(run.Call(&CMusicPlayer::PlayNext, true));
        // A sleep of eight hours counts one capped step of a second, then eight seconds of frames and a step a
        // millisecond short of the next.
        ASSERT_TRUE(run.SleepThenSeconds(8));
        EXPECT_EQ(2, run.player->GetPlayingIndex());
        EXPECT_EQ(CmdPlayLooped, run.player->GetState());
        EXPECT_FALSE(c->HasBackEnd()) << "C was made beside B";
        EXPECT_EQ(CMusicTrack::Unloading, a->GetLoadState());
        EXPECT_EQ(0u, Occurrences(run.log.Added(), "FAILED")) << run.log.Added();

        // At the bound: one line, A is let go, B is freed, C is made and plays.
        run.hand.ticks += 1;
        ASSERT_TRUE(run.Update());
        run.letGo = a;
        ASSERT_TRUE(WaitUntil([&] { return run.Update() && c->IsPlaying(); }, kWatchdogMs)) << "C never played";
        EXPECT_TRUE(run.gate.IsHeldNow()) << "the release was not held to the end";
        EXPECT_FALSE(a->HasBackEnd());
        EXPECT_EQ(1u, Occurrences(run.log.Added(), kLetGoLine)) << run.log.Added();

        // A's turn: it is not made again, and nothing plays until the next skip, which plays B.
        ASSERT_TRUE(run.Call(&CMusicPlayer::PlayNext, true));
        ASSERT_TRUE(run.Frames(20));
        EXPECT_EQ(0, run.player->GetPlayingIndex());
        EXPECT_FALSE(a->IsPlaying());
        ASSERT_TRUE(run.Call(&CMusicPlayer::PlayNext, true));
        ASSERT_TRUE(WaitUntil([&] { return run.Update() && b->IsPlaying(); }, kWatchdogMs)) << "B never played again";
        EXPECT_LE(run.most.built, 1);
        EXPECT_LE(run.most.freeing, 1);

        run.Finish();
        ReleaseDevice();
        ASSERT_EQ(S_OK, OpenDevice());
    }
}
