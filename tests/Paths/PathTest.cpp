/*
 * Checks CPath by itself: each test builds a path of one type, then asks for positions by distance
 * along it and compares them with values worked out by hand. The types differ in what they do at
 * their very end, in whether the output is written when false is returned, and in how the height
 * is found, and the tests pin those differences down. Later tests derive paths from paths, sample
 * the way ahead, copy, clear and draw. The last group runs on a small net of nodes, where the
 * number of nodes found decides between a polyline and a smooth path.
 */
#include "Engine/CDebugInfo.h"
#include "Engine/CPath.h"
#include "Engine/NetNode.h"
#include "Engine/RegularNet.h"

#include "Support/LogWatch.h"
#include "TestSurface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
const float kPi = 3.14159265f;

float Distance(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d);
}

void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Takes the distance by value, so callers can pass an expression, and the wrapped distance a
// looping path writes back is lost in the copy. A test of the wrapping has to call the path
// directly.
bool PositionAt(CPath& path, float distance, D3DXVECTOR3& out)
{
    return path.GetPositionAtDistance(distance, out);
}

// Two vertices make a line. The buffer is a shared singleton that other tests have drawn into as
// well, so only the difference between two counts means anything.
size_t DebugLineCount()
{
    return CDebugInfo::GetInstance()->GetLines().GetVertices().size() / 2;
}
} // namespace

TEST(Path, NewPathHasNoTypeAndTheDefaults)
{
    CPath path;
    EXPECT_EQ(path.GetType(), CPath::TypeNone);
    EXPECT_EQ(path.GetSurface(), nullptr);
    EXPECT_TRUE(path.GetSnapToSurface());
    EXPECT_FALSE(path.GetLoop());
    EXPECT_TRUE(path.GetUseSmoothPath());
    EXPECT_EQ(path.GetLength(), 0.0f);
    D3DXVECTOR3 out;
    EXPECT_FALSE(PositionAt(path, 0.0f, out));
}

// One list of points with the type and length it should give. The length is compared to within one
// percent, which leaves room for a smooth path measured along its curve.
struct CustomPathCase
{
    const char* name;
    std::vector<D3DXVECTOR3> points;
    // Picks the builder: true calls the one that makes a polyline whatever the count, false the
    // one that chooses the type by the number of points.
    bool polylineOnly;
    int type;
    float length;
};

class CustomPath : public testing::TestWithParam<CustomPathCase>
{
};

TEST_P(CustomPath, TypeAndLengthFollowThePointCount)
{
    const CustomPathCase& c = GetParam();
    CPath path;
    // Switched on first so that the check after the build means something: both builders must turn
    // looping off, and a caller who wants a loop has to set it afterwards.
    path.SetLoop(true);
    EXPECT_TRUE(c.polylineOnly ? path.BuildCustomPathPolyline(c.points) : path.BuildCustomPath(c.points));
    EXPECT_EQ(path.GetType(), c.type);
    EXPECT_FALSE(path.GetLoop());
    EXPECT_NEAR(path.GetLength(), c.length, c.length * 0.01f);
    D3DXVECTOR3 start;
    ASSERT_TRUE(PositionAt(path, 0.0f, start));
    ExpectNear(start, c.points.front(), 1e-4f);
}

// Two and three points stay a polyline and four become smooth. The five points of the square would
// be enough for a smooth path, but the polyline builder keeps its corners, hence exactly 4 * 10 =
// 40.
INSTANTIATE_TEST_SUITE_P(
    Paths, CustomPath,
    testing::Values(
        CustomPathCase{"TwoPoints", {{0, 0, 0}, {3, 4, 0}}, false, CPath::TypePolyline, 5.0f},
        CustomPathCase{"ThreePoints", {{0, 0, 0}, {3, 4, 0}, {3, 10, 0}}, false, CPath::TypePolyline, 11.0f},
        CustomPathCase{"FourPoints", {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}}, false, CPath::TypeSmooth, 30.0f},
        CustomPathCase{"FivePolyline",
                       {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}, {0, 0, 0}},
                       true,
                       CPath::TypePolyline,
                       40.0f}),
    [](const testing::TestParamInfo<CustomPathCase>& info) { return std::string(info.param.name); });

// One point and an empty list are both refused, each builder under its own name in the log, and
// the path keeps the type None.
TEST(Path, TooFewPointsAreLoggedAndRefused)
{
    LogWatch log;
    CPath path;
    EXPECT_FALSE(path.BuildCustomPath({{1, 2, 3}}));
    EXPECT_FALSE(path.BuildCustomPathPolyline({}));
    EXPECT_EQ(path.GetType(), CPath::TypeNone);
    EXPECT_NE(log.Added().find("Error at function CPath::BuildCustomPath not enough points, must be at least 2.\n"),
              std::string::npos);
    EXPECT_NE(
        log.Added().find("Error at function CPath::BuildCustomPathPolyline not enough points, must be at least 2.\n"),
        std::string::npos);
}

