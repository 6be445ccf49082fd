// CPU skinning: the bind pose in world space, bones moved by their world matrices, the kernels against a plain loop.
#include "Engine/CManagedBuffer.h"
#include "Engine/CTimer.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Engine/SkeletalAnimationModifierSSE.h"

#include "Support/LogWatch.h"
#include "Support/SkinnedMeshRecord.h"
#include "../SceneGraph/SceneGraphTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// A frame clock the test moves by hand.
class ManualClock : public CTimer
{
  public:
    // Time stands still until a test assigns now, so two Apply calls with no assignment between
    // them see the same time.
    double GetTime() override { return now; }
    double now = 0.0;
};

// A skinned mesh of position, weights and bone bytes, normal (0, 0, 1) and one texture set.
ScenePack::GeomObject SkinnedRecord(const std::string& name, const std::vector<SkinnedVertex>& vertices,
                                    const std::vector<std::pair<std::string, int>>& bones)
{
    return SkinnedMeshRecord(name, Translation(0, 0, 0), vertices, bones, D3DXVECTOR3(0, 0, 1), 0.25f, 0.75f);
}

// Reads the vertex from the buffer the mesh holds at the time of the call, with the stride it has
// then, so it must be called after Apply for a skinned result. The 12 bytes copied are the three
// position floats at the start of the vertex.
D3DXVECTOR3 SkinnedPosition(Mesh* mesh, std::uint32_t i)
{
    const std::uint8_t* data = mesh->GetVertexBuffer()->GetData(false);
    D3DXVECTOR3 p;
    std::memcpy(&p, data + i * mesh->GetStride(), 12);
    return p;
}

// Compares each component by itself with a non-fatal check, so one wrong axis doesn't hide the
// other two.
void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

// Puts two bones and a skinned body under one scene root. The modifiers take the addresses of
// clock and scene, and being locals of the test bodies they are destroyed before these members.
class SkinningTest : public ::testing::Test
{
  protected:
    SkinningTest() : scene(nullptr)
    {
        // The name ties the object to the body's bone list: "Arm" there has index 0 and "Leg"
        // index 1, and the bone objects are found by those names.
        arm = new Object("Arm");
        arm->SetLocalMatrix(Translation(0, 2, 0));
        leg = new Object("Leg");
        leg->SetLocalMatrix(Translation(0, -2, 0));
        scene.GetRoot()->AddChild(arm);
        scene.GetRoot()->AddChild(leg);
        scene.AddObject(arm);
        scene.AddObject(leg);
        // All on the arm; half and half with an unused slot 255 between the two bones; all on the leg; and no
        // weight on any real bone.
        body = new GeomObject(SkinnedRecord("Body",
                                            {{{1, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}},
                                             {{0, 1, 0}, {0.5f, 0, 0.5f}, {0, 255, 1, 255}},
                                             {{0, 0, 1}, {1, 0, 0}, {1, 255, 255, 255}},
                                             {{0, 0, 2}, {0, 0, 0}, {1, 255, 255, 255}}},
                                            {{"Arm", 0}, {"Leg", 1}}),
                              &scene);
        // The offset tells object space from world space: vertex 0 at (1, 0, 0) has to come out at
        // (11, 0, 0).
        body->SetLocalMatrix(Translation(10, 0, 0));
        scene.GetRoot()->AddChild(body);
        scene.AddObject(body);
        // Runs after all three objects are attached, so their world matrices are up to date before
        // a test binds the skin.
        scene.GetRoot()->UpdateHierarchy();
    }

    ManualClock clock;
    Scene scene;
    Object* arm;
    Object* leg;
    GeomObject* body;
};
} // namespace

