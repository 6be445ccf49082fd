// Skinning data of a mesh: the bone-info records and the bones resolved against the scene, with bone records that
// do not fit left out.
#include "Engine/CManagedBuffer.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>
#include "Support/LogWatch.h"

#include <cstring>
#include <string>

namespace
{
// Three skinned vertices: position, three weights and four bone bytes, normal, one texture set.
ScenePack::GeomObject SkinnedRecord()
{
    ScenePack::GeomObject record;
    FillObject(record.mutable_object(), "Body", "", Translation(0, 0, 0));
    ScenePack::Mesh* mesh = record.add_meshframe()->add_mesh();
    mesh->set_materialname("Skin");
    mesh->set_vertexformat(D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1);
    std::string bytes;
    for (int i = 0; i < 3; ++i)
    {
        const float position[3] = {float(i), float(i == 2), 0};
        const float weights[3] = {0.5f, 0.3f, 0.2f};
        const std::uint8_t bones[4] = {0, 255, 1, 255};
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
    struct BoneRecord
    {
        const char* name;
        int index;
    };
    for (const BoneRecord& bone :
         {BoneRecord{"Arm", 0}, BoneRecord{"Leg", 5}, BoneRecord{"Nobody", 1}, BoneRecord{"Huge", 300}})
    {
        ScenePack::Bone* added = mesh->add_bone();
        added->set_name(bone.name);
        added->set_index(bone.index);
    }
    return record;
}
} // namespace

TEST(MeshSkinning, BoneInfoRecordsAndBonesThatDoNotFitAreLeftOut)
{
    Scene scene(nullptr);
    Object* arm = new Object("Arm");
    D3DXMATRIX armLocal = Translation(0, 2, 0);
    arm->SetLocalMatrix(armLocal);
    ASSERT_TRUE(scene.AddObject(arm));
    LogWatch loading;
    GeomObject* body = new GeomObject(SkinnedRecord(), &scene);
    ASSERT_TRUE(scene.AddObject(body));
    EXPECT_NE(loading.Added().find("bone \"Huge\" of object Body has index 300; skipped"), std::string::npos)
        << loading.Added();
    Mesh* mesh = body->GetMesh(0);
    ASSERT_EQ(mesh->GetBoneCount(), 3u);
    EXPECT_TRUE(mesh->IsFrustumTestOn());

    body->SetHardwareSkinning(true);
    EXPECT_TRUE(body->IsHardwareSkinning());
    EXPECT_FALSE(mesh->IsFrustumTestOn()) << "the bind-pose box no longer bounds the mesh";
    ASSERT_TRUE(mesh->GetBoneInfoBuffer());
    ASSERT_EQ(mesh->GetBoneInfoBuffer()->GetSize(), 3u * 16u);
    const std::uint8_t* info = mesh->GetBoneInfoBuffer()->GetData(false);
    float weights[3];
    std::memcpy(weights, info, 12);
    EXPECT_FLOAT_EQ(weights[0], 0.5f);
    EXPECT_FLOAT_EQ(weights[1], 0.0f) << "no bone in slot 1: no weight";
    EXPECT_FLOAT_EQ(weights[2], 0.2f);
    EXPECT_EQ(info[12], 0);
    EXPECT_EQ(info[13], 0) << "no bone in slot 1: index 0";
    EXPECT_EQ(info[14], 1);
    EXPECT_EQ(info[15], 0);

    LogWatch resolving;
    mesh->ResolveBones();
    const std::string log = resolving.Added();
    EXPECT_NE(log.find("bone \"Leg\" of mesh Body_mesh00 has index 5 past its 3 bones; skipped"), std::string::npos)
        << log;
    EXPECT_NE(log.find("bone \"Nobody\" of mesh Body_mesh00 names no object; skipped"), std::string::npos) << log;
    EXPECT_TRUE(mesh->AreBonesResolved());
    ASSERT_EQ(mesh->GetBoneObjects().size(), 3u);
    EXPECT_EQ(mesh->GetBoneObjects()[0], arm);
    EXPECT_EQ(mesh->GetBoneObjects()[1], nullptr);
    // The offset takes the bone's bind pose away: the arm sits 2 up.
    EXPECT_FLOAT_EQ(mesh->GetBoneOffsets()[0]._42, -2.0f);
    EXPECT_FLOAT_EQ(mesh->GetBoneOffsets()[1]._42, 0.0f);

    body->SetHardwareSkinning(false);
    EXPECT_FALSE(body->IsHardwareSkinning());
    GeomObject empty("Empty");
    EXPECT_TRUE(empty.IsHardwareSkinning());
}
