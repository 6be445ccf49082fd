// The music player's frame thread never waits on a back-end: each step that can block (an open, a render, a read, a
// seek, a release) runs on the back-end's own thread, and while one is held there the frame's Update, the track's
// state, position and duration, Stop, PlayNext and the player's end all return.
#include "BackEndCount.h"
#include "MusicBackEndTestSupport.h"
#include "SoundTestSupport.h"

#include "Engine/CMusicPlayer.h"
#include "Engine/CMusicTrack.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace
{
// The sound device, opened on the test's thread as the shell opens it on the frame's, and released after the
// player's end as the shell releases it.
using MusicBackEndThreads = SoundDevicePerTest;

enum Trigger
{
    ByPlay,
    ByStop,
    ByPlayNext,
    ByPlaying,
};

struct HeldCase
{
    const char* name;
    int kind;
    MusicStep step;
    // What makes the back-end take the step: the play that starts the list (held from before it), or a call made
    // while the track plays (held from then on), or the playing itself.
    Trigger trigger;
};

const HeldCase kHeldCases[] = {
    {"Ogg open", 1, MusicStep::Open, ByPlay},
    {"Ogg seek at the start", 1, MusicStep::Seek, ByPlay},
    {"Ogg read at the start", 1, MusicStep::Read, ByPlay},
    {"Ogg read while playing", 1, MusicStep::Read, ByPlaying},
    {"Ogg seek of a stop", 1, MusicStep::Seek, ByStop},
    {"Ogg release", 1, MusicStep::Release, ByPlayNext},
    {"DirectShow open", 2, MusicStep::Open, ByPlay},
    {"DirectShow render", 2, MusicStep::Render, ByPlay},
    {"DirectShow seek of a stop", 2, MusicStep::Seek, ByStop},
    {"DirectShow release", 2, MusicStep::Release, ByPlayNext},
};
} // namespace