TEST_F(SkinningTest, UnmovedBonesGiveTheBindPoseInWorldSpace)
{
    SkeletalAnimationModifierSSE modifier(&scene, &clock);
    clock.now = 1.0;
    modifier.Apply(body);
    ASSERT_TRUE(modifier.IsSetUp());
    EXPECT_EQ(modifier.GetBoneCount(), 2);
    EXPECT_EQ(modifier.GetBone(0).bone, arm);
    EXPECT_EQ(modifier.GetBone(1).bone, leg);
    Mesh* mesh = body->GetMesh(0);
    // The arm's own offset of 2 along y must not show up here: a bone moves a vertex only by how
    // far it has gone from its bind pose, which is nothing yet.
    ExpectNear(SkinnedPosition(mesh, 0), D3DXVECTOR3(11, 0, 0));
    ExpectNear(SkinnedPosition(mesh, 1), D3DXVECTOR3(10, 1, 0));
    ExpectNear(SkinnedPosition(mesh, 2), D3DXVECTOR3(10, 0, 1));
    // This vertex has no weight on either bone. A plain weighted sum would drop it at the origin,
    // but it's expected to keep its bind position.
    ExpectNear(SkinnedPosition(mesh, 3), D3DXVECTOR3(10, 0, 2));
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // With the body's translation still in its world matrix, the offset would be applied twice and
    // vertex 0 would be drawn at x = 21 instead of 11.
    EXPECT_TRUE(MatrixNear(body->GetWorldMatrix(), identity)) << "the skinned vertices are in world space";
}

TEST_F(SkinningTest, MovedBonesMoveTheirShareOfEachVertex)
{
    SkeletalAnimationModifierSSE modifier(&scene, &clock);
    clock.now = 1.0;
    // The first Apply fixes the bind pose, so it has to run before the arm moves. Otherwise the
    // moved arm would count as the rest position.
    modifier.Apply(body);
    arm->SetLocalMatrix(Translation(0, 2, 4));
    // SetLocalMatrix changes the local matrix, and the bones act through their world matrices, so
    // the hierarchy has to be updated before the next Apply.
    scene.GetRoot()->UpdateHierarchy();
    // Without a new time the second Apply would leave the vertices as they were, as the paused
    // clock test shows.
    clock.now = 2.0;
    modifier.Apply(body);
    Mesh* mesh = body->GetMesh(0);
    ExpectNear(SkinnedPosition(mesh, 0), D3DXVECTOR3(11, 0, 4));
    // Half the weight is on the arm, which moved 4 along z, and half on the leg, which stayed: 0.5
    // * 4 + 0.5 * 0 = 2.
    ExpectNear(SkinnedPosition(mesh, 1), D3DXVECTOR3(10, 1, 2));
    ExpectNear(SkinnedPosition(mesh, 2), D3DXVECTOR3(10, 0, 1));
}

TEST_F(SkinningTest, APausedClockLeavesTheVerticesAlone)
{
    SkeletalAnimationModifierSSE modifier(&scene, &clock);
    clock.now = 1.0;
    modifier.Apply(body);
    arm->SetLocalMatrix(Translation(0, 2, 4));
    scene.GetRoot()->UpdateHierarchy();
    // The time is still 1.0, so this call must not pick up the moved arm. Had it skinned again,
    // vertex 0 would be at z = 4.
    modifier.Apply(body);
    ExpectNear(SkinnedPosition(body->GetMesh(0), 0), D3DXVECTOR3(11, 0, 0));
}

TEST_F(SkinningTest, BoneIndex255IsNoInfluence)
{
    SkeletalAnimationModifierSSE modifier(&scene, &clock);
    clock.now = 1.0;
    modifier.Apply(body);
    // Fatal on failure, because the next line indexes the first record.
    ASSERT_EQ(modifier.GetMeshRecords().size(), 1u);
    const SkinMeshRecord& record = modifier.GetMeshRecords()[0];
    // The records are raw bytes laid out one stride apart, so vertex 1 starts exactly one stride
    // in.
    const auto* second = reinterpret_cast<const SkinVertexRecord*>(record.records.data() + record.stride);
    // The source vertex names bones 0, 255, 1, 255 with the weights 0.5, 0, 0.5. The record closes
    // the gap: its two real bones move to slots 0 and 1, and influences counts just those.
    EXPECT_EQ(second->influences, 2u);
    EXPECT_EQ(second->bones[0], 0);
    EXPECT_EQ(second->bones[1], 1);
    EXPECT_EQ(second->bones[2], 255);
    EXPECT_NEAR(second->weights[0] + second->weights[1], 1.0f, 1e-4f);

    LogWatch log;
    Object stray("Stray");
    // An object can't take index 255, since that value marks an empty slot in the vertices. The
    // call logs an error and the bone count stays at 2.
    modifier.RegisterBone(&stray, 255);
    EXPECT_NE(log.Added().find("Error: bone Stray has index 255"), std::string::npos) << log.Added();
    EXPECT_EQ(modifier.GetBoneCount(), 2);
    // Nothing was registered under this index, and removing it must simply return.
    modifier.UnregisterBone(255);
}

