/*
 * Plays keyframed mesh animation on geometry objects and checks the blended vertices, loop ends,
 * refused starts, events and mesh removal. Records are built in memory for a scene without a
 * device, and positions are read back from the vertex buffers' data. Time comes from the global
 * timer, which the fixture sets by hand: a test starts the animation, then alternates Advance with
 * UpdateMeshAnimation and reads a vertex's x, which tells the animation time. The frame search is
 * checked on the playback object alone.
 */
#include "Engine/CManagedBuffer.h"
#include "Engine/CTimer.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/MeshAnimationPlayback.h"
#include "Engine/Scene.h"
#include "Engine/TimeUtils.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace
{
// One triangle whose frame at 1 s lies 10 units further along x.
ScenePack::GeomObject Sliding(int frames)
{
    ScenePack::GeomObject record;
    FillObject(record.mutable_object(), "Flag", "", Translation(0, 0, 0));
    // Frame c is stamped c * 1000 ms and starts at x = 10 c, so between frames the first x reads
    // as ten times the seconds: 0.75 s shows 7.5.
    for (int c = 0; c < frames; ++c)
    {
        ScenePack::MeshFrame* frame = record.add_meshframe();
        frame->set_time(c * 1000);
        const float x = 10.0f * static_cast<float>(c);
        FillMesh(frame->add_mesh(), {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}}, {0, 1, 2});
    }
    return record;
}

float FirstX(GeomObject& object)
{
    float x;
    // The position leads the vertex, so its first four bytes are x; copying them avoids reading
    // raw buffer bytes through a float pointer.
    std::memcpy(&x, object.GetMesh(0)->GetVertexBuffer()->GetData(false), 4);
    return x;
}

class VertexAnimationTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        EnableTestingMode();
        m_pClock = GetGlobalTimer();
        // Starting at 20 s rather than 0 makes the tests fail if playback took the clock's value
        // itself instead of the time since its start.
        m_pClock->SetTime(20.0f);
    }
    void Advance(float seconds)
    {
        // The clock is set from the running sum, not moved on by the step, so m_Now holds the
        // seconds since SetUp.
        m_Now += seconds;
        m_pClock->SetTime(20.0f + m_Now);
    }

    CTimer* m_pClock = nullptr;
    float m_Now = 0.0f;
    Scene m_Scene{nullptr};
};
} // namespace

TEST_F(VertexAnimationTest, MeshesShowTheBlendOfTheFramesAroundTheTime)
{
    GeomObject object(Sliding(2), &m_Scene);
    ASSERT_EQ(object.GetMeshFrameCount(), 2);
    EXPECT_EQ(object.GetFirstMeshFrameTime(), 0);
    EXPECT_EQ(object.GetLastMeshFrameTime(), 1000);
    EXPECT_EQ(object.GetMesh(0)->GetVertexBuffer()->GetUsage() & D3DUSAGE_DYNAMIC, 0u);
    object.PlayMeshAnimation(0, 1000, 0.0f, 1.0f, -1, false);
    ASSERT_TRUE(object.IsMeshAnimationPlaying());
    EXPECT_NE(object.GetMesh(0)->GetVertexBuffer()->GetUsage() & D3DUSAGE_DYNAMIC, 0u) << "rewritten every frame";
    // The middle step is as long as the whole range, so one update has to cope with a full pass of
    // the loop.
    for (float step : {0.25f, 1.0f, 0.5f})
    {
        Advance(step);
        object.UpdateMeshAnimation();
    }
    // 1.75 s into an endless 1 s loop.
    EXPECT_NEAR(FirstX(object), 7.5f, 1e-3f);
    // 2.25 s in all, which is 0.25 s into the third pass and so x = 2.5.
    Advance(0.5f);
    object.UpdateMeshAnimation();
    EXPECT_NEAR(FirstX(object), 2.5f, 1e-3f);
}

TEST_F(VertexAnimationTest, RefusedStartsChangeNothing)
{
    GeomObject still(Sliding(1), &m_Scene);
    // A single frame leaves nothing to blend, so it is not kept as a mesh frame at all: the count
    // is 0, not 1.
    EXPECT_EQ(still.GetMeshFrameCount(), 0);
    EXPECT_EQ(still.GetMeshAnimationPlayback().GetFrameCount(), 0);
    still.PlayMeshAnimation(0, 1000, 0.0f, 1.0f, -1, false);
    EXPECT_FALSE(still.IsMeshAnimationPlaying());
    Advance(0.5f);
    still.UpdateMeshAnimation();
    EXPECT_FLOAT_EQ(FirstX(still), 0.0f);

    GeomObject object(Sliding(2), &m_Scene);
    // An empty range and a reversed one are both refused, and the vertex buffer must not have been
    // made dynamic on the way.
    object.PlayMeshAnimation(500, 500, 0.0f, 1.0f, -1, false);
    object.PlayMeshAnimation(800, 200, 0.0f, 1.0f, -1, false);
    EXPECT_FALSE(object.IsMeshAnimationPlaying());
    EXPECT_EQ(object.GetMesh(0)->GetVertexBuffer()->GetUsage() & D3DUSAGE_DYNAMIC, 0u);
}

