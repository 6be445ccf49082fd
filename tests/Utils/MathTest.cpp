/*
 * Checks the engine's scalar, angle, noise, intersection and random helpers against values worked
 * out by hand or by a reference. Most groups are tables: a case struct holds inputs and the
 * expected result, a fixture carries it, and one parameterised test runs for each row. Results are
 * compared exactly where the arithmetic allows it and within a tolerance elsewhere. The tests
 * share no state; the random one seeds rand itself.
 */
#include "Engine/MathUtils.h"
#include "Engine/PerlinNoise.h"
#include "Engine/RandomUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{
const float kPi = 3.1415927f;

// Copies the bytes rather than casting the pointer, which would break the aliasing rules.
// Comparing bit patterns demands the very same float, not a close one.
uint32_t Bits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

void ExpectNearVector(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}
} // namespace

TEST(FastSqrt, ExactAndKnownValues)
{
    EXPECT_EQ(FastSqrt(4.0f), 2.0f);
    EXPECT_EQ(Bits(FastSqrt(2.0f)), 0x3FB504F3u);
    EXPECT_EQ(FastSqrt(0.25f), 0.5f);
    EXPECT_EQ(FastSqrt(1.0f), 1.0f);
    EXPECT_EQ(FastSqrt(0.0f), 0.0f);
    // Zero and minus zero compare equal, so this does not pin down the sign of the result.
    EXPECT_EQ(FastSqrt(-0.0f), 0.0f);
    // Only the top 15 mantissa bits select the entry.
    EXPECT_EQ(FastSqrt(12345.678f), 111.110306f);
}

TEST(FastSqrt, AccurateToAbout15BitsAcrossExponents)
{
    // Multiplying by 1.37 gives about 290 samples over 40 powers of ten, with varied mantissas and
    // both odd and even exponents. The tolerance is relative, roughly 2^-15 of the root, since a
    // fixed one would mean nothing across that range.
    for (float x = 1e-20f; x < 1e20f; x *= 1.37f)
    {
        float expected = std::sqrt(x);
        EXPECT_NEAR(FastSqrt(x), expected, expected * 3.1e-5f) << x;
    }
}

struct NoiseCase
{
    float x, y, z;
    float expected; // the reference improved noise, evaluated in double precision
};

class PerlinReference : public testing::TestWithParam<NoiseCase>
{
};

TEST_P(PerlinReference, MatchesTheReferenceNoise)
{
    const NoiseCase& c = GetParam();
    EXPECT_NEAR(PerlinNoise3(c.x, c.y, c.z), c.expected, 1e-5f);
}

INSTANTIATE_TEST_SUITE_P(
    Points, PerlinReference,
    testing::Values(NoiseCase{3.14f, 42.0f, 7.0f, 0.136920055f}, NoiseCase{0.5f, 0.5f, 0.5f, -0.25f},
                    NoiseCase{-1.25f, 2.75f, -0.3f, 0.068607746f}, NoiseCase{100.1f, -200.7f, 3.3f, 0.004445591f},
                    NoiseCase{255.9f, 256.1f, -0.001f, -0.114496568f}, NoiseCase{1.5f, 0.0f, 0.0f, 0.5f},
                    NoiseCase{0.3f, -7.6f, 12.9f, -0.140419138f}, NoiseCase{-0.5f, -0.5f, -0.5f, -0.875f}));

TEST(PerlinNoise, ZeroOnTheLatticeAndPeriodicIn256)
{
    // At whole coordinates the offsets to the cell corner are zero, so gradient noise vanishes
    // there whatever gradient is picked.
    for (float x : {-300.0f, -1.0f, 0.0f, 1.0f, 17.0f, 255.0f, 256.0f, 1000.0f})
        for (float y : {-2.0f, 0.0f, 42.0f})
            for (float z : {-7.0f, 0.0f, 3.0f})
                EXPECT_EQ(PerlinNoise3(x, y, z), 0.0f) << x << " " << y << " " << z;

    // Negative cells wrap like positive ones: floor(-254.5) = -255 lies in cell 1.
    EXPECT_EQ(PerlinNoise3(-254.5f, 0.25f, 0.75f), PerlinNoise3(1.5f, 0.25f, 0.75f));
    // Cells repeat after 256: 257.5 - 256 = 1.5, as -254.5 + 256 = 1.5 above.
    EXPECT_EQ(PerlinNoise3(257.5f, 0.25f, 0.75f), PerlinNoise3(1.5f, 0.25f, 0.75f));
}

