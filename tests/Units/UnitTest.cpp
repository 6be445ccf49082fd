/*
 * Checks how a unit moves, turns, changes speed, plays animations and handles collisions, with
 * time moved on by hand. Step advances the global timer, and the timed expectations count in
 * frames of 1/30 s. Tests of a single unit build a bare CUnit and call it directly; those that
 * need a scene, a manager or priorities build a UnitTestHost, whose Frame steps the clock and then
 * lets the manager update its units. The collision tests mostly call Step and MoveToStep
 * themselves, which lets them choose which unit moves in a frame.
 */
#include "UnitTestHost.h"

#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr float kPi = 3.14159265f;

// Steps the frame clock, so the units' clocks see one frame pass.
void Step(int frames = 1)
{
    // One Update is one frame of UnitTestHost::kFrame, so Step(15) is half a second.
    for (int i = 0; i < frames; ++i)
        GetGlobalTimer()->Update();
}

class UnitTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        // UnitTestHost sets up the same clock in its constructor, but tests on a bare CUnit have
        // no host. The timer is global too, so its speed is set again before each test that uses
        // this fixture. The closing Step gives the units' clocks a frame of 1/30 s before the test
        // body starts.
        EnableTestingMode();
        GetGlobalTimer()->SetSpeed(UnitTestHost::kFrame);
        Step();
    }
};
} // namespace

TEST(UnitMotionProfile, RampsUpHoldsAndRampsDown)
{
    // From 1 the value climbs to 10 over a stretch of 10, holds, and falls back to 1 over the last
    // 10. On a length of 30, position 5 gives 1 + 9 x 5/10 = 5.5, and position 25, 5 short of the
    // end, gives the same. On a length of 10, position 2.5 gives 1 + 9 x 2.5/10 = 3.25: the slope
    // is still that of the full stretch, not of the half that is left for it.
    const CUnit::MotionProfile profile{10.0f, 1.0f, 10.0f, 10.0f};
    struct Case
    {
        float position;
        float length;
        float expected;
    };
    // Over a short stretch the ramp-up ends half way yet keeps the slope of the full distance: a jump at 5.
    const Case cases[] = {{0.0f, 10.0f, 1.0f},   {2.5f, 10.0f, 3.25f}, {5.0f, 10.0f, 10.0f},  {7.5f, 10.0f, 3.25f},
                          {10.0f, 10.0f, 1.0f},  {5.0f, 30.0f, 5.5f},  {10.0f, 30.0f, 10.0f}, {15.0f, 30.0f, 10.0f},
                          {20.0f, 30.0f, 10.0f}, {25.0f, 30.0f, 5.5f}};
    for (const Case& c : cases)
        EXPECT_NEAR(profile.GetValue(c.position, c.length), c.expected, 1e-4f) << c.position << " of " << c.length;
}

// The heading stays at kUnset until the first transform, although the direction is valid from
// construction. That first ApplyTransform takes the heading straight from the direction instead of
// turning towards it, hence the tight tolerance.
TEST_F(UnitTest, ANewUnitFacesTheFirstQuadrantWithoutHeading)
{
    CUnit unit;
    const D3DXVECTOR3 d = unit.GetDirection();
    EXPECT_GE(d.x, 0.0f);
    EXPECT_GE(d.y, 0.0f);
    EXPECT_EQ(d.z, 0.0f);
    EXPECT_NEAR(D3DXVec3Length(&d), 1.0f, 1e-5f);
    EXPECT_EQ(unit.GetHeading(), CUnit::kUnset);
    EXPECT_EQ(unit.GetState(), CUnit::StateMoving);
    unit.ApplyTransform(0.0f);
    EXPECT_NEAR(unit.GetHeading(), CUnit::HeadingFromDirection(d), 1e-6f);
}

TEST_F(UnitTest, HeadingFollowsTheDirection)
{
    struct Case
    {
        D3DXVECTOR3 direction;
        float heading;
    };
    // Heading 0 looks along -y and grows by a quarter turn to +x, then +y, then -x. The last case
    // has no horizontal part to take an angle from and gets the same heading as +x, so a vertical
    // direction still yields a usable number.
    const Case cases[] = {
        {{1, 0, 0}, kPi / 2}, {{0, 1, 0}, kPi}, {{-1, 0, 0}, 3 * kPi / 2}, {{0, -1, 0}, 0.0f}, {{0, 0, 1}, kPi / 2}};
    for (const Case& c : cases)
        EXPECT_NEAR(CUnit::HeadingFromDirection(c.direction), c.heading, 1e-5f);
}

