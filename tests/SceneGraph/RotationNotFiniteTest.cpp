// A rotation speed or angle that is not a number, or is infinite, is refused with one line: the rotation goes on as
// before and a valid value given later takes effect, where the refused one would have left the object's matrix NaN
// for the rest of the run.
#include "Engine/CRotationModifier.h"
#include "Engine/CTimer.h"
#include "Engine/Object.h"
#include "Engine/TimeUtils.h"

#include "SceneGraphTestSupport.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
class RotationNotFiniteTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        EnableTestingMode();
        m_pClock = GetGlobalTimer();
        m_pClock->SetTime(10.0f);
    }
    void Advance(float seconds)
    {
        m_Now += seconds;
        m_pClock->SetTime(10.0f + m_Now);
    }
    // Applies the modifier to an object at the origin and checks the matrix is the rotation by the expected angle.
    void ExpectAngle(CRotationModifier& modifier, float angle, const char* what)
    {
        Object object("Sky");
        object.SetWorldMatrix(Translation(0, 0, 0));
        modifier.Apply(&object);
        EXPECT_NEAR(modifier.GetAngle(), angle, 1e-4f) << what;
        D3DXMATRIX rotation;
        D3DXMatrixRotationZ(&rotation, angle);
        EXPECT_TRUE(MatrixNear(object.GetWorldMatrix(), rotation)) << what;
    }

    CTimer* m_pClock = nullptr;
    float m_Now = 0.0f;
};

const float kRefused[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                          -std::numeric_limits<float>::infinity()};
} // namespace

TEST_F(RotationNotFiniteTest, ARefusedSpeedKeepsThePreviousOne)
{
    for (float refused : kRefused)
    {
        SCOPED_TRACE(refused);
        CRotationModifier modifier;
        modifier.SetSpeed(1.0f);
        modifier.Restart();
        LogWatch log;
        modifier.SetSpeed(refused);
        EXPECT_EQ(1u, Occurrences(log.Added(), "Error: rotation speed ")) << log.Added();
        EXPECT_EQ(1u, Occurrences(log.Added(), "\n")) << log.Added();
        EXPECT_EQ(1.0f, modifier.GetSpeed());
        EXPECT_FALSE(modifier.IsStopped());
        Advance(1.0f);
        ExpectAngle(modifier, 1.0f, "turning on at the previous speed");

        // A valid speed after it counts from now on.
        modifier.SetSpeed(2.0f);
        Advance(0.5f);
        ExpectAngle(modifier, 2.0f, "the valid speed after it");
    }
}

TEST_F(RotationNotFiniteTest, ARefusedAngleKeepsTheRotationWhereItIs)
{
    for (float refused : kRefused)
    {
        SCOPED_TRACE(refused);
        CRotationModifier modifier;
        modifier.SetSpeed(1.0f);
        modifier.SetAngle(1.0f);
        LogWatch log;
        modifier.SetAngle(refused);
        EXPECT_EQ(1u, Occurrences(log.Added(), "Error: rotation angle ")) << log.Added();
        EXPECT_EQ(1u, Occurrences(log.Added(), "\n")) << log.Added();
        Advance(0.5f);
        ExpectAngle(modifier, 1.5f, "turning on from where it was");

        // A valid angle after it is taken.
        modifier.SetAngle(0.25f);
        ExpectAngle(modifier, 0.25f, "the valid angle after it");
    }
}

TEST_F(RotationNotFiniteTest, ALargeAngleOverASmallSpeedStaysAFiniteTime)
{
    // 3e38 / 2e-7 is past the float range, not past the double range of the clock's time.
    CRotationModifier modifier;
    modifier.SetSpeed(2e-7f);
    ASSERT_FALSE(modifier.IsStopped());
    modifier.SetAngle(3e38f);
    Object object("Sky");
    modifier.Apply(&object);
    EXPECT_TRUE(std::isfinite(modifier.GetAngle()));
    EXPECT_GE(modifier.GetAngle(), 0.0f);
    EXPECT_LT(modifier.GetAngle(), 6.2832f);
    for (int i = 0; i < 16; ++i)
        EXPECT_TRUE(std::isfinite(object.GetWorldMatrix().m[i / 4][i % 4])) << i;
}

TEST_F(RotationNotFiniteTest, TheRefusalLineNamesTheSpeedTheClockTurnsAt)
{
    struct SpeedCase
    {
        const char* what;
        bool set;
        float speed;
        const char* stays;
    };
    // A new modifier turns at its clock's 1 rad/s while its speed member is still 0.
    const SpeedCase cases[] = {
        {"a new modifier", false, 0.0f, "the speed stays 1.000000\n"},
        {"a speed given", true, 0.5f, "the speed stays 0.500000\n"},
        {"stopped by a zero speed", true, 0.0f, "the speed stays 0.000000\n"},
        {"turning backwards", true, -2.0f, "the speed stays -2.000000\n"},
    };
    for (const SpeedCase& c : cases)
    {
        SCOPED_TRACE(c.what);
        CRotationModifier modifier;
        if (c.set)
            modifier.SetSpeed(c.speed);
        LogWatch log;
        modifier.SetSpeed(std::numeric_limits<float>::quiet_NaN());
        EXPECT_EQ(1u, Occurrences(log.Added(), c.stays)) << log.Added();
        EXPECT_EQ(c.speed, modifier.GetSpeed()) << "the member keeps what was last given";
    }
}
