#include "Engine/CDebugInfo.h"
#include "Engine/CUnit.h"
#include "Engine/GeomObject.h"
#include "Engine/Object.h"
#include "Engine/RegularNet.h"
#include "Engine/Scene.h"
#include "Engine/SimpleCollision.h"
#include "Engine/UnitManager.h"

#include "TestSurface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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

// A walkable square of 40 x 40 cells of size 1 round the units of these tests.
TestSurface& Ground()
{
    static TestSurface surface("CollisionGround.bin", {41, 41, 1.0f, [](int, int) { return 0.0f; }});
    return surface;
}
} // namespace

// Units of radius 1 on straight paths, made by the manager from a dummy and a mesh of a scene of their own.
class Collisions : public testing::Test
{
  protected:
    Collisions() { m_Manager.SetScene(&m_Scene); }

    CUnit* AddWalker(const D3DXVECTOR3& start, const D3DXVECTOR3& heading, float speed, float pathLength = 100.0f)
    {
        const std::string name = "Walker" + std::to_string(++m_Count);
        Object* dummy = new Object(name + "Dummy");
        m_Scene.GetRoot()->AddChild(dummy);
        m_Scene.AddObject(dummy);
        GeomObject* mesh = new GeomObject(name + "Mesh");
        dummy->AddChild(mesh);
        m_Scene.AddObject(mesh);
        CUnit* unit = m_Manager.AddUnitWithoutScript(name + "Dummy", name + "Mesh", name);
        if (!unit)
            return nullptr;
        unit->SetRadius(1.0f);
        unit->SetSpeed(speed);
        MoveTo(unit, start, heading, pathLength);
        return unit;
    }

    static void MoveTo(CUnit* unit, const D3DXVECTOR3& start, const D3DXVECTOR3& heading, float pathLength = 100.0f)
    {
        D3DXVECTOR3 direction;
        D3DXVec3Normalize(&direction, &heading);
        unit->GetPath().SetSnapToSurface(false);
        unit->GetPath().BuildLinePath(start, start + direction * pathLength);
        unit->ForceSetPosition(start);
        unit->SetPositionOnPath(0.0f);
    }

    // The offset a unit stepped aside by: its detour runs from its position through position + offset.
    static D3DXVECTOR3 SideOffset(CUnit* unit)
    {
        const std::vector<D3DXVECTOR3>& points = unit->GetPath().GetBezier().GetControlPoints();
        return points.size() == 4 ? points[1] - points[0] : D3DXVECTOR3(0, 0, 0);
    }

    // The settling clock: the record began the given number of seconds ago.
    void Elapse(SimpleCollision& record, float seconds) { record.startTime = m_Manager.GetTime() - seconds; }

    Scene m_Scene{nullptr};
    UnitManager m_Manager{nullptr};
    int m_Count = 0;
};

struct PredictionCase
{
    const char* name;
    D3DXVECTOR3 startA, headingA;
    float speedA;
    D3DXVECTOR3 startB, headingB;
    float speedB;
    float pathLengthA;
    bool meets;
    D3DXVECTOR3 point;
};

class Prediction : public Collisions, public testing::WithParamInterface<PredictionCase>
{
};