TEST_F(UnitTest, SmoothRotationTurnsAtTheRotationSpeed)
{
    CUnit unit;
    unit.SetRotationSpeed(kPi / 2);
    Object root("Root");
    unit.SetRootObject(&root);
    unit.SetFollowSurface(false);
    unit.SmoothTurn(kPi / 2);
    Step();
    // A reversal: the heading moves by pi/2 x 1/30 per frame the short way.
    const float before = unit.GetHeading();
    // At pi/2 per second one frame allows a turn of about 0.052, far less than this change of
    // target asks for, so the step is limited by the rotation speed. The absolute difference
    // leaves open which way round the unit turns.
    unit.SmoothTurn(3 * kPi / 2);
    EXPECT_NEAR(std::fabs(unit.GetHeading() - before), kPi / 2 / 30, 1e-4f);
    unit.SetSmoothRotation(false);
    // With smoothing off the target comes back unchanged in one call, so exact equality holds
    // however far the heading was from it.
    EXPECT_EQ(unit.SmoothTurn(3 * kPi / 2), 3 * kPi / 2);
}

TEST_F(UnitTest, WithoutHeightSpeedTheHeightStaysWhereItWas)
{
    CUnit unit;
    unit.SetFollowSurface(true);
    unit.ForceSetPosition(D3DXVECTOR3(1, 2, 5));
    // ForceSetPosition hands the new height over as the previous one; a later transform keeps what it is given.
    EXPECT_EQ(unit.GetPosition().z, 5.0f);
    Step();
    unit.SetSpeed(1.0f);
    // No height speed is set yet, so the height goes from 5 to 2 in a single call rather than over
    // several frames.
    unit.ApplyTransform(2.0f);
    EXPECT_EQ(unit.GetPosition().z, 2.0f);
    unit.SetHeightChangeSpeed(30.0f);
    // The target is 0 and the height was 2; the limit of 1 per frame leaves it at 1, half way
    // down.
    unit.ApplyTransform(0.0f);
    // 30 per second over one frame of 1/30 s.
    EXPECT_NEAR(unit.GetPosition().z, 1.0f, 1e-4f);
}

TEST_F(UnitTest, TheTransformPlacesTheRootObject)
{
    CUnit unit;
    Object root("Root");
    unit.SetRootObject(&root);
    unit.SetFollowSurface(false);
    unit.SetSmoothRotation(false);
    unit.SetScale(2.0f);
    // The scale and the rotation mode are set first because this call already writes the root's
    // matrix: it is read below without a frame step or an ApplyTransform in between.
    unit.ForceSetPosition(D3DXVECTOR3(3, 4, 5));
    const D3DXMATRIX& m = root.GetLocalMatrix();
    EXPECT_FLOAT_EQ(m._41, 3.0f);
    EXPECT_FLOAT_EQ(m._42, 4.0f);
    EXPECT_FLOAT_EQ(m._43, 5.0f);
    // The model's -y axis points along the direction, scaled by 2.
    const D3DXVECTOR3 d = unit.GetDirection();
    D3DXVECTOR3 minusY(0, -1, 0), out;
    // A normal is transformed without the translation row, so the position (3, 4, 5) stays out of
    // the result and its length is the scale alone.
    D3DXVec3TransformNormal(&out, &minusY, &m);
    EXPECT_NEAR(out.x, 2 * d.x, 1e-4f);
    EXPECT_NEAR(out.y, 2 * d.y, 1e-4f);
}

