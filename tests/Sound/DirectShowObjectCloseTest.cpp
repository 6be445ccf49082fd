// Close takes a DirectShow player back to where a new one starts: nothing plays, no graph is left, and the next
// Init makes a graph again as it does for a new object.
#include "MusicBackEndTestSupport.h"
#include "SoundTestSupport.h"

#include "Engine/DirectShowObject.h"

#include <gtest/gtest.h>

#include <string>

using DirectShowClose = SoundDeviceTest;

TEST_F(DirectShowClose, CloseBringsTheStateToZeroAndALaterInitStartsAfresh)
{
    ComScope com;
    const std::string wave = WriteToneWave("close-tone.wav", 0.3);
    ASSERT_FALSE(wave.empty());
    const struct
    {
        const char* name;
        bool play;
    } cases[] = {{"playing", true}, {"opened", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        DirectShowObject player;
        ASSERT_TRUE(player.Init());
        ASSERT_TRUE(player.Open(wave));
        if (c.play)
        {
            ASSERT_TRUE(player.Play(true));
            ASSERT_TRUE(WaitUntil([&] { return player.IsStartConfirmed(); }, kWatchdogMs));
        }
        player.Close();
        EXPECT_EQ(0, player.GetState());
        EXPECT_FALSE(player.IsPlaying());
        EXPECT_FALSE(player.Play(false)) << "no graph is left to play";
        EXPECT_FALSE(player.IsPlaying());
        EXPECT_EQ(0.0f, player.GetDuration());

        // As a new object: Init makes a graph, Open renders the file, and the file plays to its end.
        ASSERT_TRUE(player.Init());
        EXPECT_EQ(1, player.GetState());
        ASSERT_TRUE(player.Open(wave));
        EXPECT_NEAR(0.3f, player.GetDuration(), 0.02f);
        ASSERT_TRUE(player.Play(false));
        ASSERT_TRUE(WaitUntil([&] { return player.IsStartConfirmed(); }, kWatchdogMs));
        EXPECT_TRUE(WaitUntil([&] { return !player.IsPlaying(); }, kWatchdogMs)) << "the file never ended";
        EXPECT_EQ(1, player.GetState());
        // Closed twice, and closed again after the second life, it stays at 0.
        player.Close();
        player.Close();
        EXPECT_EQ(0, player.GetState());
    }
}