TEST_F(VertexAnimationTest, LoopCountEndsOnTheEndOrTheStartPose)
{
    // One pass of 1 s: 0.5 s shows the middle at 5, and 1.2 s is past the end. The run then stops
    // on the last pose at 10, or with rewind on the first at 0.
    for (bool rewind : {false, true})
    {
        GeomObject object(Sliding(2), &m_Scene);
        object.PlayMeshAnimation(0, 1000, 0.0f, 1.0f, 1, rewind);
        Advance(0.5f);
        object.UpdateMeshAnimation();
        EXPECT_NEAR(FirstX(object), 5.0f, 1e-3f);
        Advance(0.7f);
        object.UpdateMeshAnimation();
        EXPECT_FALSE(object.IsMeshAnimationPlaying());
        EXPECT_NEAR(FirstX(object), rewind ? 0.0f : 10.0f, 1e-3f) << rewind;
    }
}

TEST_F(VertexAnimationTest, AStaticObjectWaits)
{
    GeomObject object(Sliding(2), &m_Scene);
    object.PlayMeshAnimation(0, 1000, 0.0f, 1.0f, -1, false);
    object.SetStatic(true);
    Advance(0.5f);
    object.UpdateMeshAnimation();
    EXPECT_FLOAT_EQ(FirstX(object), 0.0f);
    // The clock stands still between the two updates, so the jump to 5 comes from this call alone:
    // it lets a static object take one update to the current time.
    object.OnTransformChanged();
    object.UpdateMeshAnimation();
    EXPECT_NEAR(FirstX(object), 5.0f, 1e-3f);
}

TEST_F(VertexAnimationTest, FrameSearchCopesWithUnevenFrames)
{
    struct Case
    {
        std::vector<float> times;
        float start;
        float end;
        float at;
        // The earlier frame of the pair to blend; the fraction is the way from it to the next one.
        int frame;
        float fraction;
    };
    // Uneven gaps are measured by their own length: 0.5 between 0.1 and 1.0 gives 0.4 / 0.9. The
    // last frame time answers with frame 1 and fraction 1, not frame 2, so the next frame exists.
    // Times outside the frames fall back to frame 0 with fraction 0.
    const Case cases[] = {
        {{0.0f, 1.0f, 2.0f}, 0.0f, 4.0f, 0.5f, 0, 0.5f},
        {{0.0f, 1.0f, 2.0f}, 0.0f, 4.0f, 2.0f, 1, 1.0f}, // the last frame time
        {{0.0f, 1.0f, 2.0f}, 0.0f, 4.0f, 3.5f, 0, 0.0f}, // beyond the frames
        {{0.0f, 0.1f, 1.0f}, 0.0f, 4.0f, 0.5f, 1, 0.4f / 0.9f},
        {{0.0f, 0.9f, 1.0f}, 0.0f, 4.0f, 0.5f, 0, 0.5f / 0.9f},
        {{0.0f, 0.1f, 0.2f, 1.0f}, 0.0f, 4.0f, 0.15f, 1, 0.5f},
        {{1.0f, 2.0f}, 0.0f, 4.0f, 0.5f, 0, 0.0f}, // before the first frame
    };
    for (const Case& c : cases)
    {
        MeshAnimationPlayback playback;
        for (float time : c.times)
            playback.AddFrameTime(time);
        // Playback starts right at the time under test, so GetTime can be asked without any
        // update.
        ASSERT_TRUE(playback.Play(c.start, c.end, 1.0f, -1, false, c.at));
        // Values no case expects, so an output left unwritten shows.
        int frame = -1;
        float fraction = -1.0f;
        float time = -1.0f;
        playback.GetTime(&frame, &fraction, &time);
        EXPECT_FLOAT_EQ(time, c.at);
        EXPECT_EQ(frame, c.frame) << c.at;
        EXPECT_NEAR(fraction, c.fraction, 1e-5f) << c.at;
    }
    MeshAnimationPlayback single;
    single.AddFrameTime(0.0f);
    EXPECT_FALSE(single.Play(0.0f, 1.0f, 1.0f, -1, false, 0.0f));
    // The refused start must still give a valid frame: 0 replaces the 7, and the outputs not
    // wanted may be null.
    int frame = 7;
    single.GetTime(&frame, nullptr, nullptr);
    EXPECT_EQ(frame, 0);
}

