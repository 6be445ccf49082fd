// The class "Unit" as scripts see it: its 104 methods, their arguments, and what a wrong call gives.
#include "UnitTestHost.h"

#include "Engine/lua_Object.h"

#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// Drives a unit through its Lua methods and compares what the script gets back with what the C++
// object holds. SetUp makes one idle unit per test, reachable as the Lua global T and as the
// pointer unit, so a value can be set on one side and read on the other. Two tables feed the broad
// tests: one lists the method names, the other pairs bad calls with their results and log text.
// The remaining tests take up single subjects such as units of measure, animation speeds, linking
// and positions. Where a change has to pass through the unit's update, host.Frame() must run
// before the value is read.
class UnitLuaTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        // Several tests count on this place: (13, 24) lies 3 and 4 units away from it, hence a
        // distance of 5.
        host.AddUnitObjects("TDummy", "TMesh", D3DXVECTOR3(10, 20, 0));
        // Unit names are counted for the whole process: each test takes a fresh one.
        static int s_Count = 0;
        name = "LuaUnit" + std::to_string(++s_Count);
        // Idle is defined first because AddUnit names it as the unit's main coroutine. It yields
        // for ever, so it neither ends nor gives the unit any order that could disturb a test. The
        // global empty is a lua_Object with no scene object behind it, used by the calls that must
        // cope with one.
        ASSERT_TRUE(host.Run("function Unit:Idle() while true do coroutine.yield() end end"
                             " T = Manager:AddUnit('TDummy', 'TMesh', '" +
                             name + "', 'Idle') empty = lua_Object()"));
        // The same unit as the script's T, looked up by name, so that tests can read state the
        // script methods convert or do not show.
        unit = host.manager->FindUnit(name);
        ASSERT_NE(unit, nullptr);
    }

    UnitTestHost host;
    // Found through the manager, which made the unit; the fixture does not delete it.
    CUnit* unit = nullptr;
    // The name differs from test to test, so expected log lines that quote the unit are put
    // together from it.
    std::string name;
};

// The names are looked up exactly as written here, "EnableCollisionExtarnalAnimation" included. A
// method added to the class or taken from it needs the same change in this list and in the two
// counts of EveryMethodIsReachable.
const char* const kMethods[] = {"SetPosition",
                                "ForceSetPosition",
                                "SetRandomPosition",
                                "GetPosition",
                                "GetDirection",
                                "GetName",
                                "AddSkeletalAnimation",
                                "AddMeshAnimation",
                                "AddMatrixAnimation",
                                "StartUnblockedAnimation",
                                "StartUnblockedAnimationBlending",
                                "GetAnimationLength",
                                "StopAnimation",
                                "IsAnimationStarted",
                                "BuildPath",
                                "FollowPath",
                                "FollowRoundPath",
                                "FollowRoundPathPos",
                                "MoveTo",
                                "Move",
                                "OnPosition",
                                "TurnToObject",
                                "c_TurnToUnit",
                                "TurnToPosition",
                                "TurnToPositionAtOnce",
                                "TurnToPathDirection",
                                "GetDistanceToUnit",
                                "GetDistanceToObject",
                                "Link",
                                "Unlink",
                                "SetSpeed",
                                "GetSpeed",
                                "SetUseSmoothRotation",
                                "SetRotationSpeed",
                                "GetRotationSpeed",
                                "SetZPosChangeSpeed",
                                "GetZPosChangeSpeed",
                                "GetRadius",
                                "SetRadius",
                                "SetGetPositionFromSurface",
                                "SetAllowPriorityWhileResolving",
                                "SetAnimationSpeed",
                                "OutputDebugInfo",
                                "AddDebugString",
                                "AllowAvoidingCollisions",
                                "SetVisible",
                                "SetMaxSpeed",
                                "SetMinSpeed",
                                "SetAccelerationDist",
                                "SetDecelerationDist",
                                "SetUseAcceleration",
                                "SetAccelerationType",
                                "SetDestSpeed",
                                "SetMaxRotSpeed",
                                "SetMinRotSpeed",
                                "SetRotAccelerationDist",
                                "SetRotDecelerationDist",
                                "SetUseRotAcceleration",
                                "IsValidSurfacePosition",
                                "PushLowerPriorityFromPath",
                                "SetUsageFrustumCulling",
                                "LyingInFrustum",
                                "SetBoundingBoxScale",
                                "GetRandomSurfacePosition",
                                "GetRandomSurfacePositionEx",
                                "GetPathLength",
                                "GetPositionOnPath",
                                "SetPositionOnPath",
                                "SetCustomPath",
                                "SetPathLoop",
                                "BuildIntermediatePath",
                                "AddSpeedDependentAnimation",
                                "GetNearestUnit",
                                "IsInFOV",
                                "SetFOV",
                                "GetGeomObjectName",
                                "GetRootDummyName",
                                "SetVariable",
                                "GetVariable",
                                "SetCollisionExternalAnimation",
                                "EnableCollisionExtarnalAnimation",
                                "GetRandomSurfacePositionCollection",
                                "SetUseSmoothPath",
                                "SetScale",
                                "GetScale",
                                "SetUseAnimationSet",
                                "AddAnimationToSet",
                                "ClearAnimationSet",
                                "AddSetAnimationParameters",
                                "GetAnimationSpeed",
                                "SetAnimationSetLoop",
                                "GetNumAnimationsInSet",
                                "GetNumAnimationsInSetName",
                                "GetCurrentSetAnimation",
                                "AddCoroutine",
                                "GetUnitState",
                                "WasCollisionDetected",
                                "SetUserAngles",
                                "SetUserAngleX",
                                "SetUserAngleY",
                                "SetUserAngleZ",
                                "GetCurrentMoveSpeed",
                                "TurnByAngle",
                                "SetPositionFromObject"};

