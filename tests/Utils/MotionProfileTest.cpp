/*
 * Checks how MotionProfile plans a move as accelerate, cruise and decelerate segments, and how
 * Update carries it out. The constructor takes the start position, maximum speed, acceleration and
 * deceleration. SetTarget builds the plan from the current position and speed, after which a test
 * either inspects the segments or steps the motion to rest and looks at where it went. Position
 * tolerances allow for the finite step, since a step moves at the speed it ends with.
 */
#include "Engine/MotionProfile.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
struct Expected
{
    int kind;
    float duration;
    float direction;
};

// Kinds and directions must agree exactly, durations within rounding.
void ExpectPlan(const MotionProfile& profile, const std::vector<Expected>& expected)
{
    const std::deque<MotionSegment>& segments = profile.GetSegments();
    // A differing size ends the helper here, before the loop could index past the shorter list;
    // the calling test itself goes on.
    ASSERT_EQ(segments.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
    {
        EXPECT_EQ(segments[i].kind, expected[i].kind) << i;
        EXPECT_NEAR(segments[i].duration, expected[i].duration, 1e-5f) << i;
        EXPECT_EQ(segments[i].direction, expected[i].direction) << i;
    }
}

// Runs the motion at 1/64 s per step; returns the time it took and the range of positions it passed.
struct MotionRun
{
    // The extremes start beyond any position used here, so the first update replaces both.
    float seconds = 0, lowest = 1e30f, highest = -1e30f;
    bool speedNeverNegative = true;
};

MotionRun RunToRest(MotionProfile& profile, float limit = 100.0f)
{
    MotionRun run;
    // The limit ends the loop for a motion that does not come to rest.
    while (profile.IsMoving() && run.seconds < limit)
    {
        // 1/64 is exact in binary, so adding it up brings no rounding error and 3 s is exactly 192
        // steps.
        profile.Update(1.0f / 64);
        run.seconds += 1.0f / 64;
        run.lowest = std::min(run.lowest, profile.GetPosition());
        run.highest = std::max(run.highest, profile.GetPosition());
        run.speedNeverNegative = run.speedNeverNegative && profile.GetSpeed() >= 0.0f;
    }
    return run;
}
void UpdateFor(MotionProfile& profile, float seconds)
{
    for (float t = 0; t < seconds; t += 1.0f / 64)
        profile.Update(1.0f / 64);
}
} // namespace

// Speeding up to 2 at rate 1 takes 2 s and covers 2 units, and so does slowing down. The remaining
// 6 units at speed 2 take 3 s, 7 s altogether.
TEST(MotionProfile, PlansTrapezoidWhenThereIsRoomForTheMaximumSpeed)
{
    MotionProfile profile(0, 2, 1, 1);
    EXPECT_TRUE(profile.IsIdle());
    profile.SetTarget(10);
    ExpectPlan(profile,
               {{MotionSegment::Accelerate, 2, 1}, {MotionSegment::Cruise, 3, 1}, {MotionSegment::Decelerate, 2, 1}});
    MotionRun run = RunToRest(profile);
    EXPECT_NEAR(run.seconds, 7.0f, 1.0f / 64);
    EXPECT_NEAR(profile.GetPosition(), 10.0f, 0.02f);
    EXPECT_LE(run.highest, 10.02f);
    EXPECT_TRUE(profile.IsIdle());
}

TEST(MotionProfile, PlansTriangleWhenTheMoveIsShort)
{
    MotionProfile profile(0, 2, 1, 1);
    // With both rates 1, a peak speed v needs v*v/2 for each ramp, so 2 units give v = sqrt(2).
    // That is below the maximum of 2, and there is no cruise.
    profile.SetTarget(2);
    ExpectPlan(profile,
               {{MotionSegment::Accelerate, std::sqrt(2.0f), 1}, {MotionSegment::Decelerate, std::sqrt(2.0f), 1}});
    RunToRest(profile);
    EXPECT_NEAR(profile.GetPosition(), 2.0f, 0.02f);

    MotionProfile backwards(5, 2, 1, 4);
    backwards.SetTarget(4);
    // Peak speed sqrt(2 / (1/4 + 1)) = sqrt(1.6).
    float peak = std::sqrt(1.6f);
    ExpectPlan(backwards, {{MotionSegment::Accelerate, peak, -1}, {MotionSegment::Decelerate, peak / 4, -1}});
    RunToRest(backwards);
    EXPECT_NEAR(backwards.GetPosition(), 4.0f, 0.02f);
}

