// A play that waits for its track's back-end to be made ends when the shell's Stop, a StopNow or a PlayNext comes:
// the state leaves the wait in that call, and the back-end that is made late never starts its track.
#include "BackEndCount.h"
#include "MusicBackEndTestSupport.h"
#include "SoundTestSupport.h"

#include "Engine/CMusicPlayer.h"
#include "Engine/CMusicTrack.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace
{
struct KindCase
{
    const char* name;
    int kind;
    // The step of the first track's back-end held while the play waits for it.
    MusicStep held;
};

struct CallCase
{
    const char* name;
    std::function<void(CMusicPlayer&)> call;
    // Whether the call moves on to the next track, which then plays.
    bool movesOn;
};

class MusicPlayerBackEndWait : public SoundDevicePerTest
{
  protected:
    void SetUp() override
    {
        SoundDevicePerTest::SetUp();
        if (!IsSkipped())
            ASSERT_EQ(S_OK, OpenDevice());
    }
};
} // namespace

TEST_F(MusicPlayerBackEndWait, StopStopNowAndPlayNextEndTheWaitAndTheLateBackEndNeverStarts)
{
    const std::vector<std::string> waves = {WriteToneWave("wait-first.wav", 0.5),
                                            WriteToneWave("wait-second.wav", 0.5)};
    const std::vector<std::string> oggs = {FixturePath("Tone1s.ogg"), FixturePath("ToneMono2s.ogg")};
    const KindCase kinds[] = {
        {"Ogg Vorbis open", 1, MusicStep::Open},
        {"DirectShow open", 2, MusicStep::Open},
        {"DirectShow render", 2, MusicStep::Render},
    };
    const CallCase calls[] = {
        {"Stop", [](CMusicPlayer& player) { player.Stop(false); }, false},
        {"StopNow", [](CMusicPlayer& player) { player.StopNow(); }, false},
        {"PlayNext", [](CMusicPlayer& player) { player.PlayNext(false, false); }, true},
    };
    for (const KindCase& k : kinds)
    {
        for (const CallCase& c : calls)
        {
            SCOPED_TRACE(std::string(k.name) + ", " + c.name);
            const std::vector<std::string>& files = k.kind == 1 ? oggs : waves;
            FrameThread frame;
            ManualClock clock;
            CMusicPlayer* player = new CMusicPlayer(&clock);
            bool added = false;
            ASSERT_TRUE(frame.Call([&] {
                added = player->AddTrack(files[0], k.kind, 0, 100) && player->AddTrack(files[1], k.kind, 0, 100);
            }));
            ASSERT_TRUE(added);
            CMusicTrack* first = player->GetTrack(0);
            CMusicTrack* second = player->GetTrack(1);
            StepGate gate;
            bool firstPlayed = false;
            BackEndCount most;
            auto frameUpdate = [&] {
                const bool returned = frame.Call([&] {
                    clock.time += 0.01;
                    player->Update();
                });
                firstPlayed = firstPlayed || first->IsPlaying() || first->IsStartConfirmed();
                const BackEndCount count = CountBackEnds(*player);
                most.built = std::max(most.built, count.built);
                most.freeing = std::max(most.freeing, count.freeing);
                return returned;
            };

            gate.Hold(k.held);
            ASSERT_TRUE(frame.Call([&] { player->Play(false, false); }));
            ASSERT_TRUE(WaitUntil([&] { return frameUpdate() && gate.IsHeldNow(); }, kWatchdogMs))
                << "the first track's back-end never took the step";
            const DWORD backEnd = gate.HeldThreadId();
            ASSERT_EQ(CmdPlay, player->GetState()) << "the play does not wait for its back-end";
            ASSERT_EQ(0, player->GetPlayingIndex());

            // The call, while the back-end is still held: the wait ends in it.
            if (!frame.Call([&] { c.call(*player); }))
            {
                ADD_FAILURE() << c.name << " did not return while the back-end was held";
                gate.LetGo();
                frame.Finish();
                delete player;
                continue;
            }
            if (c.movesOn)
            {
                EXPECT_EQ(1, player->GetPlayingIndex());
            }
            else
            {
                EXPECT_EQ(CmdIdle, player->GetState());
                EXPECT_EQ(-1, player->GetPlayingIndex());
            }

            // Let go, the first back-end is made late and freed; it never starts its track. What the call moved
            // on to plays; after a stop nothing does.
            gate.LetGo();
            ASSERT_TRUE(WaitUntil(
                [&] {
                    EXPECT_TRUE(frameUpdate());
                    return !first->HasBackEnd() && (!c.movesOn || second->IsPlaying());
                },
                kWatchdogMs))
                << "the first back-end was never freed, or the next track never played";
            for (int i = 0; i < 30; ++i)
            {
                ASSERT_TRUE(frameUpdate());
                Sleep(5);
            }
            EXPECT_FALSE(firstPlayed) << "the back-end made late started its track";
            const std::string steps = gate.StepsOn(backEnd);
            EXPECT_EQ(std::string::npos, steps.find("read")) << steps;
            EXPECT_EQ(std::string::npos, steps.find("play")) << steps;
            if (!c.movesOn)
            {
                EXPECT_EQ(CmdIdle, player->GetState());
                EXPECT_EQ(-1, player->GetPlayingIndex());
                EXPECT_FALSE(second->IsPlaying());
            }
            EXPECT_LE(most.built, 1);
            EXPECT_LE(most.freeing, 1);
            EXPECT_EQ("", gate.StepsOn(frame.Id())) << "steps ran on the frame thread";
            ASSERT_TRUE(frame.Call([&] { delete player; }));
        }
    }
}