TEST_F(UnitTest, ManualAccelerationChangesTheSpeedAtAConstantRate)
{
    CUnit unit;
    unit.SetUseAcceleration(true);
    unit.SetAccelerationType(CUnit::AccelerationManual);
    unit.SetSpeed(1.0f);
    unit.SetDestinationSpeed(10.0f);
    // UpdateSpeed works from the frame time, so the clock has to step before each call. Thirty
    // frames make one second.
    for (int i = 0; i < 30; ++i)
    {
        Step();
        unit.UpdateSpeed();
    }
    // (10 - 1)^2 x 0.5 / 10 = 4.05 per second.
    EXPECT_NEAR(unit.GetSpeed(), 5.05f, 1e-3f);
    // The remaining 4.95 takes about 1.2 s, or 37 frames, at 4.05 per second. Ninety frames run
    // well past that, and the exact comparison shows that the speed stops at the destination
    // instead of overshooting it.
    for (int i = 0; i < 90; ++i)
    {
        Step();
        unit.UpdateSpeed();
    }
    EXPECT_EQ(unit.GetSpeed(), 10.0f);
    unit.SetUseAcceleration(false);
    EXPECT_EQ(unit.GetSpeed(), 10.0f);
}

TEST_F(UnitTest, CollisionHooksKeepAndRestoreTheSpeed)
{
    CUnit unit;
    unit.SetSpeed(8.0f);
    unit.SlowDown(0.5f);
    EXPECT_EQ(unit.GetSpeed(), 4.0f);
    EXPECT_TRUE(unit.IsSpeedReduced());
    // A second SlowDown on a reduced unit changes nothing; if it were applied again the speed
    // would be 2. This lets a collision that lasts several frames call it repeatedly.
    unit.SlowDown(0.5f);
    EXPECT_EQ(unit.GetSpeed(), 4.0f);
    // Stopping a unit that is already slowed must keep the 8 it had before the first reduction,
    // not the 4 it has now, or RestoreSpeed would bring back the wrong speed.
    unit.Stop();
    EXPECT_EQ(unit.GetSpeed(), 0.0f);
    EXPECT_EQ(unit.GetUnreducedSpeed(), 8.0f);
    unit.RestoreSpeed();
    EXPECT_EQ(unit.GetSpeed(), 8.0f);
    EXPECT_FALSE(unit.IsSpeedReduced());
}

TEST_F(UnitTest, SpeedDependentAnimationsFollowTheSpeedAndScale)
{
    UnitTestHost host;
    AnimatedDummy* dummy = new AnimatedDummy("WalkerDummy");
    // The objects must be in the scene before the unit is added, since AddUnitWithoutScript gets
    // them by name only.
    host.scene->GetRoot()->AddChild(dummy);
    host.scene->AddObject(dummy);
    GeomObject* mesh = new GeomObject("WalkerMesh");
    dummy->AddChild(mesh);
    host.scene->AddObject(mesh);
    CUnit* unit = host.manager->AddUnitWithoutScript("WalkerDummy", "WalkerMesh", "Walker");
    ASSERT_NE(unit, nullptr);
    unit->GetAnimationController()->AddMatrixAnimation("Walk", dummy, 0, 30);
    LogWatch log;
    unit->AddSpeedDependentAnimation(0.0f, "Walk");
    EXPECT_TRUE(Contains(log.Added(), "Failed to add speed dependent animation, unit speed must be > 0.\n"));
    unit->AddSpeedDependentAnimation(1.0f, "Nothing");
    EXPECT_TRUE(Contains(log.Added(), "no animation with name Nothing at unit Walker.\n"));
    // A positive reference speed below 0.001 is raised to 0.001, which keeps the later division by
    // it within bounds. Zero is refused with a log message instead, as above.
    unit->AddSpeedDependentAnimation(0.0005f, "Walk");
    ASSERT_EQ(unit->GetSpeedDependentAnimations().size(), 1u);
    EXPECT_FLOAT_EQ(unit->GetSpeedDependentAnimations()[0].referenceSpeed, 0.001f);
    // Adding the same animation again replaces its reference speed and makes no second entry, so 2
    // is what counts from here on.
    unit->AddSpeedDependentAnimation(2.0f, "Walk");
    ASSERT_EQ(unit->GetSpeedDependentAnimations().size(), 1u);
    unit->SetSpeed(5.0f);
    host.Frame();
    // The playback speed is the unit's speed over the reference speed, 5 / 2 = 2.5. Doubling the
    // scale halves it to 1.25, as a unit twice as large covers twice the ground per cycle.
    EXPECT_FLOAT_EQ(unit->GetAnimationController()->FindAnimation("Walk")->speed, 2.5f);
    unit->SetScale(2.0f);
    host.Frame();
    EXPECT_FLOAT_EQ(unit->GetAnimationController()->FindAnimation("Walk")->speed, 1.25f);
}