TEST(Path, PolylineInterpolatesAndStopsAtItsEnd)
{
    CPath path;
    ASSERT_TRUE(path.BuildCustomPath({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}));
    D3DXVECTOR3 out;
    // Of the 15 units the first piece takes 10, which leaves 5 up the second one: (10, 5, 0). The
    // same call sets the direction and the position that the two getters return afterwards.
    ASSERT_TRUE(PositionAt(path, 15.0f, out));
    ExpectNear(out, D3DXVECTOR3(10, 5, 0), 1e-5f);
    ExpectNear(path.GetDirection(), D3DXVECTOR3(0, 1, 0), 1e-6f);
    ExpectNear(path.GetPosition(), out, 0.0f);

    // Exactly at the last distance nothing is written.
    D3DXVECTOR3 untouched(-1, -1, -1);
    // The end itself already counts as past the path, so false comes back. The marker value of -1
    // shows that the caller's vector is left alone, in contrast to a distance beyond the end.
    EXPECT_FALSE(PositionAt(path, 20.0f, untouched));
    ExpectNear(untouched, D3DXVECTOR3(-1, -1, -1), 0.0f);

    // Beyond it the last point, and the direction of the last piece.
    EXPECT_FALSE(PositionAt(path, 25.0f, out));
    ExpectNear(out, D3DXVECTOR3(10, 10, 0), 0.0f);
    ExpectNear(path.GetDirection(), D3DXVECTOR3(0, 1, 0), 1e-6f);
}

TEST(Path, LoopingWrapsTheCallersDistance)
{
    CPath path;
    ASSERT_TRUE(path.BuildCustomPath({{0, 0, 0}, {10, 0, 0}}));
    path.SetLoop(true);
    // Must be a variable: 25 on a path of length 10 is two full rounds and 5 more, and the call
    // stores that 5 back into it.
    float distance = 25.0f;
    D3DXVECTOR3 out;
    ASSERT_TRUE(path.GetPositionAtDistance(distance, out));
    EXPECT_FLOAT_EQ(distance, 5.0f);
    ExpectNear(out, D3DXVECTOR3(5, 0, 0), 1e-5f);

    // With looping off the same 25 is refused and stays 25, so a caller can still see how far it
    // overshot.
    path.DisableLoop();
    distance = 25.0f;
    EXPECT_FALSE(path.GetPositionAtDistance(distance, out));
    EXPECT_EQ(distance, 25.0f);
}

// A smooth path asked for more than its length returns false but writes its last point, and
// remembers it as the current position. A false result therefore does not mean an unusable vector
// here.
TEST(Path, SmoothPathReportsItsEndAsReached)
{
    CPath path;
    ASSERT_TRUE(path.BuildCustomPath({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}}));
    const float length = path.GetLength();
    D3DXVECTOR3 out;
    ASSERT_TRUE(PositionAt(path, length * 0.5f, out));
    ExpectNear(path.GetDirection(), D3DXVECTOR3(1, 0, 0), 1e-3f);
    EXPECT_FALSE(PositionAt(path, length + 5.0f, out));
    ExpectNear(out, D3DXVECTOR3(40, 0, 0), 1e-3f);
    ExpectNear(path.GetPosition(), out, 0.0f);
}

TEST(Path, LineGoesFromStartToEnd)
{
    CPath path;
    // The ends differ by (0, 8, 6), so the length is 10 and the direction (0, 0.8, 0.6). Height
    // counts in the length like the other two axes.
    ASSERT_TRUE(path.BuildLinePath(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 8, 6)));
    EXPECT_EQ(path.GetType(), CPath::TypeLine);
    EXPECT_FLOAT_EQ(path.GetLength(), 10.0f);
    ExpectNear(path.GetDirection(), D3DXVECTOR3(0, 0.8f, 0.6f), 1e-6f);
    D3DXVECTOR3 out;
    ASSERT_TRUE(PositionAt(path, 5.0f, out));
    ExpectNear(out, D3DXVECTOR3(0, 4, 3), 1e-5f);
    // At exactly its length a line returns false yet writes its end, where a polyline at the same
    // spot writes nothing.
    EXPECT_FALSE(PositionAt(path, 10.0f, out));
    ExpectNear(out, D3DXVECTOR3(0, 8, 6), 0.0f);

    // Equal ends keep the direction of the line before.
    ASSERT_TRUE(path.BuildLinePath(D3DXVECTOR3(1, 1, 1), D3DXVECTOR3(1, 1, 1)));
    ExpectNear(path.GetDirection(), D3DXVECTOR3(0, 0.8f, 0.6f), 1e-6f);
    EXPECT_FALSE(PositionAt(path, 0.0f, out));
    ExpectNear(out, D3DXVECTOR3(1, 1, 1), 0.0f);
}

// One place on a circle. Direction 1 runs clockwise seen from +z and 2 counter-clockwise, as the
// quarter rows show by ending below and above the centre.
struct CircleCase
{
    const char* name;
    int direction;
    // Counted in quarter turns of the circle really used, so 1 stands for 10.1 * pi / 2 units of
    // distance along the path.
    float distanceInQuarters;
    D3DXVECTOR3 position;
    D3DXVECTOR3 heading;
};

class CirclePath : public testing::TestWithParam<CircleCase>
{
};

