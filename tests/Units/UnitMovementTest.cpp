// Units walking a flat square of ground, driven by their scripts and the unit script library on a frame clock
// stepped by hand: arcs, random placement, turning to a path, crowding, and the library's blocking behaviours.
#include "UnitTestHost.h"

#include "Engine/CMainStorage.h"
#include "Engine/IStorage.h"
#include "Engine/IStorageFile.h"

#include "Paths/TestSurface.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
constexpr float kPi = 3.14159265f;
constexpr float kGroundHeight = 3.0f;

// 400 x 400 units of level ground at height 3, a node every 10 units.
TestSurface& Ground()
{
    static TestSurface surface("UnitFlatGround.bin", {41, 41, 10.0f, [](int, int) { return kGroundHeight; }});
    return surface;
}

float Horizontal(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}

std::string LuaNumber(float value)
{
    return std::to_string(value);
}

class UnitMovementTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(Ground().IsReady());
        Storage::IStorageFile* file = Storage::GetMainStorage()->OpenFile("UNITUTIL.LUA");
        ASSERT_NE(file, nullptr);
        std::string text(file->GetSize(), '\0');
        file->Read(text.data(), static_cast<unsigned>(text.size()));
        Storage::GetMainStorage()->CloseFile(file);
        ASSERT_TRUE(host.Run(text)) << host.error;
    }

    // A unit of the given radius standing at the place (on the ground), run by the script function; the unit's
    // name is new to the process (names are counted process-wide) and becomes the global of that name.
    CUnit* AddUnit(const std::string& global, const D3DXVECTOR3& place, float radius, const std::string& function)
    {
        static int s_Count = 0;
        const std::string name = "Mover" + std::to_string(++s_Count);
        host.AddUnitObjects(name + "Dummy", name + "Mesh", place);
        if (!host.Run(global + " = Manager:AddUnit('" + name + "Dummy', '" + name + "Mesh', '" + name + "', '" +
                      function + "')"))
            return nullptr;
        CUnit* unit = host.manager->FindUnit(name);
        if (unit)
        {
            unit->SetRadius(radius);
            unit->ForceSetPosition(place);
        }
        return unit;
    }

    // Frames until the script sets the global "done" (or the limit); the positions of the unit on each frame.
    std::vector<D3DXVECTOR3> Walk(CUnit* unit, int limit)
    {
        std::vector<D3DXVECTOR3> trace;
        for (int frame = 0; frame < limit && host.Eval("done") != "true"; ++frame)
        {
            host.Frame();
            trace.push_back(unit->GetPosition());
        }
        return trace;
    }

    UnitTestHost host{nullptr, Ground().Get()};
};

struct ArcCase
{
    const char* name;
    D3DXVECTOR3 end;
    // The side of the line through start and centre the arc must keep to: +1 for y >= 200, -1 for y <= 200.
    float side;
    bool byObjects;
};

class UnitArcs : public UnitMovementTest, public testing::WithParamInterface<ArcCase>
{
};
} // namespace