TEST_F(UnitTest, AnAnimationSetDrivesTheSpeedOverEachAnimation)
{
    UnitTestHost host;
    AnimatedDummy* dummy = new AnimatedDummy("SetDummy");
    host.scene->GetRoot()->AddChild(dummy);
    host.scene->AddObject(dummy);
    GeomObject* mesh = new GeomObject("SetMesh");
    dummy->AddChild(mesh);
    host.scene->AddObject(mesh);
    CUnit* unit = host.manager->AddUnitWithoutScript("SetDummy", "SetMesh", "Setter");
    ASSERT_NE(unit, nullptr);
    AnimationController* controller = unit->GetAnimationController();
    controller->AddMatrixAnimation("Up", dummy, 0, 30);
    controller->AddMatrixAnimation("Down", dummy, 0, 30);
    LogWatch log;
    unit->AddAnimationToSet("Missing");
    EXPECT_TRUE(Contains(log.Added(), "Error at CUnit::AddAnimationToSet failed to add animation Missing to set,\n"));
    unit->AddAnimationToSet("Up");
    unit->AddAnimationToSet("Down");
    // The two numbers are the unit's speed at the start and at the end of the animation. Up ends
    // at the 2 where Down begins, so the speed has no jump between them.
    unit->SetAnimationSetParameters("Up", 0.0f, 2.0f);
    unit->SetAnimationSetParameters("Down", 2.0f, 0.0f);
    unit->SetAnimationSetLoop(true);
    unit->SetUseAnimationSet(true);
    EXPECT_EQ(unit->GetAnimationSetSize(), 2u);
    EXPECT_EQ(unit->GetAnimationSetRunLength("Up"), 1);

    // Over four seconds the speed rises through the first animation and falls through the second, twice.
    float peakUp = 0.0f;
    int switches = 0;
    std::string last = unit->GetCurrentSetAnimation();
    // Each animation lasts 30 frames, so 120 frames hold about four of them and at least three
    // changes from one to the next.
    for (int frame = 0; frame < 120; ++frame)
    {
        host.Frame();
        const std::string current = unit->GetCurrentSetAnimation();
        if (current != last)
            ++switches;
        last = current;
        if (current == "Up")
            peakUp = std::max(peakUp, unit->GetSpeed());
        EXPECT_GE(unit->GetSpeed(), 0.0f);
        EXPECT_LE(unit->GetSpeed(), 2.0f + 1e-4f);
    }
    EXPECT_GE(switches, 3);
    EXPECT_GT(peakUp, 1.6f);

    // Without loop the set is consumed.
    unit->SetAnimationSetLoop(false);
    // Three seconds are enough for the current animation and the other one to run out. Finished
    // entries now leave the set, until it is empty and the current name is an empty string.
    host.Frames(90);
    EXPECT_EQ(unit->GetAnimationSetSize(), 0u);
    EXPECT_EQ(unit->GetCurrentSetAnimation(), "");
}