// One row of the table of bad calls: the row passes when both the results and the log agree with
// it.
struct WrongCall
{
    const char* call;
    // The number of returned values, then a colon and the value: "1:nil" is one nil returned,
    // while "0" means that nothing was returned. A script can tell these apart, so the table does
    // too.
    const char* results;
    // Looked for anywhere in the log, so a row may give just a part of the line, as
    // "Unit::GetPosition" does.
    const char* message;
};

// Each wrong call logs its message and gives the neutral result (or none); nothing is raised.
const WrongCall kWrongCalls[] = {
    {"T:SetPosition(1, 2)", "0", "Units Error: bad parameters at function Unit::SetPosition\n"},
    {"T:ForceSetPosition('a', 2, 3)", "0", "Units Error: bad parameters at function Unit::ForceSetPosition\n"},
    {"T:SetRandomPosition(1, 2, 3, 'r')", "1:false",
     "Units Error: bad parameter(4) at function Unit::SetRandomPosition expected number.\n"},
    {"T:GetPosition(1)", "1:nil", "Unit::GetPosition"},
    {"T:GetDirection(1)", "1:nil", "Unit::GetDirection"},
    {"T:AddSkeletalAnimation('a', 'b', 'c', 1)", "0",
     "Units Error: bad parameters at function Unit::AddSkeletalAnimation\n"},
    {"T:AddMeshAnimation('a', 1)", "0", "Units Error: bad parameters at function Unit::AddMeshAnimation\n"},
    {"T:AddMatrixAnimation(nil, 2, 3)", "0", "Units Error: bad parameters at function Unit::AddMatrixAnimation\n"},
    {"T:StartUnblockedAnimation('a', 1, true, 5)", "0",
     "Units Error: bad parameters (4: bResetOnEnd) at function Unit::StartUnblockedAnimation\n"},
    {"T:StartUnblockedAnimation(nil, 1, true, false)", "0",
     "Units Error: bad parameters (1: sAnimationName) at function Unit::StartUnblockedAnimation\n"},
    {"T:StartUnblockedAnimationBlending('a', 1, 0.5, true, 1)", "0",
     "Units Error: bad parameter 5 at function Unit::StartUnblockedAnimationBlending\n"},
    {"T:GetAnimationLength()", "1:0",
     "Units Error: bad parameters at function AnimationController::GetAnimationLength\n"},
    {"T:StopAnimation('a')", "0", "Units Error: bad parameters at function Unit::StopAnimation\n"},
    {"T:BuildPath(1, 2)", "0", "Units Error: bad parameters at function Unit::BuildPath\n"},
    {"T:FollowPath(1)", "0", "Units Error: bad parameters at function Unit::FollowPath (GoToPath)\n"},
    {"T:FollowRoundPath(empty, 2)", "0",
     "Error at function CUnit::FollowRoundPath bad parameter(2). Expected lua_Object. \n"},
    {"T:FollowRoundPath(empty, empty)", "0", "the lua_Object has no scene object"},
    {"T:FollowRoundPathPos(1, 2, 3, 4, 5, 'z')", "0",
     "Units Error: bad parameter(6) at function Unit::FollowRoundPathPos expected number\n"},
    {"T:MoveTo('x', 1, 2)", "0", "Units Error: bad parameters at function Unit::MoveTo (GoTo)\n"},
    {"T:SetPositionOnPath('x')", "0", "Error at function CUnit::SetPositionOnPath bad parameter 1, expected number.\n"},
    {"T:SetCustomPath()", "0", "Error at function CUnit::SetCustomPath bad parameter 1, expected string.\n"},
    {"T:SetCustomPath('nowhere')", "0", "Failed to set custom path 'nowhere' (doesn't exist)\n"},
    {"T:SetPathLoop(1)", "0", "Error at function CUnit::SetPathLoop bad parameter 1 expected boolean.\n"},
    {"T:SetUseSmoothPath('yes')", "0",
     "Error at function CUnit::SetUseSmoothPath bad parameter 1, expected boolean.\n"},
    {"T:BuildIntermediatePath('p', 'x')", "0",
     "Error at function CUnit::BuildIntermediatePath bad parameter 2, expected number.\n"},
    {"T:BuildIntermediatePath('p', 1)", "1:nil",
     "Error at function CUnit::BuildIntermediatePath, no path with name p.\n"},
    {"T:TurnToObject(5)", "1:false", "Units Error: bad parameters at function Unit::TurnToObject (TurnTo)\n"},
    {"T:TurnToObject(empty)", "1:false", "the lua_Object has no scene object"},
    {"T:c_TurnToUnit(5)", "1:false", "Units Error: bad parameters at function Unit::TurnToUnit (TurnTo)\n"},
    {"T:TurnToPosition(1, 2)", "0", "Units Error: bad parameters at function Unit::TurnToPosition (GoTo)\n"},
    {"T:TurnToPositionAtOnce(1, 2, 'z')", "0",
     "Error: At function CUnit::TurnToPositionAtOnce wrong parameter(3) expected number(Z position.)\n"},
    {"T:TurnToPathDirection(1)", "1:false",
     "Units Error: bad parameters at function Unit::TurnToPathDirection (GoTo)\n"},
    {"T:TurnByAngle('a')", "0", "Error at function CUnit::TurnByAngle bad parameter 1, expected float.\n"},
    {"T:SetUserAngles(1, 2)", "0", "Units Error: bad parameters at function Unit::SetUserAngles\n"},
    {"T:SetUserAngleX()", "0", "Units Error: bad parameters at function Unit::SetUserAngleX \n"},
    {"T:SetUserAngleY('y')", "0", "Units Error: bad parameters at function Unit::SetUserAngleY \n"},
    {"T:SetUserAngleZ(true)", "0", "Units Error: bad parameters at function Unit::SetUserAngleZ \n"},
    {"T:GetDistanceToUnit(3)", "1:false", "Units Error: bad parameters at function Unit::GetDistanceToUnit()\n"},
    {"T:GetDistanceToObject(3)", "1:false", "Units Error: bad parameters at function Unit::GetDistanceToObject()\n"},
    {"T:Link(3)", "0", "Units Error: bad parameters at function Unit::Link\n"},
    {"T:Link(empty)", "0", "CUnit::Link lua_Object does not have attached Object\n"},
    {"T:Unlink(3)", "0", "Units Error: bad parameters at function Unit::UnLink\n"},
    {"T:Unlink(empty)", "0", "CUnit::Unlink lua_Object does not have attached Object\n"},
    {"T:IsInFOV(3)", "1:false", "Error at function CUnit::IsInfront bad parameter 1, expected unit.\n"},
    {"T:SetFOV('w')", "0", "Error at function CUnit::SetFOV bad parameter 1, expected number.\n"},
    {"T:SetSpeed('x')", "0", "Units Error: bad parameters at function Unit::SetSpeed \n"},
    {"T:SetRadius('x')", "0", "Units Error: bad parameters at function Unit::SetRadius \n"},
    {"T:SetRotationSpeed('x')", "0", "Units Error: bad parameters at function Unit::SetRotationSpeed \n"},
    {"T:SetZPosChangeSpeed('x')", "0",
     "Units Error: bad parameter(1) at function Unit::SetZPosChangeSpeed expected number \n"},
    {"T:SetZPosChangeSpeed(-1)", "0", "Units Error: Unable to set ZPosChangeSpeed as negative value. \n"},
    {"T:SetScale('x')", "0", "Error at function CUnit::SetScale bad parameter 1, expected float.\n"},
    {"T:SetUseSmoothRotation(1)", "0",
     "Error at function CUnit::SetUseSmoothRotation bad parameter 1, expected boolean.\n"},
    {"T:SetGetPositionFromSurface(1)", "0",
     "Units Error: bad parameters at function Unit::SetGetPositionFromSurface \n"},
    {"T:SetAllowPriorityWhileResolving(nil)", "0",
     "Units Error: bad parameters at function Unit::SetAllowPriorityWhileResolving \n"},
    {"T:AllowAvoidingCollisions(1)", "0",
     "Units Error: bad parameter(1) at function Unit::AllowAvoidingCollisions expected boolean \n"},
    {"T:PushLowerPriorityFromPath(1)", "0",
     "Units Error: bad parameter(1) at function Unit::PushLowerPriorityFromPath expected boolean \n"},
    {"T:OutputDebugInfo(1)", "0",
     "Units Error: bad parameter(1) at function Unit::OutputDebugInfo expected boolean \n"},
    {"T:SetVisible(1)", "0", "Units Error: bad parameter(1) at function Unit::SetVisible expected boolean \n"},
    {"T:SetUsageFrustumCulling(1)", "0",
     "Units Error: bad parameter(1) at function Unit::SetUsageFrustumCulling expected boolean \n"},
    {"T:SetBoundingBoxScale('x')", "0",
     "Units Error: bad parameter(1) at function Unit::SetBoundingBoxScale expected number \n"},
    {"T:SetMaxSpeed('x')", "0", "Units Error: bad parameter(1) at function Unit::SetMaxSpeed expected number \n"},
    {"T:SetMinSpeed('x')", "0", "Units Error: bad parameter(1) at function Unit::SetMinSpeed expected number \n"},
    {"T:SetAccelerationDist('x')", "0",
     "Units Error: bad parameter(1) at function Unit::SetAccelerationDist expected number \n"},
    {"T:SetDecelerationDist('x')", "0",
     "Units Error: bad parameter(1) at function Unit::SetDecelerationDist expected number \n"},
    {"T:SetUseAcceleration(1)", "0",
     "Units Error: bad parameter(1) at function Unit::SetUseAcceleration expected boolean \n"},
    {"T:SetAccelerationType()", "0",
     "Units Error: bad parameter(1) at function Unit::SetAccelerationType expected string. \n"},
    {"T:SetAccelerationType('manual')", "0",
     "Error at function CUnit::SetAccelerationType, bad acceleration type, only valid values are (Automatic, "
     "Manual).\n"},
    {"T:SetDestSpeed('x')", "0", "Units Error: bad parameter(1) at function Unit::SetDestSpeed expected number. \n"},
    {"T:SetMaxRotSpeed('x')", "0", "Units Error: bad parameter(1) at function Unit::SetMaxRotSpeed expected number \n"},
    {"T:SetMinRotSpeed('x')", "0", "Units Error: bad parameter(1) at function Unit::SetMinRotSpeed expected number \n"},
    {"T:SetRotAccelerationDist('x')", "0",
     "Units Error: bad parameter(1) at function Unit::SetRotAccelerationDist expected number \n"},
    {"T:SetRotDecelerationDist('x')", "0",
     "Units Error: bad parameter(1) at function Unit::SetRotDecelerationDist expected number \n"},
    {"T:SetUseRotAcceleration(1)", "0",
     "Units Error: bad parameter(1) at function Unit::SetUseRotAcceleration expected boolean \n"},
    {"T:IsValidSurfacePosition(1, 2)", "1:false",
     "Units Error: bad parameter(1) at function Unit::IsValidSurfacePosition\n"},
    {"T:GetRandomSurfacePosition('x')", "0",
     "Units Error: bad parameter(1) at function Unit::GetRandomSurfacePosition expected number \n"},
    {"T:GetRandomSurfacePositionEx(1, 2, 3, 4)", "0",
     "Units Error: bad parameter(1) at function Unit::GetRandomSurfacePositionEx expected number \n"},
    {"T:SetVariable('a')", "0", "Error at function CUnit::SetVariable bad parameter 1, expected string.\n"},
    {"T:GetVariable()", "1:nil", "Error at function CUnit::GetVariable bad parameter 1, expected string.\n"},
    {"T:AddDebugString()", "0", "Error at function CUnit::AddDebugString bad parameter 1, expected string.\n"},
    {"T:AddCoroutine()", "0", "Error at function CUnit::AddCoroutine bad parameter 1, expected string.\n"},
    {"T:SetAnimationSpeed('a')", "0",
     "Units Error: bad parameter(2) at function Unit::SetAnimationSpeeed. expected number\n"},
    {"T:GetAnimationSpeed()", "0", "Error at function CUnit::GetAnimationSpeed bad parameter 1, expected string.\n"},
    {"T:AddSpeedDependentAnimation(2, 'walk')", "0",
     "Error at function CUnit::AddSpeedDependentAnimation bad parameter 1, expected number.\n"},
    {"T:SetCollisionExternalAnimation('a', 1, 0, true, 3)", "0",
     "Units Error: bad parameter 5 at function Unit::SetCollisionExternalAnimation\n"},
    {"T:EnableCollisionExtarnalAnimation(1)", "0",
     "Error at function CUnit::EnableCollisionExtarnalAnimation bad parameter 1, expected boolean.\n"},
    {"T:SetUseAnimationSet(1)", "0",
     "Error at function CUnit::SetUseAnimationSet bad parameter 1, expected boolean.\n"},
    {"T:AddAnimationToSet()", "0", "Error at function CUnit::AddAnimationToSet bad parameter 1, expected string.\n"},
    {"T:AddSetAnimationParameters('a', 1, 'x')", "0",
     "Error at function CUnit::AddSetAnimationParameters bad parameter 3, expected number.\n"},
    {"T:SetAnimationSetLoop(1)", "0",
     "Error at function CUnit::SetAnimationSetLoop bad parameter 1, expected boolean.\n"},
    {"T:GetNumAnimationsInSetName()", "0",
     "Error at function CUnit::GetNumAnimationsInSetName bad parameter 1, expected string.\n"},
    {"T:SetPositionFromObject(empty)", "0", "the lua_Object has no scene object"},
    {"T:GetRandomSurfacePositionCollection(nil)", "0",
     "Error at function CUnit::GetRandomSurfacePositionCollection bad parameter 1, expected string.\n"},
};
} // namespace

