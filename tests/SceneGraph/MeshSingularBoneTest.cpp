// A bone whose object has no inverse: the bone is kept with the identity in place of the inverse, as the CPU
// skinning takes it.
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>
#include "Support/LogWatch.h"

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
    ScenePack::GeomObject record;
    FillObject(record.mutable_object(), "Body", "", Translation(10, 0, 0));
    ScenePack::Mesh* mesh = record.add_meshframe()->add_mesh();
    mesh->set_materialname("Skin");
    mesh->set_vertexformat(D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1);
    std::string bytes;
    for (int i = 0; i < 3; ++i)
    {
        const float position[3] = {float(i == 1), float(i == 2), 0};
        const float weights[3] = {0.5f, 0.5f, 0};
        const std::uint8_t bones[4] = {0, 1, 255, 255};
        const float rest[5] = {0, 0, 1, 0, 0};
        bytes.append(reinterpret_cast<const char*>(position), 12);
        bytes.append(reinterpret_cast<const char*>(weights), 12);
        bytes.append(reinterpret_cast<const char*>(bones), 4);
        bytes.append(reinterpret_cast<const char*>(rest), 20);
    }
    mesh->set_numvertices(3);
    mesh->set_vertices(bytes);
    const std::uint16_t indices[3] = {0, 1, 2};
    mesh->set_numindices(3);
    mesh->set_indices(std::string(reinterpret_cast<const char*>(indices), sizeof(indices)));
    ScenePack::Bone* first = mesh->add_bone();
    first->set_name("Arm");
    first->set_index(0);
    ScenePack::Bone* second = mesh->add_bone();
    second->set_name("Flat");
    second->set_index(1);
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