// The start lies 10 from the centre, but the path runs at 1.01 times that, 10.1. Its length is the
// radius times the span of pi, and a position at distance 0 is (15.1, 5), not the start that was
// passed in.
TEST_P(CirclePath, RunsRoundTheCentreAtOnePointOhOneTimesTheDistance)
{
    const CircleCase& c = GetParam();
    CPath path;
    ASSERT_TRUE(path.BuildCirclePath(D3DXVECTOR3(15, 5, 2), D3DXVECTOR3(5, 5, 2), c.direction, kPi));
    EXPECT_FLOAT_EQ(path.GetCircleRadius(), 10.1f);
    EXPECT_NEAR(path.GetLength(), 10.1f * kPi, 1e-4f);
    D3DXVECTOR3 out(0, 0, 2);
    ASSERT_TRUE(PositionAt(path, c.distanceInQuarters * 10.1f * kPi / 2.0f, out));
    ExpectNear(out, c.position, 1e-4f);
    // The looser tolerance is needed by the row at 1.999 quarters. It is 0.001 * pi / 2, about
    // 0.0016, short of the half turn, and its heading is off (0, -1, 0) by that much.
    ExpectNear(path.GetDirection(), c.heading, 2e-3f);
}

INSTANTIATE_TEST_SUITE_P(Paths, CirclePath,
                         testing::Values(CircleCase{"ClockwiseStart", 1, 0.0f, {15.1f, 5, 2}, {0, -1, 0}},
                                         CircleCase{"ClockwiseQuarter", 1, 1.0f, {5, -5.1f, 2}, {-1, 0, 0}},
                                         CircleCase{"CounterClockwiseQuarter", 2, 1.0f, {5, 15.1f, 2}, {-1, 0, 0}},
                                         CircleCase{
                                             "CounterClockwiseNearlyHalf", 2, 1.999f, {-5.1f, 5.0159f, 2}, {0, -1, 0}}),
                         [](const testing::TestParamInfo<CircleCase>& info) { return std::string(info.param.name); });

// Past its span a circle returns false and writes nothing, unlike a line or a smooth path, which
// hand out their last point.
TEST(Path, CircleEndsAtItsSpan)
{
    CPath path;
    ASSERT_TRUE(path.BuildCirclePath(D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(0, 0, 0), 1, kPi));
    D3DXVECTOR3 out(7, 7, 7);
    EXPECT_FALSE(PositionAt(path, 10.1f * kPi + 0.01f, out));
    ExpectNear(out, D3DXVECTOR3(7, 7, 7), 0.0f);
    // Snapping off keeps whatever height the caller's vector held.
    path.SetSnapToSurface(false);
    // With snapping off the circle sets x and y alone, so the 7 that was in z before the call is
    // still there. Callers have to put a height in first.
    ASSERT_TRUE(PositionAt(path, 1.0f, out));
    EXPECT_EQ(out.z, 7.0f);
    // Start and centre coincide, which leaves a radius of 0, and the build is refused.
    EXPECT_FALSE(path.BuildCirclePath(D3DXVECTOR3(1, 1, 0), D3DXVECTOR3(1, 1, 0), 2, kPi));
}

// The end is an offset from the centre, not a position. A positive turn runs counter-clockwise,
// and endRadius is the length of the offset.
struct ArcCase
{
    const char* name;
    D3DXVECTOR3 end;
    // Signed angle from the start, which lies along +x from the centre, to the end.
    float turn;
    float endRadius;
};

class ArcPath : public testing::TestWithParam<ArcCase>
{
};

TEST_P(ArcPath, ElevenPointsTurnRoundTheCentre)
{
    const ArcCase& c = GetParam();
    const D3DXVECTOR3 centre(100, 50, 3);
    const D3DXVECTOR3 start = centre + D3DXVECTOR3(10, 0, 0);
    CPath path;
    path.SetLoop(true);
    ASSERT_TRUE(path.BuildArcPath(start, centre, centre + c.end));
    EXPECT_EQ(path.GetType(), CPath::TypeSmooth);
    EXPECT_FALSE(path.GetLoop());
    const std::vector<D3DXVECTOR3>& points = path.GetBezier().GetControlPoints();
    ASSERT_EQ(points.size(), 11u);
    ExpectNear(points.front(), start, 0.0f);
    ExpectNear(points.back(), centre + c.end, 0.0f);
    // The two ends are checked exactly above; the nine points between move angle and radius evenly
    // together. Halfway through the counter-clockwise quarter f is 0.5, which gives 45 degrees and
    // a radius of 0.5 * 10 + 0.5 * 20 = 15.
    for (int i = 1; i <= 9; ++i)
    {
        const float f = float(i) / 10.0f;
        const float angle = f * c.turn;
        const float r = (1.0f - f) * 10.0f + f * c.endRadius;
        ExpectNear(points[i], centre + D3DXVECTOR3(r * std::cos(angle), r * std::sin(angle), 0.0f), 1e-3f);
    }
}