// Checks both directions: the listed names must be found through an instance, and the class table
// must hold no further functions. The first check alone would let a new method go unlisted.
TEST_F(UnitLuaTest, EveryMethodIsReachable)
{
    // Without this, a name dropped from the list would go unnoticed, since the loop below tests
    // just what is listed.
    ASSERT_EQ(std::size(kMethods), 104u);
    for (const char* method : kMethods)
        EXPECT_EQ(host.Eval(std::string("type(T.") + method + ")"), "function") << method;
    // Counts the functions stored in the class table itself. Idle is left out because SetUp put it
    // there as a script function, and new because it is the constructor rather than a method in
    // the list.
    EXPECT_EQ(host.Eval("(function() local n = 0 for k, v in pairs(Unit) do if type(v) == 'function' and k ~= 'new'"
                        " and k ~= 'Idle' then n = n + 1 end end return n end)()"),
              "104");
}

// Runs the rows one after another on the same unit. A row that changed the unit in spite of its
// bad arguments could show in the values read at the end.
TEST_F(UnitLuaTest, WrongCallsAreLoggedAndGiveNeutralResults)
{
    for (const WrongCall& c : kWrongCalls)
    {
        // A fresh watch for each row keeps a message logged by an earlier call from satisfying a
        // later one; many of the texts differ by little more than the method's name.
        LogWatch log;
        // A call that raised an error would not give the expected result text, so this also checks
        // that bad arguments stay a matter for the log.
        EXPECT_EQ(host.Results(c.call), c.results) << c.call;
        EXPECT_TRUE(Contains(log.Added(), c.message)) << c.call << "\n" << log.Added();
    }
    // The unit is as it was.
    EXPECT_EQ(host.Eval("T:GetSpeed()"), "10");
    // The table also tries -1, which has the right type and is refused for its value; 0 shows that
    // it was not stored.
    EXPECT_EQ(host.Eval("T:GetZPosChangeSpeed()"), "0");
}

