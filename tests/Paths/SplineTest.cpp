/*
 * Checks how points become curves that are measured and walked by distance, for splines, Bezier
 * paths and the single Catmull-Rom and Hermite curves. A spline only marks itself changed when
 * points are edited and builds its pieces at the next length or position query, while a Bezier
 * path adds pieces as points arrive and builds a sampled spline on top of them later. Position
 * queries return success and fill an output argument, and GetDirection then answers for the last
 * position asked for, so the order of calls matters throughout.
 */
#include "Engine/CBezierPath.h"
#include "Engine/CCatmullRomCurve.h"
#include "Engine/CDebugInfo.h"
#include "Engine/CHermiteCurve.h"
#include "Engine/CSpline.h"

#include "Support/LogWatch.h"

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

// The tolerance holds for each component by itself, not for the distance; a tolerance of 0 demands
// equal values.
void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// The spline comes back with its points but not yet built; the first query does that.
CSpline MakeSpline(const std::vector<D3DXVECTOR3>& points)
{
    CSpline spline;
    for (const D3DXVECTOR3& p : points)
        spline.AddPoint(p);
    return spline;
}

// Points on a circle of the given radius about the origin, from angle 0 to the given end angle.
std::vector<D3DXVECTOR3> ArcPoints(float radius, float endAngle, int count)
{
    std::vector<D3DXVECTOR3> points;
    for (int i = 0; i < count; ++i)
    {
        // Both ends are included, so count must be at least 2 or this divides by zero. With 9
        // points up to kPi / 2, i = 4 gives kPi / 4.
        float a = endAngle * float(i) / float(count - 1);
        points.push_back(D3DXVECTOR3(radius * std::cos(a), radius * std::sin(a), 0.0f));
    }
    return points;
}
} // namespace

struct SplineLengthCase
{
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    std::vector<D3DXVECTOR3> points;
    float expectedLength;
    float tolerance;
};

class SplineLength : public testing::TestWithParam<SplineLengthCase>
{
};

TEST_P(SplineLength, MatchesTheCurveWithinTheChordError)
{
    const SplineLengthCase& c = GetParam();
    CSpline spline = MakeSpline(c.points);
    // Has to come first: asking for the length builds the pieces, whereas GetSegments returns just
    // what is already there.
    EXPECT_NEAR(spline.GetLength(), c.expectedLength, c.tolerance);
    ASSERT_EQ(spline.GetSegments().size(), c.points.size() - 1);
    // Every point carries the distance at which its piece ends; pieces follow each other without gaps.
    EXPECT_EQ(spline.GetPoint(0).distance, 0.0f);
    for (size_t i = 0; i < spline.GetSegments().size(); ++i)
    {
        const auto& segment = *spline.GetSegments()[i];
        // Compared exactly, because even a rounding gap between two pieces would leave distances
        // that belong to neither.
        EXPECT_EQ(segment.start, i == 0 ? 0.0f : spline.GetSegments()[i - 1]->end);
        EXPECT_EQ(spline.GetPoint(i + 1).distance, segment.end);
        EXPECT_GT(segment.end, segment.start);
    }
}

// Expected lengths come from geometry: Climbing has three steps of 10 * sqrt(2), about 42.43 in
// all, and QuarterCircle is 100 * kPi / 2, about 157.08. The arcs get wider tolerances because the
// spline only approximates a circle between its points.
INSTANTIATE_TEST_SUITE_P(
    Splines, SplineLength,
    testing::Values(SplineLengthCase{"TwoPoints", {{0, 0, 0}, {3, 4, 0}}, 5.0f, 1e-4f},
                    SplineLengthCase{"ThreeInLine", {{0, 0, 0}, {10, 0, 0}, {20, 0, 0}}, 20.0f, 1e-3f},
                    SplineLengthCase{
                        "Climbing", {{0, 0, 0}, {0, 10, 10}, {0, 20, 20}, {0, 30, 30}}, 30.0f * std::sqrt(2.0f), 1e-3f},
                    SplineLengthCase{"QuarterCircle", ArcPoints(100.0f, kPi / 2, 9), 50.0f * kPi, 0.3f},
                    SplineLengthCase{"HalfCircle", ArcPoints(10.0f, kPi, 13), 10.0f * kPi, 0.05f}),
    [](const testing::TestParamInfo<SplineLengthCase>& info) { return std::string(info.param.name); });

