/*
 * Checks how time-driven modifiers change a scene object's world matrix: a steady rotation, Perlin
 * noise on position, rotation and scale, and modifiers queued during a hierarchy update. The tests
 * move the global timer by hand, so expected angles and noise values can be worked out from the
 * seconds advanced. Most build a modifier, advance the clock, call Apply or Evaluate, and compare
 * the result with the same formula written out. Apply works on the matrix the object already
 * holds, so tests that apply repeatedly set the world matrix again first.
 */
#include "Engine/CNoiseRotation.h"
#include "Engine/CNoiseScale.h"
#include "Engine/CNoiseTranslation.h"
#include "Engine/CRotationModifier.h"
#include "Engine/CTimer.h"
#include "Engine/Object.h"
#include "Engine/PerlinNoise.h"
#include "Engine/RandomUtils.h"
#include "Engine/TimeUtils.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace
{
const double kTwoPi = 6.283185307179586;

// Puts the global clock at 10 seconds and moves it only through Advance. GoogleTest makes a new
// fixture for each test, so m_Now starts at zero, and for a modifier made before the first Advance
// it equals the modifier's own running time. That is why expected noise values use m_Now and not
// the clock's reading.
class ModifierTest : public ::testing::Test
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

    CTimer* m_pClock = nullptr;
    float m_Now = 0.0f;
};

// Axis 0 is X and 1 is Y; other values fall through to Z, which is the modifier's default axis 2.
D3DXMATRIX RotationAbout(int axis, float angle)
{
    D3DXMATRIX m;
    if (axis == 0)
        return *D3DXMatrixRotationX(&m, angle);
    if (axis == 1)
        return *D3DXMatrixRotationY(&m, angle);
    return *D3DXMatrixRotationZ(&m, angle);
}

// Counts its runs; the first run queues another modifier on the same object.
class QueueingModifier : public ObjectModifier
{
  public:
    explicit QueueingModifier(ObjectModifier* next) : m_pNext(next) {}
    void Apply(Object* object) override
    {
        // The post-increment lets only the first run see 0, so later updates don't queue the same
        // modifier again. The pointer is only borrowed: the test keeps the queued modifier alive.
        if (runs++ == 0)
            object->AddPendingModifier(m_pNext);
    }
    int runs = 0;
    ObjectModifier* m_pNext;
};

class CountingModifier : public ObjectModifier
{
  public:
    void Apply(Object*) override { ++runs; }
    int runs = 0;
};
} // namespace

TEST_F(ModifierTest, RotationStartsAtARandomPhaseAndTurnsOneRadianPerSecond)
{
    std::srand(1234);
    const float phase = RandomFloat(0.0f, 10000.0f);
    // Seeding again with the same value makes the constructor draw the number just stored in
    // phase. This holds only while the phase is the constructor's first draw from rand.
    std::srand(1234);
    CRotationModifier modifier;
    EXPECT_EQ(modifier.axis, 2);
    EXPECT_EQ(modifier.mode, CRotationModifier::ModeWorldSpace);
    Object object("Sky");
    modifier.Apply(&object);
    const float expected = static_cast<float>(std::fmod(static_cast<double>(phase), kTwoPi));
    // Near 10000 neighbouring floats are about 0.001 apart, so a wrapped phase can't be matched
    // much more closely than this.
    EXPECT_NEAR(modifier.GetAngle(), expected, 1e-3f);
    EXPECT_TRUE(MatrixNear(object.GetWorldMatrix(), RotationAbout(2, modifier.GetAngle())));

    const float before = modifier.GetAngle();
    Advance(0.5f);
    object.SetWorldMatrix(Translation(0, 0, 0));
    modifier.Apply(&object);
    // Adding a full turn before fmod handles an angle that wrapped between the two readings: from
    // 6.0 to 0.217 the difference is -5.783, which becomes 0.5.
    const float turned = static_cast<float>(std::fmod(modifier.GetAngle() - before + kTwoPi, kTwoPi));
    EXPECT_NEAR(turned, 0.5f, 1e-3f);

    CRotationModifier other;
    Object second("Clouds");
    other.Apply(&second);
    EXPECT_GT(std::fabs(other.GetAngle() - modifier.GetAngle()), 1e-3f) << "two modifiers start apart";
}