// Sets values through the script and reads them on both sides, because the two do not share their
// units: a script gives the rotation speed in degrees, the unit holds it in radians.
TEST_F(UnitLuaTest, ValuesComeBackInTheirUnits)
{
    ASSERT_TRUE(host.Run("T:SetRotationSpeed(90) T:SetMaxRotSpeed(90) T:SetAccelerationDist(0.05)"
                         " T:SetSpeed(4) T:SetScale(2) T:SetVariable('mood', 'calm')"));
    // 90 degrees is a quarter turn, pi / 2 or about 1.5708 radians.
    EXPECT_NEAR(unit->GetRotationSpeed(), 3.14159265f / 2, 1e-6f);
    // The way back goes through radians and then through text, so a small difference from 90 is
    // allowed.
    EXPECT_NEAR(std::stof(host.Eval("T:GetRotationSpeed()")), 90.0f, 1e-3f);
    // Unlike the rotation speed itself, the profile's maximum keeps the degrees the script gave.
    // Code that compares the two has to convert one of them.
    EXPECT_EQ(unit->GetRotationProfile().maximum, 90.0f);
    EXPECT_FLOAT_EQ(unit->GetSpeedProfile().accelerationDistance, 0.1f);
    // The scale of 2 set in the same script leaves the reported speed at 4.
    EXPECT_EQ(host.Eval("T:GetSpeed()"), "4");
    EXPECT_EQ(host.Eval("T:GetCurrentMoveSpeed()"), "4");
    EXPECT_EQ(host.Eval("T:GetScale()"), "2");
    EXPECT_EQ(host.Eval("T:GetVariable('mood')"), "calm");
    // A variable that was not set reads as nil, and that is no error for the script.
    EXPECT_EQ(host.Eval("T:GetVariable('never')"), "nil");
    // "Moving" is also the state of a unit that has been given no order; OnPosition below tells
    // whether there is still way to go.
    EXPECT_EQ(host.Eval("T:GetUnitState()"), "Moving");
    EXPECT_EQ(host.Eval("T:GetName()"), name);
    EXPECT_EQ(host.Eval("T:GetRootDummyName()"), "TDummy");
    EXPECT_EQ(host.Eval("T:GetGeomObjectName()"), "TMesh");
    EXPECT_EQ(host.Eval("T:OnPosition()"), "true");
    EXPECT_EQ(host.Eval("T:WasCollisionDetected()"), "false");
    EXPECT_EQ(host.Eval("T:GetNumAnimationsInSet()"), "0");
    EXPECT_EQ(host.Eval("T:GetCurrentSetAnimation()"), "");
    EXPECT_EQ(host.Eval("T:GetNearestUnit()"), "nil");
    // The position carries the metatable Vector, so a script can use the vector operators and
    // methods on it directly.
    EXPECT_EQ(host.Eval("getmetatable(T:GetPosition()) == Vector"), "true");
    EXPECT_EQ(host.Eval("T:GetPosition()[1] .. ',' .. T:GetPosition()[2]"), "10,20");
}