// The arc takes the shorter way round: (-10, -10) lies at 225 degrees counter-clockwise, so it
// turns -135 instead. With the end straight opposite both ways are equally long, and the clockwise
// one is taken.
INSTANTIATE_TEST_SUITE_P(
    Paths, ArcPath,
    testing::Values(ArcCase{"CounterClockwiseQuarter", {0, 20, 0}, kPi / 2, 20.0f},
                    ArcCase{"ClockwiseQuarter", {0, -20, 0}, -kPi / 2, 20.0f},
                    ArcCase{"ClockwiseThreeQuarterTurnTheShortWay", {-10, -10, 0}, -3.0f * kPi / 4, std::sqrt(200.0f)},
                    ArcCase{"StraightBackGoesClockwise", {-5, 0, 0}, -kPi, 5.0f}),
    [](const testing::TestParamInfo<ArcCase>& info) { return std::string(info.param.name); });

// Both objects are null here, and so also the same. The build is refused and the path is left
// without a type.
TEST(Path, ArcAroundObjectsNeedsTwoDifferentObjects)
{
    CPath path;
    EXPECT_FALSE(path.BuildArcPathAroundObjects(D3DXVECTOR3(0, 0, 0), nullptr, nullptr));
    EXPECT_EQ(path.GetType(), CPath::TypeNone);
}

TEST(Path, NearestPositionIsTheClosestOfThirtyOneSamples)
{
    // 31 samples of a 30-long line lie one unit apart.
    CPath line;
    ASSERT_TRUE(line.BuildLinePath(D3DXVECTOR3(0, 10, 0), D3DXVECTOR3(30, 10, 0)));
    D3DXVECTOR3 position;
    float distance = -1.0f;
    // The closest point of the line would be at 12.4, but the search looks at samples and settles
    // for the one at 12. The distance it returns is measured along the path, not from the asking
    // point.
    ASSERT_TRUE(line.FindNearestPosition(D3DXVECTOR3(12.4f, 0, 0), position, distance));
    ExpectNear(position, D3DXVECTOR3(12, 10, 0), 1e-4f);
    EXPECT_NEAR(distance, 12.0f, 1e-4f);

    // The end of every type is one of the samples.
    ASSERT_TRUE(line.FindNearestPosition(D3DXVECTOR3(40, 10, 0), position, distance));
    ExpectNear(position, D3DXVECTOR3(30, 10, 0), 1e-4f);
    EXPECT_EQ(distance, 30.0f);
    CPath polyline;
    ASSERT_TRUE(polyline.BuildCustomPath({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}));
    // A polyline writes nothing at exactly its last distance, so getting (10, 10) at 20 shows that
    // the search covers the end in spite of that.
    ASSERT_TRUE(polyline.FindNearestPosition(D3DXVECTOR3(10, 11, 0), position, distance));
    ExpectNear(position, D3DXVECTOR3(10, 10, 0), 1e-4f);
    EXPECT_EQ(distance, 20.0f);
    CPath circle;
    ASSERT_TRUE(circle.BuildCirclePath(D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(0, 0, 0), 2, kPi));
    // The half turn starts at (10.1, 0) and ends at (-10.1, 0), and that last sample is the
    // nearest one to the asking point.
    ASSERT_TRUE(circle.FindNearestPosition(D3DXVECTOR3(-20, 0, 0), position, distance));
    ExpectNear(position, D3DXVECTOR3(-10.1f, 0, 0), 1e-3f);

    // Ties go to the first sample found.
    ASSERT_TRUE(line.FindNearestPosition(D3DXVECTOR3(12.5f, 0, 0), position, distance));
    EXPECT_NEAR(distance, 12.0f, 1e-4f);

    CPath empty;
    EXPECT_FALSE(empty.FindNearestPosition(D3DXVECTOR3(0, 0, 0), position, distance));
}

TEST(Path, IntermediatePathOfLengthZeroIsALineToTheNearestSample)
{
    CPath target;
    ASSERT_TRUE(target.BuildLinePath(D3DXVECTOR3(0, 10, 0), D3DXVECTOR3(30, 10, 0)));
    CPath path;
    ASSERT_TRUE(path.BuildLinePath(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(20, 0, 0)));
    float rejoin = 99.0f;
    // The path is source and result at once: its position at 12.4 becomes the start, and then the
    // connection replaces it. Callers who still need the old path have to copy it first.
    ASSERT_TRUE(path.BuildIntermediatePath(12.4f, &target, &rejoin, 0.0f));
    EXPECT_EQ(path.GetType(), CPath::TypeLine);
    ExpectNear(path.GetLineStart(), D3DXVECTOR3(12.4f, 0, 0), 1e-5f);
    ExpectNear(path.GetLineEnd(), D3DXVECTOR3(12, 10, 0), 1e-4f);
    // For a connection of length 0 the rejoin distance is not written, so the 99 put in beforehand
    // stays.
    EXPECT_EQ(rejoin, 99.0f);
}