TEST_F(UnitTest, AnAnimationSetHoldsOnAnAnimationAtSpeedZero)
{
    // The first animation of a set of two plays at speed 0. Forwards it never ends and the set holds on it;
    // backwards or over no frames it ends at once and the set hands over, with no NaN in the times or the speed.
    struct HoldCase
    {
        int start;
        int end;
        bool holds;
    };
    const HoldCase cases[] = {{0, 30, true}, {30, 0, false}, {15, 15, false}};
    for (const HoldCase& c : cases)
    {
        SCOPED_TRACE(c.end);
        UnitTestHost host;
        AnimatedDummy* dummy = new AnimatedDummy("HoldDummy");
        host.scene->GetRoot()->AddChild(dummy);
        host.scene->AddObject(dummy);
        GeomObject* mesh = new GeomObject("HoldMesh");
        dummy->AddChild(mesh);
        host.scene->AddObject(mesh);
        CUnit* unit = host.manager->AddUnitWithoutScript("HoldDummy", "HoldMesh", "Holder");
        ASSERT_NE(unit, nullptr);
        AnimationController* controller = unit->GetAnimationController();
        controller->AddMatrixAnimation("Still", dummy, c.start, c.end);
        controller->AddMatrixAnimation("Walk", dummy, 0, 30);
        controller->SetAnimationSpeed(0.0f, "Still");
        unit->AddAnimationToSet("Still");
        unit->AddAnimationToSet("Walk");
        // Equal start and end speeds make the unit's speed show which animation drives it: 1 for
        // Still, 2 for Walk.
        unit->SetAnimationSetParameters("Still", 1.0f, 1.0f);
        unit->SetAnimationSetParameters("Walk", 2.0f, 2.0f);
        unit->SetUseAnimationSet(true);
        // Twenty frames are fewer than the 30 that Walk lasts. After a handover Walk is therefore
        // still running, and the set holds one entry rather than none.
        for (int frame = 0; frame < 20; ++frame)
        {
            host.Frame();
            ASSERT_FALSE(std::isnan(controller->GetStartTime())) << frame;
            ASSERT_FALSE(std::isnan(unit->GetSpeed())) << frame;
        }
        EXPECT_EQ(unit->GetCurrentSetAnimation(), c.holds ? "Still" : "Walk");
        EXPECT_EQ(unit->GetAnimationSetSize(), c.holds ? 2u : 1u);
        EXPECT_FLOAT_EQ(unit->GetSpeed(), c.holds ? 1.0f : 2.0f);
        EXPECT_TRUE(std::isfinite(controller->GetStartTime()));
    }
}

namespace
{
// A geometry object with vertex frames at 0, 1, 2 and 3 s and 30 frames per second, as a package gives it.
class FramedMesh : public GeomObject
{
  public:
    explicit FramedMesh(const std::string& name) : GeomObject(name)
    {
        m_AnimationFrameTime = 1.0f / 30.0f;
        // The bound is inclusive, which gives four frame times. The last one, at 3 s, is needed by
        // the range from frame 60 to 90.
        for (int second = 0; second <= 3; ++second)
            GetMeshAnimationPlayback().AddFrameTime(static_cast<float>(second));
    }
};
} // namespace

TEST_F(UnitTest, AMeshAnimationsProgressCountsFromTheStartOfItsRange)
{
    // Half way through a one-second range is half of it wherever the range starts, also when it starts at or after
    // its own length.
    const int starts[] = {0, 30, 60};
    for (int start : starts)
    {
        SCOPED_TRACE(start);
        FramedMesh flag("Flag");
        AnimationController controller;
        controller.AddMeshAnimation("Wave", &flag, start, start + 30);
        ASSERT_TRUE(controller.Start(0.0f, "Wave", -1, false, false));
        ASSERT_TRUE(controller.IsAnimationStarted("Wave"));
        EXPECT_NEAR(controller.GetAnimationProgress("Wave"), 0.0f, 0.02f);
        // Only the clock moves here; the controller is not updated, so the progress is worked out
        // from the time when it is asked for. The tolerance of 0.02 is less than one frame of the
        // range, 1/30, so being off by a single frame fails.
        Step(15);
        EXPECT_NEAR(controller.GetAnimationProgress("Wave"), 0.5f, 0.02f);
    }
}