// Covers the number of cycles a script passes, and what stays recorded as the last animation when
// a later start fails.
TEST_F(UnitLuaTest, AnimationCyclesAreTruncated)
{
    AnimatedDummy* part = new AnimatedDummy("TPart");
    host.scene->AddObject(part);
    // The frames 0 to 30 come back as a length of 1 below. The animation is added from C++ here,
    // so the script only has to start it by name.
    unit->GetAnimationController()->AddMatrixAnimation("Wave", part, 0, 30);
    ASSERT_TRUE(host.Run("T:StartUnblockedAnimation('Wave', 2.9, false, false)"));
    EXPECT_EQ(unit->GetLastAnimation().name, "Wave");
    // 2.9 loses its fraction and becomes 2; rounding would have given 3.
    EXPECT_EQ(unit->GetLastAnimation().cycles, 2);
    EXPECT_EQ(host.Eval("T:IsAnimationStarted('Wave')"), "true");
    EXPECT_EQ(host.Eval("T:GetAnimationLength('Wave')"), "1");
    LogWatch log;
    // The failed start still returns normally to the script; the log names both the animation and
    // the unit.
    ASSERT_TRUE(host.Run("T:StartUnblockedAnimation('Nothing', 1, false, false)"));
    EXPECT_TRUE(Contains(log.Added(), "\tFailed to start animation \"Nothing\" for unit \"" + name + "\"\n"));
    // The failed start must not overwrite the record, or the unit would appear to be playing an
    // animation it does not have.
    EXPECT_EQ(unit->GetLastAnimation().name, "Wave");
}