// The nearest sample on the target is at 12, and the length of 6 is added, so the curve joins at
// 18. The inner control points lie a third of that length, 2 units, along each path: 12.4 + 2 =
// 14.4 after the start and 18 - 2 = 16 before the end.
TEST(Path, IntermediatePathCurvesOntoTheNewPath)
{
    CPath target;
    ASSERT_TRUE(target.BuildLinePath(D3DXVECTOR3(0, 10, 0), D3DXVECTOR3(30, 10, 0)));
    CPath path;
    ASSERT_TRUE(path.BuildLinePath(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(20, 0, 0)));
    float rejoin = 0.0f;
    ASSERT_TRUE(path.BuildIntermediatePath(12.4f, &target, &rejoin, 6.0f));
    EXPECT_EQ(path.GetType(), CPath::TypeSmooth);
    EXPECT_NEAR(rejoin, 18.0f, 1e-4f);
    const std::vector<D3DXVECTOR3>& points = path.GetBezier().GetControlPoints();
    ASSERT_EQ(points.size(), 4u);
    ExpectNear(points[0], D3DXVECTOR3(12.4f, 0, 0), 1e-4f);
    ExpectNear(points[1], D3DXVECTOR3(14.4f, 0, 0), 1e-4f);
    ExpectNear(points[2], D3DXVECTOR3(16, 10, 0), 1e-4f);
    ExpectNear(points[3], D3DXVECTOR3(18, 10, 0), 1e-4f);
}

// The order of the calls matters. To reach its own message a later call must still find a position
// on the path, so the first three failures have to leave the line in place; after the last one the
// path has no type.
TEST(Path, IntermediatePathFailuresAreLogged)
{
    LogWatch log;
    CPath target;
    ASSERT_TRUE(target.BuildLinePath(D3DXVECTOR3(0, 10, 0), D3DXVECTOR3(30, 10, 0)));
    CPath path;
    ASSERT_TRUE(path.BuildLinePath(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(20, 0, 0)));
    EXPECT_FALSE(path.BuildIntermediatePath(1.0f, nullptr, nullptr, 0.0f));
    // The line is 20 long, so there is no position at 25 to start from.
    EXPECT_FALSE(path.BuildIntermediatePath(25.0f, &target, nullptr, 0.0f));
    CPath empty;
    EXPECT_FALSE(path.BuildIntermediatePath(1.0f, &empty, nullptr, 0.0f));
    // The connection would end beyond the new path's end.
    EXPECT_FALSE(path.BuildIntermediatePath(19.0f, &target, nullptr, 15.0f));
    EXPECT_EQ(path.GetType(), CPath::TypeNone);
    const std::string added = log.Added();
    for (const char* message :
         {"Error at function CPath::BuildIntermediatePath, new path is null.\n",
          "Error at function CPath::BuildIntermediatePath, failed to get initial position on this path.\n",
          "Error at function CPath::BuildIntermediatePath, failed to get nearest position on new path.\n",
          "Error at function CPath::BuildIntermediatePath, failed to get additional position on new path.\n"})
        EXPECT_NE(added.find(message), std::string::npos) << message;
}

TEST(Path, ResampleRebuildsThroughEvenlySpacedPositions)
{
    CPath path;
    ASSERT_TRUE(path.BuildCustomPath({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}));
    // Two samples are too few and are refused, and the path must survive the refusal, because the
    // next line resamples the same one.
    EXPECT_FALSE(path.Resample(2));
    // Five samples over a length of 20 lie 5 apart, both ends included. The result passes through
    // the corner as before, but as a smooth path instead of a polyline.
    ASSERT_TRUE(path.Resample(5));
    EXPECT_EQ(path.GetType(), CPath::TypeSmooth);
    const std::vector<D3DXVECTOR3> expected = {{0, 0, 0}, {5, 0, 0}, {10, 0, 0}, {10, 5, 0}, {10, 10, 0}};
    const std::vector<D3DXVECTOR3>& points = path.GetBezier().GetControlPoints();
    ASSERT_EQ(points.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        ExpectNear(points[i], expected[i], 1e-3f);

    CPath round;
    ASSERT_TRUE(round.BuildCustomPathPolyline({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}));
    // Set after the build, which would have switched it off. A looping path gets one point more
    // than asked, a copy of the first that closes it, hence five points for four samples.
    round.SetLoop(true);
    ASSERT_TRUE(round.Resample(4));
    EXPECT_TRUE(round.GetLoop());
    ASSERT_EQ(round.GetBezier().GetControlPoints().size(), 5u);
    ExpectNear(round.GetBezier().GetControlPoints().back(), D3DXVECTOR3(0, 0, 0), 0.0f);
}

TEST(Path, BlockedAheadAndEndingWithinSampleTheWayAhead)
{
    CPath path;
    ASSERT_TRUE(path.BuildCustomPath({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}}));
    std::vector<D3DXVECTOR3> asked;
    // Records each position it is asked about and calls it free, which makes the number and the
    // reach of the samples visible: four over 8 units, the last one at 8.
    auto freeWay = [&asked](const D3DXVECTOR3& p) {
        asked.push_back(p);
        return false;
    };
    EXPECT_FALSE(path.IsBlockedAhead(freeWay, 8.0f, 4));
    ASSERT_EQ(asked.size(), 4u);
    ExpectNear(asked.back(), D3DXVECTOR3(8, 0, 0), 0.05f);
    EXPECT_TRUE(path.IsBlockedAhead([](const D3DXVECTOR3& p) { return p.x > 5.0f; }, 8.0f, 4));
    // A negative limit counts as blocked even though the callback finds the way free. With no
    // samples, as in the next check, nothing is blocked although the callback would say so.
    EXPECT_TRUE(path.IsBlockedAhead(freeWay, -1.0f, 4));
    EXPECT_FALSE(path.IsBlockedAhead([](const D3DXVECTOR3&) { return true; }, 8.0f, 0));

    EXPECT_FALSE(path.EndsWithin(10.0f, 5));
    EXPECT_TRUE(path.EndsWithin(path.GetLength() + 1.0f, 5));
    EXPECT_TRUE(path.EndsWithin(-1.0f, 5));
    EXPECT_FALSE(path.EndsWithin(100.0f, 0));
    // Looping must not hide the end: a wrapped distance would be found again at the start of the
    // path. The flag has to be unchanged after the question.
    path.SetLoop(true);
    EXPECT_TRUE(path.EndsWithin(path.GetLength() + 1.0f, 5));
    EXPECT_TRUE(path.GetLoop());

    CPath polyline;
    ASSERT_TRUE(polyline.BuildCustomPath({{0, 0, 0}, {10, 0, 0}}));
    // The last sample falls exactly on the length of 10, where a polyline returns false, so this
    // counts as reaching the end; at 9 it still gets a position.
    EXPECT_TRUE(polyline.EndsWithin(10.0f, 5));
    EXPECT_FALSE(polyline.EndsWithin(9.0f, 5));
}

