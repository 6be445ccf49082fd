// A bone whose object has no inverse: the bone is kept with the identity in place of the inverse, as the CPU
// skinning takes it.
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>
#include "Support/LogWatch.h"
#include "Support/SkinnedMeshRecord.h"

#include <cstdint>
#include <string>

TEST(MeshSingularBone, ABoneObjectWithoutInverseIsKeptWithTheIdentityInverse)
{
    Scene scene(nullptr);
    Object* arm = new Object("Arm");
    arm->SetLocalMatrix(Translation(0, 2, 0));
    ASSERT_TRUE(scene.AddObject(arm));
    Object* flat = new Object("Flat");
    D3DXMATRIX squash;
    D3DXMatrixScaling(&squash, 0.0f, 1.0f, 1.0f);
    flat->SetLocalMatrix(squash * Translation(0, 0, 3));
    ASSERT_TRUE(scene.AddObject(flat));

    // One skinned triangle, each vertex half on either bone.
    const ScenePack::GeomObject record = SkinnedMeshRecord("Body", Translation(10, 0, 0),
                                                           {{{0, 0, 0}, {0.5f, 0.5f, 0}, {0, 1, 255, 255}},
                                                            {{1, 0, 0}, {0.5f, 0.5f, 0}, {0, 1, 255, 255}},
                                                            {{0, 1, 0}, {0.5f, 0.5f, 0}, {0, 1, 255, 255}}},
                                                           {{"Arm", 0}, {"Flat", 1}}, D3DXVECTOR3(0, 0, 1), 0, 0);
    GeomObject* body = new GeomObject(record, &scene);
    ASSERT_TRUE(scene.AddObject(body));
    Mesh* skinned = body->GetMesh(0);
    ASSERT_EQ(skinned->GetBoneCount(), 2u);

    LogWatch log;
    skinned->ResolveBones();
    EXPECT_EQ(log.Added().find("Flat"), std::string::npos) << log.Added();
    ASSERT_EQ(skinned->GetBoneObjects().size(), 2u);
    EXPECT_EQ(skinned->GetBoneObjects()[0], arm);
    EXPECT_EQ(skinned->GetBoneObjects()[1], flat) << "not dropped";
    // Owner times the identity: the bone's offset is the owner's placement alone.
    EXPECT_TRUE(MatrixNear(skinned->GetBoneOffsets()[0], Translation(10, -2, 0)));
    EXPECT_TRUE(MatrixNear(skinned->GetBoneOffsets()[1], Translation(10, 0, 0)));
    EXPECT_TRUE(MatrixNear(skinned->GetBoneMatrix(1), Translation(10, 0, 0) * flat->GetWorldMatrix()));
}