TEST_F(ModifierTest, RotationModesCombineWithTheObjectsMatrices)
{
    Object parent("Parent");
    Object object("Turning");
    parent.AddChild(&object);
    parent.SetWorldMatrix(Translation(0, 0, 5));
    object.SetLocalMatrix(Translation(10, 0, 0));
    const D3DXMATRIX world = Translation(10, 0, 5);

    struct Case
    {
        int mode;
        int axis;
        bool parented;
        D3DXMATRIX expected;
    };
    const float angle = 1.0f;
    const D3DXMATRIX identity = Translation(0, 0, 0);
    // With row vectors the left matrix acts first. Mode 0 turns the object in place, mode 1 swings
    // it about the world origin, and mode 2 turns it between its local matrix and its parent's, so
    // it circles the parent. Without a parent, mode 2 uses the identity: the result has z 0
    // although the world matrix was set with z 5, so it is rebuilt from the local matrix. An
    // unknown mode such as 7 changes nothing.
    const Case cases[] = {
        {0, 2, true, RotationAbout(2, angle) * world},
        {1, 2, true, world * RotationAbout(2, angle)},
        {1, 0, true, world * RotationAbout(0, angle)},
        {1, 1, true, world * RotationAbout(1, angle)},
        {2, 2, true, Translation(10, 0, 0) * RotationAbout(2, angle) * Translation(0, 0, 5)},
        {2, 2, false, Translation(10, 0, 0) * RotationAbout(2, angle) * identity},
        {7, 2, true, world},
    };
    for (const Case& c : cases)
    {
        Object lone("Lone");
        lone.SetLocalMatrix(Translation(10, 0, 0));
        Object* target = c.parented ? &object : &lone;
        target->SetWorldMatrix(world);
        CRotationModifier modifier;
        modifier.mode = c.mode;
        modifier.axis = c.axis;
        // Restart drops the random phase and counts from the present clock, so advancing one
        // second gives exactly the angle of 1 radian used in the table.
        modifier.Restart();
        Advance(angle);
        modifier.Apply(target);
        EXPECT_TRUE(MatrixNear(target->GetWorldMatrix(), c.expected)) << "mode " << c.mode << " axis " << c.axis;
    }
}

TEST_F(ModifierTest, RotationStopsAtZeroSpeedAndRunsBackwardsBelowIt)
{
    CRotationModifier modifier;
    Object object("Sky");
    modifier.SetSpeed(0.0f);
    EXPECT_TRUE(modifier.IsStopped());
    object.SetWorldMatrix(Translation(1, 2, 3));
    Advance(1.0f);
    modifier.Apply(&object);
    EXPECT_TRUE(MatrixNear(object.GetWorldMatrix(), Translation(1, 2, 3)));

    modifier.SetSpeed(-1.0f);
    EXPECT_FALSE(modifier.IsStopped());
    modifier.Restart();
    Advance(1.0f);
    modifier.Apply(&object);
    EXPECT_NEAR(modifier.GetAngle(), -1.0f, 1e-4f);
    Advance(7.0f);
    modifier.Apply(&object);
    // Eight seconds backwards is -8 radians, which wraps to about -1.717. fmod keeps the sign, so
    // a backwards rotation stays above -2π and at or below 0.
    EXPECT_NEAR(modifier.GetAngle(), static_cast<float>(std::fmod(-8.0, kTwoPi)), 1e-4f);
    EXPECT_LE(modifier.GetAngle(), 0.0f);
    EXPECT_GT(modifier.GetAngle(), static_cast<float>(-kTwoPi));

    // Paused, the clock still runs: the rotation resumes where the clock has got to.
    modifier.SetSpeed(1.0f);
    modifier.Restart();
    modifier.Pause();
    Advance(2.0f);
    modifier.Apply(&object);
    modifier.Resume();
    modifier.Apply(&object);
    EXPECT_NEAR(modifier.GetAngle(), 2.0f, 1e-4f);
}

TEST_F(ModifierTest, RotationCarriesChildrenThroughTheHierarchy)
{
    Object root("Root");
    Object turning("Turning");
    Object rider("Rider");
    root.AddChild(&turning);
    turning.AddChild(&rider);
    rider.SetLocalMatrix(Translation(10, 0, 0));
    CRotationModifier modifier;
    modifier.Restart();
    turning.AddModifier(&modifier);
    // At one radian per second, π/2 seconds is a quarter turn, which carries the rider from (10,
    // 0) to (0, 10). The modifier must therefore act on its object before the child's world matrix
    // is worked out.
    Advance(static_cast<float>(D3DX_PI / 2.0));
    root.UpdateHierarchy();
    EXPECT_NEAR(rider.GetPosition().x, 0.0f, 1e-4f);
    EXPECT_NEAR(rider.GetPosition().y, 10.0f, 1e-4f);
}