TEST_F(UnitLuaTest, SpeedsThatAreNotFiniteNeverReachTheAnimationClocks)
{
    // A looping walk at speed 2 that follows the unit's speed 4 at reference speed 2. Each call below would carry a
    // NaN or an infinity to the record and the object's clock; the speed 2 stays, and 0 stays a speed.
    AnimatedDummy* part = new AnimatedDummy("NPart");
    host.scene->AddObject(part);
    // Walk drives part, so the speed can be watched in two places: in the controller's record and
    // on the object that is moved.
    unit->GetAnimationController()->AddMatrixAnimation("Walk", part, 0, 30);
    const AnimationRecord* walk = unit->GetAnimationController()->FindAnimation("Walk");
    // The animation is started before its speed is set and tied to the unit. With reference speed
    // 2, a unit speed of 4 asks for 4 / 2 = 2, the same as the speed set directly, so 2 is the
    // expected value whichever way it arrives.
    ASSERT_TRUE(host.Run("T:StartUnblockedAnimation('Walk', -1, false, false) T:SetAnimationSpeed('Walk', 2)"
                         " T:AddSpeedDependentAnimation('Walk', 2) T:SetSpeed(4)"));
    // SetSpeed changes the unit; the animation that follows it gets its new speed when a frame
    // runs.
    host.Frame();
    // The start must be right before the rows run, since each of them is judged by this 2 staying
    // in place.
    ASSERT_EQ(walk->speed, 2.0f);
    ASSERT_EQ(part->GetAnimationSpeed(), 2.0f);
    struct Call
    {
        const char* script;
        // The speed is refused at once, with its line; otherwise the next frame passes the last finite one on.
        bool refused;
        // All rows share one unit, so a script that changed its speed or scale is followed by one
        // that puts back speed 4 and scale 1.
        const char* undo;
    };
    // In Lua 0/0 is a NaN and math.huge is infinity. The last row has two finite inputs: a speed
    // of 1e6 over a scale of 1e-33 gives 1e39, and even half of that, at reference speed 2, is
    // beyond the largest float of about 3.4e38. Checking the arguments alone would therefore not
    // catch it; the computed speed has to be checked as well.
    const Call calls[] = {
        {"T:SetAnimationSpeed('Walk', 0/0)", true, ""},
        {"T:SetAnimationSpeed('Walk', math.huge)", true, ""},
        {"T:SetAnimationSpeed('Walk', -math.huge)", true, ""},
        {"T:SetSpeed(0/0)", false, "T:SetSpeed(4)"},
        {"T:SetSpeed(math.huge)", false, "T:SetSpeed(4)"},
        {"T:SetSpeed(-math.huge)", false, "T:SetSpeed(4)"},
        {"T:SetSpeed(1e6) T:SetScale(1e-33)", false, "T:SetScale(1) T:SetSpeed(4)"},
    };
    for (const Call& c : calls)
    {
        SCOPED_TRACE(c.script);
        LogWatch log;
        ASSERT_TRUE(host.Run(c.script)) << host.error;
        // Read before a frame runs, to catch a value written straight from the call.
        EXPECT_EQ(walk->speed, 2.0f);
        EXPECT_EQ(part->GetAnimationSpeed(), 2.0f);
        // Compared with the flag in both directions: a refused call must log its line, and a call
        // that just changes the unit must not.
        EXPECT_EQ(Contains(log.Added(), "Error at function AnimationController::SetAnimationSpeed speed "), c.refused)
            << log.Added();
        // The unit's own speed may be a NaN or an infinity at this point. This is the step where
        // it would reach the animation.
        host.Frame();
        EXPECT_EQ(walk->speed, 2.0f);
        EXPECT_EQ(part->GetAnimationSpeed(), 2.0f);
        // The script's getter must agree with the record, so that a script does not read back the
        // value that was turned down.
        EXPECT_EQ(host.Eval("T:GetAnimationSpeed('Walk')"), "2");
        ASSERT_TRUE(host.Run(c.undo));
    }
    // 0 / 2 is 0, a finite speed, and must pass: the guard may not treat 0 as a missing value. It
    // also shows that the animation still follows the unit after all the rows.
    ASSERT_TRUE(host.Run("T:SetSpeed(0)"));
    host.Frame();
    EXPECT_EQ(walk->speed, 0.0f);
    EXPECT_EQ(part->GetAnimationSpeed(), 0.0f);
}

// Covers a path that cannot be built and a straight move that needs none.
TEST_F(UnitLuaTest, MovementWithoutSurfaceStaysSafe)
{
    // The manager's surface is not ready: net paths cannot be built; straight moves still work.
    LogWatch log;
    ASSERT_TRUE(host.Run("T:FollowPath(100, 20, 0)"));
    // With no path built the unit counts as arrived, so a script that loops until OnPosition() is
    // true comes out of its loop.
    EXPECT_EQ(host.Eval("T:OnPosition()"), "true");
    // The height is no longer taken from the surface, which has nothing to give here. The target
    // is 5 units from the start at (10, 20).
    ASSERT_TRUE(host.Run("T:SetGetPositionFromSurface(false) T:MoveTo(13, 24, 0)"));
    // The bound of 30 frames keeps a unit that does not arrive from hanging the test; the check
    // after the loop then reports it.
    for (int i = 0; i < 30 && host.Eval("T:OnPosition()") != "true"; ++i)
    {
        host.Frame();
        // MoveTo is called again after each frame, as a script's coroutine would do it: a call
        // advances the move and does not carry it through to the end.
        ASSERT_TRUE(host.Run("T:MoveTo(13, 24, 0)"));
    }
    EXPECT_EQ(host.Eval("T:OnPosition()"), "true");
    // Compared as exact text: the unit ends on the target itself, not just short of it or past it.
    EXPECT_EQ(host.Eval("T:GetPosition()[1] .. ',' .. T:GetPosition()[2]"), "13,24");
    EXPECT_EQ(host.Eval("T:GetRandomSurfacePosition()"), "nil");
}

// Measures the distance from both sides, through the unit's method and through the scene object's,
// which belong to different Lua classes and must agree.
TEST_F(UnitLuaTest, SceneObjectsAndUnitsMeasureEachOther)
{
    host.AddUnitObjects("MarkDummy", "MarkMesh", D3DXVECTOR3(13, 24, 0));
    ASSERT_TRUE(host.Run("mark = Proxy:GetScene():GetObject('MarkDummy')")) << host.error;
    // From (10, 20) to (13, 24) is sqrt(9 + 16) = 5.
    EXPECT_EQ(host.Eval("T:GetDistanceToObject(mark)"), "5");
    EXPECT_EQ(host.Eval("mark:GetDistanceToUnit(T)"), "5");
    ASSERT_TRUE(host.Run("T:TurnToPositionAtOnce(13, 24, 0)"));
    // The unit was just turned toward the mark's place, so no turning is left and the first call
    // reports true.
    EXPECT_EQ(host.Eval("T:TurnToObject(mark)"), "true");
}