TEST_F(VertexAnimationTest, EventsFireOncePerPassAndEmptyOnesAreSkipped)
{
    GeomObject object(Sliding(2), &m_Scene);
    std::vector<int> fired;
    object.AddMeshAnimationEvent(
        0.5f, [&fired](int value, GeomObject*, float) { fired.push_back(value); }, 7);
    // Has no function to call; passing 0.6 s must neither fail nor add an 8 to the list.
    object.AddMeshAnimationEvent(0.6f, nullptr, 8);
    object.PlayMeshAnimation(0, 1000, 0.0f, 1.0f, -1, false);
    // 25 steps of 0.1 s make 2.5 s of a 1 s loop, which reaches the event at 0.5, 1.5 and 2.5 s:
    // three calls.
    for (int i = 0; i < 25; ++i)
    {
        Advance(0.1f);
        object.UpdateMeshAnimation();
    }
    EXPECT_EQ(fired, std::vector<int>({7, 7, 7}));
}

TEST_F(VertexAnimationTest, AnEventAtTheRangeStartFiresOnARestartAsOnAWrap)
{
    GeomObject object(Sliding(2), &m_Scene);
    std::vector<float> fired;
    object.AddMeshAnimationEvent(
        0.0f, [&fired](int, GeomObject*, float time) { fired.push_back(time); }, 1);
    object.PlayMeshAnimation(0, 1000, 0.0f, 1.0f, 1, false);
    // Four steps make 1.2 s, enough to finish the single pass.
    for (int i = 0; i < 4; ++i)
    {
        Advance(0.3f);
        object.UpdateMeshAnimation();
    }
    EXPECT_TRUE(fired.empty()) << "the first start comes from time 0 itself";
    EXPECT_FALSE(object.IsMeshAnimationPlaying());
    // The run ended on 1 s; the restart moves back to 0.1 s, which passes the start of the range.
    object.PlayMeshAnimation(0, 1000, 0.0f, 1.0f, 1, false);
    Advance(0.1f);
    object.UpdateMeshAnimation();
    ASSERT_EQ(fired.size(), 1u);
    // The callback receives the time playback has reached, 0.1, not the event's own time of 0.
    EXPECT_NEAR(fired[0], 0.1f, 1e-4f);
}

TEST_F(VertexAnimationTest, RemovingAMeshKeepsEveryOtherMeshOnItsOwnFrames)
{
    // Three meshes; mesh k of frame c lies at x = 100 k + 10 c.
    ScenePack::GeomObject record;
    FillObject(record.mutable_object(), "Flags", "", Translation(0, 0, 0));
    for (int c = 0; c < 2; ++c)
    {
        ScenePack::MeshFrame* frame = record.add_meshframe();
        frame->set_time(c * 1000);
        for (int k = 0; k < 3; ++k)
        {
            const float x = 100.0f * static_cast<float>(k) + 10.0f * static_cast<float>(c);
            FillMesh(frame->add_mesh(), {{x, 0, 0}, {x + 1, 0, 0}, {x, 1, 0}}, {0, 1, 2});
        }
    }
    GeomObject object(record, &m_Scene);
    // Both pointers are taken before the removal, because the indices behind the removed mesh move
    // down by one.
    Mesh* first = object.GetMesh(0);
    Mesh* last = object.GetMesh(2);
    object.RemoveMesh(first);
    ASSERT_EQ(object.GetMeshCount(), 2u);
    // The local box is the one built with the object: it still reaches over the removed mesh at x = 0.
    EXPECT_EQ(object.GetLocalBoundingBoxMin().x, 0.0f);
    // 201 is the right corner of mesh 2 in the first frame, 200 + 1; the second frame, reaching
    // 211, is not part of the box.
    EXPECT_EQ(object.GetLocalBoundingBoxMax().x, 201.0f);
    EXPECT_EQ(object.GetMesh(1), last);
    // Each frame has to drop its copy of the mesh too, or the remaining meshes would be paired
    // with their neighbour's vertices.
    for (const GeomObject::MeshFrame& frame : object.GetMeshFrames())
        EXPECT_EQ(frame.meshes.size(), 2u);

    object.PlayMeshAnimation(0, 1000, 0.0f, 1.0f, -1, false);
    Advance(0.5f);
    object.UpdateMeshAnimation();
    for (size_t k = 0; k < 2; ++k)
    {
        float x;
        std::memcpy(&x, object.GetMesh(k)->GetVertexBuffer()->GetData(false), 4);
        // Mesh 0 is now the former mesh 1, hence k + 1: halfway between the frames the two stand
        // at 105 and 205.
        EXPECT_NEAR(x, 100.0f * static_cast<float>(k + 1) + 5.0f, 1e-3f) << "mesh " << k;
    }
}