// From (100, 200) round the centre (200, 200) a quarter turn to the end: clockwise to (200, 300), counter-clockwise
// to (200, 100); by positions (FollowRoundPathPos) or by scene objects (FollowRoundPath).
TEST_P(UnitArcs, WalkTheQuarterRoundTheCentreToItsEnd)
{
    const ArcCase& c = GetParam();
    const D3DXVECTOR3 start(100, 200, 0), centre(200, 200, 0);
    host.AddUnitObjects("ArcCentre" + std::string(c.name), "ArcCentreMesh" + std::string(c.name), centre);
    host.AddUnitObjects("ArcEnd" + std::string(c.name), "ArcEndMesh" + std::string(c.name), c.end);
    host.scene->GetRoot()->UpdateHierarchy();
    ASSERT_TRUE(host.Run("centre = new_vector({200, 200, 0}) finish = new_vector({" + LuaNumber(c.end.x) + ", " +
                         LuaNumber(c.end.y) +
                         ", 0})"
                         " centreObject = Proxy:GetScene():GetObject('ArcCentre" +
                         c.name + "') endObject = Proxy:GetScene():GetObject('ArcEnd" + c.name + "')"))
        << host.error;
    ASSERT_TRUE(host.Run(std::string(R"(
        function Unit:Round()
            self:SetSpeed(50)
            started = Proxy:GetTime()
            if )") + (c.byObjects ? "true" : "false") +
                         R"( then
                self:GoToRoundPath(centreObject, endObject)
            else
                self:GoToRoundPathPos(centre, finish)
            end
            took = Proxy:GetTime() - started
            done = true
            self:DoNothing()
        end
    )")) << host.error;
    CUnit* unit = AddUnit("Walker", start, 2.0f, "Round");
    ASSERT_NE(unit, nullptr);
    const std::vector<D3DXVECTOR3> trace = Walk(unit, 300);
    ASSERT_EQ(host.Eval("done"), "true");
    for (const D3DXVECTOR3& p : trace)
    {
        EXPECT_NEAR(Horizontal(p, centre), 100.0f, 3.0f) << p.x << ", " << p.y;
        EXPECT_LE(p.x, 200.5f);
        EXPECT_GE((p.y - 200.0f) * c.side, -0.5f) << p.x << ", " << p.y;
        EXPECT_FLOAT_EQ(p.z, kGroundHeight);
    }
    // Half way along it is on the diagonal of its quarter.
    const D3DXVECTOR3 half = trace[trace.size() / 2];
    EXPECT_NEAR(half.x, 200.0f - 70.7f, 6.0f);
    EXPECT_NEAR(half.y, 200.0f + 70.7f * c.side, 6.0f);
    // It ends on the end, told so, after a quarter of the circle at its speed.
    EXPECT_FLOAT_EQ(unit->GetPosition().x, c.end.x);
    EXPECT_FLOAT_EQ(unit->GetPosition().y, c.end.y);
    EXPECT_TRUE(unit->HasArrived());
    EXPECT_NEAR(std::stof(host.Eval("took")), kPi / 2 * 100.0f / 50.0f, 0.2f);
}

INSTANTIATE_TEST_SUITE_P(Units, UnitArcs,
                         testing::Values(ArcCase{"Clockwise", {200, 300, 0}, 1.0f, false},
                                         ArcCase{"CounterClockwise", {200, 100, 0}, -1.0f, false},
                                         ArcCase{"RoundObjects", {200, 300, 0}, 1.0f, true}),
                         [](const testing::TestParamInfo<ArcCase>& info) { return std::string(info.param.name); });

TEST_F(UnitMovementTest, RandomPlacementTakesAFreePlaceOnTheGroundOrGivesUpAfterTenTries)
{
    ASSERT_TRUE(host.Run("function Unit:Idle() while true do coroutine.yield() end end"));
    CUnit* unit = AddUnit("Placed", D3DXVECTOR3(50, 50, 0), 5.0f, "Idle");
    CUnit* blocker = AddUnit("Blocker", D3DXVECTOR3(300, 300, 0), 50.0f, "Idle");
    ASSERT_TRUE(unit && blocker);
    struct Case
    {
        const char* what;
        D3DXVECTOR3 centre;
        float radius;
        bool placed;
    };
    const Case cases[] = {
        {"a free ring on the ground", {200, 200, 0}, 30.0f, true},
        {"a ring inside another unit", {300, 300, 0}, 30.0f, false},
        {"a ring off the ground", {-500, -500, 0}, 30.0f, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const D3DXVECTOR3 before = unit->GetPosition();
        std::srand(1234);
        const std::string result = host.Results("Placed:SetRandomPosition(" + LuaNumber(c.centre.x) + ", " +
                                                LuaNumber(c.centre.y) + ", 0, " + LuaNumber(c.radius) + ")");
        const int next = std::rand();
        EXPECT_EQ(result, c.placed ? "1:true" : "1:false");
        if (c.placed)
        {
            EXPECT_NEAR(Horizontal(unit->GetPosition(), c.centre), c.radius, 1e-3f);
            EXPECT_FLOAT_EQ(unit->GetPosition().z, kGroundHeight);
            continue;
        }
        // Ten angles were drawn, and the unit stayed where it was.
        std::srand(1234);
        for (int i = 0; i < 10; ++i)
            std::rand();
        EXPECT_EQ(next, std::rand());
        EXPECT_EQ(unit->GetPosition(), before);
    }
}

TEST_F(UnitMovementTest, TurningToThePathDirectionTakesTheTurnAtTheRotationSpeedWithoutMoving)
{
    // Facing +x at (100, 100); the way to (100, 300) leaves along +y: a quarter turn at 90 degrees a second.
    ASSERT_TRUE(host.Run(R"(
        function Unit:Turn()
            self:SetRotationSpeed(90)
            self:TurnToPositionAtOnce(200, 100, 0)
            calls = 1
            while not self:TurnToPathDirection(100, 300, 0) do
                calls = calls + 1
                coroutine.yield()
            end
            done = true
            self:DoNothing()
        end
    )")) << host.error;
    CUnit* unit = AddUnit("Turner", D3DXVECTOR3(100, 100, 0), 2.0f, "Turn");
    ASSERT_NE(unit, nullptr);
    Walk(unit, 100);
    ASSERT_EQ(host.Eval("done"), "true");
    const int calls = std::stoi(host.Eval("calls"));
    EXPECT_GE(calls, 29);
    EXPECT_LE(calls, 32);
    const D3DXVECTOR3 d = unit->GetDirection();
    EXPECT_NEAR(d.x, 0.0f, 1e-3f);
    EXPECT_NEAR(d.y, 1.0f, 1e-3f);
    EXPECT_NEAR(unit->GetHeading(), kPi, 1e-4f);
    EXPECT_FLOAT_EQ(unit->GetPosition().x, 100.0f);
    EXPECT_FLOAT_EQ(unit->GetPosition().y, 100.0f);
    // The way is built and waits to be walked.
    EXPECT_FALSE(unit->HasArrived());
    EXPECT_GT(unit->GetPath().GetLength(), 199.0f);
}

TEST_F(UnitMovementTest, ACrowdedUnitSlowsDownForThreeSecondsAndForgetsADeletedNeighbour)
{
    // Two walkers side by side, 20 apart (near each other below 24, touching only below 12): their crowding factors
    // shrink until, a second after they fell below 0.1, the first slows down and the second, whose neighbour is
    // slowed already, does not.
    ASSERT_TRUE(host.Run(R"(
        function Unit:Lane()
            local y = self:GetPosition()[2]
            while true do
                self:FollowPath(380, y, 0)
                coroutine.yield()
            end
        end
    )")) << host.error;
    CUnit* first = AddUnit("First", D3DXVECTOR3(20, 200, 0), 6.0f, "Lane");
    CUnit* second = AddUnit("Second", D3DXVECTOR3(20, 220, 0), 6.0f, "Lane");
    ASSERT_TRUE(first && second);
    int frame = 0;
    for (; frame < 300 && !first->IsSpeedReduced() && !second->IsSpeedReduced(); ++frame)
        host.Frame();
    // 3.6 seconds from 1 to 0.1 at 0.25 a second, then one more.
    EXPECT_GE(frame, 130);
    EXPECT_LE(frame, 150);
    ASSERT_TRUE(first->IsSpeedReduced());
    EXPECT_FALSE(second->IsSpeedReduced());
    EXPECT_GE(first->GetSpeed(), 5.0f);
    EXPECT_LE(first->GetSpeed(), 7.5f);
    EXPECT_EQ(second->GetSpeed(), 10.0f);
    EXPECT_LT(first->GetCrowdingFactor(), 0.1f);
    EXPECT_EQ(first->GetNearUnits().count(second), 1u);

    // The neighbour is deleted between two frames: nothing of the first unit names it any more.
    const CUnit* gone = second;
    ASSERT_TRUE(host.Run("Manager:DeleteUnit(Second:GetName())")) << host.error;
    EXPECT_EQ(first->GetNearUnits().count(const_cast<CUnit*>(gone)), 0u);
    for (const CUnit* collider : first->GetColliders())
        EXPECT_NE(collider, gone);

    // Alone now, it walks slowed until the three seconds are over, then at its own speed again.
    const float slowed = first->GetSpeed();
    host.Frames(3 * 30 - 5);
    EXPECT_EQ(first->GetSpeed(), slowed);
    host.Frames(10);
    EXPECT_FALSE(first->IsSpeedReduced());
    EXPECT_EQ(first->GetSpeed(), 10.0f);
    EXPECT_EQ(first->GetCrowdingFactor(), 1.0f);
}

TEST_F(UnitMovementTest, GoToWalksStraightToThePoint)
{
    ASSERT_TRUE(host.Run(R"(
        function Unit:Go()
            self:SetSpeed(30)
            local started = Proxy:GetTime()
            self:GoTo(new_vector({110, 100, 0}))
            took = Proxy:GetTime() - started
            done = true
            self:DoNothing()
        end
    )")) << host.error;
    CUnit* unit = AddUnit("Goer", D3DXVECTOR3(50, 100, 0), 2.0f, "Go");
    ASSERT_NE(unit, nullptr);
    const std::vector<D3DXVECTOR3> trace = Walk(unit, 200);
    ASSERT_EQ(host.Eval("done"), "true");
    for (const D3DXVECTOR3& p : trace)
        EXPECT_NEAR(p.y, 100.0f, 1e-3f);
    EXPECT_FLOAT_EQ(unit->GetPosition().x, 110.0f);
    EXPECT_FLOAT_EQ(unit->GetPosition().y, 100.0f);
    EXPECT_FLOAT_EQ(unit->GetPosition().z, kGroundHeight);
    EXPECT_TRUE(unit->HasArrived());
    EXPECT_NEAR(std::stof(host.Eval("took")), 2.0f, 0.1f);
}

TEST_F(UnitMovementTest, GoToUnitStopsWithinOneAndAFifthOfBothRadii)
{
    ASSERT_TRUE(host.Run(R"(
        function Unit:Idle() while true do coroutine.yield() end end
        function Unit:Approach()
            self:SetSpeed(30)
            self:GoToUnit(Target)
            done = true
            self:DoNothing()
        end
    )")) << host.error;
    CUnit* target = AddUnit("Target", D3DXVECTOR3(150, 150, 0), 5.0f, "Idle");
    CUnit* walker = AddUnit("Approacher", D3DXVECTOR3(50, 150, 0), 5.0f, "Approach");
    ASSERT_TRUE(target && walker);
    Walk(walker, 200);
    ASSERT_EQ(host.Eval("done"), "true");
    // 1.2 x (5 + 5) = 12, reached in steps of one unit a frame.
    const float distance = Horizontal(walker->GetPosition(), target->GetPosition());
    EXPECT_LE(distance, 12.0f);
    EXPECT_GT(distance, 10.9f);
    EXPECT_NEAR(walker->GetPosition().y, 150.0f, 1e-3f);
    EXPECT_FLOAT_EQ(target->GetPosition().x, 150.0f);
}

// The end GoAwayFromUnit walks to: on the ray from the other unit through this one, at the minimum distance, or
// where the unit stands when it is that far already.
TEST_F(UnitMovementTest, GoAwayFromUnitEndsOnTheRayAtTheMinimumDistance)
{
    ASSERT_TRUE(host.Run("function Unit:Idle() while true do coroutine.yield() end end"));
    struct Case
    {
        const char* what;
        D3DXVECTOR3 offset;
        float minimum;
        D3DXVECTOR3 end;
    };
    const Case cases[] = {
        {"along +x", {10, 0, 0}, 40.0f, {40, 0, 0}},
        {"along a diagonal", {6, 8, 0}, 30.0f, {18, 24, 0}},
        {"far enough already", {0, 50, 0}, 20.0f, {0, 50, 0}},
    };
    int index = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const D3DXVECTOR3 other(60.0f + 80.0f * float(index), 300, 0);
        ++index;
        ASSERT_TRUE(host.Run("done = false minimum = " + LuaNumber(c.minimum) + R"(
            function Unit:Leave()
                self:SetSpeed(30)
                self:GoAwayFromUnit(Stayer, minimum)
                done = true
                self:DoNothing()
            end
        )")) << host.error;
        CUnit* stayer = AddUnit("Stayer", other, 2.5f, "Idle");
        CUnit* leaver = AddUnit("Leaver", other + c.offset, 2.5f, "Leave");
        ASSERT_TRUE(stayer && leaver);
        Walk(leaver, 200);
        ASSERT_EQ(host.Eval("done"), "true");
        EXPECT_NEAR(leaver->GetPosition().x, other.x + c.end.x, 1e-2f);
        EXPECT_NEAR(leaver->GetPosition().y, other.y + c.end.y, 1e-2f);
        EXPECT_GE(Horizontal(leaver->GetPosition(), stayer->GetPosition()), c.minimum - 1e-2f);
        ASSERT_TRUE(host.Run("Manager:DeleteUnit(Stayer:GetName()) Manager:DeleteUnit(Leaver:GetName())"));
    }
}

TEST_F(UnitMovementTest, GoAwayFromUnitTimeGivesUpWhenTheTimeHasPassed)
{
    // The minimum is 2 s x 10 = 20 away; the legs slow the unit to 2 a second once it is off, so the two seconds
    // end it first. The seconds are the proxy's, as Unit:Wait counts them: after 25 days the process clock that
    // os.clock reads on Windows has passed 2^31 ms and answers nonsense.
    ASSERT_TRUE(host.Run(R"(
        function Unit:Idle() while true do coroutine.yield() end end
        function Unit:Slow() self:SetSpeed(2) end
        function Unit:Leave()
            self:SetSpeed(10)
            self:AddCoroutine('Slow')
            local started = Proxy:GetTime()
            self:GoAwayFromUnitTime(Stayer, 2)
            took = Proxy:GetTime() - started
            done = true
            self:DoNothing()
        end
    )")) << host.error;
    struct Case
    {
        const char* what;
        double proxyTime;
        const char* processClock;
    };
    const Case cases[] = {
        {"a fresh run", 0.0, nullptr},
        {"past 25 days, the process clock wrapped", 25.0 * 24.0 * 60.0 * 60.0 + 0.5, "-0.001"},
    };
    float y = 350.0f;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        host.proxy->GetClock().SetTime(c.proxyTime);
        if (c.processClock)
            ASSERT_TRUE(host.Run(std::string("os.clock = function() return ") + c.processClock + " end"));
        ASSERT_TRUE(host.Run("done = false took = nil"));
        CUnit* stayer = AddUnit("Stayer", D3DXVECTOR3(190, y, 0), 2.5f, "Idle");
        CUnit* leaver = AddUnit("Leaver", D3DXVECTOR3(200, y, 0), 2.5f, "Leave");
        ASSERT_TRUE(stayer && leaver);
        Walk(leaver, 200);
        ASSERT_EQ(host.Eval("done"), "true");
        EXPECT_NEAR(std::stof(host.Eval("took")), 2.0f, 0.1f);
        EXPECT_FALSE(leaver->HasArrived());
        const float distance = Horizontal(leaver->GetPosition(), stayer->GetPosition());
        EXPECT_GT(distance, 13.0f);
        EXPECT_LT(distance, 17.0f);
        // Straight away from the other unit.
        EXPECT_NEAR(leaver->GetPosition().y, y, 1e-3f);
        ASSERT_TRUE(host.Run("Manager:DeleteUnit(Stayer:GetName()) Manager:DeleteUnit(Leaver:GetName())"));
        y -= 100.0f;
    }
}