TEST(Spline, TwoPointsGiveTheMidpointAtHalfTheirDistance)
{
    CSpline spline = MakeSpline({{0, 0, 0}, {10, 20, 0}});
    D3DXVECTOR3 position;
    // The length is sqrt(500), about 22.36, so half of it is 11.18 along the line. This query also
    // sets the direction read below.
    ASSERT_TRUE(spline.GetPositionAtDistance(spline.GetLength() * 0.5f, position));
    ExpectNear(position, D3DXVECTOR3(5, 10, 0), 1e-3f);
    D3DXVECTOR3 expected(1, 2, 0);
    D3DXVec3Normalize(&expected, &expected);
    ExpectNear(spline.GetDirection(), expected, 1e-4f);
}

TEST(Spline, PositionsAlongAStraightLineAreAtTheirDistance)
{
    CSpline spline = MakeSpline({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}, {40, 0, 0}});
    // The distances include a joint between two pieces (10) and both ends (0 and 40), which must
    // all still be answered.
    for (float d : {0.0f, 2.5f, 10.0f, 17.0f, 33.3f, 40.0f})
    {
        D3DXVECTOR3 position;
        ASSERT_TRUE(spline.GetPositionAtDistance(d, position)) << d;
        ExpectNear(position, D3DXVECTOR3(d, 0, 0), 0.02f);
    }
    D3DXVECTOR3 untouched(7, 7, 7);
    // The spline is 40 long; a distance outside it returns false and leaves the output argument as
    // it was.
    EXPECT_FALSE(spline.GetPositionAtDistance(40.5f, untouched));
    EXPECT_FALSE(spline.GetPositionAtDistance(-0.5f, untouched));
    ExpectNear(untouched, D3DXVECTOR3(7, 7, 7), 0.0f);
}

TEST(Spline, AddingAPointRebuildsOnTheNextQuery)
{
    CSpline spline = MakeSpline({{0, 0, 0}, {10, 0, 0}});
    EXPECT_NEAR(spline.GetLength(), 10.0f, 1e-4f);
    EXPECT_FALSE(spline.IsChanged());
    spline.AddPoint(D3DXVECTOR3(10, 10, 0));
    EXPECT_TRUE(spline.IsChanged());
    // GetSegments does not rebuild, so it still shows the single piece from before the new point.
    // The position query below brings the second.
    EXPECT_EQ(spline.GetSegments().size(), 1u);
    D3DXVECTOR3 position;
    ASSERT_TRUE(spline.GetPositionAtDistance(15.0f, position));
    EXPECT_FALSE(spline.IsChanged());
    EXPECT_EQ(spline.GetSegments().size(), 2u);
    // The straight steps add up to 20, and a curve bending through the same corner must be longer.
    EXPECT_GT(spline.GetLength(), 20.0f);

    spline.RemovePoint(2);
    EXPECT_NEAR(spline.GetLength(), 10.0f, 1e-4f);
}

TEST(Spline, OnePointLogsAndAnswersNothing)
{
    LogWatch log;
    CSpline spline = MakeSpline({{1, 2, 3}});
    EXPECT_FALSE(spline.Build());
    EXPECT_TRUE(spline.GetSegments().empty());
    // A failed build leaves the changed mark set, so the spline does not pass for built.
    EXPECT_TRUE(spline.IsChanged());
    EXPECT_NE(log.Added().find("Error: spline must have more than one point!"), std::string::npos);
    D3DXVECTOR3 position;
    EXPECT_FALSE(spline.GetPositionAtDistance(0.0f, position));
    EXPECT_EQ(spline.GetLength(), 0.0f);
    EXPECT_EQ(CSpline().GetLength(), 0.0f);
}

TEST(Spline, BadIndicesAreLoggedNotFollowed)
{
    LogWatch log;
    CSpline spline = MakeSpline({{1, 2, 3}, {4, 5, 6}});
    // Indices start at 0, so 2 is one past the last of two points; the call is logged and removes
    // nothing.
    spline.RemovePoint(2);
    EXPECT_EQ(spline.GetPointCount(), 2u);
    // A bad index yields a point at the origin instead of reading outside the list.
    PathPoint point = spline.GetPoint(5);
    ExpectNear(point.position, D3DXVECTOR3(0, 0, 0), 0.0f);
    EXPECT_NE(log.Added().find("Error at function CSpline::RemovePoint"), std::string::npos);
    EXPECT_NE(log.Added().find("Error at function CSpline::GetPoint"), std::string::npos);
}