TEST(PerlinNoise, CoordinatesBeyondTheIntRangeStayDefined)
{
    // Floats of this size have no fraction left, so the point lies on the lattice and gives 0.
    // Their cell numbers do not fit an int, where a plain cast would be undefined.
    EXPECT_EQ(PerlinNoise3(3e9f, -5e10f, 0.0f), 0.0f);
    // Here y and z do have fractions, so the test asks just for a finite result.
    EXPECT_TRUE(std::isfinite(PerlinNoise3(3e9f, 0.5f, 0.5f)));
}

struct AnglesCase
{
    D3DXVECTOR3 direction;
    float yaw, pitch;
};

class DirectionAngles : public testing::TestWithParam<AnglesCase>
{
};

TEST_P(DirectionAngles, ConvertsAndOmitsOutputs)
{
    const AnglesCase& c = GetParam();
    // 99 is no angle the cases expect, so an output that was not written shows up as a failure.
    float yaw = 99.0f, pitch = 99.0f;
    DirectionToAngles(c.direction, &yaw, &pitch);
    EXPECT_NEAR(yaw, c.yaw, 1e-4f);
    EXPECT_NEAR(pitch, c.pitch, 1e-4f);
    float onlyYaw = 99.0f;
    // Leaving one output out must not change the other; the call after it leaves out both and has
    // merely to return.
    DirectionToAngles(c.direction, &onlyYaw, nullptr);
    EXPECT_EQ(onlyYaw, yaw);
    DirectionToAngles(c.direction);
}

// Up, +z, is negative pitch. A vertical direction has no heading and reports yaw 0, as does the
// zero vector. With x and y both negative the yaw is 1.25 pi rather than -0.75 pi, so callers
// cannot count on a range of -pi to pi.
INSTANTIATE_TEST_SUITE_P(Directions, DirectionAngles,
                         testing::Values(AnglesCase{D3DXVECTOR3(0, 0, 1), 0.0f, -kPi / 2},
                                         AnglesCase{D3DXVECTOR3(-1, 0, 0), kPi, 0.0f},
                                         AnglesCase{D3DXVECTOR3(0, 0, 0), 0.0f, 0.0f},
                                         AnglesCase{D3DXVECTOR3(0, 1, 0), kPi / 2, 0.0f},
                                         AnglesCase{D3DXVECTOR3(0, -1, 0), -kPi / 2, 0.0f},
                                         AnglesCase{D3DXVECTOR3(-0.5f, -0.5f, -0.70710677f), 1.25f * kPi, kPi / 4},
                                         AnglesCase{D3DXVECTOR3(0, 0, -1), 0.0f, kPi / 2}));

TEST(DirectionAngles, AnglesToDirectionInvertsForUnitVectors)
{
    // All of unit length, because the two angles carry no length and the way back could not
    // restore another one.
    const D3DXVECTOR3 directions[] = {D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0.6f, 0.8f, 0), D3DXVECTOR3(-0.6f, 0, 0.8f),
                                      D3DXVECTOR3(-0.48f, -0.6f, -0.64f), D3DXVECTOR3(0.36f, -0.48f, 0.8f)};
    for (const D3DXVECTOR3& d : directions)
    {
        float yaw, pitch;
        DirectionToAngles(d, &yaw, &pitch);
        D3DXVECTOR3 back;
        AnglesToDirection(back, yaw, pitch);
        ExpectNearVector(back, d, 1e-5f);
    }
}

struct LerpCase
{
    float from, to, t, expected;
};