TEST_P(Prediction, LooksAheadOneAndAHalfSecondsAlongThePaths)
{
    const PredictionCase& c = GetParam();
    CUnit* a = AddWalker(c.startA, c.headingA, c.speedA, c.pathLengthA);
    CUnit* b = AddWalker(c.startB, c.headingB, c.speedB);
    ASSERT_TRUE(a && b);
    D3DXVECTOR3 point(-99, -99, -99);
    EXPECT_EQ(PredictCollision(a, b, &point, false), c.meets);
    if (c.meets)
        ExpectNear(point, c.point, 1e-3f);
    else
        ExpectNear(point, D3DXVECTOR3(-99, -99, -99), 0.0f);
    EXPECT_EQ(PredictCollision(a, b, nullptr, false), c.meets);
    EXPECT_EQ(PredictCollisionNow(a, b), c.meets);
    // Looking ahead leaves the units where they are.
    EXPECT_EQ(a->GetDistanceAlongPath(), 0.0f);
    ExpectNear(a->GetPosition(), c.startA, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(
    Units, Prediction,
    testing::Values(
        PredictionCase{"HeadOn", {0, 0, 0}, {1, 0, 0}, 10, {20, 0, 0}, {-1, 0, 0}, 10, 100, true, {10, 0, 0}},
        // 25 radii apart nothing is asked of the paths, however soon the two would meet.
        PredictionCase{"TwentyFiveRadiiApart", {0, 0, 0}, {1, 0, 0}, 40, {50, 0, 0}, {-1, 0, 0}, 40, 100, false, {}},
        PredictionCase{
            "RearFasterCatchesUp", {8, 0, 0}, {1, 0, 0}, 5, {0, 0, 0}, {1, 0, 0}, 10, 100, true, {13.25f, 0, 0}},
        PredictionCase{"RearFasterTooFarBehind", {10, 0, 0}, {1, 0, 0}, 5, {0, 0, 0}, {1, 0, 0}, 10, 100, false, {}},
        PredictionCase{"CrossingAtARightAngle",
                       {0, -10, 0},
                       {0, 1, 0},
                       10,
                       {-10, 0, 0},
                       {1, 0, 0},
                       10,
                       100,
                       true,
                       {-0.6667f, -0.6667f, 0}},
        PredictionCase{"ParallelLanes", {0, 0, 0}, {1, 0, 0}, 10, {0, 5, 0}, {1, 0, 0}, 10, 100, false, {}},
        PredictionCase{"PathEndsBeforeTheMeeting", {0, 0, 0}, {1, 0, 0}, 10, {20, 0, 0}, {-1, 0, 0}, 10, 3, false, {}}),
    [](const testing::TestParamInfo<PredictionCase>& info) { return std::string(info.param.name); });

TEST_F(Collisions, PredictionNowUsesTheSpeedBeforeAReduction)
{
    CUnit* front = AddWalker(D3DXVECTOR3(8, 0, 0), D3DXVECTOR3(1, 0, 0), 5);
    CUnit* rear = AddWalker(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), 10);
    rear->Stop();
    EXPECT_FALSE(PredictCollision(front, rear, nullptr, false));
    EXPECT_TRUE(PredictCollisionNow(front, rear));
}

TEST_F(Collisions, HorizontalDirectionDropsTheUpComponent)
{
    ExpectNear(HorizontalDirection(D3DXVECTOR3(3, 4, 12)), D3DXVECTOR3(0.6f, 0.8f, 0), 1e-6f);
}

TEST_F(Collisions, DetectionOpensOneRecordPerMeetingPairInListOrder)
{
    CUnit* a = AddWalker(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), 10);
    m_Manager.DetectCollisions();
    EXPECT_TRUE(m_Manager.GetCollisions().empty());
    CUnit* b = AddWalker(D3DXVECTOR3(20, 0, 0), D3DXVECTOR3(-1, 0, 0), 10);
    CUnit* c = AddWalker(D3DXVECTOR3(0, 30, 0), D3DXVECTOR3(0, 1, 0), 10);
    CUnit* d = AddWalker(D3DXVECTOR3(10, -10, 0), D3DXVECTOR3(0, 1, 0), 10);
    m_Manager.DetectCollisions();
    // a meets b head on, and d crosses both of them at (10, 0).
    const auto& records = m_Manager.GetCollisions();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_TRUE(records[0]->a == a && records[0]->b == b);
    EXPECT_TRUE(records[1]->a == a && records[1]->b == d);
    EXPECT_TRUE(records[2]->a == b && records[2]->b == d);
    EXPECT_EQ(records[0]->state, SimpleCollision::StateNew);
    EXPECT_TRUE(m_Manager.HasCollision(d, a));
    EXPECT_FALSE(m_Manager.HasCollision(a, c));
    m_Manager.DetectCollisions();
    EXPECT_EQ(m_Manager.GetCollisions().size(), 3u);
}

struct StepAsideCase
{
    const char* name;
    float speedFront, speedRear;
    bool withNet;
    bool rearSteps;
    D3DXVECTOR3 offset;
};

class SteppingAside : public Collisions, public testing::WithParamInterface<StepAsideCase>
{
};