TEST(Spline, CopiesShareTheirPiecesAndKeepTheirPoints)
{
    CSpline spline = MakeSpline({{0, 0, 0}, {10, 0, 0}, {20, 5, 0}});
    spline.Build();
    CSpline copy = spline;
    // The segments are held through pointers, so this compares identity: copying a built spline
    // does not duplicate its pieces.
    EXPECT_EQ(copy.GetSegments()[0], spline.GetSegments()[0]);
    copy.AddPoint(D3DXVECTOR3(30, 5, 0));
    EXPECT_EQ(spline.GetPointCount(), 3u);
    EXPECT_FALSE(spline.IsChanged());
}

TEST(Spline, ChordPointLiesAtTheRadiusFromTheBase)
{
    CSpline line = MakeSpline({{0, 0, 0}, {10, 0, 0}, {20, 0, 0}, {30, 0, 0}});
    ExpectNear(line.GetPointAtChordDistance(5.0f, 7.0f), D3DXVECTOR3(12, 0, 0), 0.02f);

    // On a circle the chord is shorter than the arc, so the point lies further along than the radius.
    CSpline circle = MakeSpline(ArcPoints(50.0f, kPi, 25));
    D3DXVECTOR3 base;
    ASSERT_TRUE(circle.GetPositionAtDistance(20.0f, base));
    // The base lies at angle 20 / 50 = 0.4. A chord of 40 on radius 50 spans 2 * asin(0.4), about
    // 0.82, so the point found is near angle 1.22, some 41 further along the arc.
    D3DXVECTOR3 ahead = circle.GetPointAtChordDistance(20.0f, 40.0f);
    EXPECT_NEAR(Distance(ahead, base), 40.0f, 0.01f);
    EXPECT_NEAR(Distance(ahead, D3DXVECTOR3(0, 0, 0)), 50.0f, 0.2f);
    // Angles grow along this half circle, so a larger one proves that the point lies ahead of the
    // base and not behind it.
    EXPECT_GT(std::atan2(ahead.y, ahead.x), std::atan2(base.y, base.x));

    // A radius beyond the end gives the last point.
    ExpectNear(line.GetPointAtChordDistance(25.0f, 50.0f), D3DXVECTOR3(30, 0, 0), 0.0f);
}

TEST(CatmullRomCurve, EndOfTheTableIsTheEndPoint)
{
    CCatmullRomCurve curve;
    curve.Set(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), D3DXVECTOR3(2, 1, 0), D3DXVECTOR3(3, 3, 0));
    // Eleven entries bound ten intervals. The curve itself runs from the second point to the
    // third; the outer two only shape it.
    ASSERT_EQ(curve.GetTable().size(), 11u);
    EXPECT_EQ(curve.GetTable().front(), 0.0f);
    EXPECT_EQ(curve.GetTable().back(), 1.0f);
    D3DXVECTOR3 position;
    curve.GetPositionAt(1.0f, position);
    ExpectNear(position, D3DXVECTOR3(2, 1, 0), 1e-5f);
    curve.GetPositionAt(0.0f, position);
    ExpectNear(position, D3DXVECTOR3(1, 0, 0), 1e-5f);

    LogWatch log;
    curve.GetPositionAt(1.5f, position);
    // A parameter above 1 is logged with its value and answered with the end point exactly.
    ExpectNear(position, D3DXVECTOR3(2, 1, 0), 0.0f);
    EXPECT_NE(log.Added().find("Error! 1.500000"), std::string::npos);
}