// Clearing the copy must leave the control points of the original in place. The self-assignment
// checks that the target is not emptied before its own contents are read.
TEST(Path, CopiesAreIndependentAndSelfAssignmentKeepsThePath)
{
    CPath path;
    ASSERT_TRUE(path.BuildCustomPath({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 5, 0}}));
    path.SetLoop(true);
    CPath copy = path;
    EXPECT_EQ(copy.GetType(), CPath::TypeSmooth);
    EXPECT_TRUE(copy.GetLoop());
    EXPECT_FLOAT_EQ(copy.GetLength(), path.GetLength());
    copy.Clear();
    EXPECT_EQ(path.GetBezier().GetPointCount(), 4u);
    CPath& same = path;
    path = same;
    EXPECT_EQ(path.GetBezier().GetPointCount(), 4u);
    EXPECT_EQ(path.GetType(), CPath::TypeSmooth);
}

TEST(Path, ClearKeepsSurfaceAndFlags)
{
    CPath path;
    path.SetSnapToSurface(false);
    path.SetUseSmoothPath(false);
    ASSERT_TRUE(path.BuildCustomPath({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 5, 0}}));
    // Comes after the build, which resets the flag. Clear has to drop the shape, with the spline
    // inside the Bezier as well, but keep this flag and the two set above.
    path.SetLoop(true);
    path.Clear();
    EXPECT_EQ(path.GetType(), CPath::TypeNone);
    EXPECT_EQ(path.GetBezier().GetPointCount(), 0u);
    EXPECT_EQ(path.GetBezier().GetSpline().GetPointCount(), 0u);
    EXPECT_TRUE(path.GetLoop());
    EXPECT_FALSE(path.GetSnapToSurface());
    EXPECT_FALSE(path.GetUseSmoothPath());
}

// A builder function and the number of debug lines its path should add.
struct DrawCase
{
    const char* name;
    std::function<void(CPath&)> build;
    size_t lines;
};

class PathDrawing : public testing::TestWithParam<DrawCase>
{
};

TEST_P(PathDrawing, DrawsItsShapeAndMarkers)
{
    CPath path;
    GetParam().build(path);
    // Set after the build has reset it. The line counts must hold with looping on, and drawing
    // must leave the flag as it found it.
    path.SetLoop(true);
    const size_t before = DebugLineCount();
    path.DrawDebug(CDebugInfo::GetInstance());
    EXPECT_EQ(DebugLineCount() - before, GetParam().lines);
    EXPECT_TRUE(path.GetLoop());
}

// A polyline gets a marker of 7 lines at both ends and a line for each of its two pieces, 16
// together. A line is drawn as a single piece and a circle as ten, both without markers, and a
// path with no type draws nothing.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathDrawing,
    testing::Values(DrawCase{"Polyline",
                             [](CPath& p) {
                                 p.BuildCustomPath({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
                             },
                             7 + 2 + 7},
                    DrawCase{"Line",
                             [](CPath& p) {
                                 p.BuildLinePath({0, 0, 0}, {10, 0, 0});
                             },
                             1},
                    DrawCase{"Circle",
                             [](CPath& p) {
                                 p.BuildCirclePath({10, 0, 0}, {0, 0, 0}, 1, kPi);
                             },
                             10},
                    // The spline's 1000 pieces, a cube per spline point (4 pieces x 3 samples + 1) and two markers.
                    DrawCase{"Smooth",
                             [](CPath& p) {
                                 p.BuildCustomPath({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 5, 0}, {40, 5, 0}});
                             },
                             1000 + 12 * 7 + 2 * 7},
                    DrawCase{"None", [](CPath&) {}, 0}),
    [](const testing::TestParamInfo<DrawCase>& info) { return std::string(info.param.name); });