TEST_F(UnitTest, AHigherPriorityUnitPushesALowerOneAsideAndPausesIt)
{
    UnitTestHost host;
    host.AddUnitObjects("StillDummy", "StillMesh", D3DXVECTOR3(20, 0, 0));
    host.AddUnitObjects("PusherDummy", "PusherMesh", D3DXVECTOR3(0, 0, 0));
    CUnit* still = host.manager->AddUnitWithoutScript("StillDummy", "StillMesh", "Still");
    CUnit* pusher = host.manager->AddUnitWithoutScript("PusherDummy", "PusherMesh", "Pusher");
    ASSERT_TRUE(still && pusher);
    // Still was added first and has the lower priority; the push below depends on this order.
    ASSERT_LT(still->GetPriority(), pusher->GetPriority());
    for (CUnit* unit : {still, pusher})
    {
        unit->SetRadius(5.0f);
        unit->SetFollowSurface(false);
    }
    pusher->SetPushLowerPriority(true);
    pusher->SetSpeed(30.0f);
    bool pushed = false;
    // The pusher covers 1 per frame and the radii add up to 10, so contact over the distance of 20
    // comes after about ten frames. The loop ends in the frame of the push, before the pusher can
    // move on and spoil the distances measured below.
    for (int frame = 0; frame < 60 && !pushed; ++frame)
    {
        Step();
        pusher->MoveToStep(D3DXVECTOR3(40, 0, 0));
        pushed = still->GetPosition().y != 0.0f;
    }
    ASSERT_TRUE(pushed);
    // Put beside the pusher at 1.01 x the sum of the radii, level with it along its way.
    const D3DXVECTOR3 apart = still->GetPosition() - pusher->GetPosition();
    EXPECT_NEAR(D3DXVec3Length(&apart), 10.1f, 0.05f);
    EXPECT_NEAR(still->GetPosition().x, 20.0f, 0.5f);
    EXPECT_EQ(pusher->GetState(), CUnit::StateMoving);
    // The pushed unit waits half a second before it moves again.
    const D3DXVECTOR3 before = still->GetPosition();
    for (int frame = 0; frame < 10; ++frame)
    {
        Step();
        still->MoveToStep(D3DXVECTOR3(20, -40, 0));
    }
    EXPECT_EQ(still->GetPosition(), before);
    // The pause of half a second is 15 frames. The first ten calls fall inside it, and these ten
    // carry on past its end.
    for (int frame = 0; frame < 10; ++frame)
    {
        Step();
        still->MoveToStep(D3DXVECTOR3(20, -40, 0));
    }
    EXPECT_NE(still->GetPosition(), before);
}

TEST_F(UnitTest, APairThatCollidesResolvesOnACircle)
{
    UnitTestHost host;
    host.AddUnitObjects("ADummy", "AMesh", D3DXVECTOR3(0, 0, 0));
    host.AddUnitObjects("BDummy", "BMesh", D3DXVECTOR3(30, 1, 0));
    CUnit* a = host.manager->AddUnitWithoutScript("ADummy", "AMesh", "A");
    CUnit* b = host.manager->AddUnitWithoutScript("BDummy", "BMesh", "B");
    ASSERT_TRUE(a && b);
    for (CUnit* unit : {a, b})
    {
        unit->SetRadius(4.0f);
        unit->SetFollowSurface(false);
        unit->SetSpeed(20.0f);
    }
    bool resolving = false;
    // The units close in by about 1.33 per frame and touch at a distance of 8, so they meet after
    // some 17 frames. The flag keeps a resolve seen in any frame, because it may be over before
    // the loop ends.
    for (int frame = 0; frame < 120; ++frame)
    {
        Step();
        a->MoveToStep(D3DXVECTOR3(60, 0, 0));
        b->MoveToStep(D3DXVECTOR3(-30, 1, 0));
        resolving = resolving || a->GetState() == CUnit::StateResolve || b->GetState() == CUnit::StateResolve;
        const D3DXVECTOR3 apart = a->GetPosition() - b->GetPosition();
        // They may touch, never pass through each other.
        EXPECT_GT(D3DXVec3Length(&apart), 4.0f) << "frame " << frame;
    }
    EXPECT_TRUE(resolving);
}