TEST(BezierPath, FourPointsGiveOnePieceOverItsMeasuredLength)
{
    CBezierPath path;
    D3DXVECTOR3 position;
    path.AddPoint(D3DXVECTOR3(0, 0, 0));
    path.AddPoint(D3DXVECTOR3(10, 0, 0));
    path.AddPoint(D3DXVECTOR3(20, 0, 0));
    // A Bezier piece takes four control points, so with three there is no length and even distance
    // 0 has no position.
    EXPECT_FALSE(path.GetBezierPositionAtDistance(0.0f, position));
    EXPECT_EQ(path.GetBezierLength(), 0.0f);
    path.AddPoint(D3DXVECTOR3(30, 0, 0));
    ASSERT_EQ(path.GetSegments().size(), 1u);
    EXPECT_EQ(path.GetSegments()[0].start, 0.0f);
    EXPECT_NEAR(path.GetBezierLength(), 30.0f, 1e-4f);
    ASSERT_TRUE(path.GetBezierPositionAtDistance(15.0f, position));
    ExpectNear(position, D3DXVECTOR3(15, 0, 0), 1e-4f);
    ExpectNear(path.GetDirection(), D3DXVECTOR3(1, 0, 0), 1e-5f);
    EXPECT_FALSE(path.GetBezierPositionAtDistance(30.5f, position));
    EXPECT_FALSE(path.GetBezierPositionAtDistance(-0.5f, position));
}

TEST(BezierPath, AFifthPointTakesOverFromTheMiddleOfTheFirstPiece)
{
    CBezierPath path;
    for (const D3DXVECTOR3& p :
         {D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(20, 10, 0), D3DXVECTOR3(20, 20, 0)})
        path.AddPoint(p);
    // Copied, not referenced, because the next AddPoint may change or move the stored pieces and
    // the old end is still needed.
    const CBezierPath::TBezierSegment first = path.GetSegments()[0];
    D3DXVECTOR3 early;
    ASSERT_TRUE(path.GetBezierPositionAtDistance(first.end * 0.25f, early));

    path.AddPoint(D3DXVECTOR3(10, 30, 0));
    ASSERT_EQ(path.GetSegments().size(), 2u);
    const CBezierPath::TBezierSegment& second = path.GetSegments()[1];
    // The new piece starts at half the first one's length, so from there on distances belong to
    // it. A quarter of the first length still falls on the old piece and must give the same
    // position as before.
    EXPECT_FLOAT_EQ(second.start, first.end * 0.5f);
    EXPECT_FLOAT_EQ(path.GetBezierLength(), second.end);
    ExpectNear(second.d, D3DXVECTOR3(10, 30, 0), 0.0f);
    ExpectNear(second.c, D3DXVECTOR3(20, 20, 0), 0.0f);

    D3DXVECTOR3 position;
    ASSERT_TRUE(path.GetBezierPositionAtDistance(first.end * 0.25f, position));
    ExpectNear(position, early, 0.0f);
    // Where the new piece starts it continues the old curve at its middle.
    ASSERT_TRUE(path.GetBezierPositionAtDistance(second.start, position));
    // The middle of a cubic weighs its control points 1/8, 3/8, 3/8, 1/8: x = 3.75 + 7.5 + 2.5 =
    // 13.75 and y = 0 + 3.75 + 2.5 = 6.25.
    ExpectNear(position, D3DXVECTOR3(13.75f, 6.25f, 0.0f), 1e-4f);
    ASSERT_TRUE(path.GetBezierPositionAtDistance(path.GetBezierLength(), position));
    ExpectNear(position, D3DXVECTOR3(10, 30, 0), 1e-4f);
}

TEST(BezierPath, BuildSamplesEachPieceAtNearlyEqualSpacing)
{
    CBezierPath path;
    for (const D3DXVECTOR3& p : ArcPoints(100.0f, kPi, 8))
        path.AddPoint(p);
    // Four points give the first piece and each further point one more, so 8 points give 5.
    ASSERT_EQ(path.GetSegments().size(), 5u);
    EXPECT_FALSE(path.IsBuilt());
    // The length builds the spline; nothing else needs to be asked first.
    float length = path.GetLength();
    EXPECT_TRUE(path.IsBuilt());
    // The chain cuts inside its control points; the spline measures the curve it really draws.
    EXPECT_GT(length, 0.8f * path.GetBezierLength());
    EXPECT_LT(length, path.GetBezierLength());
    // Three samples per piece, the default here, plus one closing point: 16.
    EXPECT_EQ(path.GetSpline().GetPointCount(), 5u * 3u + 1u);
    ExpectNear(path.GetSpline().GetPoints().front().position, D3DXVECTOR3(100, 0, 0), 1e-4f);
    ExpectNear(path.GetSpline().GetPoints().back().position, ArcPoints(100.0f, kPi, 8).back(), 0.0f);

    D3DXVECTOR3 position;
    ASSERT_TRUE(path.GetPositionAtDistance(length * 0.5f, position));
    ExpectNear(path.GetDirection(), path.GetSpline().GetDirection(), 0.0f);
    EXPECT_FALSE(path.GetPositionAtDistance(length + 1.0f, position));

    path.SetSamplesPerSegment(5);
    // The new sample count already shows in the spline, with no call to Build in between.
    EXPECT_EQ(path.GetSpline().GetPointCount(), 5u * 5u + 1u);
    path.AddPoint(D3DXVECTOR3(-100, -50, 0));
    EXPECT_FALSE(path.IsBuilt());

    LogWatch log;
    path.SetSamplesPerSegment(0);
    // At least one sample per piece is kept: 0 is logged and raised to 1.
    EXPECT_EQ(path.GetSamplesPerSegment(), 1);
    EXPECT_NE(log.Added().find("Error at function CBezierPath::SetSamplesPerSegment"), std::string::npos);
}