TEST_F(SkinningTest, ASecondBoneUnderATakenIndexIsRefused)
{
    SkeletalAnimationModifierSSE modifier(&scene, &clock);
    Object other("Other");
    modifier.RegisterBone(arm, 3);
    // Created after the first registration, so the message looked for comes from the second one.
    LogWatch log;
    modifier.RegisterBone(&other, 3);
    EXPECT_NE(log.Added().find("Error: bone Other with index 3 is already present!\n"), std::string::npos);
    EXPECT_EQ(modifier.GetBone(3).bone, arm);
    // The count is the highest index plus one, not the number of registered bones: a single bone
    // at index 3 gives 4.
    EXPECT_EQ(modifier.GetBoneCount(), 4);
    modifier.UnregisterBone(3);
    // Unregistering empties the slot, which can still be read and then holds a null bone.
    EXPECT_EQ(modifier.GetBone(3).bone, nullptr);
}

TEST_F(SkinningTest, MeshesWithoutBonesAndMissingBoneObjectsAreReported)
{
    GeomObject* plain = new GeomObject("Plain");
    scene.AddObject(plain);
    GeomObject* orphan = new GeomObject(SkinnedRecord("Orphan",
                                                      {{{1, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}},
                                                       {{0, 1, 0}, {1, 0, 0}, {0, 255, 255, 255}},
                                                       {{0, 0, 1}, {1, 0, 0}, {0, 255, 255, 255}}},
                                                      {{"Nobody", 0}}),
                                        &scene);
    scene.AddObject(orphan);
    SkeletalAnimationModifierSSE modifier(&scene, &clock);
    LogWatch log;
    clock.now = 1.0;
    modifier.Apply(orphan);
    EXPECT_NE(log.Added().find("Error: can't find bone object Nobody\n"), std::string::npos) << log.Added();
    EXPECT_EQ(modifier.GetBoneCount(), 0);
    // A fresh modifier, so that any mesh record in it could only come from the plain object.
    SkeletalAnimationModifierSSE another(&scene, &clock);
    another.Apply(plain);
    EXPECT_TRUE(another.GetMeshRecords().empty());
}