// A corridor two rows deep, cell size 1, the ground rising by half a unit per column; the second row lacks its
// last two nodes.
class NetPath : public testing::Test
{
  protected:
    // The ground function gets row and column. NAN marks a spot without a node, here columns 7 and
    // 8 of the second row; elsewhere the height is half the column, so column 5 lies at 2.5.
    NetPath()
        : m_Surface("PathCorridor.bin", {9, 2, 1.0f, [](int row, int column) {
                                             return row == 1 && column >= 7 ? NAN : 0.5f * float(column);
                                         }})
    {
    }

    // Built anew for each test. Its nodes can be asked for once IsReady has been confirmed, so the
    // tests begin with that assertion.
    TestSurface m_Surface;
};

TEST_F(NetPath, FiveNodesFromAPointMakeAPolylineFromTheStart)
{
    ASSERT_TRUE(m_Surface.IsReady());
    CPath path;
    path.SetSurface(m_Surface.Get());
    path.SetUseSmoothPath(false);
    const D3DXVECTOR3 start(0.2f, 0.5f, 0.0f);
    // The start lies in the cell of column 0 and the target is five columns on. The net gives five
    // nodes, and the exact start goes in front of them, which makes six points.
    ASSERT_TRUE(path.BuildNetPathFromPoint(start, m_Surface.Node(0, 5)));
    ASSERT_EQ(path.GetNetNodes().size(), 5u);
    EXPECT_EQ(path.GetType(), CPath::TypePolyline);
    const std::vector<PathPoint>& polyline = path.GetPolyline();
    ASSERT_EQ(polyline.size(), 6u);
    ExpectNear(polyline[0].position, start, 0.0f);
    EXPECT_EQ(polyline[0].distance, 0.0f);
    ExpectNear(polyline[5].position, m_Surface.Node(0, 5)->GetPosition(), 0.0f);
    // Distances along a polyline are running sums of the piece lengths in space, so the rise of
    // the ground counts too.
    float expected = 0.0f;
    for (size_t i = 1; i < polyline.size(); ++i)
    {
        expected += Distance(polyline[i].position, polyline[i - 1].position);
        EXPECT_FLOAT_EQ(polyline[i].distance, expected);
    }
}

// One node more than in the test above turns the result smooth, although the smooth flag is off in
// both. The curve ends at the fifth node, index 4, and not at the target node that was asked for.
TEST_F(NetPath, SixNodesFromAPointMakeASmoothPathEndingAtTheFifth)
{
    ASSERT_TRUE(m_Surface.IsReady());
    CPath path;
    path.SetSurface(m_Surface.Get());
    path.SetUseSmoothPath(false);
    const D3DXVECTOR3 start(0.2f, 0.5f, 0.0f);
    ASSERT_TRUE(path.BuildNetPathFromPoint(start, m_Surface.Node(0, 6)));
    ASSERT_EQ(path.GetNetNodes().size(), 6u);
    EXPECT_EQ(path.GetType(), CPath::TypeSmooth);
    const std::vector<D3DXVECTOR3>& points = path.GetBezier().GetControlPoints();
    ASSERT_EQ(points.size(), 5u);
    ExpectNear(points.front(), start, 0.0f);
    ExpectNear(points.back(), path.GetNetNodes()[4]->GetPosition(), 0.0f);
}

// Here the given target itself is the end. Its x and y are kept, and its z of 9 gives way to the
// height of the node of its cell: column 4 gives 2.0, column 7 gives 3.5.
TEST_F(NetPath, ToAPointEndsAtTheExactTargetAtTheHeightOfItsNode)
{
    ASSERT_TRUE(m_Surface.IsReady());
    CPath path;
    path.SetSurface(m_Surface.Get());
    path.SetUseSmoothPath(false);
    path.SetLoop(true);
    ASSERT_TRUE(path.BuildNetPathToPoint(D3DXVECTOR3(0.2f, 0.5f, 0.0f), D3DXVECTOR3(4.3f, 0.2f, 9.0f)));
    EXPECT_FALSE(path.GetLoop());
    ASSERT_EQ(path.GetType(), CPath::TypePolyline);
    ExpectNear(path.GetPolyline().back().position, D3DXVECTOR3(4.3f, 0.2f, 2.0f), 1e-6f);
    EXPECT_EQ(path.GetPolyline().size(), 6u);

    ASSERT_TRUE(path.BuildNetPathToPoint(D3DXVECTOR3(0.2f, 0.5f, 0.0f), D3DXVECTOR3(7.6f, 0.4f, 9.0f)));
    ASSERT_EQ(path.GetType(), CPath::TypeSmooth);
    ExpectNear(path.GetBezier().GetControlPoints().back(), D3DXVECTOR3(7.6f, 0.4f, 3.5f), 1e-6f);

    // A target over no node of the net.
    EXPECT_FALSE(path.BuildNetPathToPoint(D3DXVECTOR3(0.2f, 0.5f, 0.0f), D3DXVECTOR3(40.0f, 30.0f, 0.0f)));
}