TEST_F(ModifierTest, AModifierAddedDuringAnUpdateRunsFromTheNextFrame)
{
    Object root("Root");
    Object child("Child");
    root.AddChild(&child);
    CountingModifier added;
    QueueingModifier adding(&added);
    child.AddModifier(&adding);
    // The first update runs only the modifier already attached. The queued one joins afterwards,
    // so the totals after two updates are 2 and 1.
    root.UpdateHierarchy();
    EXPECT_EQ(adding.runs, 1);
    EXPECT_EQ(added.runs, 0);
    root.UpdateHierarchy();
    EXPECT_EQ(adding.runs, 2);
    EXPECT_EQ(added.runs, 1);
    EXPECT_EQ(child.GetModifierCount(), 2);
}

TEST_F(ModifierTest, FreshNoiseLeavesTheObjectAlone)
{
    CNoiseTranslation translation;
    CNoiseRotation rotation;
    EXPECT_EQ(translation.GetName(), "NoiseTranslation");
    EXPECT_EQ(rotation.GetName(), "NoiseRotation");
    Object object("Camera");
    object.SetWorldMatrix(Translation(4, 5, 6));
    // Perlin noise is zero at whole-number points, so the clock moves to 0.7, where only a zero
    // amplitude would leave the matrix exactly unchanged.
    Advance(0.7f);
    translation.Apply(&object);
    rotation.Apply(&object);
    EXPECT_TRUE(MatrixNear(object.GetWorldMatrix(), Translation(4, 5, 6), 0.0f));
}

TEST_F(ModifierTest, NoiseOffsetsFollowThePerlinFormula)
{
    CNoiseTranslation noise;
    noise.SetSpeed(2.0f, 1.0f, 0.5f);
    noise.SetPhase(0.25f, 1.5f, 3.0f);
    noise.SetAmplitude(0.5f, 2.0f, 3.0f);
    Object object("Camera");
    for (float step : {0.1f, 0.37f, 1.2f})
    {
        Advance(step);
        object.SetWorldMatrix(Translation(1, 1, 1));
        noise.Apply(&object);
        const float t = m_Now;
        // Each axis feeds speed times time plus phase into a different argument of the noise: x
        // into the third, y into the second, z into the first. This lets the axes differ even at
        // equal settings. At the last step t is 1.67, so z samples 0.5 * 1.67 + 3 = 3.835.
        const D3DXVECTOR3 d(0.5f * PerlinNoise3(0, 0, 2.0f * t + 0.25f), 2.0f * PerlinNoise3(0, 1.0f * t + 1.5f, 0),
                            3.0f * PerlinNoise3(0.5f * t + 3.0f, 0, 0));
        EXPECT_TRUE(MatrixNear(object.GetWorldMatrix(), Translation(1 + d.x, 1 + d.y, 1 + d.z), 1e-4f)) << t;
    }
}

TEST_F(ModifierTest, PhaseIsFixedAtTheFirstEvaluation)
{
    CNoiseCoord noise;
    noise.SetAmplitude(1.0f, 0.0f, 0.0f);
    noise.SetPhase(0.3f);
    Advance(0.2f);
    EXPECT_NEAR(noise.Evaluate().x, PerlinNoise3(0, 0, m_Now + 0.3f), 1e-5f);
    // The first Evaluate has already fixed the phase at 0.3, so this new value has no effect and
    // the next sample is taken at 0.4 + 0.3 = 0.7.
    noise.SetPhase(4.0f);
    Advance(0.2f);
    EXPECT_NEAR(noise.Evaluate().x, PerlinNoise3(0, 0, m_Now + 0.3f), 1e-5f);
}

TEST_F(ModifierTest, OnlyTheAxesGivenAnAmplitudeMove)
{
    CNoiseCoord noise;
    noise.SetAmplitude(0.5f, 0.0f, 0.0f);
    bool moved = false;
    for (int i = 0; i < 200; ++i)
    {
        Advance(0.05f);
        const D3DXVECTOR3 d = noise.Evaluate();
        EXPECT_LE(std::fabs(d.x), 0.5f);
        EXPECT_EQ(d.y, 0.0f);
        EXPECT_EQ(d.z, 0.0f);
        // Without this flag the limits above would also pass for noise that stayed at zero.
        moved = moved || d.x != 0.0f;
    }
    EXPECT_TRUE(moved);

    noise.SetAmplitude(1.0f, 1.0f, 1.0f);
    // Going back to zero amplitude stops the offsets, yet the axes stay marked active once they
    // have been given an amplitude.
    noise.SetAmplitude(0.0f, 0.0f, 0.0f);
    Advance(0.3f);
    const D3DXVECTOR3 zero = noise.Evaluate();
    EXPECT_EQ(zero, D3DXVECTOR3(0, 0, 0));
    EXPECT_TRUE(noise.IsAxisActive(0) && noise.IsAxisActive(1) && noise.IsAxisActive(2));

    CNoiseCoord range;
    const float made = m_Now;
    // The maximum comes first and the minimum second. Noise from -1 to 1 is mapped onto that
    // range, so a noise value of 0 gives 1.5. This object is made later in the test, hence time
    // counts from made.
    range.SetAmplitudeRange(D3DXVECTOR3(2.0f, 0.0f, 0.0f), D3DXVECTOR3(1.0f, 0.0f, 0.0f));
    for (int i = 0; i < 100; ++i)
    {
        Advance(0.07f);
        const float x = range.Evaluate().x;
        EXPECT_GE(x, 1.0f);
        EXPECT_LE(x, 2.0f);
        EXPECT_NEAR(x, 1.0f + (PerlinNoise3(0, 0, m_Now - made) + 1.0f) * 0.5f, 1e-4f);
    }
}

