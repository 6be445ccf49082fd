// A noise coordinate that grows with the run is brought into the noise's period before it becomes a float: the noise
// there is the same as at the coordinate itself, and the float keeps its fine steps however large the coordinate.
#include "Engine/PerlinNoise.h"

#include <gtest/gtest.h>

#include <cmath>

TEST(NoiseWrap, TheWrappedCoordinateSamplesTheSameNoiseAndStaysWithinThePeriod)
{
    // Coordinates a float holds exactly, so the unwrapped noise is known to the last bit.
    const double coordinates[] = {3.25, -37.5, 768.75, 1000000.5, -1000000.25, 255.875, 256.0, -256.0};
    for (double t : coordinates)
    {
        SCOPED_TRACE(t);
        const float wrapped = WrapNoiseCoordinate(t);
        EXPECT_GE(wrapped, 0.0f);
        EXPECT_LE(wrapped, static_cast<float>(kPerlinNoisePeriod));
        EXPECT_EQ(std::fmod(wrapped - t, kPerlinNoisePeriod), 0.0) << "a whole number of periods away";
        // The camera's three axes each put their own coordinate in another place: first, second and third.
        for (const float other : {0.3f, 7.7f})
        {
            EXPECT_FLOAT_EQ(PerlinNoise3(wrapped, other, 0.6f), PerlinNoise3(static_cast<float>(t), other, 0.6f));
            EXPECT_FLOAT_EQ(PerlinNoise3(other, wrapped, 0.6f), PerlinNoise3(other, static_cast<float>(t), 0.6f));
            EXPECT_FLOAT_EQ(PerlinNoise3(other, 0.6f, wrapped), PerlinNoise3(other, 0.6f, static_cast<float>(t)));
        }
    }
}

TEST(NoiseWrap, SixtyDaysOfASlowClockStillMoveInFineSteps)
{
    // The camera's sway runs at 0.05 per second: after 60 days a frame of 40 ms moves it by 0.002, an eighth of a
    // float's step there, but far more than one within the period.
    const double start = 60.0 * 24.0 * 60.0 * 60.0 * 0.05 + 3.3;
    float previous = WrapNoiseCoordinate(start);
    for (int frame = 1; frame <= 50; ++frame)
    {
        const double t = start + frame * 0.002;
        const float wrapped = WrapNoiseCoordinate(t);
        EXPECT_NEAR(wrapped, std::fmod(t, kPerlinNoisePeriod), 256.0 / 16777216.0) << frame;
        EXPECT_NE(wrapped, previous) << frame;
        previous = wrapped;
    }
}
