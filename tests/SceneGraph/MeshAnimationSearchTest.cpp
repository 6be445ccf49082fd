// The frame search of a vertex animation goes one way from its first guess, also past frame times that are not
// numbers.
#include "Engine/MeshAnimationPlayback.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

TEST(MeshAnimationSearch, FrameTimesThatAreNotNumbersEndTheSearchAtFrameZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        const char* name;
        std::vector<float> times;
        float at;
        int frame;
        float fraction;
    };
    const Case cases[] = {
        {"upwards over a frame time that is not a number", {0.0f, nan, 2.0f, 3.0f}, 1.5f, 0, 0.0f},
        {"downwards over one", {0.0f, nan, 2.9f, 3.0f}, 2.5f, 0, 0.0f},
        {"the first guess lands on it: downwards", {0.0f, 0.5f, nan, 2.9f, 4.0f}, 2.5f, 0, 0.0f},
        {"the first frame time", {nan, 1.0f, 2.0f, 3.0f}, 1.5f, 0, 0.0f},
        {"the last frame time", {0.0f, 1.0f, 2.0f, nan}, 1.5f, 0, 0.0f},
        {"found before the one that is not a number", {0.0f, 1.0f, 2.0f, nan, 4.0f}, 0.5f, 0, 0.5f},
        {"found after it", {0.0f, nan, 2.0f, 3.0f}, 2.5f, 2, 0.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        MeshAnimationPlayback playback;
        for (float time : c.times)
            playback.AddFrameTime(time);
        // A standing clock keeps the animation time where the start offset puts it.
        ASSERT_TRUE(playback.Play(0.0f, 4.0f, 0.0f, -1, false, c.at));
        int frame = -1;
        float fraction = -1.0f;
        float time = -1.0f;
        playback.GetTime(&frame, &fraction, &time);
        EXPECT_FLOAT_EQ(time, c.at);
        EXPECT_EQ(frame, c.frame);
        EXPECT_NEAR(fraction, c.fraction, 1e-6f);
        EXPECT_TRUE(playback.IsPlaying());
    }
}