class AngleLerp : public testing::TestWithParam<LerpCase>
{
};

TEST_P(AngleLerp, TakesTheShorterArc)
{
    const LerpCase& c = GetParam();
    EXPECT_NEAR(LerpAngle(c.from, c.to, c.t), c.expected, 1e-5f);
}

// From 3 to -3 the plain difference is -6, but the shorter way is 2 pi - 6 = 0.2832 forwards, so
// halfway is 3.1416. At t = 1 the result is 3.2832, the target plus a full turn: it is not wrapped
// back. From 0.1 to 6.2 the way leads down by 0.1832, giving 0.0084 halfway.
INSTANTIATE_TEST_SUITE_P(Arcs, AngleLerp,
                         testing::Values(LerpCase{3.0f, -3.0f, 0.5f, 3.1415927f},
                                         LerpCase{-3.0f, 3.0f, 0.5f, -3.1415927f}, LerpCase{0.0f, 1.0f, 0.5f, 0.5f},
                                         LerpCase{0.1f, 6.2f, 0.5f, 0.1f - (6.2831855f - 6.1f) * 0.5f},
                                         LerpCase{3.0f, -3.0f, 1.0f, 3.2831855f}, LerpCase{1.0f, 2.0f, 0.0f, 1.0f}));

TEST(DirectionAngles, InterpolatesDirectionsThroughTheShorterTurn)
{
    D3DXVECTOR3 out;
    // The inputs have lengths 2 and 3, yet the result has length 1: only their directions count.
    InterpolateDirection(out, D3DXVECTOR3(2, 0, 0), D3DXVECTOR3(0, 3, 0), 0.5f);
    ExpectNearVector(out, D3DXVECTOR3(0.70710677f, 0.70710677f, 0), 1e-5f);

    // Headings of 170 and 190 degrees meet at 180, not at 0.
    float a = 170.0f * kPi / 180.0f;
    // Negating the sine mirrors 170 degrees to 190.
    InterpolateDirection(out, D3DXVECTOR3(std::cos(a), std::sin(a), 0), D3DXVECTOR3(std::cos(a), -std::sin(a), 0),
                         0.5f);
    ExpectNearVector(out, D3DXVECTOR3(-1, 0, 0), 1e-5f);

    // Straight down has yaw 0, the same as +x, so only the pitch changes and the result lies 45
    // degrees below the horizon.
    InterpolateDirection(out, D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(0, 0, -1), 0.5f);
    ExpectNearVector(out, D3DXVECTOR3(0.70710677f, 0, -0.70710677f), 1e-5f);
}

struct RayCase
{
    const char* name;
    D3DXVECTOR3 origin, direction;
    bool hit;
    // Compared just for hits; the rows that miss put a filler 0 here.
    float distance;
};

class RayBox : public testing::TestWithParam<RayCase>
{
};

TEST_P(RayBox, SlabTest)
{
    const RayCase& c = GetParam();
    const D3DXVECTOR3 boxMin(-1, -1, -1), boxMax(1, 1, 1);
    float distance = -1.0f;
    // The function takes the direction before the origin, the reverse of the order in RayCase.
    // Both are vectors, so the compiler would not notice a swap.
    EXPECT_EQ(RayIntersectsAabb(c.direction, c.origin, boxMin, boxMax, &distance), c.hit) << c.name;
    if (c.hit)
    {
        EXPECT_NEAR(distance, c.distance, 1e-5f) << c.name;
    }
    // The distance may be omitted, and the answer must stay the same without it.
    EXPECT_EQ(RayIntersectsAabb(c.direction, c.origin, boxMin, boxMax), c.hit) << c.name;
}