// Checks the number of returned values along with the value: a method that reports more or fewer
// results than it pushed would hand the script stray stack entries.
TEST_F(UnitLuaTest, SurfaceQueriesKeepTheStackAsTheyReportIt)
{
    LogWatch log;
    // The manager's surface has no net yet: it constrains nothing, so every position is valid, and the stack
    // draws no complaint.
    EXPECT_EQ(host.Results("T:IsValidSurfacePosition(10, 20, 0)"), "1:true");
    EXPECT_FALSE(Contains(log.Added(), "Stack size error")) << log.Added();
}

// Linking makes an object a child of the unit's object. If that object is the unit's own or one
// above it, the parent links would form a ring, and a walk down the hierarchy would not end.
TEST_F(UnitLuaTest, LinkRefusesTheUnitsOwnObjectAndEveryObjectAboveIt)
{
    // Top holds the unit's dummy; Lamp is a free object that may be carried.
    Object* top = new Object("Top");
    host.scene->GetRoot()->AddChild(top);
    host.scene->AddObject(top);
    Object* dummy = unit->GetRootObject();
    // Puts the unit's dummy one level deeper, so that there is an object above it other than the
    // scene's root.
    top->AddChild(dummy);
    host.AddUnitObjects("LampDummy", "LampMesh", D3DXVECTOR3(0, 0, 0));
    ASSERT_TRUE(host.Run("scene = Proxy:GetScene() own = scene:GetObject('TDummy') above = scene:GetObject('Top')"
                         " lamp = scene:GetObject('LampDummy')"))
        << host.error;
    struct Case
    {
        // The Lua global that holds the wrapper.
        const char* wrapper;
        // The scene object's name, as the log line quotes it.
        const char* object;
    };
    // "own" would be linked below itself. "above" would close the ring Top, TDummy, Top.
    const Case refused[] = {{"own", "TDummy"}, {"above", "Top"}};
    for (const Case& c : refused)
    {
        LogWatch log;
        ASSERT_TRUE(host.Run(std::string("T:Link(") + c.wrapper + ")")) << host.error;
        EXPECT_TRUE(Contains(log.Added(), std::string("Error: CUnit::Link cannot link \"") + c.object +
                                              "\" below the unit's own object.\n"))
            << log.Added();
        EXPECT_TRUE(Contains(log.Added(), "\tUnit name: \"" + name + "\"\n"));
        // Both parents are as before: the refusal comes before anything is taken out of its old
        // place.
        EXPECT_EQ(dummy->GetParent(), top);
        EXPECT_EQ(top->GetParent(), host.scene->GetRoot());
    }
    // The hierarchy has no cycle: its update ends.
    host.scene->GetRoot()->UpdateHierarchy();

    // An object of its own is carried, keeping its place in the world.
    ASSERT_TRUE(host.Run("T:Link(lamp)")) << host.error;
    Object* lamp = host.scene->FindObject("LampDummy", ObjectTypeAny);
    // Read through the C++ scene, so the link is seen in the hierarchy itself and not through the
    // script's wrapper.
    EXPECT_EQ(lamp->GetParent(), dummy);
    // The world matrices have to be worked out again after the change of parent before the next
    // lines read them.
    host.scene->GetRoot()->UpdateHierarchy();
    // The lamp stood at (0, 0) and its new parent is at (10, 20). Its local matrix must have been
    // recomputed against the parent; with the old one the lamp would now stand at (10, 20).
    EXPECT_NEAR(lamp->GetWorldMatrix()._41, 0.0f, 1e-4f);
    EXPECT_NEAR(lamp->GetWorldMatrix()._42, 0.0f, 1e-4f);

    // Moving the scene's root below itself is refused too.
    Object* root = host.scene->GetRoot();
    // The wrapper starts empty and is pointed at the root from C++, through the box that Lua holds
    // for it.
    ASSERT_TRUE(host.Run("rootWrapper = lua_Object()")) << host.error;
    lua_getfield(host.L, LUA_GLOBALSINDEX, "rootWrapper");
    static_cast<LuaUserdataBox<lua_Object>*>(lua_touserdata(host.L, -1))->pObject->SetObject(root);
    // Takes the userdata off again, so that the stack is level for the next script.
    lua_pop(host.L, 1);
    LogWatch log;
    // Unlink hangs an object below the scene's root. For the root that would be a ring of one
    // object, the same trouble Link guards against.
    ASSERT_TRUE(host.Run("T:Unlink(rootWrapper)")) << host.error;
    EXPECT_TRUE(Contains(log.Added(), "Error: CUnit::Unlink cannot move \"SceneRoot\" below the root.\n"))
        << log.Added();
    EXPECT_FALSE(root->HasChild(root));
    EXPECT_EQ(root->GetParent(), nullptr);
    // Returns only if the root did not become its own child.
    root->UpdateHierarchy();
}

