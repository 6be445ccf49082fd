// Units walking the shipped meadow: the valley package with the net of "Grass_Surface01" from its cache file,
// driven by scripts on a frame clock stepped by hand.
#include "UnitTestHost.h"

#include "Engine/CDebugInfo.h"
#include "Engine/CMainStorage.h"
#include "Engine/IStorage.h"
#include "Engine/IStorageFile.h"
#include "Engine/RegularNet.h"

#include "Support/ContentStorage.h"
#include "Support/LogWatch.h"
#include "Support/SuiteDeviceTest.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <vector>

namespace
{
// Fixture that loads the valley scene and the net of its ground once for the suite and lets every
// test walk its own units on them. Nothing takes a test's objects out of the scene again, so each
// test gives its walkers names of their own, while the cars are taken over from one test to the
// next.
class UnitMeadowTest : public SuiteDeviceTest<64, 64>
{
  protected:
    static void SetUpTestSuite()
    {
        // The base class goes first because the scene is built on the device it provides. The
        // content storage is in place before the scene loads.
        SuiteDeviceTest<64, 64>::SetUpTestSuite();
        s_Content = new ContentStorage;
        s_Scene = new Scene(s_Device->device.Get());
        s_Scene->Load("Tarnwick.SSS", nullptr);
        s_Surface = new CSurface;
        // A missing ground object only leaves the net unloaded here; the assertions in SetUp then
        // report it for each test.
        GeomObject* ground = s_Scene->FindGeomObject("Grass_Surface01");
        if (ground)
            s_Surface->Load("Grass_Surface01.bin", ground, 0, 0);
    }
    static void TearDownTestSuite()
    {
        // Teardown runs backwards through the setup: the net was loaded with an object of the
        // scene, and the scene was built on the device, so each goes before what it was made from.
        delete s_Surface;
        delete s_Scene;
        delete s_Content;
        s_Surface = nullptr;
        s_Scene = nullptr;
        s_Content = nullptr;
        SuiteDeviceTest<64, 64>::TearDownTestSuite();
    }
    void SetUp() override
    {
        SuiteDeviceTest<64, 64>::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so the tests use the ground
        // and its net without checking them again.
        ASSERT_NE(s_Scene->FindGeomObject("Grass_Surface01"), nullptr);
        ASSERT_TRUE(s_Surface->IsReady());
    }

    // A walker: a dummy carrying a car's mesh and an animated part whose animations the unit plays.
    static void AddWalkerObjects(const std::string& name, const std::string& carName)
    {
        // The suffixes matter: the scripts ask for the "_Dummy" object by name, and the tests find
        // the animated object under the same name with "_Part".
        Object* dummy = new Object(name + "_Dummy");
        s_Scene->GetRoot()->AddChild(dummy);
        s_Scene->AddObject(dummy);
        GeomObject* car = s_Scene->FindGeomObject(carName);
        // A fatal assertion leaves only this helper, not the test that called it. The dummy is in
        // the scene by then, but without a car or a part.
        ASSERT_NE(car, nullptr) << carName;
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        // The car's own placement in the valley is cleared before it goes under the dummy.
        // Otherwise that offset would stay between the walker and its mesh.
        car->SetLocalMatrix(identity);
        car->OnTransformChanged();
        dummy->AddChild(car);
        AnimatedDummy* part = new AnimatedDummy(name + "_Part");
        dummy->AddChild(part);
        s_Scene->AddObject(part);
    }

    // Turns fractions of the net's extent into a place on it, so the tests hold no coordinates of
    // the valley. With x running from 100 to 600, u = 0.2 gives 100 + 500 * 0.2 = 200. The height
    // comes from the net, not from the caller.
    static D3DXVECTOR3 MeadowPoint(float u, float v)
    {
        const float x = s_Surface->GetMinX() + (s_Surface->GetMaxX() - s_Surface->GetMinX()) * u;
        const float y = s_Surface->GetMinY() + (s_Surface->GetMaxY() - s_Surface->GetMinY()) * v;
        D3DXVECTOR3 p(x, y, 0.0f);
        s_Surface->IsOnSurface(x, y, p);
        return p;
    }