// Between two nodes both ends count as nodes: columns 0 to 3 are four and give a polyline, 0 to 4
// are five and give a smooth path. From a free point the change comes at six.
TEST_F(NetPath, NodeToNodeByCount)
{
    ASSERT_TRUE(m_Surface.IsReady());
    CPath path;
    path.SetSurface(m_Surface.Get());
    path.SetUseSmoothPath(false);
    ASSERT_TRUE(path.BuildNetPath(m_Surface.Node(0, 0), m_Surface.Node(0, 3)));
    EXPECT_EQ(path.GetType(), CPath::TypePolyline);
    EXPECT_EQ(path.GetPolyline().size(), 4u);
    ASSERT_TRUE(path.BuildNetPath(m_Surface.Node(0, 0), m_Surface.Node(0, 4)));
    EXPECT_EQ(path.GetType(), CPath::TypeSmooth);
    EXPECT_EQ(path.GetBezier().GetPointCount(), 5u);

    // A way from a node to itself is refused, as are a null node, a path without a surface and, at
    // the end, a surface that is not ready.
    EXPECT_FALSE(path.BuildNetPath(m_Surface.Node(0, 0), m_Surface.Node(0, 0)));
    EXPECT_FALSE(path.BuildNetPath(nullptr, m_Surface.Node(0, 0)));
    CPath without;
    EXPECT_FALSE(without.BuildNetPath(m_Surface.Node(0, 0), m_Surface.Node(0, 4)));
    EXPECT_FALSE(without.BuildNetPathFromPoint(D3DXVECTOR3(0, 0, 0), m_Surface.Node(0, 4)));
    EXPECT_FALSE(without.BuildNetPathToPoint(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(4, 0, 0)));
    CSurface notReady;
    without.SetSurface(&notReady);
    EXPECT_FALSE(without.BuildNetPath(m_Surface.Node(0, 0), m_Surface.Node(0, 4)));
}

TEST_F(NetPath, LinesAndCirclesFollowTheGroundWhenSnapping)
{
    ASSERT_TRUE(m_Surface.IsReady());
    CPath line;
    line.SetSurface(m_Surface.Get());
    // The ends are at height 50, far above the ground. With snapping on that is replaced by the
    // ground at x = 3, which is 0.5 * 3 = 1.5; with it off the 50 comes back.
    ASSERT_TRUE(line.BuildLinePath(D3DXVECTOR3(0, 0.5f, 50), D3DXVECTOR3(8, 0.5f, 50)));
    D3DXVECTOR3 out;
    ASSERT_TRUE(PositionAt(line, 3.0f, out));
    ExpectNear(out, D3DXVECTOR3(3, 0.5f, 1.5f), 1e-5f);
    line.SetSnapToSurface(false);
    ASSERT_TRUE(PositionAt(line, 3.0f, out));
    EXPECT_FLOAT_EQ(out.z, 50.0f);

    CPath circle;
    circle.SetSurface(m_Surface.Get());
    // The radius is 0.5 * 1.01, so the start of the circle stays over the corridor at x = 4, where
    // the ground is 2 high. That replaces the 77 put into the vector.
    ASSERT_TRUE(circle.BuildCirclePath(D3DXVECTOR3(4, 0.5f, 0), D3DXVECTOR3(4, 0, 0), 2, 2.0f * kPi));
    out = D3DXVECTOR3(0, 0, 77);
    ASSERT_TRUE(PositionAt(circle, 0.0f, out));
    EXPECT_NEAR(out.z, 2.0f, 1e-4f);
    // Three cells off the net no ground is found: x and y are written, the position kept.
    ASSERT_TRUE(circle.BuildCirclePath(D3DXVECTOR3(4, 4, 0), D3DXVECTOR3(4, 0, 0), 2, 2.0f * kPi));
    const D3DXVECTOR3 before = circle.GetPosition();
    out = D3DXVECTOR3(0, 0, 77);
    // False is returned although x and y have already been written: 4 * 1.01 = 4.04. After such a
    // call the caller's vector is half new and half old, while the stored position is still the
    // earlier one.
    EXPECT_FALSE(PositionAt(circle, 0.0f, out));
    EXPECT_NEAR(out.y, 4.04f, 1e-4f);
    ExpectNear(circle.GetPosition(), before, 0.0f);
}

TEST_F(NetPath, MarkersTakeTheLargerCellSizeAndNodesGetAxesInNetDebugMode)
{
    ASSERT_TRUE(m_Surface.IsReady());
    CPath path;
    path.SetSurface(m_Surface.Get());
    path.SetUseSmoothPath(false);
    ASSERT_TRUE(path.BuildNetPath(m_Surface.Node(0, 0), m_Surface.Node(0, 2)));
    // A global switch, on for this one drawing and off again at once, since tests that count lines
    // later would otherwise get the extra axes too.
    g_bNetDebugMode = true;
    const size_t before = DebugLineCount();
    path.DrawDebug(CDebugInfo::GetInstance());
    g_bNetDebugMode = false;
    // Two markers of 7 and the two pieces between them make 16; each of the three nodes adds three
    // axes, which makes 25.
    EXPECT_EQ(DebugLineCount() - before, 7 + 2 + 7 + 3 * 3u);
    // Fetched after the drawing, which may have moved the buffer. A line takes two vertices, so
    // the first one added here begins at index 2 * before.
    const auto& vertices = CDebugInfo::GetInstance()->GetLines().GetVertices();
    // The first marker's upright line is one cell high.
    EXPECT_FLOAT_EQ(vertices[2 * before + 1].z - vertices[2 * before].z, 1.0f);
}