TEST(MotionProfile, RetargetingBehindStopsFirstThenMovesBack)
{
    MotionProfile profile(0, 2, 1, 1);
    profile.SetTarget(10);
    UpdateFor(profile, 3.0f); // 2 s up to speed 2, then 1 s cruising
    // The exact value would be 4; steps of 1/64 s at their end speed add 2 / 128, about 0.016,
    // during the acceleration.
    EXPECT_NEAR(profile.GetPosition(), 4.0f, 0.02f);
    EXPECT_EQ(profile.GetSpeed(), 2.0f);

    profile.SetTarget(0);
    const std::deque<MotionSegment>& plan = profile.GetSegments();
    // One segment to stop, then a full three-part move the other way.
    ASSERT_EQ(plan.size(), 4u);
    EXPECT_EQ(plan[0].kind, MotionSegment::Decelerate);
    EXPECT_EQ(plan[0].direction, 1.0f);
    EXPECT_NEAR(plan[0].duration, 2.0f, 1e-5f);
    for (size_t i = 1; i < 4; ++i)
        EXPECT_EQ(plan[i].direction, -1.0f);
    // Stopping from speed 2 takes 2 units, so the way back starts at 6. Two ramps of 2 units leave
    // 2 units to cruise, which is 1 s.
    EXPECT_NEAR(plan[2].duration, 1.0f, 0.02f);
    MotionRun run = RunToRest(profile);
    EXPECT_NEAR(run.highest, 6.0f, 0.05f); // overshoots by the stopping distance
    EXPECT_NEAR(profile.GetPosition(), 0.0f, 0.05f);
}

TEST(MotionProfile, RetargetingInsideTheStoppingDistanceOvershootsAndComesBack)
{
    MotionProfile profile(0, 2, 1, 1);
    profile.SetTarget(10);
    UpdateFor(profile, 3.0f);
    profile.SetTarget(5); // one unit ahead, but stopping takes two
    // Stopping leads to 6, one unit past the target, so the plan brakes at once and then returns.
    EXPECT_EQ(profile.GetSegments().front().kind, MotionSegment::Decelerate);
    MotionRun run = RunToRest(profile);
    EXPECT_NEAR(run.highest, 6.0f, 0.05f);
    EXPECT_NEAR(profile.GetPosition(), 5.0f, 0.05f);
}

TEST(MotionProfile, SameTargetKeepsThePlanAndHaltKeepsTheSpeed)
{
    MotionProfile profile(0, 2, 1, 1);
    profile.SetTarget(10);
    profile.Update(1.0f);
    size_t segments = profile.GetSegments().size();
    profile.SetTarget(10);
    EXPECT_EQ(profile.GetSegments().size(), segments);

    // Halt drops the plan and makes the current position the target, but the speed reached after 1
    // s stays at 1.
    profile.Halt();
    EXPECT_TRUE(profile.IsIdle());
    EXPECT_EQ(profile.GetTarget(), profile.GetPosition());
    EXPECT_NEAR(profile.GetSpeed(), 1.0f, 1e-6f);
    // The kept speed is planned from: a target behind starts with a stop.
    profile.SetTarget(-10);
    EXPECT_EQ(profile.GetSegments().front().kind, MotionSegment::Decelerate);
    EXPECT_EQ(profile.GetSegments().front().direction, 1.0f);
}

TEST(MotionProfile, SettersDropThePlanAndIgnoreRatesOfZeroOrLess)
{
    MotionProfile profile(0, 2, 1, 1);
    // Rates of zero or less would make the ramp times infinite or negative. Both calls are
    // ignored, and the plan comes out as with rates of 1.
    profile.SetAcceleration(0);
    profile.SetDeceleration(-3);
    profile.SetTarget(10);
    ExpectPlan(profile,
               {{MotionSegment::Accelerate, 2, 1}, {MotionSegment::Cruise, 3, 1}, {MotionSegment::Decelerate, 2, 1}});

    profile.SetAcceleration(2);
    EXPECT_TRUE(profile.IsIdle());
    profile.SetPosition(3);
    // Setting the position also moves the target there, so no move is left over.
    EXPECT_EQ(profile.GetPosition(), 3.0f);
    EXPECT_EQ(profile.GetTarget(), 3.0f);

    // The constructor does not keep unusable rates either: the plan equals the one for rates of 1.
    MotionProfile badRates(0, 2, 0, -1);
    badRates.SetTarget(10);
    ExpectPlan(badRates,
               {{MotionSegment::Accelerate, 2, 1}, {MotionSegment::Cruise, 3, 1}, {MotionSegment::Decelerate, 2, 1}});
}

TEST(MotionProfile, NegativeMaximumSpeedNeverRunsBackwards)
{
    MotionProfile profile(0, 2, 1, 1);
    profile.SetMaxSpeed(-2);
    profile.SetTarget(10);
    // Five seconds are enough to show any drift, whether or not the motion ever reports rest.
    MotionRun run = RunToRest(profile, 5.0f);
    EXPECT_TRUE(run.speedNeverNegative);
    EXPECT_EQ(profile.GetPosition(), 0.0f);
}

TEST(MotionProfile, UpdateSpansSegmentBoundariesInOneStep)
{
    MotionProfile stepped(0, 2, 1, 1);
    stepped.SetTarget(10);
    stepped.Update(2.5f);
    // The rest of the step past the end of the acceleration carries on cruising: 2 s at the reached speed of 2
    // (a step moves at the speed it ends with), then 0.5 s cruising.
    EXPECT_NEAR(stepped.GetPosition(), 5.0f, 1e-5f);
    // The finished acceleration is gone; the rest of the cruise and the deceleration remain.
    EXPECT_EQ(stepped.GetSegments().size(), 2u);
    // A step far longer than the remaining plan has to use it up and stop there.
    stepped.Update(100.0f);
    EXPECT_TRUE(stepped.IsIdle());
}