TEST_P(SteppingAside, OneUnitGoesRoundWhenThePathsRunAlong)
{
    const StepAsideCase& c = GetParam();
    ASSERT_TRUE(Ground().IsReady());
    if (c.withNet)
        m_Manager.SetSurface(Ground().Get());
    // The list order puts the front unit first.
    CUnit* front = AddWalker(D3DXVECTOR3(12, 20, 0), D3DXVECTOR3(1, 0, 0), c.speedFront);
    CUnit* rear = AddWalker(D3DXVECTOR3(5, 20, 0), D3DXVECTOR3(1, 0, 0), c.speedRear);
    SimpleCollision record(front, rear, D3DXVECTOR3(15, 20, 0));
    EXPECT_FALSE(m_Manager.ResolveCollision(record));
    CUnit* stepping = c.rearSteps ? rear : front;
    CUnit* staying = c.rearSteps ? front : rear;
    EXPECT_EQ(stepping->GetState(), CUnit::StateResolve);
    EXPECT_TRUE(stepping->IsDetourActive());
    ExpectNear(SideOffset(stepping), c.offset, 1e-5f);
    EXPECT_NE(staying->GetState(), CUnit::StateResolve);
    EXPECT_FALSE(staying->IsSpeedReduced());
    EXPECT_EQ(record.state, SimpleCollision::StateSettling);
    EXPECT_EQ(record.startTime, m_Manager.GetTime());
    EXPECT_FLOAT_EQ(record.duration, std::max(3.0f / c.speedFront, 10.0f / c.speedRear));
}

INSTANTIATE_TEST_SUITE_P(
    Units, SteppingAside,
    testing::Values(StepAsideCase{"FasterRearUnitSteps", 5, 10, true, true, {0, -1, 0}},
                    StepAsideCase{"EqualSpeedsFirstInListSteps", 10, 10, true, false, {0, -1, 0}},
                    StepAsideCase{"FasterFrontUnitSteps", 10, 5, true, false, {0, -1, 0}},
                    // With no walkable side known for the first unit, the second goes round on its other side.
                    StepAsideCase{"NoNetSendsTheOtherUnit", 10, 5, false, true, {0, 1, 0}}),
    [](const testing::TestParamInfo<StepAsideCase>& info) { return std::string(info.param.name); });

TEST_F(Collisions, SteppingAsideTakesTheOtherSideWhereOneLeavesTheNet)
{
    ASSERT_TRUE(Ground().IsReady());
    m_Manager.SetSurface(Ground().Get());
    // Along the net's upper edge, heading -x, the right-hand side (y + 1) is off the net.
    CUnit* a = AddWalker(D3DXVECTOR3(15, 39.5f, 0), D3DXVECTOR3(-1, 0, 0), 10);
    CUnit* b = AddWalker(D3DXVECTOR3(5, 39.5f, 0), D3DXVECTOR3(1, 0, 0), 10);
    SimpleCollision record(a, b, D3DXVECTOR3(10, 39.5f, 0));
    EXPECT_FALSE(m_Manager.ResolveCollision(record));
    EXPECT_EQ(a->GetState(), CUnit::StateResolve);
    ExpectNear(SideOffset(a), D3DXVECTOR3(0, -1, 0), 1e-5f);
    EXPECT_NE(b->GetState(), CUnit::StateResolve);
}

TEST_F(Collisions, CrossingSlowsTheLaterUnitUntilTheDurationHasPassed)
{
    CUnit* a = AddWalker(D3DXVECTOR3(0, -10, 0), D3DXVECTOR3(0, 1, 0), 10);
    CUnit* b = AddWalker(D3DXVECTOR3(-16, 0, 0), D3DXVECTOR3(1, 0, 0), 10);
    SimpleCollision record(a, b, D3DXVECTOR3(0, 0, 0));
    EXPECT_FALSE(m_Manager.ResolveCollision(record));
    EXPECT_EQ(record.state, SimpleCollision::StateSettling);
    EXPECT_FLOAT_EQ(record.duration, 1.6f);
    EXPECT_EQ(b->GetSpeed(), 5.0f);
    EXPECT_EQ(a->GetSpeed(), 10.0f);

    // Within the first second the record stays, whatever the look-ahead says.
    MoveTo(a, D3DXVECTOR3(0, 30, 0), D3DXVECTOR3(0, 1, 0));
    Elapse(record, 0.9f);
    EXPECT_FALSE(m_Manager.ResolveCollision(record));
    // Beyond it the pair no longer meets: both go on at their own speed.
    Elapse(record, 1.1f);
    EXPECT_TRUE(m_Manager.ResolveCollision(record));
    EXPECT_EQ(b->GetSpeed(), 10.0f);
    EXPECT_FALSE(b->IsSpeedReduced());
}

