/*
 * Checks how the noise and wobble modifiers move the vertices of a small four-vertex mesh. A
 * typical test builds a GeomObject from Quad(), sets a modifier's parameters, advances the global
 * clock with Frame(), calls Apply() and reads the result back out of the vertex buffer with
 * Vertex(). The expected position is the rest position plus an offset worked out in the test
 * itself. Frame() has to come before Apply(), because a second Apply() at the same clock time
 * writes nothing. The clock and the scene camera live outside the fixture, so TearDown() puts them
 * back for the next test.
 */
#include "Engine/CManagedBuffer.h"
#include "Engine/CTimer.h"
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/MaxNoiseModifier.h"
#include "Engine/Mesh.h"
#include "Engine/PerlinNoise.h"
#include "Engine/Scene.h"
#include "Engine/TimeUtils.h"
#include "Engine/VertexWobbleModifier.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace
{
// The distances from the origin are 0, 1, 2 and 5, since (3, 0, 4) has length 5. The weighted
// tests rely on vertex 0 lying at the origin and vertex 3 being the farthest, so moving a point
// here also changes their weight tables.
const std::vector<D3DXVECTOR3> kRest = {{0, 0, 0}, {1, 0, 0}, {0, 2, 0}, {3, 0, 4}};

ScenePack::GeomObject Quad()
{
    ScenePack::GeomObject record;
    FillObject(record.mutable_object(), "Cloth", "", Translation(0, 0, 0));
    ScenePack::MeshFrame* frame = record.add_meshframe();
    frame->set_time(0);
    FillMesh(frame->add_mesh(), kRest, {0, 1, 2, 2, 1, 3});
    return record;
}

D3DXVECTOR3 Vertex(GeomObject& object, size_t index)
{
    Mesh* mesh = object.GetMesh(0);
    D3DXVECTOR3 v;
    // Copies the three floats of the position, which open each vertex; the stride steps over
    // whatever follows them.
    std::memcpy(&v, mesh->GetVertexBuffer()->GetData(false) + index * static_cast<size_t>(mesh->GetStride()), 12);
    return v;
}

class MeshModifierTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        EnableTestingMode();
        m_pClock = GetGlobalTimer();
        m_pClock->SetTime(30.0f);
        m_pClock->SetSpeed(0.05f);
    }
    void TearDown() override
    {
        // The timer is global, so a changed speed would carry over into later tests. The camera
        // pointer is static and is cleared so that it cannot outlive a Camera local to a test.
        m_pClock->SetSpeed(0.01f);
        MaxNoiseModifier::SetSceneCamera(nullptr);
    }
    // One frame of the frame clock.
    void Frame() { m_pClock->Update(); }

    CTimer* m_pClock = nullptr;
    Scene m_Scene{nullptr};
};
} // namespace

TEST_F(MeshModifierTest, NoiseDisplacesVerticesByTheFormula)
{
    GeomObject object(Quad(), &m_Scene);
    MaxNoiseModifier noise;
    noise.SetParameters(0.5f, 2.0f, 3.0f, D3DXVECTOR3(1.0f, 2.0f, 0.5f), false);
    Frame();
    noise.Apply(&object);
    EXPECT_NE(object.GetMesh(0)->GetVertexBuffer()->GetUsage() & D3DUSAGE_DYNAMIC, 0u);
    EXPECT_FLOAT_EQ(noise.GetNoiseTime(), 0.05f * 2.0f);
    // One update moves the clock by 0.05 and the modifier runs at speed 2, so its noise time is
    // 0.1. The seed 3 is added to that, which gives 3.1 as the third noise coordinate.
    const float t = 0.1f + 3.0f;
    for (size_t i = 0; i < kRest.size(); ++i)
    {
        const D3DXVECTOR3& r = kRest[i];
        // Each axis takes its noise from the other two rest coordinates. Vertex 3 at (3, 0, 4)
        // with scale 0.5 moves in y by PerlinNoise3(1.5, 2, 3.1) * 2.
        const D3DXVECTOR3 expected(r.x + PerlinNoise3(0.5f * r.y, 0.5f * r.z, t) * 1.0f,
                                   r.y + PerlinNoise3(0.5f * r.x, 0.5f * r.z, t) * 2.0f,
                                   r.z + PerlinNoise3(0.5f * r.x, 0.5f * r.y, t) * 0.5f);
        const D3DXVECTOR3 got = Vertex(object, i);
        EXPECT_NEAR(got.x, expected.x, 1e-5f) << i;
        EXPECT_NEAR(got.y, expected.y, 1e-5f) << i;
        EXPECT_NEAR(got.z, expected.z, 1e-5f) << i;
    }

    // Within the same clock time nothing is written again.
    float* data = reinterpret_cast<float*>(object.GetMesh(0)->GetVertexBuffer()->GetData(true));
    data[0] = 42.0f;
    noise.Apply(&object);
    EXPECT_FLOAT_EQ(Vertex(object, 0).x, 42.0f);
    EXPECT_FLOAT_EQ(noise.GetNoiseTime(), 0.1f);

    // A plain Object is not a GeomObject and has no mesh to displace; the call only has to return.
    Object plain("Plain");
    noise.Apply(&plain);
}

