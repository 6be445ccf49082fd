// A clone's clock starts at 0 while its source's has run since the source was made: the source's pause and avoiding
// reach the clone as the time they have left, so a clone of a unit that lived for weeks walks on as the source would.
#include "UnitTestHost.h"

#include "Paths/TestSurface.h"

#include <gtest/gtest.h>

namespace
{
// 400 x 400 units of level ground, a node every 10 units.
TestSurface& Ground()
{
    static TestSurface surface("UnitCloneGround.bin", {41, 41, 10.0f, [](int, int) { return 0.0f; }});
    return surface;
}

// The source unit has lived for weeks on its own clock.
constexpr double kSourceAge = 40.0 * 24.0 * 60.0 * 60.0;

class UnitCloneClock : public testing::Test
{
  protected:
    void SetUp() override { ASSERT_TRUE(Ground().IsReady()); }

    CUnit* AddUnit(const std::string& name, const D3DXVECTOR3& place)
    {
        host.AddUnitObjects(name + "Dummy", name + "Mesh", place);
        CUnit* unit = host.manager->AddUnitWithoutScript(name + "Dummy", name + "Mesh", name);
        if (unit)
        {
            unit->SetRadius(5.0f);
            unit->SetFollowSurface(false);
            unit->ForceSetPosition(place);
        }
        return unit;
    }

    static double TimeLeft(CUnit* unit, double moment) { return moment - unit->GetClock().GetTime(); }

    UnitTestHost host{nullptr, Ground().Get()};
};
} // namespace

TEST_F(UnitCloneClock, AClonedPauseEndsAfterTheTimeTheSourceHadLeft)
{
    CUnit* still = AddUnit("PausedStill", D3DXVECTOR3(120, 100, 0));
    CUnit* pusher = AddUnit("PausedPusher", D3DXVECTOR3(100, 100, 0));
    ASSERT_TRUE(still && pusher);
    still->GetClock().SetTime(kSourceAge);
    pusher->SetPushLowerPriority(true);
    pusher->SetSpeed(30.0f);
    for (int frame = 0; frame < 60 && still->GetPausedUntil() == 0.0; ++frame)
    {
        host.Frame();
        pusher->MoveToStep(D3DXVECTOR3(140, 100, 0));
    }
    ASSERT_NE(still->GetPausedUntil(), 0.0) << "pushed aside and paused";
    const double left = TimeLeft(still, still->GetPausedUntil());
    ASSERT_GT(left, 0.4);
    ASSERT_LT(left, 0.5 + 1e-6);

    CUnit* clone = host.manager->Clone("PausedStill", "_2");
    ASSERT_NE(clone, nullptr);
    EXPECT_NEAR(TimeLeft(clone, clone->GetPausedUntil()), left, 1e-6);
    // The source and the pusher go, so that nothing stands in the clone's way.
    host.manager->RemoveUnit("PausedPusher");
    host.manager->RemoveUnit("PausedStill");

    // The clone waits out the rest of the half second, then sets out on its line and walks.
    const D3DXVECTOR3 start = clone->GetPosition();
    const D3DXVECTOR3 target = start + D3DXVECTOR3(0, 50, 0);
    int frame = 0;
    for (; frame < 300 && clone->GetPosition() == start; ++frame)
    {
        host.Frame();
        clone->MoveToStep(target);
    }
    EXPECT_NE(clone->GetPosition(), start) << "the clone stood still for " << frame << " frames, state "
                                           << clone->GetState() << ", speed " << clone->GetSpeed() << ", paused for "
                                           << TimeLeft(clone, clone->GetPausedUntil());
    EXPECT_GE(frame * UnitTestHost::kFrame, left);
    EXPECT_LE(frame * UnitTestHost::kFrame, left + 3.0 * UnitTestHost::kFrame);
}

TEST_F(UnitCloneClock, AClonedAvoidingEndsAfterTheTimeTheSourceHadLeft)
{
    // Two units walking head-on toward each other along y = 200.
    CUnit* east = AddUnit("AvoidEast", D3DXVECTOR3(100, 200, 0));
    CUnit* west = AddUnit("AvoidWest", D3DXVECTOR3(160, 200, 0));
    ASSERT_TRUE(east && west);
    for (CUnit* unit : {east, west})
    {
        unit->GetClock().SetTime(kSourceAge);
        unit->SetAllowAvoidingCollisions(true);
        unit->SetSpeed(10.0f);
    }
    for (int frame = 0; frame < 60 && east->GetState() != CUnit::StateAvoid; ++frame)
    {
        host.Frame();
        east->FollowPathStep(D3DXVECTOR3(300, 200, 0));
        west->FollowPathStep(D3DXVECTOR3(0, 200, 0));
    }
    ASSERT_EQ(east->GetState(), CUnit::StateAvoid);
    const double left = TimeLeft(east, east->GetAvoidUntil());
    ASSERT_GT(left, 2.5);
    ASSERT_LT(left, 3.0 + 1e-6);

    CUnit* clone = host.manager->Clone("AvoidEast", "_2");
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->GetState(), CUnit::StateAvoid);
    EXPECT_NEAR(TimeLeft(clone, clone->GetAvoidUntil()), left, 1e-6);

    // No pause and no avoiding stay none.
    CUnit* idle = AddUnit("AvoidIdle", D3DXVECTOR3(300, 300, 0));
    ASSERT_NE(idle, nullptr);
    idle->GetClock().SetTime(kSourceAge);
    CUnit* idleClone = host.manager->Clone("AvoidIdle", "_2");
    ASSERT_NE(idleClone, nullptr);
    EXPECT_EQ(idleClone->GetPausedUntil(), 0.0);
    EXPECT_EQ(idleClone->GetAvoidUntil(), 0.0);
}