TEST(BezierPath, ClearEmptiesEverything)
{
    CBezierPath path;
    for (const D3DXVECTOR3& p : ArcPoints(10.0f, kPi, 6))
        path.AddPoint(p);
    path.Build();
    path.Clear();
    EXPECT_EQ(path.GetPointCount(), 0u);
    EXPECT_TRUE(path.GetSegments().empty());
    EXPECT_EQ(path.GetSpline().GetPointCount(), 0u);
    EXPECT_EQ(path.GetBezierLength(), 0.0f);
    // Asked before GetLength, since that call may try to build.
    EXPECT_FALSE(path.IsBuilt());
    EXPECT_EQ(path.GetLength(), 0.0f);
}

TEST(HermiteCurve, StraightCurveIsMeasuredAndWalkedByLength)
{
    // Both tangents equal the step from start to end, which reduces the cubic to even motion along
    // a line, so parameter 0.5 is exactly x = 5.
    CHermiteCurve curve(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(10, 0, 0),
                        2.0f);
    EXPECT_NEAR(curve.GetLength(), 10.0f, 1e-4f);
    // The last constructor argument is the wanted step length: 10 / 2 gives 5 steps.
    EXPECT_EQ(curve.GetStepCount(), 5);
    D3DXVECTOR3 position;
    curve.GetPositionAt(0.5f, position);
    ExpectNear(position, D3DXVECTOR3(5, 0, 0), 1e-4f);
    ExpectNear(curve.GetDirection(), D3DXVECTOR3(1, 0, 0), 1e-4f);
    // The search wraps round from the last interval it used.
    curve.GetPositionAt(0.1f, position);
    ExpectNear(position, D3DXVECTOR3(1, 0, 0), 1e-4f);
    // Parameters outside 0 to 1 are held to the nearer end of the curve.
    curve.GetPositionAt(3.0f, position);
    ExpectNear(position, D3DXVECTOR3(10, 0, 0), 1e-4f);
    curve.GetPositionAt(-1.0f, position);
    ExpectNear(position, D3DXVECTOR3(0, 0, 0), 0.0f);

    ExpectNear(curve.GetControlPoint(2), D3DXVECTOR3(10, 0, 0), 0.0f);
    // The four control points have indices 0 to 3; any other index gives the zero vector.
    ExpectNear(curve.GetControlPoint(7), D3DXVECTOR3(0, 0, 0), 0.0f);

    CHermiteCurve coarse(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(10, 0, 0),
                         0.0f);
    // A step length of 0 ends in a single step, not in a division by zero.
    EXPECT_EQ(coarse.GetStepCount(), 1);
}

TEST(Spline, DrawDebugAddsTheCurveAndACubePerPoint)
{
    CDebugInfo* debug = CDebugInfo::GetInstance();
    CSpline spline = MakeSpline({{0, 0, 0}, {10, 0, 0}, {20, 10, 0}});
    // The debug lines are shared through a singleton and may already hold some from elsewhere, so
    // only the growth is measured.
    const size_t before = debug->GetLines().GetVertices().size();
    spline.DrawDebug(D3DXCOLOR(0, 0, 1, 1));
    // Two vertices per line: 1000 lines for the curve and 12 edges for each of the 3 cubes, 2072
    // in all.
    EXPECT_EQ(debug->GetLines().GetVertices().size() - before, 2u * (1000u + 3u * 12u));
}