TEST_F(MeshModifierTest, WeightingKeepsTheCentreStill)
{
    GeomObject object(Quad(), &m_Scene);
    MaxNoiseModifier noise;
    noise.SetParameters(1.0f, 1.0f, 0.0f, D3DXVECTOR3(1.0f, 1.0f, 1.0f), true);
    Frame();
    noise.Apply(&object);
    // Vertex 0 has weight 0, so its offset is exactly zero and needs no tolerance.
    EXPECT_EQ(Vertex(object, 0), D3DXVECTOR3(0, 0, 0));
    const D3DXVECTOR3 farMove = Vertex(object, 3) - kRest[3];
    const float t = 0.05f;
    EXPECT_NEAR(farMove.x, PerlinNoise3(0, 4, t), 1e-5f) << "the farthest vertex has weight 1";
    const D3DXVECTOR3 mid = Vertex(object, 2) - kRest[2];
    // The weight is the squared ratio of the vertex's distance to the largest one: (2 / 5) * (2 /
    // 5) = 0.16.
    EXPECT_NEAR(mid.y, PerlinNoise3(0, 0, t) * (2.0f / 5.0f) * (2.0f / 5.0f), 1e-5f);
}

TEST_F(MeshModifierTest, ANewSeedOrWeightingDisplacesFromTheRestShapeAgain)
{
    GeomObject object(Quad(), &m_Scene);
    MaxNoiseModifier noise;
    const D3DXVECTOR3 strength(0.5f, 1.0f, 2.0f);
    noise.SetParameters(0.5f, 1.0f, 0.0f, strength, false);
    Frame();
    noise.Apply(&object);
    ASSERT_NE(Vertex(object, 3), kRest[3]) << "displaced before the caches are built again";

    struct Step
    {
        const char* what;
        std::function<void()> change;
        float seed;
        bool weighted;
    };
    // The steps act on one modifier in turn, so seed and weighted state the whole setting after
    // each step, not just what it changed. "weighted", for instance, still expects the seed 2 set
    // by the step before.
    const Step steps[] = {
        {"new seed", [&] { noise.SetSeed(2.0f); }, 2.0f, false},
        {"weighted", [&] { noise.SetWeighted(true); }, 2.0f, true},
        {"seed through the parameters", [&] { noise.SetParameters(0.5f, 1.0f, 7.0f, strength, true); }, 7.0f, true},
        {"weighting off through the parameters", [&] { noise.SetParameters(0.5f, 1.0f, 7.0f, strength, false); }, 7.0f,
         false}};
    // The rest shape's distances from the origin are 0, 1, 2 and 5.
    const float weights[4] = {0.0f, 1.0f / 25.0f, 4.0f / 25.0f, 1.0f};
    for (const Step& step : steps)
    {
        step.change();
        Frame();
        noise.Apply(&object);
        // Read after Apply(), so this is the noise time the vertices were just displaced with.
        const float t = noise.GetNoiseTime() + step.seed;
        for (size_t i = 0; i < kRest.size(); ++i)
        {
            const D3DXVECTOR3& r = kRest[i];
            const float w = step.weighted ? weights[i] : 1.0f;
            // The base is the rest position on every step. Offsets piled on top of the previous
            // step's result would miss these values.
            const D3DXVECTOR3 expected(r.x + PerlinNoise3(0.5f * r.y, 0.5f * r.z, t) * strength.x * w,
                                       r.y + PerlinNoise3(0.5f * r.x, 0.5f * r.z, t) * strength.y * w,
                                       r.z + PerlinNoise3(0.5f * r.x, 0.5f * r.y, t) * strength.z * w);
            const D3DXVECTOR3 got = Vertex(object, i);
            EXPECT_NEAR(got.x, expected.x, 1e-5f) << step.what << " vertex " << i;
            EXPECT_NEAR(got.y, expected.y, 1e-5f) << step.what << " vertex " << i;
            EXPECT_NEAR(got.z, expected.z, 1e-5f) << step.what << " vertex " << i;
        }
    }
}