TEST_F(UnitTest, ABlockedUnitPlaysItsCollisionAnimationAndRestoresItsOwn)
{
    UnitTestHost host;
    AnimatedDummy* part = new AnimatedDummy("BlockedPart");
    host.scene->AddObject(part);
    AnimatedDummy* otherPart = new AnimatedDummy("BlockedOtherPart");
    host.scene->AddObject(otherPart);
    host.AddUnitObjects("BlockedDummy", "BlockedMesh", D3DXVECTOR3(0, 0, 0));
    CUnit* unit = host.manager->AddUnitWithoutScript("BlockedDummy", "BlockedMesh", "Blocked");
    ASSERT_NE(unit, nullptr);
    AnimationController* controller = unit->GetAnimationController();
    controller->AddMatrixAnimation("Walk", part, 0, 30);
    controller->AddMatrixAnimation("Shrug", otherPart, 0, 30);
    TAnimationParams walk;
    walk.name = "Walk";
    walk.cycles = -1;
    ASSERT_TRUE(controller->Start(walk));
    // The controller was started directly, so the unit has to be told which animation to return to
    // once it is free.
    unit->SetLastAnimation(walk);
    TAnimationParams shrug;
    shrug.name = "Shrug";
    shrug.cycles = -1;
    unit->SetCollisionAnimation(shrug);
    unit->EnableCollisionAnimation(true);

    // Blocked: a resolve that cannot start because the circle runs straight into a third unit.
    host.AddUnitObjects("WallDummy", "WallMesh", D3DXVECTOR3(0, 0, 0));
    CUnit* wall = host.manager->AddUnitWithoutScript("WallDummy", "WallMesh", "Wall");
    ASSERT_NE(wall, nullptr);
    for (CUnit* u : {unit, wall})
    {
        u->SetRadius(5.0f);
        u->SetFollowSurface(false);
    }
    // At a distance of 3 with radii of 5 each, the two units already overlap, which leaves no room
    // to start an arc.
    wall->ForceSetPosition(D3DXVECTOR3(3, 0, 0));
    unit->ForceSetPosition(D3DXVECTOR3(0, 0, 0));
    ASSERT_TRUE(unit->DetectCollisions());
    unit->ResolveCollision(0.0f);
    ASSERT_TRUE(unit->IsBlocked());
    host.Frame();
    EXPECT_EQ(controller->GetCurrent()->name, "Shrug");
    // A second blocked frame must neither switch back nor end the collision animation.
    host.Frame();
    EXPECT_EQ(controller->GetCurrent()->name, "Shrug");
    // Free again: the animation the script started last comes back.
    wall->ForceSetPosition(D3DXVECTOR3(100, 0, 0));
    // The wall has moved, but it is this new check that finds the way clear, and the animation
    // changes back only in the frame after it.
    EXPECT_FALSE(unit->DetectCollisions());
    EXPECT_FALSE(unit->IsBlocked());
    host.Frame();
    EXPECT_EQ(controller->GetCurrent()->name, "Walk");
}

TEST_F(UnitTest, WithPriorityWhileResolvingTheLowerUnitWaitsBeforeItsArc)
{
    UnitTestHost host;
    host.AddUnitObjects("LowDummy", "LowMesh", D3DXVECTOR3(0, 0, 0));
    host.AddUnitObjects("HighDummy", "HighMesh", D3DXVECTOR3(30, 1, 0));
    CUnit* low = host.manager->AddUnitWithoutScript("LowDummy", "LowMesh", "Low");
    CUnit* high = host.manager->AddUnitWithoutScript("HighDummy", "HighMesh", "High");
    ASSERT_TRUE(low && high);
    ASSERT_LT(low->GetPriority(), high->GetPriority());
    for (CUnit* unit : {low, high})
    {
        unit->SetRadius(4.0f);
        unit->SetFollowSurface(false);
        unit->SetSpeed(20.0f);
        unit->SetAllowPriorityWhileResolving(true);
    }
    int frame = 0;
    // Stops in the very frame Low starts to resolve, so the pause is counted from its beginning.
    for (; frame < 60 && low->GetState() != CUnit::StateResolve; ++frame)
    {
        Step();
        low->MoveToStep(D3DXVECTOR3(60, 0, 0));
        high->MoveToStep(D3DXVECTOR3(-30, 1, 0));
    }
    ASSERT_EQ(low->GetState(), CUnit::StateResolve);
    // Paused for 0.3 s: nine frames in place, then on its way round.
    const D3DXVECTOR3 waiting = low->GetPosition();
    // Eight frames stay one short of the nine in the pause, so rounding in the summed frame times
    // cannot matter; the four after them reach past it. Only Low is moved here, while High stays
    // where it is.
    for (int i = 0; i < 8; ++i)
    {
        Step();
        low->MoveToStep(D3DXVECTOR3(60, 0, 0));
        EXPECT_EQ(low->GetPosition(), waiting) << i;
    }
    for (int i = 0; i < 4; ++i)
    {
        Step();
        low->MoveToStep(D3DXVECTOR3(60, 0, 0));
    }
    EXPECT_NE(low->GetPosition(), waiting);
}
