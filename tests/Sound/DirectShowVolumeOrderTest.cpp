// A DirectShow track never runs its graph before the volume and mute asked for have reached the graph: a muted
// music must not start with a blip at full volume.
#include "MusicBackEndTestSupport.h"
#include "SoundTestSupport.h"

#include "Engine/CMusicPlayer.h"
#include "Engine/CMusicTrack.h"
#include "Engine/DirectShowObject.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
// The graph's steps after the given record, by name.
std::string GraphStepsFrom(const std::vector<StepGate::Record>& records, size_t first)
{
    std::string steps;
    for (size_t i = first; i < records.size(); ++i)
        if (records[i].step == MusicStep::Play || records[i].step == MusicStep::Volume)
            steps += std::string(steps.empty() ? "" : ", ") + StepName(records[i].step);
    return steps;
}

struct AskedCase
{
    const char* name;
    std::function<void(DirectShowObject&)> ask;
};
} // namespace

using DirectShowVolumeOrder = SoundDeviceTest;

// The object's thread is held inside a put of the volume; meanwhile a new volume (or a mute) and a play are asked
// for. Once let go, the graph gets the new volume before it runs.
TEST_F(DirectShowVolumeOrder, AVolumeOrMuteAskedWithAPlayReachesTheGraphBeforeItRuns)
{
    ComScope com;
    const std::string wave = WriteToneWave("volume-order.wav", 0.5);
    ASSERT_FALSE(wave.empty());
    const AskedCase cases[] = {
        {"a new volume", [](DirectShowObject& player) { EXPECT_TRUE(player.SetVolume(30)); }},
        {"a mute", [](DirectShowObject& player) { player.ToggleMute(); }},
    };
    for (const AskedCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        DirectShowObject player;
        ASSERT_TRUE(player.Init());
        ASSERT_TRUE(player.Open(wave));
        StepGate gate;
        gate.Hold(MusicStep::Volume);
        ASSERT_TRUE(player.SetVolume(60));
        ASSERT_TRUE(WaitUntil([&] { return gate.IsHeldNow(); }, kWatchdogMs)) << "the volume never reached the graph";
        const size_t held = gate.Records().size() - 1;
        c.ask(player);
        ASSERT_TRUE(player.Play(false));
        gate.LetGo();
        player.WaitForRequests();
        ASSERT_TRUE(WaitUntil([&] { return player.IsStartConfirmed(); }, kWatchdogMs));
        EXPECT_EQ("volume, volume, play", GraphStepsFrom(gate.Records(), held));
        EXPECT_TRUE(player.Stop());
        player.WaitForRequests();
    }
}

// The player hands a DirectShow track over muted, at its volume, and plays it in the same frame: the graph gets
// the volume and the mute before it runs, whenever its thread wakes.
TEST_F(DirectShowVolumeOrder, ATrackMadeWhileTheMusicIsMutedRunsOnlyOnceMuted)
{
    ComScope com;
    const std::string wave = WriteToneWave("volume-order-muted.wav", 0.5);
    ASSERT_FALSE(wave.empty());
    for (int round = 0; round < 5; ++round)
    {
        SCOPED_TRACE(round);
        ManualClock clock;
        CMusicPlayer music(&clock);
        ASSERT_TRUE(music.AddTrack(wave, 2, 0, 40));
        music.ToggleMute();
        music.SetVolume(80);
        StepGate gate;
        music.Play(true, false);
        CMusicTrack* track = music.GetTrack(0);
        ASSERT_TRUE(RunFrames(
            music, clock, [&] { return track->IsPlaying() && track->IsStartConfirmed(); }, kWatchdogMs));
        const std::string steps = GraphStepsFrom(gate.Records(), 0);
        EXPECT_EQ(0u, steps.find("volume")) << steps;
        EXPECT_EQ(std::string::npos, steps.find("volume", steps.find("play"))) << steps;
        ASSERT_NE(nullptr, track->m_pFilePlayer);
        EXPECT_EQ(0, track->m_pFilePlayer->GetVolume());
        music.StopNow();
    }
}