TEST_F(MeshModifierTest, DistanceFadeHalvesAtMidRangeAndStopsBeyondIt)
{
    Camera camera("Viewer");
    MaxNoiseModifier::SetSceneCamera(&camera);
    struct Case
    {
        float distance;
        float factor;
        bool updated;
    };
    // The fade runs from 0 to 100, so distance 50 leaves 1 - 50 / 100 = 0.5 of the movement, 0
    // leaves all of it and 150 none.
    for (const Case& c : {Case{50.0f, 0.5f, true}, Case{0.0f, 1.0f, true}, Case{150.0f, 0.0f, false}})
    {
        GeomObject faded(Quad(), &m_Scene);
        GeomObject full(Quad(), &m_Scene);
        faded.SetWorldMatrix(Translation(c.distance, 0, 0));
        MaxNoiseModifier fadedNoise;
        MaxNoiseModifier fullNoise;
        // Both modifiers are new in each case and share their settings, so they reach the same
        // noise time and the unfaded one serves as the reference.
        for (MaxNoiseModifier* noise : {&fadedNoise, &fullNoise})
            noise->SetParameters(1.0f, 1.0f, 0.5f, D3DXVECTOR3(1.0f, 1.0f, 1.0f), false);
        fadedNoise.SetDistanceFade(true, 0.0f, 100.0f);
        Frame();
        fadedNoise.Apply(&faded);
        fullNoise.Apply(&full);
        for (size_t i = 0; i < kRest.size(); ++i)
        {
            const D3DXVECTOR3 fadedMove = Vertex(faded, i) - kRest[i];
            const D3DXVECTOR3 fullMove = Vertex(full, i) - kRest[i];
            EXPECT_NEAR(fadedMove.y, fullMove.y * c.factor, 1e-5f) << c.distance;
            EXPECT_NEAR(fadedMove.z, fullMove.z * c.factor, 1e-5f) << c.distance;
        }
    }
    // Without a scene camera a fading modifier leaves the vertices alone.
    MaxNoiseModifier::SetSceneCamera(nullptr);
    GeomObject object(Quad(), &m_Scene);
    MaxNoiseModifier noise;
    noise.SetParameters(1.0f, 1.0f, 0.5f, D3DXVECTOR3(1.0f, 1.0f, 1.0f), false);
    noise.SetDistanceFade(true, 0.0f, 100.0f);
    Frame();
    noise.Apply(&object);
    EXPECT_EQ(Vertex(object, 3), kRest[3]);
}

TEST_F(MeshModifierTest, WobbleSwingsOnlyTheAxesWithAnAmplitudeWithinTheirWeightedRange)
{
    // Fixes the std::rand sequence, so that random draws taken from it repeat from run to run.
    std::srand(99);
    GeomObject object(Quad(), &m_Scene);
    VertexWobbleModifier wobble;
    wobble.SetParameters(0.0f, 0.2f, 0.0f, 0.001f, 0.004f);
    // Here the weight grows linearly with distance (0, 1, 2 and 5 over 5), not with its square as
    // in the noise tests. With amplitude 0.2, vertex 2 may move at most 0.2 * 0.4 = 0.08.
    const float weights[] = {0.0f, 0.2f, 0.4f, 1.0f};
    std::vector<float> largest(kRest.size(), 0.0f);
    std::vector<int> sideChanges(kRest.size(), 0);
    std::vector<float> lastSide(kRest.size(), 0.0f);
    for (int frame = 0; frame < 400; ++frame)
    {
        Frame();
        wobble.Apply(&object);
        for (size_t i = 0; i < kRest.size(); ++i)
        {
            const D3DXVECTOR3 move = Vertex(object, i) - kRest[i];
            EXPECT_EQ(move.x, 0.0f);
            EXPECT_EQ(move.z, 0.0f);
            EXPECT_LE(std::fabs(move.y), 0.2f * weights[i] + 1e-5f) << i << " frame " << frame;
            largest[i] = std::max(largest[i], std::fabs(move.y));
            // A negative product means the vertex has crossed to the other side since lastSide was
            // stored. Movements within 1% of the weight count as neither side, so jitter around
            // zero adds no changes. lastSide starts at 0, so the first swing is not counted
            // either.
            if (std::fabs(move.y) > 0.01f * weights[i] && move.y * lastSide[i] < 0.0f)
                ++sideChanges[i];
            if (std::fabs(move.y) > 0.01f * weights[i])
                lastSide[i] = move.y;
        }
    }
    EXPECT_EQ(largest[0], 0.0f) << "the vertex at the object's position stays";
    EXPECT_GT(largest[3], largest[1]);
    EXPECT_GT(largest[3], 0.1f);
    EXPECT_GT(sideChanges[3], 2) << "it swings to both sides in turn";
}

TEST(NoiseDisplacePoint, MovesEachAxisByItsOwnNoise)
{
    // The time is multiplied by 2 and the coordinates by 0.5: 0.7 becomes 1.4, and x takes its
    // noise at (4 * 0.5, 6 * 0.5) = (2, 3). The strength 0 leaves y at exactly 4.
    const NoiseDisplaceParams params = {2.0f, 0.5f, {1.0f, 0.0f, 3.0f}};
    const D3DXVECTOR3 point(2, 4, 6);
    const D3DXVECTOR3 moved = NoiseDisplacePoint(params, point, 0.7f);
    EXPECT_FLOAT_EQ(moved.x, 2 + PerlinNoise3(2, 3, 1.4f));
    EXPECT_FLOAT_EQ(moved.y, 4.0f);
    EXPECT_FLOAT_EQ(moved.z, 6 + PerlinNoise3(1, 2, 1.4f) * 3.0f);
}