TEST_F(ModifierTest, FadesScaleTheOffsetsOverGlobalTime)
{
    CNoiseCoord faded;
    CNoiseCoord plain;
    for (CNoiseCoord* noise : {&faded, &plain})
    {
        noise->SetAmplitude(1.0f);
        noise->SetPhase(0.4f);
    }
    Advance(0.1f);
    faded.FadeTo(0.0f, 2.0f);
    struct Step
    {
        float dt;
        float fade;
    };
    // The fade is linear over two seconds: after 1 second half is left, after 1.5 a quarter, after
    // 2 nothing, and it then holds at zero. The unfaded twin, with the same phase and start,
    // supplies the full offset to compare with.
    for (const Step& step : {Step{1.0f, 0.5f}, Step{0.5f, 0.25f}, Step{0.5f, 0.0f}, Step{1.0f, 0.0f}})
    {
        Advance(step.dt);
        const D3DXVECTOR3 a = faded.Evaluate();
        const D3DXVECTOR3 b = plain.Evaluate();
        EXPECT_NEAR(a.x, b.x * step.fade, 1e-5f) << m_Now;
        EXPECT_NEAR(a.z, b.z * step.fade, 1e-5f) << m_Now;
    }
    // A fade of zero length reaches its target at once, without the clock moving.
    plain.FadeTo(0.0f, 0.0f);
    EXPECT_EQ(plain.Evaluate(), D3DXVECTOR3(0, 0, 0));
}

TEST_F(ModifierTest, NoiseRotationTurnsAboutTheObjectsOwnAxes)
{
    CNoiseRotation noise;
    noise.SetAmplitude(0.2f, 0.3f, 0.1f);
    noise.SetPhase(0.5f, 1.5f, 2.5f);
    Object object("Camera");
    Advance(0.8f);
    const D3DXMATRIX world = Translation(100, 200, 300);
    object.SetWorldMatrix(world);
    noise.Apply(&object);
    const float t = m_Now;
    const float ax = 0.2f * PerlinNoise3(0, 0, t + 0.5f);
    const float ay = 0.3f * PerlinNoise3(0, t + 1.5f, 0);
    const float az = 0.1f * PerlinNoise3(t + 2.5f, 0, 0);
    // The turn about Y acts first, then X, then Z, and the world matrix last. Changing this order
    // would give a different orientation, and putting the world matrix first would swing the
    // object around the origin.
    const D3DXMATRIX expected = RotationAbout(1, ay) * RotationAbout(0, ax) * RotationAbout(2, az) * world;
    EXPECT_TRUE(MatrixNear(object.GetWorldMatrix(), expected, 1e-4f));
    EXPECT_NEAR(object.GetPosition().x, 100.0f, 1e-3f) << "it turns in place";
}

TEST_F(ModifierTest, NoiseScaleScalesBeforeTheTransform)
{
    CNoiseScale noise;
    noise.SetAmplitudeRange(D3DXVECTOR3(2, 2, 2), D3DXVECTOR3(1, 1, 1));
    Object object("Puff");
    Advance(0.3f);
    object.SetWorldMatrix(Translation(5, 0, 0));
    noise.Apply(&object);
    const float t = m_Now;
    const float sx = 1.0f + (PerlinNoise3(0, 0, t) + 1.0f) * 0.5f;
    const float sy = 1.0f + (PerlinNoise3(0, t, 0) + 1.0f) * 0.5f;
    const float sz = 1.0f + (PerlinNoise3(t, 0, 0) + 1.0f) * 0.5f;
    D3DXMATRIX scaling;
    D3DXMatrixScaling(&scaling, sx, sy, sz);
    // Scaling stands left of the translation, so it stretches the object about its own origin. In
    // the other order the x position of 5 would be multiplied by sx as well.
    EXPECT_TRUE(MatrixNear(object.GetWorldMatrix(), scaling * Translation(5, 0, 0), 1e-4f));
    EXPECT_NEAR(object.GetPosition().x, 5.0f, 1e-5f) << "the position stays";
}