    // Writes the point as a Lua expression with six decimals, such as new_vector({1.500000,
    // 2.000000, 0.000000}). The tests that use it load the unit library first; the others write
    // plain tables.
    static std::string LuaVector(const D3DXVECTOR3& p)
    {
        return "new_vector({" + std::to_string(p.x) + ", " + std::to_string(p.y) + ", " + std::to_string(p.z) + "})";
    }

    // The unit script library, read as the player carries it, from the program's resources.
    static bool LoadUnitLibrary(UnitTestHost& host)
    {
        // A missing file gives false before any script has run; after that the result is that of
        // running the text.
        Storage::IStorageFile* file = Storage::GetMainStorage()->OpenFile("UNITUTIL.LUA");
        if (!file)
            return false;
        std::string text(file->GetSize(), '\0');
        // The string was sized to the file, so one read takes it whole, and the file can be closed
        // before the script runs.
        file->Read(text.data(), static_cast<unsigned>(text.size()));
        Storage::GetMainStorage()->CloseFile(file);
        return host.Run(text);
    }

    static inline ContentStorage* s_Content = nullptr;
    static inline Scene* s_Scene = nullptr;
    static inline CSurface* s_Surface = nullptr;
};
} // namespace

// Four units share two sets of scene objects and walk for three simulated minutes. Each frame
// checks the animation speed, the position and the time spent standing; the arrivals and the
// bounds are checked once at the end.
TEST_F(UnitMeadowTest, WalkersCrossTheMeadowMeetAndKeepTheirAnimationsInStep)
{
    UnitTestHost host(s_Scene, s_Surface);
    ASSERT_TRUE(LoadUnitLibrary(host)) << host.error;
    AddWalkerObjects("Walker", "Passenger car_08");
    AddWalkerObjects("Strider", "Passenger car_04");

    // Each walker starts at its own place, first heads for the place of its opposite (so pairs meet head-on in
    // the middle), then for random places of the meadow, counting its arrivals.
    const D3DXVECTOR3 west = MeadowPoint(0.2f, 0.5f), east = MeadowPoint(0.8f, 0.5f);
    const D3DXVECTOR3 south = MeadowPoint(0.5f, 0.2f), north = MeadowPoint(0.5f, 0.8f);
    // The tables pair the walkers by index: 1 and 2 swap west and east, 3 and 4 swap south and
    // north. They must exist before the units are added, because Walk reads them.
    ASSERT_TRUE(host.Run("starts = {} firsts = {} arrivals = {}"
                         " starts[1] = " +
                         LuaVector(west) + " firsts[1] = " + LuaVector(east) + " starts[2] = " + LuaVector(east) +
                         " firsts[2] = " + LuaVector(west) + " starts[3] = " + LuaVector(south) + " firsts[3] = " +
                         LuaVector(north) + " starts[4] = " + LuaVector(north) + " firsts[4] = " + LuaVector(south)))
        << host.error;
    // Each unit takes the next number when its Walk begins. It keeps that number in a local,
    // because the shared count moves on as the other units start. An arrival is counted only after
    // GoToPath has returned, and a nil target adds nothing to the count.
    ASSERT_TRUE(host.Run(R"(
        count = 0
        function Unit:Walk()
            count = count + 1
            local index = count
            self:ForceSetPosition(starts[index][1], starts[index][2], starts[index][3])
            self:AllowAvoidingCollisions(true)
            self:SetRotationSpeed(180)
            arrivals[self:GetName()] = 0
            self:GoToPath(firsts[index])
            arrivals[self:GetName()] = arrivals[self:GetName()] + 1
            while true do
                local target = self:GetRandomSurfacePosition()
                if target then
                    self:GoToPath(target)
                    arrivals[self:GetName()] = arrivals[self:GetName()] + 1
                else
                    self:Continue()
                end
            end
        end
        walkers = {}
        walkers[1] = Manager:AddUnit('Walker_Dummy', 'Passenger car_08', 'Walker', 'Walk')
        walkers[2] = Manager:AddUnit('Walker_Dummy', 'Passenger car_08', 'Walker', 'Walk')
        walkers[3] = Manager:AddUnit('Strider_Dummy', 'Passenger car_04', 'Strider', 'Walk')
        walkers[4] = Manager:AddUnit('Strider_Dummy', 'Passenger car_04', 'Strider', 'Walk')
    )")) << host.error;
    // The loops below fetch units 0 to 3 by index, so a wrong count has to end the test here.
    ASSERT_EQ(host.manager->GetUnitCount(), 4);

    // Two strides in a loop set the walking speed; a speed-dependent animation follows it.
    std::vector<CUnit*> units;
    for (int i = 0; i < 4; ++i)
    {
        CUnit* unit = host.manager->GetUnitByIndex(i);
        units.push_back(unit);
        EXPECT_GT(unit->GetRadius(), 0.5f) << unit->GetName();
        std::string part = unit->GetRootObject()->GetName();
        // Only the six characters of "_Dummy" are exchanged, so "Walker_Dummy" becomes
        // "Walker_Part" and anything else in the root's name is kept. A root name without "_Dummy"
        // would make replace throw.
        part.replace(part.find("_Dummy"), 6, "_Part");
        Object* partObject = s_Scene->FindObject(part, ObjectTypeAny);
        ASSERT_NE(partObject, nullptr) << part;
        AnimationController* controller = unit->GetAnimationController();
        // Both strides move the same part over frames 0 to 30. They are added to the controller
        // before the set and the speed table refer to them by name.
        controller->AddMatrixAnimation("StepLeft", partObject, 0, 30);
        controller->AddMatrixAnimation("StepRight", partObject, 0, 30);
        unit->AddAnimationToSet("StepLeft");
        unit->AddAnimationToSet("StepRight");
        unit->SetAnimationSetParameters("StepLeft", 40.0f, 60.0f);
        unit->SetAnimationSetParameters("StepRight", 60.0f, 40.0f);
        unit->SetAnimationSetLoop(true);
        unit->SetUseAnimationSet(true);
        // 50 is the reference speed that the check in the frame loop divides by: a unit moving at
        // 25 must play its stride at 0.5.
        unit->AddSpeedDependentAnimation(50.0f, "StepLeft");
        unit->AddSpeedDependentAnimation(50.0f, "StepRight");
    }

    // Three simulated minutes.
    const int frames = 3 * 60 * 30;
    // This counts units per frame, not encounters: one unit avoiding for 20 frames adds 20. That
    // is why the end of the test only asks for more than zero.
    int meetings = 0;
    std::map<CUnit*, D3DXVECTOR3> lastPlace;
    std::map<CUnit*, int> stillFrames, longestStill;
    for (int frame = 0; frame < frames; ++frame)
    {
        host.Frame();
        ASSERT_EQ(host.manager->GetUnitCount(), 4) << "frame " << frame;
        for (CUnit* unit : units)
        {
            // Every state other than moving counts here, not only avoidance.
            if (unit->GetState() != CUnit::StateMoving || unit->WasCollisionDetected())
                ++meetings;
            // The stride animation plays at the unit's speed over the reference speed.
            const AnimationRecord* current = unit->GetAnimationController()->GetCurrent();
            ASSERT_NE(current, nullptr);
            EXPECT_NEAR(current->speed, unit->GetSpeed() / 50.0f, 1e-4f) << unit->GetName() << " frame " << frame;
            const D3DXVECTOR3 moved = unit->GetPosition() - lastPlace[unit];
            // Counts consecutive frames with almost no movement and starts again at zero as soon
            // as the unit moves. At 30 frames a second the limit of 0.01 a frame is 0.3 units a
            // second, whereas a unit walking at 50 covers about 1.67 a frame.
            stillFrames[unit] = D3DXVec3Length(&moved) < 0.01f ? stillFrames[unit] + 1 : 0;
            longestStill[unit] = std::max(longestStill[unit], stillFrames[unit]);
            lastPlace[unit] = unit->GetPosition();
            const D3DXVECTOR3 p = unit->GetPosition();
            // A NaN position would slip past the standstill count, since comparing a NaN length
            // with the limit is false and resets it. It is therefore caught here in the frame
            // where it appears.
            ASSERT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z)) << unit->GetName();
        }
    }
    EXPECT_GT(meetings, 0) << "the walkers never met";
    for (CUnit* unit : units)
    {
        // The count includes the first crossing to the opposite side. The unit's name is the key
        // on both sides, and an entry that is not a number would make stoi throw.
        const int arrived = std::stoi(host.Eval("arrivals['" + unit->GetName() + "']"));
        EXPECT_GE(arrived, 5) << unit->GetName();
        // Never held in one place for more than ten seconds.
        EXPECT_LT(longestStill[unit], 10 * 30) << unit->GetName();
        const D3DXVECTOR3 p = unit->GetPosition();
        // One unit of slack is allowed beyond the net's extent on each side.
        EXPECT_GE(p.x, s_Surface->GetMinX() - 1.0f);
        EXPECT_LE(p.x, s_Surface->GetMaxX() + 1.0f);
        EXPECT_GE(p.y, s_Surface->GetMinY() - 1.0f);
        EXPECT_LE(p.y, s_Surface->GetMaxY() + 1.0f);
    }
}

