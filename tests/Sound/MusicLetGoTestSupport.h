#pragma once
// Pieces of the tests of the bounds after which the music player lets go of a back-end whose load or release never
// returns: the sound device opened for each test, and one player's run on a frame thread of its own, with a tick
// count the test moves by hand and a gate on the back-ends' steps.
#include "BackEndCount.h"
#include "MusicBackEndTestSupport.h"
#include "SoundTestSupport.h"

#include "Engine/CMusicPlayer.h"
#include "Engine/CMusicTrack.h"
#include "Engine/CSystemClock.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class MusicPlayerLetGo : public SoundDevicePerTest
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

// The system's clocks, but a tick count the test moves by hand.
class HandTicks final : public CSystemClock
{
  public:
    uint32_t ReadTickCount() override { return ticks; }
    std::atomic<uint32_t> ticks{0};
};

class LetGoRun
{
  public:
    explicit LetGoRun(uint32_t startTicks) { hand.ticks = startTicks; }
    ~LetGoRun()
    {
        if (player)
            frame.Call([this] { delete player; });
        SetSystemClock(m_pPrevious);
    }
    LetGoRun(const LetGoRun&) = delete;
    LetGoRun& operator=(const LetGoRun&) = delete;

    // Adds the files as tracks of the kind; false when one is not added.
    bool Add(const std::vector<std::string>& files, int kind)
    {
        bool added = true;
        const bool returned = frame.Call([&] {
            for (const std::string& file : files)
                added = player->AddTrack(file, kind, 0, 100) && added;
        });
        return returned && added;
    }
    // Play or PlayNext, on the frame thread.
    bool Call(void (CMusicPlayer::*call)(bool, bool), bool loop)
    {
        return frame.Call([&] { (player->*call)(loop, false); });
    }
    // One frame on the frame thread; false when it did not return. Counts the back-ends the player holds, and
    // whether the track let go got a back-end again.
    bool Update()
    {
        const bool returned = frame.Call([&] {
            clock.time += 0.01;
            player->Update();
        });
        const BackEndCount count = CountBackEnds(*player);
        most.built = std::max(most.built, count.built);
        most.freeing = std::max(most.freeing, count.freeing);
        madeAgain = madeAgain || (letGo && (letGo->HasBackEnd() || letGo->GetLoadState() != CMusicTrack::Unloaded));
        return returned;
    }
    // Frames for a while, in which nothing is to move.
    bool Frames(int count)
    {
        for (int i = 0; i < count; ++i)
        {
            if (!Update())
                return false;
            Sleep(10);
        }
        return true;
    }
    // A sleep of eight hours (one capped step of a second), then the given seconds of frames a second apart and a
    // step a millisecond short of the next: the bound has counted a millisecond less than seconds + 2.
    bool SleepThenSeconds(int seconds)
    {
        hand.ticks += 8u * 3600u * 1000u;
        if (!Frames(2))
            return false;
        for (int second = 0; second < seconds; ++second)
        {
            hand.ticks += 1000;
            if (!Frames(2))
                return false;
        }
        hand.ticks += 999;
        return Frames(5);
    }
    // Lets the held step go: the left back-end's thread ends on its own and says nothing, nothing of it ran on the
    // frame thread, and the player goes on the frame thread.
    void Finish()
    {
        gate.LetGo();
        EXPECT_TRUE(gate.WaitForHeldThreadToEnd()) << "the left back-end never ended";
        EXPECT_TRUE(Frames(5));
        EXPECT_EQ(1u, Occurrences(log.Added(), "FAILED")) << log.Added();
        EXPECT_EQ("", gate.StepsOn(frame.Id())) << "steps ran on the frame thread";
        EXPECT_FALSE(madeAgain) << "the track let go was made again";
        EXPECT_TRUE(frame.Call([this] { delete player; }));
        player = nullptr;
    }

    HandTicks hand;

  private:
    CSystemClock* m_pPrevious = SetSystemClock(&hand);

  public:
    FrameThread frame;
    ManualClock clock;
    CMusicPlayer* player = new CMusicPlayer(&clock);
    StepGate gate;
    // What the log gains once the player is made.
    LogWatch log;
    // The most back-ends built and being freed at once.
    BackEndCount most;
    // The track the player is to have let go, once it should have.
    CMusicTrack* letGo = nullptr;
    bool madeAgain = false;
};
