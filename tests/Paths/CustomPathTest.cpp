/*
 * Drives the custom path functions of UnitManager: a test adds points to the manager's pending
 * list, calls a build with a name and a type word, and then looks at the stored path, the log and
 * what is left pending. The pending list is state shared between calls, so much of the checking is
 * about which outcomes empty it and which keep it for the next build. Helpers hold the comparing
 * of vectors, the search in the log and the adding of points. The later tests bring in a walkable
 * surface and the global debug line buffer, where lines are counted as a difference before and
 * after a call.
 */
#include "Engine/CDebugInfo.h"
#include "Engine/CPath.h"
#include "Engine/NetNode.h"
#include "Engine/UnitManager.h"

#include "Support/LogWatch.h"
#include "TestSurface.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace
{
void ExpectNear(const D3DXVECTOR3& actual, const D3DXVECTOR3& expected, float tolerance)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

// Matches a substring, so a test can give just the constant beginning of a message, as the test of
// huge FilletRect counts does with a text that stops at "number of points".
bool Logged(const LogWatch& log, const std::string& text)
{
    return log.Added().find(text) != std::string::npos;
}
} // namespace

// GoogleTest makes a new fixture object for every test, so the pending points and path names of
// one test are gone in the next.
class CustomPaths : public testing::Test
{
  protected:
    // Appends to whatever is still pending and clears nothing first. After a build that kept its
    // points, a second call would therefore extend the old list, not start a new one.
    void AddPoints(const std::vector<D3DXVECTOR3>& points)
    {
        for (const D3DXVECTOR3& p : points)
            m_Manager.AddCustomPathPoint(p);
    }

    UnitManager m_Manager{nullptr};
};

// One build by type word. When built is false the test returns before it reads pathType and
// shapePoints, so the refused rows carry 0 in both.
struct TypeWordCase
{
    // Becomes the suffix of the test's name, where GoogleTest takes no spaces or other
    // punctuation. That is why it is separate from word, which may be "Points " or empty.
    const char* name;
    const char* word;
    std::vector<D3DXVECTOR3> points;
    bool built;
    int pathType;
    size_t shapePoints;
};

class PathTypeWords : public CustomPaths, public testing::WithParamInterface<TypeWordCase>
{
};

TEST_P(PathTypeWords, ChooseTheBuilderExactly)
{
    const TypeWordCase& c = GetParam();
    // Set up before the build, because the refused rows look for their message in what this watch
    // reports as added.
    LogWatch log;
    AddPoints(c.points);
    m_Manager.BuildCustomPath("Round", c.word);
    CPath* path = m_Manager.GetCustomPath("Round");
    if (!c.built)
    {
        EXPECT_EQ(path, nullptr);
        EXPECT_TRUE(
            Logged(log, "Error at function UnitManager::BuildCustomPath failed to build new path, bad path type.\n"));
        // A bad word keeps the pending points for the next build.
        EXPECT_EQ(m_Manager.GetPathPoints().size(), c.points.size());
        return;
    }
    // Has to be an ASSERT: the lines below dereference the path, and an EXPECT would carry on with
    // a null pointer.
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->GetType(), c.pathType);
    EXPECT_TRUE(m_Manager.GetPathPoints().empty());
    // The shape is kept in a different place for each type: control points of the Bezier for a
    // smooth path, the point list for a polyline.
    const size_t shape =
        c.pathType == CPath::TypeSmooth ? path->GetBezier().GetPointCount() : path->GetPolyline().size();
    EXPECT_EQ(shape, c.shapePoints);
}