TEST_F(SkinningTest, AMeshWithTwoTextureSetsGetsRoomForThreeSets)
{
    ScenePack::GeomObject record;
    FillObject(record.mutable_object(), "Cape", "", Translation(0, 0, 3));
    ScenePack::Mesh* mesh = record.add_meshframe()->add_mesh();
    mesh->set_materialname("Cloth");
    // One vertex takes 56 bytes: position 12, three weights 12, four bone bytes 4, normal 12 and
    // two texture sets 16. The three appends below (24 + 4 + 28) must follow that order.
    mesh->set_vertexformat(D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX2);
    std::string bytes;
    for (int i = 0; i < 3; ++i)
    {
        const float values[6] = {float(i), 0, 0, 1, 0, 0};
        const std::uint8_t bones[4] = {0, 255, 255, 255};
        const float rest[7] = {0, 1, 0, 0.1f * i, 0.2f, 0.3f * i, 0.4f};
        bytes.append(reinterpret_cast<const char*>(values), 24);
        bytes.append(reinterpret_cast<const char*>(bones), 4);
        bytes.append(reinterpret_cast<const char*>(rest), 28);
    }
    mesh->set_numvertices(3);
    mesh->set_vertices(bytes);
    const std::uint16_t indices[3] = {0, 1, 2};
    mesh->set_numindices(3);
    mesh->set_indices(std::string(reinterpret_cast<const char*>(indices), sizeof(indices)));
    mesh->add_bone()->set_name("Arm");
    GeomObject* cape = new GeomObject(record, &scene);
    scene.GetRoot()->AddChild(cape);
    scene.AddObject(cape);
    scene.GetRoot()->UpdateHierarchy();

    SkeletalAnimationModifierSSE modifier(&scene, &clock);
    clock.now = 1.0;
    modifier.Apply(cape);
    Mesh* skinned = cape->GetMesh(0);
    // 0x312 is D3DFVF_XYZ (0x002), D3DFVF_NORMAL (0x010) and three texture sets (0x300). Weights
    // and bone bytes are gone from the vertex, and 12 + 12 + 3 * 8 gives the stride of 48.
    EXPECT_EQ(skinned->GetVertexFormat(), DWORD(0x312));
    EXPECT_EQ(skinned->GetStride(), 48);
    ASSERT_EQ(modifier.GetMeshRecords().size(), 1u);
    EXPECT_EQ(modifier.GetMeshRecords()[0].stride, 80);
    EXPECT_EQ(skinned->GetVertexBuffer()->GetName(), "Capemesh00_skeletal");
    float vertex[12];
    // Looks at the third vertex, i = 2, at byte 96. Its x is 2, its z of 3 comes from the cape's
    // translation, and its texture sets are (0.2, 0.2) and (0.6, 0.4).
    std::memcpy(vertex, skinned->GetVertexBuffer()->GetData(false) + 2 * 48, sizeof(vertex));
    EXPECT_NEAR(vertex[0], 2.0f, 1e-5f);
    EXPECT_NEAR(vertex[2], 3.0f, 1e-5f);
    EXPECT_NEAR(vertex[4], 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(vertex[6], 0.2f);
    EXPECT_FLOAT_EQ(vertex[7], 0.2f);
    EXPECT_FLOAT_EQ(vertex[8], 0.6f);
    EXPECT_FLOAT_EQ(vertex[9], 0.4f);
    // The source has no third texture set, so its place in the converted vertex must read as zero.
    EXPECT_EQ(vertex[10], 0.0f);
    EXPECT_EQ(skinned->GetVertexData().size(), 3u * 48u);
}

TEST(SkinningKernel, TangentFramesTurnWithTheBonesAndKeepTheirFourthLanes)
{
    // Palette, records and frames come from the aligned allocator, while the output vertices and
    // tangents are plain storage.
    std::vector<D3DXMATRIX, AlignedAllocator<D3DXMATRIX>> palette(1);
    D3DXMatrixRotationZ(&palette[0], D3DX_PI / 2);
    std::vector<std::uint8_t, AlignedAllocator<std::uint8_t>> records(64, 0);
    auto* r = reinterpret_cast<SkinVertexRecord*>(records.data());
    r->position[3] = 1.0f;
    r->weights[0] = 1.0f;
    r->influences = 1;
    r->bones[0] = 0;
    // One vertex has two vectors of four floats here. The quarter turn about z takes the first,
    // (1, 0, 0), to (0, 1, 0) and leaves the second, which lies on the axis, unchanged.
    std::vector<float, AlignedAllocator<float>> frames = {1, 0, 0, 1, 0, 0, 1, 0};
    // The fourth lane may hold bits that aren't a meaningful float. Going in and out through
    // memcpy and comparing as integers shows that the lane is carried over bit for bit, with no
    // arithmetic on it.
    std::uint32_t marker = 1234;
    std::memcpy(&frames[7], &marker, 4);
    std::vector<std::uint8_t> vertices(32, 0);
    float tangents[8] = {};
    SkeletalAnimationModifierSSE::SkinTangents(1, records.data(), 64, frames.data(), vertices.data(), 32, tangents,
                                               palette.data());
    EXPECT_NEAR(tangents[0], 0.0f, 1e-6f);
    EXPECT_NEAR(tangents[1], 1.0f, 1e-6f);
    EXPECT_EQ(tangents[3], 1.0f);
    EXPECT_NEAR(tangents[6], 1.0f, 1e-6f);
    std::uint32_t kept = 0;
    std::memcpy(&kept, &tangents[7], 4);
    EXPECT_EQ(kept, marker);
}

TEST(SkinningKernel, SimdEqualsAPlainLoop)
{
    // A fixed seed repeats the same inputs on each run with the same C runtime, so a failure can
    // be reproduced.
    std::srand(7);
    auto random = [] { return static_cast<float>(std::rand()) / RAND_MAX * 2.0f - 1.0f; };
    std::vector<D3DXMATRIX, AlignedAllocator<D3DXMATRIX>> palette(8);
    for (D3DXMATRIX& m : palette)
    {
        D3DXMATRIX rotation;
        D3DXMatrixRotationYawPitchRoll(&rotation, random() * 3, random() * 3, random() * 3);
        // Vectors are rows here, so the left factor applies first: rotate, then translate.
        m = rotation * Translation(random() * 10, random() * 10, random() * 10);
    }
    // An odd count, so a loop working in groups of two or four would have a remainder to handle.
    const std::uint32_t count = 37;
    // A 64-byte record ends after the first texture set; an 80-byte one also holds texture1 and
    // texture2.
    for (int stride : {64, 80})
    {
        SCOPED_TRACE(stride);
        std::vector<std::uint8_t, AlignedAllocator<std::uint8_t>> records(count * stride, 0);
        for (std::uint32_t i = 0; i < count; ++i)
        {
            auto* r = reinterpret_cast<SkinVertexRecord*>(records.data() + i * stride);
            r->position[0] = random() * 5;
            r->position[1] = random() * 5;
            r->position[2] = random() * 5;
            r->position[3] = 1.0f;
            r->normal[0] = random();
            r->normal[1] = random();
            r->normal[2] = random();
            // Cycles through 1 to 4 influences, so each count is covered. For i = 5 there are two,
            // on bones 5 and (5 + 3) % 8 = 0.
            r->influences = 1 + i % 4;
            float sum = 0.0f;
            for (std::uint32_t j = 0; j < r->influences; ++j)
            {
                r->bones[j] = static_cast<std::uint8_t>((i + j * 3) % 8);
                // Each raw weight lies between 0.1 and 2.1, so the sum used as divisor below can't
                // be zero.
                r->weights[j] = 0.1f + (random() + 1.0f);
                sum += r->weights[j];
            }
            for (std::uint32_t j = 0; j < 4; ++j)
                r->weights[j] = j < r->influences ? r->weights[j] / sum : 0.0f;
            // The palette has 8 matrices, so a kernel that looked up an unused slot would read far
            // outside it.
            for (std::uint32_t j = r->influences; j < 4; ++j)
                r->bones[j] = 255;
            r->texture0[0] = random();
            r->texture0[1] = random();
            // In a 64-byte record these fields would fall into the next record.
            if (stride == 80)
            {
                r->texture1[0] = random();
                r->texture2[1] = random();
            }
        }
        std::vector<std::uint8_t> simd(count * 48, 0);
        SkeletalAnimationModifierSSE::SkinPositionNormal(count, records.data(), stride, simd.data(), 48,
                                                         palette.data());
        for (std::uint32_t i = 0; i < count; ++i)
        {
            const auto* r = reinterpret_cast<const SkinVertexRecord*>(records.data() + i * stride);
            // The reference blends the matrices first and transforms once, which equals the
            // weighted sum of the separately transformed points because the transform is linear.
            D3DXMATRIX blended(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
            for (std::uint32_t j = 0; j < r->influences; ++j)
                blended += palette[r->bones[j]] * r->weights[j];
            D3DXVECTOR4 p;
            D3DXVECTOR4 source(r->position[0], r->position[1], r->position[2], 1.0f);
            D3DXVec4Transform(&p, &source, &blended);
            D3DXVECTOR3 n;
            D3DXVECTOR3 normal(r->normal[0], r->normal[1], r->normal[2]);
            // Normals take only the upper 3x3 part, without translation, and the blended result
            // isn't brought back to unit length, so the kernel must not normalize either.
            D3DXVec3TransformNormal(&n, &normal, &blended);
            float out[12];
            std::memcpy(out, simd.data() + i * 48, sizeof(out));
            // The _44 element is the sum of the weights, 1 but for rounding, and dividing by it
            // removes that rounding from the reference.
            EXPECT_NEAR(out[0], p.x / blended._44, 1e-4f) << i;
            EXPECT_NEAR(out[1], p.y / blended._44, 1e-4f) << i;
            EXPECT_NEAR(out[2], p.z / blended._44, 1e-4f) << i;
            EXPECT_NEAR(out[3], n.x, 1e-4f) << i;
            EXPECT_NEAR(out[4], n.y, 1e-4f) << i;
            EXPECT_NEAR(out[5], n.z, 1e-4f) << i;
            // Texture coordinates are copied, not computed, so they must match exactly.
            EXPECT_EQ(out[6], r->texture0[0]);
            EXPECT_EQ(out[7], r->texture0[1]);
            if (stride == 80)
            {
                EXPECT_EQ(out[8], r->texture1[0]);
                EXPECT_EQ(out[11], r->texture2[1]);
            }
            else
            {
                EXPECT_EQ(out[8], 0.0f);
            }
        }
    }
}

TEST(SkinningKernel, RecordsOfTwoSetsFillOnlyWhatTheDestinationVertexHolds)
{
    // Records with texture sets 1 and 2 skinned into vertices of position, normal and two sets (40 bytes), as a mesh
    // with two sets keeps when its converted buffer cannot be made: set 1 goes in, and nothing is written past the
    // vertices, nor into the next one.
    std::vector<D3DXMATRIX, AlignedAllocator<D3DXMATRIX>> palette(1);
    D3DXMatrixTranslation(&palette[0], 1, 2, 3);
    const std::uint32_t count = 3;
    const int stride = 80;
    std::vector<std::uint8_t, AlignedAllocator<std::uint8_t>> records(count * stride, 0);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        auto* r = reinterpret_cast<SkinVertexRecord*>(records.data() + i * stride);
        r->position[0] = float(i);
        r->position[3] = 1.0f;
        r->normal[2] = 1.0f;
        r->weights[0] = 1.0f;
        r->influences = 1;
        r->bones[0] = 0;
        r->texture0[0] = 0.1f * float(i);
        r->texture1[0] = 0.5f + float(i);
        r->texture1[1] = 0.25f;
        // A value that appears nowhere else. Set 2 would start at byte 40, which is already the
        // next vertex, or the guard bytes after the last one.
        r->texture2[0] = 99.0f;
    }
    const std::uint32_t vertexSize = 40;
    const std::uint8_t guard = 0xAB;
    // Both kernels write the vertices, so both have to respect the smaller destination.
    for (const bool tangents : {false, true})
    {
        SCOPED_TRACE(tangents ? "with tangent frames" : "positions and normals");
        // The buffer is 3 * 40 + 16 = 136 bytes, all set to the guard value, so a field the kernel
        // failed to write would show up too.
        std::vector<std::uint8_t> vertices(count * vertexSize + 16, guard);
        std::vector<float, AlignedAllocator<float>> frames(count * 8, 0.0f);
        std::vector<float> skinnedFrames(count * 8, 0.0f);
        if (tangents)
            SkeletalAnimationModifierSSE::SkinTangents(count, records.data(), stride, frames.data(), vertices.data(),
                                                       vertexSize, skinnedFrames.data(), palette.data());
        else
            SkeletalAnimationModifierSSE::SkinPositionNormal(count, records.data(), stride, vertices.data(), vertexSize,
                                                             palette.data());
        for (std::uint32_t i = 0; i < count; ++i)
        {
            float v[10];
            std::memcpy(v, vertices.data() + i * vertexSize, sizeof(v));
            // The bone moves by (1, 2, 3), so vertex 2 goes from x = 2 to x = 3. The normal's z in
            // v[5] stays 1, as translation doesn't affect it.
            EXPECT_FLOAT_EQ(v[0], float(i) + 1.0f) << i;
            EXPECT_FLOAT_EQ(v[1], 2.0f) << i;
            EXPECT_FLOAT_EQ(v[5], 1.0f) << i;
            EXPECT_FLOAT_EQ(v[6], 0.1f * float(i)) << i;
            EXPECT_FLOAT_EQ(v[8], 0.5f + float(i)) << i;
            EXPECT_FLOAT_EQ(v[9], 0.25f) << i;
        }
        // Bytes 120 to 135 lie past the last vertex. A stray set 2 of 8 bytes would land in the
        // first half of them.
        for (size_t b = count * vertexSize; b < vertices.size(); ++b)
            EXPECT_EQ(vertices[b], guard) << "byte " << b << " past the vertices";
    }
}