TEST_F(Collisions, CrossingPairStillMeetingIsReleasedOnceTheDurationHasPassed)
{
    CUnit* a = AddWalker(D3DXVECTOR3(0, -16, 0), D3DXVECTOR3(0, 1, 0), 10);
    CUnit* b = AddWalker(D3DXVECTOR3(-10, 0, 0), D3DXVECTOR3(1, 0, 0), 10);
    SimpleCollision record(a, b, D3DXVECTOR3(0, 0, 0));
    EXPECT_FALSE(m_Manager.ResolveCollision(record));
    EXPECT_EQ(a->GetSpeed(), 5.0f);
    // Still meeting (at the speeds before the reduction) after the first second: kept until 1.6 s.
    MoveTo(a, D3DXVECTOR3(0, -10, 0), D3DXVECTOR3(0, 1, 0));
    ASSERT_TRUE(PredictCollisionNow(a, b));
    Elapse(record, 1.5f);
    EXPECT_FALSE(m_Manager.ResolveCollision(record));
    Elapse(record, 1.7f);
    EXPECT_TRUE(m_Manager.ResolveCollision(record));
    EXPECT_EQ(a->GetSpeed(), 10.0f);
}

TEST_F(Collisions, CrossingAStandingUnitLeavesTheMovingOneItsSpeed)
{
    // The standing unit never reaches the point, whether it stands short of it or on it: it is the later one, the
    // one slowed (to no effect), and the record lasts until the two no longer meet.
    struct Case
    {
        const char* what;
        D3DXVECTOR3 standing;
        D3DXVECTOR3 point;
        bool standingFirst;
    };
    const Case cases[] = {
        {"short of the point", {0, -1.5f, 0}, {0, -0.75f, 0}, true},
        {"on the point", {0, 0, 0}, {0, 0, 0}, true},
        {"on the point, second in the list", {0, 0, 0}, {0, 0, 0}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        CUnit* standing = nullptr;
        CUnit* moving = nullptr;
        if (c.standingFirst)
        {
            standing = AddWalker(c.standing, D3DXVECTOR3(0, 1, 0), 0.0f);
            moving = AddWalker(D3DXVECTOR3(-8, 0, 0), D3DXVECTOR3(1, 0, 0), 10.0f);
        }
        else
        {
            moving = AddWalker(D3DXVECTOR3(-8, 0, 0), D3DXVECTOR3(1, 0, 0), 10.0f);
            standing = AddWalker(c.standing, D3DXVECTOR3(0, 1, 0), 0.0f);
        }
        ASSERT_TRUE(standing && moving);
        ASSERT_TRUE(PredictCollisionNow(standing, moving));
        SimpleCollision record =
            c.standingFirst ? SimpleCollision(standing, moving, c.point) : SimpleCollision(moving, standing, c.point);
        EXPECT_FALSE(m_Manager.ResolveCollision(record));
        EXPECT_EQ(record.state, SimpleCollision::StateSettling);
        EXPECT_EQ(moving->GetSpeed(), 10.0f);
        EXPECT_FALSE(moving->IsSpeedReduced());
        EXPECT_EQ(standing->GetSpeed(), 0.0f);
        EXPECT_TRUE(std::isinf(record.duration) && record.duration > 0.0f) << record.duration;

        // Long past any finite duration the record stays while the two still meet, and ends once they do not.
        Elapse(record, 1000.0f);
        EXPECT_FALSE(m_Manager.ResolveCollision(record));
        MoveTo(moving, D3DXVECTOR3(-8, 30, 0), D3DXVECTOR3(1, 0, 0));
        EXPECT_TRUE(m_Manager.ResolveCollision(record));
        EXPECT_EQ(moving->GetSpeed(), 10.0f);
        EXPECT_EQ(standing->GetSpeed(), 0.0f);
        EXPECT_FALSE(standing->IsSpeedReduced());
    }
}

TEST_F(Collisions, ARecordWaitsWhileAUnitGoesRoundAnother)
{
    CUnit* a = AddWalker(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), 10);
    CUnit* b = AddWalker(D3DXVECTOR3(20, 0, 0), D3DXVECTOR3(-1, 0, 0), 10);
    a->StepAside(D3DXVECTOR3(0, 1, 0));
    ASSERT_EQ(a->GetState(), CUnit::StateResolve);
    MoveTo(a, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0));
    SimpleCollision record(a, b, D3DXVECTOR3(10, 0, 0));
    EXPECT_FALSE(m_Manager.ResolveCollision(record));
    EXPECT_EQ(record.state, SimpleCollision::StateWaiting);
    EXPECT_EQ(b->GetSpeed(), 0.0f);
    EXPECT_EQ(a->GetSpeed(), 10.0f);

    EXPECT_FALSE(m_Manager.ResolveCollision(record));
    EXPECT_EQ(record.state, SimpleCollision::StateWaiting);

    // The detour is over but the two would still meet: the record is handled anew.
    a->RestoreSpeed();
    ASSERT_EQ(a->GetState(), CUnit::StateMoving);
    MoveTo(a, D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0));
    EXPECT_FALSE(m_Manager.ResolveCollision(record));
    EXPECT_EQ(record.state, SimpleCollision::StateNew);

    // Once they no longer meet, a waiting record finishes and the stopped unit goes on.
    record.state = SimpleCollision::StateWaiting;
    MoveTo(a, D3DXVECTOR3(0, 30, 0), D3DXVECTOR3(0, 1, 0));
    EXPECT_TRUE(m_Manager.ResolveCollision(record));
    EXPECT_EQ(b->GetSpeed(), 10.0f);
}

