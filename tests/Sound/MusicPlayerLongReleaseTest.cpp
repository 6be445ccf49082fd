// A back-end whose release never returns does not silence the music for the rest of the run: once its release has
// lasted the bound on the system's tick count, the player lets it go with one line, stops counting it, frees the
// next back-end and makes the next track; the back-end stays with its thread, and its track is not made again.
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
struct KindCase
{
    const char* name;
    int kind;
};

class MusicPlayerLongRelease : public SoundDevicePerTest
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
        const std::vector<std::string>& files = k.kind == 1 ? oggs : waves;
        HandTicks hand;
        // The bound ends past the wrap of the 32-bit count.
        const uint32_t start = 0xFFFFFFFFu - 4000u;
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
        CMusicTrack* c = player->GetTrack(2);
        StepGate gate;
        LogWatch log;
        BackEndCount most;
        bool letGo = false;
        bool madeAgain = false;
        auto frameUpdate = [&] {
            const bool returned = frame.Call([&] {
                clock.time += 0.01;
                player->Update();
            });
            const BackEndCount count = CountBackEnds(*player);
            most.built = std::max(most.built, count.built);
            most.freeing = std::max(most.freeing, count.freeing);
            madeAgain = madeAgain || (letGo && (a->HasBackEnd() || a->GetLoadState() != CMusicTrack::Unloaded));
            return returned;
        };
        auto call = [&](void (CMusicPlayer::*next)(bool, bool)) {
            return frame.Call([&] { (player->*next)(true, false); });
        };

        ASSERT_TRUE(call(&CMusicPlayer::Play));
        ASSERT_TRUE(WaitUntil([&] { return frameUpdate() && a->IsPlaying(); }, kWatchdogMs)) << "A never played";

        // A's release is held; B is made beside it and plays.
        gate.Hold(MusicStep::Release);
        ASSERT_TRUE(call(&CMusicPlayer::PlayNext));
        ASSERT_TRUE(WaitUntil([&] { return frameUpdate() && gate.IsHeldNow() && b->IsPlaying(); }, kWatchdogMs))
            << "A's release was never taken, or B never played";
        ASSERT_EQ(CMusicTrack::Unloading, a->GetLoadState());

        // B waits behind A's release, and C waits for B: just short of the bound, nothing moves.
        ASSERT_TRUE(call(&CMusicPlayer::PlayNext));
        hand.ticks = start + CMusicPlayer::kReleaseLetGoMs - 1;
        for (int i = 0; i < 20; ++i)
        {
            ASSERT_TRUE(frameUpdate());
            Sleep(10);
        }
        EXPECT_EQ(2, player->GetPlayingIndex());
        EXPECT_EQ(CmdPlayLooped, player->GetState());
        EXPECT_FALSE(c->HasBackEnd()) << "C was made beside B";
        EXPECT_EQ(CMusicTrack::Unloading, a->GetLoadState());
        EXPECT_EQ(0u, Occurrences(log.Added(), "FAILED"));

        // At the bound: one line, A is let go, B is freed, C is made and plays.
        hand.ticks = start + CMusicPlayer::kReleaseLetGoMs;
        ASSERT_TRUE(frameUpdate());
        letGo = true;
        ASSERT_TRUE(WaitUntil([&] { return frameUpdate() && c->IsPlaying(); }, kWatchdogMs)) << "C never played";
        EXPECT_TRUE(gate.IsHeldNow()) << "the release was not held to the end";
        EXPECT_FALSE(a->HasBackEnd());
        EXPECT_EQ(1u, Occurrences(log.Added(), kLetGoLine)) << log.Added();

        // A's turn: it is not made again, and nothing plays until the next skip, which plays B.
        ASSERT_TRUE(call(&CMusicPlayer::PlayNext));
        for (int i = 0; i < 20; ++i)
        {
            ASSERT_TRUE(frameUpdate());
            Sleep(10);
        }
        EXPECT_EQ(0, player->GetPlayingIndex());
        EXPECT_FALSE(a->IsPlaying());
        ASSERT_TRUE(call(&CMusicPlayer::PlayNext));
        ASSERT_TRUE(WaitUntil([&] { return frameUpdate() && b->IsPlaying(); }, kWatchdogMs)) << "B never played again";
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