// Distances are true lengths, not multiples of the direction: (2, 0, 0) still reports 4. From
// inside, the exit is reported: 0.5 to -1 is 1.5. The diagonal miss enters the x slab at x = -1
// when y has already reached 2, outside the box. A ray running in a face plane counts as a hit,
// and so does a zero direction that starts inside.
INSTANTIATE_TEST_SUITE_P(
    Rays, RayBox,
    testing::Values(RayCase{"front", D3DXVECTOR3(-5, 0, 0), D3DXVECTOR3(1, 0, 0), true, 4.0f},
                    RayCase{"long direction", D3DXVECTOR3(-5, 0, 0), D3DXVECTOR3(2, 0, 0), true, 4.0f},
                    RayCase{"inside reports exit", D3DXVECTOR3(0.5f, 0, 0), D3DXVECTOR3(-1, 0, 0), true, 1.5f},
                    RayCase{"parallel outside slab", D3DXVECTOR3(-5, 2, 0), D3DXVECTOR3(1, 0, 0), false, 0},
                    RayCase{"parallel inside slab", D3DXVECTOR3(-5, 0.5f, 0), D3DXVECTOR3(1, 0, 0), true, 4.0f},
                    RayCase{"on the face plane", D3DXVECTOR3(-5, 1, 0), D3DXVECTOR3(1, 0, 0), true, 4.0f},
                    RayCase{"pointing away", D3DXVECTOR3(-5, 0, 0), D3DXVECTOR3(-1, 0, 0), false, 0},
                    RayCase{"box behind", D3DXVECTOR3(5, 0, 0), D3DXVECTOR3(1, 0, 0), false, 0},
                    RayCase{"diagonal miss", D3DXVECTOR3(-3, 0, 0), D3DXVECTOR3(1, 1, 0), false, 0},
                    RayCase{"diagonal hit", D3DXVECTOR3(-2, -2, 0), D3DXVECTOR3(1, 1, 0), true, 1.4142135f},
                    RayCase{"nearly parallel", D3DXVECTOR3(-5, 0, 0), D3DXVECTOR3(1, 0.000001f, 0), true, 4.0f},
                    RayCase{"no direction inside", D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), true, 0.0f}),
    [](const testing::TestParamInfo<RayCase>& info) {
        // Test names may not contain blanks, so they become underscores here while the failure
        // messages keep the readable form.
        std::string name = info.param.name;
        for (char& ch : name)
        {
            if (ch == ' ')
                ch = '_';
        }
        return name;
    });

struct SphereCase
{
    D3DXVECTOR3 centre;
    float radius;
    bool hit;
};

class SphereBox : public testing::TestWithParam<SphereCase>
{
};

TEST_P(SphereBox, ComparesSquaredDistanceToTheBox)
{
    const SphereCase& c = GetParam();
    EXPECT_EQ(SphereIntersectsAabb(D3DXVECTOR3(-1, -1, -1), D3DXVECTOR3(1, 1, 1), c.radius, c.centre), c.hit);
    // The same box moved to (10, 0, 0) and scaled by 2 in world space; the radius scales with it.
    D3DXMATRIX scale, move, boxToWorld;
    // D3DX multiplies row vectors from the left, so scale * move scales first and then shifts. The
    // other order would also double the shift, to 20.
    D3DXMatrixScaling(&scale, 2, 2, 2);
    D3DXMatrixTranslation(&move, 10, 0, 0);
    D3DXMatrixMultiply(&boxToWorld, &scale, &move);
    // The centre goes through the same mapping as the box. (2, 0, 0) with radius 1 becomes (14, 0,
    // 0) with radius 2, which just touches the box face at x = 12.
    D3DXVECTOR3 worldCentre = c.centre * 2 + D3DXVECTOR3(10, 0, 0);
    EXPECT_EQ(SphereIntersectsTransformedAabb(D3DXVECTOR3(-1, -1, -1), D3DXVECTOR3(1, 1, 1), c.radius * 2, boxToWorld,
                                              worldCentre),
              c.hit);
}

INSTANTIATE_TEST_SUITE_P(
    Spheres, SphereBox,
    testing::Values(SphereCase{D3DXVECTOR3(0, 0, 0), 0.0f, true}, SphereCase{D3DXVECTOR3(2, 0, 0), 1.0f, true},
                    SphereCase{D3DXVECTOR3(2.5f, 0, 0), 1.0f, false}, SphereCase{D3DXVECTOR3(2, 2, 2), 1.73f, false},
                    SphereCase{D3DXVECTOR3(2, 2, 2), 1.74f, true}, SphereCase{D3DXVECTOR3(0, -3, 0.5f), 2.0f, true}));