// For each step of each back-end: the step is held on whatever thread takes it; the frame's calls return meanwhile,
// the player's end too; once let go, the abandoned back-end ends on its own without a word, and no step ever ran on
// the frame thread.
TEST_F(MusicBackEndThreads, NoStepRunsOnTheFrameThreadAndEveryCallReturnsWhileOneIsHeld)
{
    const std::string wave = WriteToneWave("held-tone.wav", 3.0);
    ASSERT_FALSE(wave.empty());
    // The embedded track is long enough to be refilled while it plays; the other track of each list is the other kind.
    const std::string ogg = "Music01.ogg";
    for (const HeldCase& c : kHeldCases)
    {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(S_OK, OpenDevice());
        FrameThread frame;
        ManualClock clock;
        CMusicPlayer* player = new CMusicPlayer(&clock);
        bool added = false;
        ASSERT_TRUE(frame.Call([&] {
            added = player->AddTrack(c.kind == 1 ? ogg : wave, c.kind, 0, 100) &&
                    player->AddTrack(c.kind == 1 ? wave : ogg, c.kind == 1 ? 2 : 1, 0, 100);
        }));
        ASSERT_TRUE(added);
        StepGate gate;
        auto frameUpdate = [&] {
            return frame.Call([&] {
                clock.time += 0.01;
                player->Update();
            });
        };
        // A frame thread held up by the step: the test says so, lets the step go and waits for the frame.
        auto hung = [&](const char* what) {
            ADD_FAILURE() << what << " did not return while the " << StepName(c.step) << " was held; steps on the "
                          << "frame thread: " << gate.StepsOn(frame.Id());
            gate.LetGo();
            frame.Finish();
            delete player;
            ReleaseDevice();
        };

        if (c.trigger == ByPlay)
            gate.Hold(c.step);
        if (!frame.Call([&] { player->Play(false, false); }))
        {
            hung("Play");
            continue;
        }
        if (c.trigger != ByPlay)
        {
            bool playing = false;
            ASSERT_TRUE(WaitUntil(
                [&] {
                    EXPECT_TRUE(frameUpdate());
                    playing = player->GetTrack(0)->IsPlaying();
                    return playing;
                },
                kWatchdogMs));
            // A moment of real play, so that the decoder has filled its ring and waits for room.
            for (int i = 0; i < 20; ++i)
            {
                ASSERT_TRUE(frameUpdate());
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            gate.Hold(c.step);
            bool returned = true;
            if (c.trigger == ByStop)
                returned = frame.Call([&] { player->Stop(false); });
            else if (c.trigger == ByPlayNext)
                returned = frame.Call([&] { player->PlayNext(false, false); });
            if (!returned)
            {
                hung(c.trigger == ByStop ? "Stop" : "PlayNext");
                continue;
            }
        }
        // The frames go on until the back-end takes the step.
        bool returned = true;
        const auto start = std::chrono::steady_clock::now();
        while (returned && !gate.IsHeldNow() && std::chrono::steady_clock::now() - start < kWatchdog)
        {
            returned = frameUpdate();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!returned)
        {
            hung("Update");
            continue;
        }
        ASSERT_TRUE(gate.IsHeldNow()) << "the step was never taken";
        ASSERT_NE(frame.Id(), gate.HeldThreadId()) << "the frame thread itself was held";

        // While the step is held: frames, the questions a frame asks, a stop and a skip.
        for (int i = 0; i < 3 && returned; ++i)
            returned = frameUpdate();
        if (!returned)
        {
            hung("Update");
            continue;
        }
        EXPECT_TRUE(frame.Call([&] {
            for (int i = 0; i < player->GetTrackCount(); ++i)
            {
                CMusicTrack* track = player->GetTrack(i);
                track->IsPlaying();
                track->GetPosition();
                track->GetDuration();
            }
        })) << "the state, position and duration questions";
        EXPECT_TRUE(frame.Call([&] { player->Stop(false); })) << "Stop";
        EXPECT_TRUE(frameUpdate()) << "Update after Stop";
        EXPECT_TRUE(frame.Call([&] { player->PlayNext(false, false); })) << "PlayNext";
        EXPECT_TRUE(frameUpdate()) << "Update after PlayNext";
        EXPECT_TRUE(gate.IsHeldNow());
        const BackEndCount held = CountBackEnds(*player);
        EXPECT_LE(held.built, 1);
        EXPECT_LE(held.freeing, 1);

        // The player's end, the step still held; the device goes after it as at the shell's end.
        if (!frame.Call([&] { delete player; }))
        {
            player = nullptr;
            hung("The player's end");
            continue;
        }
        ReleaseDevice();
        LogWatch afterEnd;
        gate.LetGo();
        EXPECT_TRUE(gate.WaitForHeldThreadToEnd()) << "the held back-end never ended";
        EXPECT_EQ("", afterEnd.Added()) << "an abandoned back-end logs nothing";
        EXPECT_EQ("", gate.StepsOn(frame.Id())) << "steps ran on the frame thread";
    }
}

// Twenty track changes of a list of WAVE and Ogg Vorbis files, a step held at every change: every Update returns
// while it is held, and once it is let go each track plays, once, in its turn; never more than one back-end is built
// or playing beside one being freed, and no step runs on the frame thread.
TEST_F(MusicBackEndThreads, TwentyChangesOfAMixedListPlayEachTrackOnceLetGo)
{
    const std::vector<std::string> files = {WriteToneWave("mixed-first.wav", 0.3), FixturePath("Tone1s.ogg"),
                                            WriteToneWave("mixed-third.wav", 0.4), FixturePath("ToneMono2s.ogg")};
    ASSERT_EQ(S_OK, OpenDevice());
    FrameThread frame;
    ManualClock clock;
    CMusicPlayer* player = new CMusicPlayer(&clock);
    bool added = true;
    ASSERT_TRUE(frame.Call([&] {
        for (size_t i = 0; i < files.size(); ++i)
            added = player->AddTrack(files[i], i % 2 == 0 ? 2 : 1, 0, 100) && added;
    }));
    ASSERT_TRUE(added);
    ASSERT_EQ(4, player->GetTrackCount());
    StepGate gate;
    LogWatch log;

    // The step held at each change, in turn: the new track's open, the old one's release, the new one's first
    // decode or render.
    const MusicStep kHeld[] = {MusicStep::Open, MusicStep::Release, MusicStep::Read, MusicStep::Render};
    const int kChanges = 20;
    std::vector<int> starts(4, 0);
    std::vector<int> order;
    bool wasPlaying = false;
    int lastPlaying = -1;
    BackEndCount most;
    int held = 0;
    auto frameUpdate = [&] {
        const bool returned = frame.Call([&] {
            clock.time += 0.01;
            player->Update();
        });
        const int playing = player->GetPlayingIndex();
        const bool now = playing >= 0 && player->GetTrack(playing)->IsPlaying();
        if (now && (!wasPlaying || playing != lastPlaying))
        {
            ++starts[playing];
            order.push_back(playing);
        }
        wasPlaying = now;
        lastPlaying = playing;
        const BackEndCount count = CountBackEnds(*player);
        most.built = std::max(most.built, count.built);
        most.freeing = std::max(most.freeing, count.freeing);
        return returned;
    };

    ASSERT_TRUE(frame.Call([&] { player->Play(false, false); }));
    for (int change = 0; change < kChanges; ++change)
    {
        SCOPED_TRACE(change);
        const int current = player->GetPlayingIndex();
        const int next = (change + 1) % 4;
        // The held step of this change: the render only where the new track is a WAVE file, the read only where
        // it is an Ogg Vorbis one.
        MusicStep step = kHeld[change % 4];
        if (step == MusicStep::Read && next % 2 == 0)
            step = MusicStep::Render;
        else if (step == MusicStep::Render && next % 2 == 1)
            step = MusicStep::Read;
        // Held once the current track plays, so that only the change can take it.
        ASSERT_TRUE(WaitUntil([&] { return frameUpdate() && wasPlaying; }, kWatchdogMs))
            << "track " << current << " never played";
        gate.Hold(step);
        // The track plays to its end; the change takes the held step.
        bool returned = true;
        while (returned && !gate.IsHeldNow())
        {
            returned = frameUpdate();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (!returned)
        {
            ADD_FAILURE() << "Update did not return while the " << StepName(step) << " was held";
            gate.LetGo();
            frame.Finish();
            break;
        }
        ++held;
        for (int i = 0; i < 5; ++i)
            ASSERT_TRUE(frameUpdate()) << "Update while the " << StepName(step) << " was held";
        gate.LetGo();
        ASSERT_TRUE(WaitUntil(
            [&] {
                EXPECT_TRUE(frameUpdate());
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                return player->GetPlayingIndex() == next && wasPlaying;
            },
            kWatchdogMs))
            << "track " << next << " never started after the " << StepName(step) << " was let go";
    }
    EXPECT_EQ(kChanges, held);
    // The first track was started by Play, the others by the changes: 21 starts over four tracks.
    ASSERT_EQ(static_cast<size_t>(kChanges + 1), order.size());
    for (size_t i = 0; i < order.size(); ++i)
        EXPECT_EQ(static_cast<int>(i % 4), order[i]) << "start " << i;
    EXPECT_EQ((std::vector<int>{6, 5, 5, 5}), starts);
    EXPECT_LE(most.built, 1);
    EXPECT_LE(most.freeing, 1);
    EXPECT_EQ("", gate.StepsOn(frame.Id())) << "steps ran on the frame thread";
    EXPECT_EQ(std::string::npos, log.Added().find("FAILED")) << log.Added();
    ASSERT_TRUE(frame.Call([&] { delete player; }));
}