// The word is matched by case and to the last character, so "points" and "Points " are refused.
// For FilletRect the third point is no position: its x is the half-width 2 and its y the count 6,
// from which 29 points come.
INSTANTIATE_TEST_SUITE_P(
    Paths, PathTypeWords,
    testing::Values(
        TypeWordCase{"Points", "Points", {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, true, CPath::TypeSmooth, 4},
        TypeWordCase{
            "Polyline", "Polyline", {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, true, CPath::TypePolyline, 4},
        TypeWordCase{"FilletRect", "FilletRect", {{0, 0, 0}, {10, 0, 0}, {2, 6, 0}}, true, CPath::TypeSmooth, 29},
        TypeWordCase{"LowerCase", "points", {{0, 0, 0}, {10, 0, 0}}, false, 0, 0},
        TypeWordCase{"Spaced", "Points ", {{0, 0, 0}, {10, 0, 0}}, false, 0, 0},
        TypeWordCase{"Empty", "", {{0, 0, 0}, {10, 0, 0}}, false, 0, 0}),
    [](const testing::TestParamInfo<TypeWordCase>& info) { return std::string(info.param.name); });

// Follows one name through a build, a refused second build and a rebuild. Lengths tell which
// points won: (3, 4) gives 5 and (6, 8) gives 10.
TEST_F(CustomPaths, TwoPointsMakeAPolylineAndANameIsBuiltOnce)
{
    LogWatch log;
    AddPoints({{0, 0, 0}, {3, 4, 0}});
    m_Manager.BuildCustomPath("Walk", "Points");
    ASSERT_NE(m_Manager.GetCustomPath("Walk"), nullptr);
    EXPECT_EQ(m_Manager.GetCustomPath("Walk")->GetType(), CPath::TypePolyline);
    EXPECT_FLOAT_EQ(m_Manager.GetCustomPathLength("Walk"), 5.0f);

    // A name already taken is refused and the pending points are dropped, unlike a bad type word,
    // which keeps them. The length staying at 5 shows that the stored path was not touched.
    AddPoints({{0, 0, 0}, {6, 8, 0}});
    m_Manager.BuildCustomPath("Walk", "Points");
    EXPECT_TRUE(Logged(log, "Error at function UnitManager::BuildCustomPath failed to build new path, path with name "
                            "Walk already exist.\n"));
    EXPECT_TRUE(m_Manager.GetPathPoints().empty());
    EXPECT_FLOAT_EQ(m_Manager.GetCustomPathLength("Walk"), 5.0f);

    // The rebuild must fill the existing path object and not replace it, so a pointer taken
    // earlier stays valid while the length goes from 5 to 10.
    CPath* before = m_Manager.GetCustomPath("Walk");
    AddPoints({{0, 0, 0}, {6, 8, 0}});
    m_Manager.RebuildCustomPath("Walk", "Points");
    EXPECT_EQ(m_Manager.GetCustomPath("Walk"), before);
    EXPECT_FLOAT_EQ(m_Manager.GetCustomPathLength("Walk"), 10.0f);

    m_Manager.SetPathLoop("Walk", true);
    EXPECT_TRUE(m_Manager.GetCustomPath("Walk")->GetLoop());
    // Nothing is expected here beyond the call returning: setting the loop of an unknown name must
    // do no harm.
    m_Manager.SetPathLoop("Nowhere", true);
}

// The axis runs from A (0, 0) to B (10, 0) with half-width 2. Indices 0 to 3 are half of the first
// side, 4 to 10 the end at B, 11 to 17 the side back, 18 to 25 the end at A, and 26 to 28 lead
// back to the start.
TEST_F(CustomPaths, FilletRectIsAClosedStadiumOfTwentyNinePoints)
{
    AddPoints({{0, 0, 0}, {10, 0, 0}, {2, 6, 0}});
    m_Manager.BuildCustomPath("Stadium", "FilletRect");
    CPath* path = m_Manager.GetCustomPath("Stadium");
    ASSERT_NE(path, nullptr);
    const std::vector<D3DXVECTOR3>& points = path->GetBezier().GetControlPoints();
    ASSERT_EQ(points.size(), 4u + 7u + 7u + 8u + 2u + 1u);
    // A tolerance of zero asks for the closing point to equal the first one exactly, not merely to
    // lie close to it.
    ExpectNear(points.front(), points.back(), 0.0f);
    // The first side runs from the middle to B at y = 2, the second back from B to A at y = -2.
    for (size_t i = 0; i <= 3; ++i)
        ExpectNear(points[i], D3DXVECTOR3(5.0f + 5.0f * float(i) / 3.0f, 2, 0), 1e-5f);
    for (size_t j = 0; j <= 6; ++j)
        ExpectNear(points[11 + j], D3DXVECTOR3(10.0f - 10.0f * float(j) / 6.0f, -2, 0), 1e-5f);
    // The round ends keep the half-width from their centres.
    for (size_t k = 4; k <= 10; ++k)
        EXPECT_NEAR(std::hypot(points[k].x - 10.0f, points[k].y), 2.0f, 1e-5f) << k;
    for (size_t k = 18; k <= 25; ++k)
        EXPECT_NEAR(std::hypot(points[k].x, points[k].y), 2.0f, 1e-5f) << k;
    // The two straight sides are 10 long each, so anything above 20 comes from the round ends.
    EXPECT_GT(path->GetLength(), 20.0f);
}

TEST_F(CustomPaths, FilletRectCountBelowFiveUsesFive)
{
    // Counts past the int range below are below five too.
    for (float count : {3.0f, -1.0f, -3e9f, -std::numeric_limits<float>::infinity()})
    {
        // The count is part of the name because a name can be built once; with a shared name the
        // second count would be refused as already existing.
        const std::string name = "Small" + std::to_string(count);
        AddPoints({{0, 0, 0}, {10, 0, 0}, {2, count, 0}});
        m_Manager.BuildCustomPath(name, "FilletRect");
        ASSERT_NE(m_Manager.GetCustomPath(name), nullptr) << count;
        // n = 5, h = 2: 3 + 6 + 6 + 7 + 1 + 1.
        EXPECT_EQ(m_Manager.GetCustomPath(name)->GetBezier().GetPointCount(), 24u) << count;
    }
}

// Negative infinity is raised to five in the test above, while positive infinity and NaN are
// refused. NaN compares false with every number, so a lower bound alone does not sort it out.
TEST_F(CustomPaths, FilletRectRefusesAHugeOrNonNumericCount)
{
    for (float count : {1e9f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()})
    {
        LogWatch log;
        AddPoints({{0, 0, 0}, {10, 0, 0}, {2, count, 0}});
        m_Manager.BuildCustomPath("Huge", "FilletRect");
        EXPECT_EQ(m_Manager.GetCustomPath("Huge"), nullptr) << count;
        // This refusal empties the pending list, whereas the one for too few points keeps it. The
        // next count in the loop relies on that, since it adds three fresh points.
        EXPECT_TRUE(m_Manager.GetPathPoints().empty());
        EXPECT_TRUE(Logged(log, "Error at function UnitManager::BuildCustomPathFilletRect, failed to build path, "
                                "number of points"));
    }
}

TEST_F(CustomPaths, TooFewPointsKeepThePendingPoints)
{
    LogWatch log;
    AddPoints({{0, 0, 0}, {10, 0, 0}});
    m_Manager.BuildCustomPath("Stadium", "FilletRect");
    EXPECT_TRUE(Logged(log, "Error at function UnitManager::BuildCustomPathFilletRect, failed to build path, number of "
                            "points for fillet rect path must be 3.\n"));
    EXPECT_EQ(m_Manager.GetPathPoints().size(), 2u);

    // A manager of its own, because m_Manager still holds the two points that its refused build
    // kept.
    UnitManager other(nullptr);
    other.AddCustomPathPoint(D3DXVECTOR3(1, 1, 0));
    other.BuildCustomPath("Net", "PointsSurface");
    EXPECT_TRUE(Logged(log, "Error at function UnitManager::BuildCustomPathPointsSurface not enough points.\n"));
    EXPECT_EQ(other.GetPathPoints().size(), 1u);
    // The kept point (1, 1) and this one make a path of length 5, the 3-4-5 triangle, which proves
    // that the earlier point was really used.
    other.AddCustomPathPoint(D3DXVECTOR3(4, 5, 0));
    other.BuildCustomPath("Net", "Points");
    EXPECT_FLOAT_EQ(other.GetCustomPathLength("Net"), 5.0f);
}

// Goes through the refusals in turn. An empty name costs the pending points, and the length of an
// unknown path is 0 together with a log message.
TEST_F(CustomPaths, NamesAndPointsAreChecked)
{
    LogWatch log;
    m_Manager.BuildCustomPath("Walk", "Points");
    EXPECT_TRUE(Logged(
        log, "Error at function UnitManager::BuildCustomPath failed to build new path, no added path points.\n"));
    AddPoints({{0, 0, 0}, {10, 0, 0}});
    m_Manager.BuildCustomPath("", "Points");
    EXPECT_TRUE(Logged(
        log, "Error at function UnitManager::BuildCustomPath failed to build new path, path name is empty string.\n"));
    EXPECT_TRUE(m_Manager.GetPathPoints().empty());
    EXPECT_EQ(m_Manager.GetCustomPathLength("Unknown"), 0.0f);
    EXPECT_TRUE(Logged(log, "Error at function UnitManager::GetCustomPathLength no path with name Unknown\n"));

    // One point is no path; the failed build leaves no half-built path under the name.
    AddPoints({{0, 0, 0}});
    m_Manager.BuildCustomPath("Dot", "Points");
    EXPECT_EQ(m_Manager.GetCustomPath("Dot"), nullptr);
    EXPECT_TRUE(Logged(log, "Error at function UnitManager::BuildCustomPathPoints failed to build new path.\n"));
}

// Reversal works on the pending list, so it has to come before the build; the point added last is
// then the first of the polyline.
TEST_F(CustomPaths, ReversedPointsRunTheOtherWay)
{
    AddPoints({{0, 0, 0}, {10, 0, 0}, {10, 10, 0}});
    m_Manager.ReversePathPoints();
    m_Manager.BuildCustomPath("Back", "Polyline");
    ASSERT_NE(m_Manager.GetCustomPath("Back"), nullptr);
    ExpectNear(m_Manager.GetCustomPath("Back")->GetPolyline().front().position, D3DXVECTOR3(10, 10, 0), 0.0f);
}

TEST_F(CustomPaths, PointsSurfaceFollowsTheNetBetweenThePoints)
{
    TestSurface surface("CustomPathCorridor.bin", {9, 2, 1.0f, [](int, int column) { return 0.5f * float(column); }});
    ASSERT_TRUE(surface.IsReady());
    m_Manager.SetSurface(surface.Get());
    // The last point lies in the cell of column 7, whose node has the height 0.5 * 7 = 3.5. The z
    // of 0 given here does not decide the height of the end.
    AddPoints({{0.2f, 0.5f, 0}, {4.1f, 0.2f, 0}, {7.6f, 0.4f, 0}});
    m_Manager.BuildCustomPath("Corridor", "PointsSurface");
    CPath* path = m_Manager.GetCustomPath("Corridor");
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(path->GetSurface(), surface.Get());
    D3DXVECTOR3 end;
    // A named variable, because the distance is passed by reference and a looping path writes the
    // wrapped value back. The result is left unchecked, since a path may report false at its end
    // and still write the point.
    float d = path->GetLength();
    path->GetPositionAtDistance(d, end);
    // The path ends on the node of the last point's cell, at its height.
    ExpectNear(end, surface.Node(0, 7)->GetPosition(), 0.05f);
    EXPECT_TRUE(m_Manager.GetPathPoints().empty());

    // A collection by radius gives back positions of its nodes only.
    for (int i = 0; i < 20; ++i)
    {
        const D3DXVECTOR3 p = m_Manager.GetRandomCollectionNodePosition("Nowhere");
        ExpectNear(p, D3DXVECTOR3(0, 0, 0), 0.0f);
    }
    // In plan the nodes (0, 0), (1, 0) and (0, 1) lie within 1.1 of the origin, while (1, 1) is
    // about 1.41 away. The pick is random, hence the twenty tries.
    surface.Get()->GetNet().AddNodesInRadiusToCollection("Start", 1.1f, D3DXVECTOR3(0, 0, 0));
    for (int i = 0; i < 20; ++i)
    {
        const D3DXVECTOR3 p = m_Manager.GetRandomCollectionNodePosition("Start");
        EXPECT_LE(std::hypot(p.x, p.y), 1.1f);
    }
}

TEST_F(CustomPaths, PathsAreDrawnAlwaysOrOnlyWhileDebugging)
{
    // Two straight paths of two points: each a marker (7 lines), its one piece and another marker.
    AddPoints({{0, 0, 0}, {10, 0, 0}});
    m_Manager.BuildCustomPath("East", "Polyline");
    AddPoints({{0, 0, 0}, {0, 10, 0}});
    m_Manager.BuildCustomPath("North", "Polyline");
    // Two vertices make a line. The buffer is one shared object that keeps what earlier drawing
    // added, so differences are compared and not totals.
    const auto lines = [] { return CDebugInfo::GetInstance()->GetLines().GetVertices().size() / 2; };
    struct Case
    {
        const char* what;
        bool debugging;
        void (UnitManager::*draw)();
        size_t added;
    };
    const Case cases[] = {
        {"every path, debugging off", false, &UnitManager::DrawCustomPaths, 2 * 15},
        {"debug drawing, debugging off", false, &UnitManager::DrawDebugInfo, 0},
        {"debug drawing, debugging on", true, &UnitManager::DrawDebugInfo, 2 * 15},
        {"every path, debugging on", true, &UnitManager::DrawCustomPaths, 2 * 15},
    };
    for (const Case& c : cases)
    {
        m_Manager.SetOutputDebugInfo(c.debugging);
        const size_t before = lines();
        (m_Manager.*c.draw)();
        EXPECT_EQ(lines() - before, c.added) << c.what;
    }
    // The update ends with the debug drawing.
    const size_t before = lines();
    // Relies on the last case of the table having left debugging on; with it off the debug drawing
    // adds no lines and the difference would be 0.
    m_Manager.Update(nullptr);
    EXPECT_EQ(lines() - before, 2u * 15u);
}