TEST(SphereBox, FlattenedBoxCountsAsTouched)
{
    D3DXMATRIX flat;
    // A scale of 0 along z leaves the matrix without an inverse, so the centre cannot be taken
    // back into box space. The expected answer is then a hit, even for a sphere 100 units away.
    D3DXMatrixScaling(&flat, 1, 1, 0);
    EXPECT_TRUE(SphereIntersectsTransformedAabb(D3DXVECTOR3(-1, -1, -1), D3DXVECTOR3(1, 1, 1), 1.0f, flat,
                                                D3DXVECTOR3(100, 0, 0)));
}

TEST(ScalarHelpers, SignsRatesAndClasses)
{
    EXPECT_EQ(SignOf(0.0f), 1.0f);
    // Minus zero counts as positive, so the sign bit alone does not decide.
    EXPECT_EQ(SignOf(-0.0f), 1.0f);
    EXPECT_EQ(SignOf(-2.0f), -1.0f);
    // Time is the speed difference over the rate, whichever way it goes: 3 / 2 = 1.5. Distance is
    // that time at the mean speed: from 1 to 3 at rate 2 takes 1 s at a mean of 2, so 2.
    EXPECT_EQ(TimeToChangeSpeed(2, 0, 1), 2.0f);
    EXPECT_EQ(TimeToChangeSpeed(0, 3, 2), 1.5f);
    EXPECT_EQ(DistanceToChangeSpeed(2, 0, 1), 2.0f);
    EXPECT_EQ(DistanceToChangeSpeed(1, 3, 2), 2.0f);

    EXPECT_TRUE(IsNearZero(0.0f));
    EXPECT_TRUE(IsNearZero(-0.0000099f));
    // The threshold itself is already outside.
    EXPECT_FALSE(IsNearZero(0.00001f));
    EXPECT_TRUE(IsNaN(std::nanf("")));
    EXPECT_TRUE(IsNaN(std::nan("")));
    EXPECT_FALSE(IsNaN(1.0f));
    EXPECT_EQ(ClassifyFloat(std::nanf("")), FP_NAN);
    // 1e-40 is below FLT_MIN, the smallest normal float, but not zero.
    EXPECT_EQ(ClassifyFloat(1e-40f), FP_SUBNORMAL);
    EXPECT_EQ(ClassifyFloat(FLT_MAX * 2), FP_INFINITE);
}

TEST(RandomFloat, StaysWithinItsBoundsInEitherOrderAndReachesBoth)
{
    struct Case
    {
        float a, b;
    };
    const Case cases[] = {{2.0f, 2.0f}, {5.0f, 1.0f}, {1.0f, 5.0f}, {-3.0f, 0.5f}, {0.0f, 10000.0f}};
    for (const Case& c : cases)
    {
        // A fixed seed makes the draws repeatable, so reaching both ends does not depend on luck.
        std::srand(1);
        const float low = std::min(c.a, c.b);
        const float high = std::max(c.a, c.b);
        // Each extreme starts at the opposite bound, so it can arrive at its own bound only
        // through a drawn value, except where both bounds are equal.
        float smallest = high;
        float largest = low;
        // rand runs through all of 0..32767 in one period; enough draws see both ends.
        for (int i = 0; i < 400000; ++i)
        {
            const float value = RandomFloat(c.a, c.b);
            ASSERT_GE(value, low) << c.a << ".." << c.b;
            ASSERT_LE(value, high) << c.a << ".." << c.b;
            smallest = std::min(smallest, value);
            largest = std::max(largest, value);
        }
        // An exact comparison: both bounds belong to the range, the upper one included.
        EXPECT_EQ(smallest, low) << c.a << ".." << c.b;
        EXPECT_EQ(largest, high) << c.a << ".." << c.b;
    }
}
