// A unit that starts to resolve a collision walks a circle arc round the other unit for half the time the whole
// arc would take: the arc's radius counts, not the unit's own.
#include "UnitTestHost.h"

#include <gtest/gtest.h>

TEST(UnitResolveTime, IsHalfTheTimeToWalkTheWholeArc)
{
    struct Case
    {
        const char* what;
        float distance;
        float radius;
        float speed;
    };
    const Case cases[] = {
        {"a small unit far from the other", 20.0f, 1.0f, 4.0f},
        {"a large unit close to the other", 6.0f, 5.0f, 10.0f},
        {"a slow unit", 12.0f, 2.0f, 0.5f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        UnitTestHost host;
        host.AddUnitObjects("WalkerDummy", "WalkerMesh", D3DXVECTOR3(0, 0, 0));
        host.AddUnitObjects("OtherDummy", "OtherMesh", D3DXVECTOR3(c.distance, 0, 0));
        CUnit* walker = host.manager->AddUnitWithoutScript("WalkerDummy", "WalkerMesh", "Walker");
        CUnit* other = host.manager->AddUnitWithoutScript("OtherDummy", "OtherMesh", "Other");
        ASSERT_TRUE(walker && other);
        for (CUnit* unit : {walker, other})
        {
            unit->SetFollowSurface(false);
            unit->SetRadius(c.radius);
        }
        walker->SetSpeed(c.speed);
        // Heading a little off the other unit, as a unit about to touch it does.
        walker->TurnToPositionAtOnce(D3DXVECTOR3(c.distance, 1, 0));

        walker->StartResolve(other, 1, 0.0f);
        CPath& arc = walker->GetPath();
        ASSERT_EQ(arc.GetType(), CPath::TypeCircle);
        EXPECT_NEAR(arc.GetCircleRadius(), 1.01f * c.distance, 1e-4f * c.distance);
        const float wholeArc = arc.GetCircleRadius() * arc.GetCircleAngleSpan() / c.speed;
        EXPECT_NEAR(walker->GetResolveTimeLeft(), 0.5f * wholeArc, 1e-4f * wholeArc);
        EXPECT_NEAR(walker->GetResolveTimeLeft() * c.speed * 2.0f, arc.GetLength(), 1e-4f * arc.GetLength());
    }
}
