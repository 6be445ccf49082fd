// Skinning set-up against matrices without an inverse: a bone or a skinned object squashed flat gets the identity
// in place of the inverse, never a matrix left from before or one never written.
#include "Engine/CTimer.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Engine/SkeletalAnimationModifierSSE.h"

#include "../SceneGraph/SceneGraphTestSupport.h"
#include "Support/SkinnedMeshRecord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace
{
class ManualClock : public CTimer
{
  public:
    double GetTime() override { return now; }
    double now = 0.0;
};

D3DXMATRIX Identity()
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    return identity;
}

// Flat along z, placed at (x, 0, 0): no inverse.
D3DXMATRIX Flattened(float x)
{
    D3DXMATRIX scale;
    D3DXMatrixScaling(&scale, 1.0f, 1.0f, 0.0f);
    return scale * Translation(x, 0, 0);
}

// One skinned triangle, every vertex wholly on bone 0 ("Arm"); normals (0, 0, 1), along the axis the flattened
// matrices squash, so that any matrix but the identity in place of the normal matrix shows.
ScenePack::GeomObject SkinnedTriangle(const std::string& name)
{
    return SkinnedMeshRecord(name, Translation(0, 0, 0),
                             {{{0, 0, 1}, {1, 0, 0}, {0, 255, 255, 255}},
                              {{1, 0, 1}, {1, 0, 0}, {0, 255, 255, 255}},
                              {{0, 1, 1}, {1, 0, 0}, {0, 255, 255, 255}}},
                             {{"Arm", 0}}, D3DXVECTOR3(0, 0, 1), 0.5f, 0.5f);
}
} // namespace

TEST(SingularSkinning, ABoneWithoutInverseTakesTheIdentityNotTheSlotsOldInverse)
{
    Scene scene(nullptr);
    ManualClock clock;
    SkeletalAnimationModifierSSE modifier(&scene, &clock);
    Object arm("Arm");
    arm.SetWorldMatrix(Translation(0, 2, 0));
    Object flat("Flat");
    flat.SetWorldMatrix(Flattened(5));
    Object plain("Plain");

    modifier.RegisterBone(&arm, 3);
    ASSERT_TRUE(MatrixNear(modifier.GetBone(3).inverseBind, Translation(0, -2, 0)));
    // The set-up empties every slot; the slot's matrix stays behind until a bone is registered there again.
    clock.now = 1.0;
    modifier.Apply(&plain);
    ASSERT_TRUE(modifier.IsSetUp());
    ASSERT_EQ(modifier.GetBone(3).bone, nullptr);

    modifier.RegisterBone(&flat, 3);
    EXPECT_EQ(modifier.GetBone(3).bone, &flat);
    EXPECT_TRUE(MatrixNear(modifier.GetBone(3).inverseBind, Identity())) << "not the arm's inverse";
    EXPECT_EQ(modifier.GetBoneCount(), 4);
}

TEST(SingularSkinning, ASkinnedObjectWithoutInverseKeepsItsNormalsAsTheyAre)
{
    Scene scene(nullptr);
    Object* arm = new Object("Arm");
    arm->SetLocalMatrix(Flattened(0));
    scene.GetRoot()->AddChild(arm);
    ASSERT_TRUE(scene.AddObject(arm));
    GeomObject* body = new GeomObject(SkinnedTriangle("Body"), &scene);
    body->SetLocalMatrix(Flattened(10));
    scene.GetRoot()->AddChild(body);
    ASSERT_TRUE(scene.AddObject(body));
    scene.GetRoot()->UpdateHierarchy();

    ManualClock clock;
    SkeletalAnimationModifierSSE modifier(&scene, &clock);
    clock.now = 1.0;
    modifier.Apply(body);
    ASSERT_EQ(modifier.GetMeshRecords().size(), 1u);
    const SkinMeshRecord& record = modifier.GetMeshRecords()[0];
    ASSERT_EQ(record.vertexCount, 3u);
    for (std::uint32_t j = 0; j < 3; ++j)
    {
        SCOPED_TRACE(j);
        const auto* vertex = reinterpret_cast<const SkinVertexRecord*>(record.records.data() + j * record.stride);
        // The world matrix still places the positions: flattened onto z = 0 and moved by 10 along x.
        EXPECT_NEAR(vertex->position[0], 10.0f + float(j == 1), 1e-5f);
        EXPECT_NEAR(vertex->position[1], float(j == 2), 1e-5f);
        EXPECT_NEAR(vertex->position[2], 0.0f, 1e-5f);
        // Normals go through the identity in place of the inverse's transpose.
        EXPECT_EQ(vertex->normal[0], 0.0f);
        EXPECT_EQ(vertex->normal[1], 0.0f);
        EXPECT_EQ(vertex->normal[2], 1.0f);
        EXPECT_EQ(vertex->normal[3], 0.0f);
    }
    // The flat bone registered by the set-up carries the identity too.
    EXPECT_EQ(modifier.GetBone(0).bone, arm);
    EXPECT_TRUE(MatrixNear(modifier.GetBone(0).inverseBind, Identity()));
}