// This method parts from the bad calls in the table above: a value of another type raises a Lua
// error instead of a log line. Two cases are kept quiet or logged: a userdata without its wrapper
// does nothing, and a lua_Object without a scene object writes a message.
TEST_F(UnitLuaTest, PositionFromAnObjectTakesOnlyALuaObject)
{
    // With the surface off, the height 3 stays as given, so the comparison with (1, 2, 3) further
    // down covers all three parts. unitObject is an instance of another class, for the type check
    // to refuse.
    ASSERT_TRUE(host.Run("T:SetGetPositionFromSurface(false) T:ForceSetPosition(1, 2, 3) unitObject = Unit()"));
    // A userdata of the class that no longer holds its wrapper, as one left after its object was freed.
    auto* hollow =
        static_cast<LuaUserdataBox<lua_Object>*>(lua_newuserdata(host.L, sizeof(LuaUserdataBox<lua_Object>)));
    // Lua does not clear the memory of a new userdata, so the pointer must be set before anything
    // reads it.
    hollow->pObject = nullptr;
    lua_createtable(host.L, 0, 0);
    // luaL_ref takes the table off the stack and leaves the userdata on top, ready for its
    // metatable. The box thus holds a real registry reference for its field table, like a box made
    // in the usual way.
    hollow->fieldTableRef = luaL_ref(host.L, LUA_REGISTRYINDEX);
    luaL_getmetatable(host.L, lua_Object::s_LuaClassName);
    // The metatable is what marks the userdata as a lua_Object: with it the type check passes, and
    // the method gets as far as the null pointer.
    lua_setmetatable(host.L, -2);
    // Also takes the userdata off the stack; the loop below expects the stack to be empty.
    lua_setfield(host.L, LUA_GLOBALSINDEX, "hollow");

    // Anything that is no lua_Object is the script's error, raised as Lua's type error.
    for (const char* argument : {"", "5", "'Post'", "nil", "{}", "unitObject", "Proxy"})
    {
        SCOPED_TRACE(argument);
        LogWatch log;
        EXPECT_FALSE(host.Run(std::string("T:SetPositionFromObject(") + argument + ")"));
        EXPECT_NE(host.error.find("lua_Object expected"), std::string::npos) << host.error;
        // The error goes to the caller through Lua alone; logging it here too would report it
        // twice.
        EXPECT_EQ(log.Added(), "");
        // A raised error must leave nothing behind, neither the arguments nor the message.
        EXPECT_EQ(lua_gettop(host.L), 0);
    }
    // The empty userdata does nothing, and says nothing.
    LogWatch log;
    // No results and no error: the class is right, there is just nothing to read a position from.
    EXPECT_EQ(host.Results("T:SetPositionFromObject(hollow)"), "0") << host.error;
    EXPECT_EQ(log.Added(), "");
    EXPECT_EQ(unit->GetPosition(), D3DXVECTOR3(1, 2, 3));
    // Raised inside the unit's coroutine, the error ends it as any script error does.
    ASSERT_TRUE(host.Run("function Unit:Misplaced() self:SetPositionFromObject(7) end"
                         " Manager:AddUnit('TDummy', 'TMesh', 'Misplaced', 'Misplaced')"));
    // Gives the coroutine its turn. Its error has no caller to go to, so it turns up in the log,
    // which was still empty a few lines above.
    host.Frame();
    EXPECT_NE(log.Added().find("lua_Object expected"), std::string::npos) << log.Added();
}

// Places the unit from an object whose matrix is slightly more than a pure rotation, and checks
// that the unit reads the angles as the script's GetEulerAngles does. An arc sine of a value below
// -1 is a NaN, and the comparisons at the end would then fail.
TEST_F(UnitLuaTest, PositionFromAnObjectReadsItsAnglesAsGetEulerAnglesDoes)
{
    // Tilted 30 degrees about x, turned a quarter about y and scaled a little above 1: the element whose arc sine
    // gives the first angle lies just below -1.
    Object* post = new Object("Post");
    D3DXMATRIX tilt, turn, scale;
    D3DXMatrixRotationX(&tilt, 3.14159265f / 6);
    D3DXMatrixRotationY(&turn, 3.14159265f / 2);
    D3DXMatrixScaling(&scale, 1.001f, 1.001f, 1.001f);
    // D3DX matrices act on row vectors, so the leftmost factor is applied first: scale, then tilt,
    // then turn. The first row of the product is 1.001 times that of the turn, which puts -1.001
    // into _13.
    D3DXMATRIX world = scale * tilt * turn;
    // The place is written in after the multiplication, so that neither the scale nor the turn can
    // move it.
    world._41 = 7.0f;
    world._42 = 8.0f;
    // Guards the test's own set-up: with _13 at -1 or above, the edge the test is about would not
    // be reached.
    ASSERT_LT(world._13, -1.0f);
    post->SetLocalMatrix(world);
    host.scene->GetRoot()->AddChild(post);
    host.scene->AddObject(post);
    // Brings the world matrix up to date with the new local one before the script takes the
    // position from the object.
    host.scene->GetRoot()->UpdateHierarchy();
    // With the surface off, the unit takes its place from the object without any correction to a
    // net.
    ASSERT_TRUE(host.Run("post = Proxy:GetScene():GetObject('Post') T:SetGetPositionFromSurface(false)"
                         " T:SetPositionFromObject(post)"))
        << host.error;
    const D3DXVECTOR3 p = unit->GetPosition(), d = unit->GetDirection();
    EXPECT_FLOAT_EQ(p.x, 7.0f);
    EXPECT_FLOAT_EQ(p.y, 8.0f);
    // The direction is (1, 0, 0) turned by the second Euler angle less a quarter turn.
    const float b = std::stof(host.Eval("post:GetEulerAngles()[2]"));
    // Pins the angle the script reads at -30 degrees, so that the direction is not merely compared
    // with a figure that is itself off.
    EXPECT_NEAR(b, -3.14159265f / 6, 1e-3f);
    // Uses the angle as the script read it: -30 degrees less 90 is -120 degrees.
    EXPECT_NEAR(d.x, std::cos(b - 3.14159265f / 2), 1e-4f);
    EXPECT_NEAR(d.y, std::sin(b - 3.14159265f / 2), 1e-4f);
    // The same direction as plain numbers: the cosine of -120 degrees is -0.5 and its sine about
    // -0.866.
    EXPECT_NEAR(d.x, -0.5f, 1e-3f);
    EXPECT_NEAR(d.y, -0.8660254f, 1e-3f);
}