TEST_F(Collisions, ThePassDropsFinishedRecordsAndDrawsTheOpenOnes)
{
    EXPECT_FALSE(UnitManager::IsCollisionEnabled());
    CUnit* a = AddWalker(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 0, 0), 10);
    CUnit* b = AddWalker(D3DXVECTOR3(20, 0, 0), D3DXVECTOR3(-1, 0, 0), 10);
    CUnit* c = AddWalker(D3DXVECTOR3(10, -10, 0), D3DXVECTOR3(0, 1, 0), 10);
    m_Manager.DetectCollisions();
    ASSERT_EQ(m_Manager.GetCollisions().size(), 3u);
    // Head on with no net: b goes round; the crossings slow c down, and the pair a-c waits for nobody.
    m_Manager.ResolveCollisions();
    ASSERT_EQ(m_Manager.GetCollisions().size(), 3u);
    EXPECT_EQ(b->GetState(), CUnit::StateResolve);
    // a and c part ways: their record finishes the next time round and is dropped at once.
    MoveTo(c, D3DXVECTOR3(10, -30, 0), D3DXVECTOR3(0, -1, 0));
    for (const auto& record : m_Manager.GetCollisions())
        Elapse(*record, 1.5f);
    m_Manager.ResolveCollisions();
    EXPECT_FALSE(m_Manager.HasCollision(a, c));
    EXPECT_LT(m_Manager.GetCollisions().size(), 3u);

    CDebugInfo* debug = CDebugInfo::GetInstance();
    const size_t before = debug->GetLines().GetVertices().size();
    m_Manager.DrawCollisions();
    EXPECT_GE(debug->GetLines().GetVertices().size(), before + 2 * 2 * m_Manager.GetCollisions().size());
}

TEST_F(Collisions, BlockedAheadAsksTheManagerWhetherAnotherUnitStandsOnTheWay)
{
    // A walks along +x from (5, 20); B stands at (12, 20); both have radius 1, so a sample counts as taken within 2
    // of B.
    CUnit* a = AddWalker({5, 20, 0}, {1, 0, 0}, 1.0f);
    CUnit* b = AddWalker({12, 20, 0}, {0, 1, 0}, 1.0f);
    ASSERT_TRUE(a && b);
    struct Case
    {
        const char* what;
        float limit;
        int samples;
        bool blocked;
    };
    const Case cases[] = {
        {"samples reaching B", 10.0f, 5, true},
        {"samples stopping short of B", 4.0f, 4, false},
        {"a negative limit", -1.0f, 4, true},
        {"no samples", 10.0f, 0, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(a->GetPath().IsBlockedAhead(a, &m_Manager, c.limit, c.samples), c.blocked) << c.what;
    // The asking unit does not block itself, and without a manager no unit stands anywhere.
    CPath own;
    own.SetSnapToSurface(false);
    own.BuildLinePath({12, 15, 0}, {12, 40, 0});
    EXPECT_FALSE(own.IsBlockedAhead(b, &m_Manager, 10.0f, 5));
    EXPECT_TRUE(own.IsBlockedAhead(a, &m_Manager, 10.0f, 5));
    EXPECT_FALSE(a->GetPath().IsBlockedAhead(a, nullptr, 10.0f, 5));
}