// The courier's script notes each step with its time, and the test then compares the order of the
// notes, the gaps between them and where the courier ends up.
TEST_F(UnitMeadowTest, TheUnitLibraryRunsActionSequencesAndEvents)
{
    UnitTestHost host(s_Scene, s_Surface);
    ASSERT_TRUE(LoadUnitLibrary(host)) << host.error;
    AddWalkerObjects("Courier", "Passenger car_03");
    AddWalkerObjects("Bystander", "Passenger car_08");
    const D3DXVECTOR3 start = MeadowPoint(0.25f, 0.3f), goal = MeadowPoint(0.7f, 0.6f);
    // The bystander stands almost on the courier's straight way: from (0.25, 0.3) to (0.7, 0.6)
    // the line passes u = 0.5 at v = 0.3 + 0.3 * 0.25 / 0.45, about 0.467. The point to look at
    // has the goal's u, so the final turn is along y.
    const D3DXVECTOR3 beside = MeadowPoint(0.5f, 0.47f), look = MeadowPoint(0.7f, 0.9f);
    ASSERT_TRUE(host.Run("start = " + LuaVector(start) + " goal = " + LuaVector(goal) +
                         " beside = " + LuaVector(beside) + " look = " + LuaVector(look)))
        << host.error;
    // math.random is replaced by a function returning its upper bound, which fixes the choice
    // between the two weighted actions. The event sets met in its handler and tests it in its
    // condition, so it fires once. The bystander is added before the courier because that
    // condition refers to it by its global name.
    ASSERT_TRUE(host.Run(R"(
        notes = {}
        function Note(text) notes[#notes + 1] = {text, Proxy:GetTime()} end
        math.random = function(a, b) return b end
        Manager:InitActions()
        function Unit:Stand()
            self:ForceSetPosition(beside[1], beside[2], beside[3])
            self:DoNothing()
        end
        function Unit:Errand()
            self:ForceSetPosition(start[1], start[2], start[3])
            self:SetSpeed(50)
            Manager:InitActionsFor(self)
            Manager:AddAction(self, 'greet', function(unit, target) Note(unit:GetName() .. ' greets ' .. target) end)
            AddEvent(self, function(unit) return not met and unit:GetDistanceToUnit(Bystander) < 80 end,
                     function(unit) met = true Note('met') end)
            Note('start')
            self:GoToPath(goal)
            Note('arrived')
            self:TurnToPos(look)
            Note('turned')
            self:Wait(2)
            Note('waited')
            Manager:CheckAction(self, 'greet')
            self:StartAnimation('Wave', 1, false, false)
            Note('waved')
            SelectActionWithProbability({function() Note('first') end, function() Note('second') end}, {1, 3})
            self:StartAnimationWait('Wave', 2, false, false)
            Note('waved twice')
            self:DoNothing()
        end
        Manager:AddUnit('Bystander_Dummy', 'Passenger car_08', 'Bystander', 'Stand')
        Manager:AddUnit('Courier_Dummy', 'Passenger car_03', 'Courier', 'Errand')
    )")) << host.error;
    CUnit* courier = host.manager->FindUnit("Courier");
    ASSERT_NE(courier, nullptr);
    Object* part = s_Scene->FindObject("Courier_Part", ObjectTypeAny);
    ASSERT_NE(part, nullptr);
    // The script asks for "Wave" only after its walk, turn and wait, so adding the animation here,
    // before the frames are stepped, is early enough.
    courier->GetAnimationController()->AddMatrixAnimation("Wave", part, 0, 30);

    LogWatch log;
    // Stops at the last note or after 1800 frames, one simulated minute. Running out of frames is
    // no failure in itself; the number of notes below shows it.
    for (int frame = 0; frame < 60 * 30 && host.Eval("notes[#notes][1]") != "waved twice"; ++frame)
        host.Frame();
    const char* expected[] = {"start", "met",    "arrived",    "turned", "waited", "Courier greets greet",
                              "waved", "second", "waved twice"};
    // The count is checked first and ends the test on a mismatch, so the lookups below find every
    // note they index. The log gathered during the run is printed with the failure.
    ASSERT_EQ(host.Eval("#notes"), std::to_string(std::size(expected))) << log.Added();
    for (size_t i = 0; i < std::size(expected); ++i)
        EXPECT_EQ(host.Eval("notes[" + std::to_string(i + 1) + "][1]"), expected[i]);
    // The waits took their time on the stepped clock: two seconds, one wave, then two waves.
    const float turned = std::stof(host.Eval("notes[4][2]")), waited = std::stof(host.Eval("notes[5][2]"));
    // Lua counts from one, so notes 4, 5, 7 and 9 are "turned", "waited", "waved" and "waved
    // twice".
    const float waved = std::stof(host.Eval("notes[7][2]")), twice = std::stof(host.Eval("notes[9][2]"));
    EXPECT_NEAR(waited - turned, 2.0f, 0.1f);
    // Two plays of 30 frames are 60 frames, or two seconds at 30 frames a second. The tolerance of
    // 0.1 is three frames.
    EXPECT_NEAR(twice - waved, 2.0f, 0.1f);
    const D3DXVECTOR3 arrived = courier->GetPosition() - goal;
    EXPECT_LT(std::sqrt(arrived.x * arrived.x + arrived.y * arrived.y), 1.0f);
    // Facing the point it turned to.
    D3DXVECTOR3 toLook = look - courier->GetPosition();
    // The height is dropped so that only the horizontal heading is compared, whatever the slope
    // between the two points.
    toLook.z = 0;
    D3DXVec3Normalize(&toLook, &toLook);
    const D3DXVECTOR3 facing = courier->GetDirection();
    // For unit vectors 0.99 allows about 8 degrees of error. Only toLook is normalized here, so
    // the check relies on GetDirection returning a vector of length one.
    EXPECT_GT(D3DXVec3Dot(&toLook, &facing), 0.99f);
}

// Two units walk the same line towards each other, and the test looks at the frames in which both
// are avoiding.
TEST_F(UnitMeadowTest, HeadOnWalkersAvoidEachOtherOnTheSameSide)
{
    UnitTestHost host(s_Scene, s_Surface);
    AddWalkerObjects("Lefty", "Passenger car_03");
    AddWalkerObjects("Righty", "Passenger car_04");
    const D3DXVECTOR3 west = MeadowPoint(0.3f, 0.5f), east = MeadowPoint(0.7f, 0.5f);
    ASSERT_TRUE(host.Run("west = {" + std::to_string(west.x) + ", " + std::to_string(west.y) + ", 0} east = {" +
                         std::to_string(east.x) + ", " + std::to_string(east.y) + ", 0}"));
    // The functions are named for the direction walked, so East starts at west. FollowPath is
    // asked again on every frame, even after arrival, so the scripts never end by themselves.
    ASSERT_TRUE(host.Run(R"(
        function Unit:East()
            self:ForceSetPosition(west[1], west[2], 0)
            self:AllowAvoidingCollisions(true)
            self:SetSpeed(40)
            while true do self:FollowPath(east[1], east[2], 0) coroutine.yield() end
        end
        function Unit:West()
            self:ForceSetPosition(east[1], east[2], 0)
            self:AllowAvoidingCollisions(true)
            self:SetSpeed(40)
            while true do self:FollowPath(west[1], west[2], 0) coroutine.yield() end
        end
        Manager:AddUnit('Lefty_Dummy', 'Passenger car_03', 'Lefty', 'East')
        Manager:AddUnit('Righty_Dummy', 'Passenger car_04', 'Righty', 'West')
    )")) << host.error;
    CUnit* lefty = host.manager->FindUnit("Lefty");
    CUnit* righty = host.manager->FindUnit("Righty");
    ASSERT_TRUE(lefty && righty);
    bool bothAvoiding = false;
    // 40 seconds at a speed of 40 allow up to 1600 units of walking, detour included.
    for (int frame = 0; frame < 40 * 30; ++frame)
    {
        host.Frame();
        // The sides are compared only in frames where both units are avoiding. The flag records
        // that there was such a frame; without it the test could pass with no side ever compared.
        if (lefty->GetState() == CUnit::StateAvoid && righty->GetState() == CUnit::StateAvoid)
        {
            bothAvoiding = true;
            // The unit of higher priority chose the side for both.
            EXPECT_EQ(lefty->GetResolveSide(), righty->GetResolveSide());
        }
    }
    EXPECT_TRUE(bothAvoiding);
    // Both got past each other to their goals and stay there while their scripts keep asking for them.
    D3DXVECTOR3 l = lefty->GetPosition() - east, r = righty->GetPosition() - west;
    // The goals carry the height of the net while the scripts pass zero, so the distance is taken
    // on the plane.
    l.z = r.z = 0;
    EXPECT_LT(D3DXVec3Length(&l), 1.0f) << lefty->GetPosition().x << ", " << lefty->GetPosition().y;
    EXPECT_LT(D3DXVec3Length(&r), 1.0f) << righty->GetPosition().x << ", " << righty->GetPosition().y;
}

TEST_F(UnitMeadowTest, DebugDrawingAndFrustumCullingRunWithTheUnits)
{
    UnitTestHost host(s_Scene, s_Surface);
    AddWalkerObjects("Watched", "Passenger car_03");
    const D3DXVECTOR3 from = MeadowPoint(0.4f, 0.4f), to = MeadowPoint(0.6f, 0.6f);
    ASSERT_TRUE(host.Run("from = {" + std::to_string(from.x) + ", " + std::to_string(from.y) + ", 0} to = {" +
                         std::to_string(to.x) + ", " + std::to_string(to.y) + ", 0}"));
    // The unit is added before the manager switches on debug output and culling, so the checks
    // below also show that both settings reach a unit that already exists. The path of two points
    // and the debug string on every frame give the debug drawing something to show.
    ASSERT_TRUE(host.Run(R"(
        function Unit:Watch()
            self:ForceSetPosition(from[1], from[2], 0)
            self:SetVariable('task', 'walking')
            while true do
                self:AddDebugString('step')
                self:FollowPath(to[1], to[2], 0)
                coroutine.yield()
            end
        end
        Manager:AddCustomPathPoint(from[1], from[2], 0)
        Manager:AddCustomPathPoint(to[1], to[2], 0)
        Manager:BuildCustomPath('Shown', 'Points')
        Manager:AddUnit('Watched_Dummy', 'Passenger car_03', 'Watched', 'Watch')
        Manager:OutputDebugInfo(true)
        Manager:SetUsageFrustumCulling(true)
        Manager:SetBoundingBoxScale(1.5)
    )")) << host.error;
    CUnit* unit = host.manager->FindUnit("Watched");
    ASSERT_NE(unit, nullptr);
    EXPECT_TRUE(unit->GetDebugOutput());
    EXPECT_TRUE(unit->GetFrustumCulling());
    // One second of frames is too short to reach the goal, so the drawing and the culling have run
    // with a unit still on its way.
    host.Frames(30);
    EXPECT_FALSE(unit->HasArrived());
    // Culling decided from the corners of the scaled box; switching it off shows the unit again.
    EXPECT_EQ(host.Eval("Watched:LyingInFrustum()"), unit->IsVisibleInFrustum() ? "true" : "false");
    // No frame is stepped after this call, so the unit has to become visible through the call
    // itself. The comparison before it accepts either answer from the camera, as long as script
    // and unit agree.
    ASSERT_TRUE(host.Run("Watched:SetUsageFrustumCulling(false)"));
    EXPECT_TRUE(unit->IsVisibleInFrustum());
    EXPECT_TRUE(unit->GetGeomObject()->IsVisible());
    // Corners 0 and 6 must differ in x and z, with 0 the lower one. A box left with all its
    // corners equal would fail the strict comparisons.
    const D3DXVECTOR3* corners = unit->GetBoxCorners();
    EXPECT_LT(corners[0].x, corners[6].x);
    EXPECT_LT(corners[0].z, corners[6].z);
}

TEST_F(UnitMeadowTest, DebugDrawingShowsTheHeadingAndTheDestinationAsTheyAre)
{
    // A bare unit at the origin, one unit in front of the camera (an identity projection), printing and drawing its
    // debug form on a fresh overlay: the heading in degrees on its line, and a cube of size 10 at the destination,
    // unset ones included (the unset heading's degrees are infinite; the unset destination's cube is a point).
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    // The matrices are copied, not kept as pointers, so the old values outlast the SetTransform
    // calls below and can be put back at the end.
    const D3DXMATRIX oldView(*cache->GetTransform(D3DTS_VIEW));
    const D3DXMATRIX oldProjection(*cache->GetTransform(D3DTS_PROJECTION));
    D3DXMATRIX view, identity;
    D3DXMatrixTranslation(&view, 0.0f, 0.0f, 1.0f);
    D3DXMatrixIdentity(&identity);
    cache->SetTransform(D3DTS_VIEW, &view);
    cache->SetTransform(D3DTS_PROJECTION, &identity);
    for (bool turned : {false, true})
    {
        SCOPED_TRACE(turned ? "heading set" : "heading unset");
        // Each round starts without the previous overlay; otherwise the lines of both rounds would
        // add up and the count of 24 could not hold.
        CDebugInfo::SetInstance(nullptr);
        CUnit unit;
        unit.SetName("Shown");
        unit.SetDebugOutput(true);
        if (turned)
            unit.ApplyTransform(0.0f);
        unit.DrawDebugInfo();
        const CDebugInfo* debug = CDebugInfo::GetInstance();

        std::string angle;
        for (const TextEntry& entry : debug->GetText().GetEntries())
        {
            // rfind from position 0 tests for the prefix alone, and substr(7) skips the seven
            // characters of "Angle: ", so "Angle: 90" leaves "90".
            if (entry.text.rfind("Angle: ", 0) == 0)
                angle = entry.text.substr(7);
        }
        // strtof turns an empty string into 0, which could pass for a real heading, so a missing
        // line has to be caught first.
        ASSERT_FALSE(angle.empty());
        // strtof also reads "inf", so the same conversion serves the set and the unset heading.
        const float degrees = std::strtof(angle.c_str(), nullptr);
        if (turned)
            EXPECT_NEAR(degrees, D3DXToDegree(unit.GetHeading()), 1e-3f) << angle;
        else
            EXPECT_TRUE(std::isinf(degrees)) << angle;

        // The cube's 12 edges end within half its size of the destination on every axis.
        const D3DXVECTOR3 destination = unit.GetDestination();
        // 12 edges with two ends each make 24. The exact count also fails if other lines end
        // inside the box, or if an infinite destination turns the differences into NaN.
        int ends = 0;
        for (const DebugVertex& v : debug->GetLines().GetVertices())
        {
            if (std::fabs(v.x - destination.x) <= 5.0f && std::fabs(v.y - destination.y) <= 5.0f &&
                std::fabs(v.z - destination.z) <= 5.0f)
                ++ends;
        }
        EXPECT_EQ(ends, 24);
    }
    // The device takes the overlay with the unset destination's cube among its lines.
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // Direct3D takes draw calls only between BeginScene and EndScene. The cooperative level is
    // asked afterwards to see that the device was not lost.
    CDebugInfo::GetInstance()->Draw();
    EXPECT_EQ(device->EndScene(), D3D_OK);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    // The overlay and the transform cache are shared by the whole process, so both are put back
    // for whatever runs next.
    CDebugInfo::SetInstance(nullptr);
    cache->SetTransform(D3DTS_VIEW, &oldView);
    cache->SetTransform(D3DTS_PROJECTION, &oldProjection);
}
