/*
 * Checks what a Mesh makes of a ScenePack record: vertex layout, skin data, material, bounds and
 * smoothed normals, then copies, frame blending and drawing. Tests on plain data build their mesh
 * through MeshFixture, whose scene has a null device, and compare the loaded vertex data or the
 * vertex buffer bytes with values worked out by hand. Tests on MeshDeviceTest draw between
 * BeginScene and EndScene and read the results from static mesh counters, the state cache and the
 * debug line list. Those outlive a single test, so the tests reset them, measure differences or
 * put them back.
 */
#include "Engine/CDebugInfo.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/CManagedBuffer.h"
#include "Engine/GeomObject.h"
#include "Engine/LightMap.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Engine/SoftwareMesh.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>
#include "Support/LogWatch.h"
#include "Support/SuiteDeviceTest.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>

namespace
{
// A mesh built from a record the way a geometry object builds it, owned by an object of the given name.
struct MeshFixture
{
    explicit MeshFixture(const std::string& ownerName = "Rock01") : owner(new GeomObject(ownerName)) {}
    // Gives back the reference taken in Build. The body runs before the members are destroyed, so
    // the mesh lets go while its owner and scene still exist.
    ~MeshFixture()
    {
        if (mesh)
            mesh->Release();
    }
    // Passes mesh index 0, which shows up as "_mesh00" in buffer names. The fixture keeps a single
    // pointer, so call this once per fixture: a second call would overwrite the first mesh without
    // releasing it.
    Mesh* Build(const ScenePack::Mesh& record, bool optimise = true)
    {
        mesh = new Mesh(record, &scene, owner.get(), 0, optimise);
        mesh->AddRef();
        return mesh;
    }

    // Declared before the owner and therefore destroyed after it. The null device means that
    // meshes built here have to work without one.
    Scene scene{nullptr};
    std::unique_ptr<GeomObject> owner;
    Mesh* mesh = nullptr;
};

// Valid only for layouts where the normal directly follows a plain three-float position, hence
// byte 12. For stride 32 and vertex 1 it reads bytes 44 to 55. Copying the bytes out avoids any
// alignment demand on the data.
D3DXVECTOR3 NormalOf(const std::uint8_t* data, size_t stride, size_t vertex)
{
    D3DXVECTOR3 n;
    std::memcpy(&n, data + vertex * stride + 12, sizeof(n));
    return n;
}

// The tolerance is absolute, so it suits values of ordinary size; the blending test with
// coordinates around 1e8 uses its own relative one.
void ExpectNear(const D3DXVECTOR3& a, const D3DXVECTOR3& b, const char* what)
{
    EXPECT_NEAR(a.x, b.x, 1e-5f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-5f) << what;
    EXPECT_NEAR(a.z, b.z, 1e-5f) << what;
}

using MeshDeviceTest = SuiteDeviceTest<64, 64>;
} // namespace

TEST(MeshLoading, BlendWeightsBecomeSkinRecordsAndThePositionStaysPlain)
{
    // Four betas with the last one packed as bytes: 12 bytes of position, 12 for three weights, 4
    // bone indices, 12 of normal and 8 of texture coordinates make 48.
    const DWORD format = D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1;
    ASSERT_EQ(D3DXGetFVFVertexSize(format), 48u);
    ScenePack::Mesh record;
    record.set_materialname("Skin");
    record.set_vertexformat(static_cast<int>(format));
    record.set_numvertices(2);
    std::string bytes;
    for (int v = 0; v < 2; ++v)
    {
        const float position[3] = {float(v), 2.0f, 3.0f};
        const float weights[3] = {0.5f, 0.25f, 0.25f};
        // 255 shows that an index survives as an unsigned byte, and the last entry differs per
        // vertex so that records read from the wrong vertex are noticed.
        const std::uint8_t bones[4] = {1, 2, 255, static_cast<std::uint8_t>(v)};
        const float rest[5] = {0, 0, 1, 0.5f, 0.75f};
        bytes.append(reinterpret_cast<const char*>(position), 12);
        bytes.append(reinterpret_cast<const char*>(weights), 12);
        bytes.append(reinterpret_cast<const char*>(bones), 4);
        bytes.append(reinterpret_cast<const char*>(rest), 20);
    }
    record.set_vertices(bytes);
    record.set_numindices(0);
    ScenePack::Bone* bone = record.add_bone();
    bone->set_name("Spine");
    bone->set_index(7);

    MeshFixture fixture;
    Mesh* mesh = fixture.Build(record);
    // The 16 bytes of weights and bone indices leave the vertex for the skin records, so the
    // stride drops from 48 to 32.
    EXPECT_EQ(mesh->GetVertexFormat(), static_cast<DWORD>(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1));
    EXPECT_EQ(mesh->GetStride(), 32);
    ASSERT_EQ(mesh->GetSkinRecords().size(), 2u);
    EXPECT_FLOAT_EQ(mesh->GetSkinRecords()[1].weights[0], 0.5f);
    EXPECT_EQ(mesh->GetSkinRecords()[1].bones[2], 255);
    EXPECT_EQ(mesh->GetSkinRecords()[1].bones[3], 1);
    // Vertex 1 starts at byte 32. Counted in floats from there, 0 to 2 are the position, 3 to 5
    // the normal, 6 and 7 the texture coordinates.
    const float* second = reinterpret_cast<const float*>(mesh->GetVertexData().data() + 32);
    EXPECT_FLOAT_EQ(second[0], 1.0f);
    EXPECT_FLOAT_EQ(second[5], 1.0f) << "normal z follows the position";
    EXPECT_FLOAT_EQ(second[7], 0.75f);
    ASSERT_EQ(mesh->GetBoneCount(), 1u);
    EXPECT_EQ(mesh->GetBone(0).name, "Spine");
    EXPECT_EQ(mesh->GetBone(0).index, 7);
    EXPECT_EQ(mesh->GetVertexBuffer()->GetUsage(), static_cast<DWORD>(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
    EXPECT_EQ(mesh->GetVertexBuffer()->GetName(), "Rock01_mesh00");
}

TEST(MeshLoading, AMaterialMissingFromTheSceneIsAStandInOfTheMeshOwn)
{
    ScenePack::Mesh record;
    FillMesh(&record, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, "Moss");
    MeshFixture fixture;
    int made = 0;
    // Counts its calls, so the test can tell that one build asks for the material exactly once.
    // The result must stay out of the scene, which still finds no "Moss" and counts zero materials
    // afterwards.
    fixture.scene.SetMaterialFactory(MaterialFactory{nullptr, [&](const std::string& name) -> Material* {
                                                         ++made;
                                                         return new FakeMaterial(name);
                                                     }});
    Mesh* mesh = fixture.Build(record);
    ASSERT_NE(mesh->GetMaterial(), nullptr);
    EXPECT_EQ(mesh->GetMaterial()->GetName(), "Moss");
    EXPECT_EQ(made, 1);
    EXPECT_EQ(fixture.scene.FindMaterial("Moss"), nullptr);
    EXPECT_EQ(fixture.scene.GetMaterialCount(), 0);

    // A copy shares the stand-in; it goes with the last of them.
    Mesh* copy = new Mesh(*mesh);
    copy->AddRef();
    EXPECT_EQ(copy->GetMaterial(), mesh->GetMaterial());
    copy->Release();
}

TEST(MeshLoading, ASingleTextureSetMakesTheLightMapReadSetZero)
{
    // Lives on the stack and is only pointed to by the material, so it is declared before the
    // fixture to outlast the scene and its meshes.
    LightMap lightMap;
    // Starting from 1 makes the later change to 0 visible.
    lightMap.SetTexCoordIndex(1);
    MeshFixture fixture;
    FakeMaterial* material = new FakeMaterial("Ground");
    material->lightMap = &lightMap;
    material->alpha = true;
    fixture.scene.AddMaterial("Ground", material);

    ScenePack::Mesh twoSets;
    FillMesh(&twoSets, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, "Ground");
    // Position, normal and two texture sets take 12 + 12 + 8 + 8 = 40 bytes a vertex, which is why
    // the data is replaced along with the format.
    twoSets.set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2);
    twoSets.set_vertices(std::string(3 * 40, '\0'));
    {
        // Built by hand because the fixture's single slot is needed for the second mesh. This one
        // has to come first: both share the light map, and building the one-set mesh turns its
        // index to 0.
        Mesh* mesh = new Mesh(twoSets, &fixture.scene, fixture.owner.get(), 1, true);
        mesh->AddRef();
        EXPECT_EQ(lightMap.GetTexCoordIndex(), 1u);
        mesh->Release();
    }

    ScenePack::Mesh oneSet;
    FillMesh(&oneSet, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2}, "Ground");
    Mesh* mesh = fixture.Build(oneSet);
    EXPECT_EQ(lightMap.GetTexCoordIndex(), 0u);
    EXPECT_EQ(mesh->GetMaterial(), material);
    EXPECT_TRUE(mesh->IsTransparent());
}

TEST(MeshBounds, BoxOfThePositionsAndEmptyMeshesGiveTheStartValues)
{
    ScenePack::Mesh record;
    FillMesh(&record, {{-1, 2, 3}, {4, -5, 6}, {0, 0, -7}}, {0, 1, 2});
    MeshFixture fixture;
    Mesh* mesh = fixture.Build(record);
    D3DXMATRIX shift = Translation(10, 0, 0);
    D3DXVECTOR3 low;
    D3DXVECTOR3 high;
    mesh->GetBoundingBoxMin(&low, &shift);
    mesh->GetBoundingBoxMax(&high, &shift);
    // The local box runs from (-1, -5, -7) to (4, 2, 6); the matrix adds 10 to x only, giving 9
    // and 14.
    ExpectNear(low, D3DXVECTOR3(9, -5, -7), "min");
    ExpectNear(high, D3DXVECTOR3(14, 2, 6), "max");
    ASSERT_EQ(mesh->GetCorners().size(), 8u);
    // Corners stay in local space, without the shift. Their order is part of what is checked: 0 is
    // the minimum, 1 the maximum, and 7 takes x and z from the minimum but y from the maximum.
    ExpectNear(mesh->GetCorners()[0], D3DXVECTOR3(-1, -5, -7), "corner 0");
    ExpectNear(mesh->GetCorners()[1], D3DXVECTOR3(4, 2, 6), "corner 1");
    ExpectNear(mesh->GetCorners()[7], D3DXVECTOR3(-1, 2, -7), "corner 7");

    ScenePack::Mesh empty;
    FillMesh(&empty, {}, {});
    MeshFixture none;
    Mesh* nothing = none.Build(empty);
    nothing->GetBoundingBoxMin(&low, &shift);
    nothing->GetBoundingBoxMax(&high, &shift);
    // With no positions the box stays inside out, minimum above maximum, so a caller that merges
    // boxes gets no false extent from an empty mesh.
    EXPECT_EQ(low.x, FLT_MAX);
    EXPECT_EQ(high.z, -FLT_MAX);
    EXPECT_EQ(nothing->GetTriangleCount(), 0);
}

TEST(MeshNormals, PositionsThatTruncateToOneKeyShareTheirAveragedNormal)
{
    struct Case
    {
        float sharedX;
        bool shared;
    };
    // Closeness does not decide the match. 1.00009 is 0.00008 away from 1.00001, yet both cut to
    // 1.0000 at four decimals; 0.99999 is only 0.00002 away but cuts to 0.9999, so its normal
    // stays apart.
    for (const Case& c : {Case{1.00009f, true}, Case{0.99999f, false}})
    {
        // Face A's normal is (0, 0, -1), face B's (0, 1, 0); vertex 1 of A sits at x = 1.00001.
        ScenePack::Mesh record;
        FillMesh(&record, {{0, 0, 0}, {1.00001f, 0, 0}, {0, 1, 0}, {c.sharedX, 0, 0}, {2, 0, 0}, {1.5f, 0, 1}},
                 {0, 1, 2, 3, 4, 5});
        MeshFixture fixture("Rock01");
        // Added before the build, because the smoothing is expected to be settled once the mesh
        // exists. The pattern fits the owner name "Rock01".
        fixture.scene.AddSmoothNormalsPattern("Rock.*");
        Mesh* mesh = fixture.Build(record);
        ASSERT_TRUE(mesh->HasSmoothNormals());
        const std::uint8_t* uploaded = mesh->GetVertexBuffer()->GetData(false);
        const float h = 0.70710678f;
        if (c.shared)
        {
            // The sum of the two face normals is (0, 1, -1), which normalised gives (0, h, -h)
            // with h = 1 / sqrt(2).
            ExpectNear(NormalOf(uploaded, 32, 1), D3DXVECTOR3(0, h, -h), "vertex 1");
            ExpectNear(NormalOf(uploaded, 32, 3), D3DXVECTOR3(0, h, -h), "vertex 3");
        }
        else
        {
            ExpectNear(NormalOf(uploaded, 32, 1), D3DXVECTOR3(0, 0, -1), "vertex 1");
            ExpectNear(NormalOf(uploaded, 32, 3), D3DXVECTOR3(0, 1, 0), "vertex 3");
        }
        // Vertex 0 belongs to face A alone and gets that face's normal, not the loaded (0, 0, 1):
        // smoothing computes normals from the triangles instead of averaging the loaded ones.
        ExpectNear(NormalOf(uploaded, 32, 0), D3DXVECTOR3(0, 0, -1), "vertex 0");
        // The loaded data keeps its own normals.
        ExpectNear(NormalOf(mesh->GetVertexData().data(), 32, 1), D3DXVECTOR3(0, 0, 1), "loaded");
    }
}

TEST(MeshCopies, ACloneHasItsOwnVerticesAndSharesTheIndices)
{
    ScenePack::Mesh record;
    FillMesh(&record, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    MeshFixture fixture("Car01");
    Mesh* mesh = fixture.Build(record);
    Mesh* clone = mesh->Clone();
    // Clone hands back an object with a count of zero, as the next check shows, so the caller must
    // take a reference before using Release.
    clone->AddRef();
    EXPECT_EQ(clone->GetRefCount(), 1);
    EXPECT_EQ(clone->GetVertexBuffer()->GetName(), "Car01_mesh00_clone");
    EXPECT_NE(clone->GetVertexBuffer(), mesh->GetVertexBuffer());
    EXPECT_EQ(clone->GetIndexBuffer(), mesh->GetIndexBuffer());
    EXPECT_NE(&clone->GetVertexData(), &mesh->GetVertexData());
    EXPECT_EQ(clone->GetVertexData(), mesh->GetVertexData());

    ScenePack::Mesh moved;
    FillMesh(&moved, {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}}, {0, 1, 2});
    SoftwareMesh frameA(record);
    SoftwareMesh frameB(moved);
    // Halfway between z = 0 and z = 5 is 2.5. Only the clone's vertex buffer may change; the
    // source sharing its indices must still read 0.
    BlendMeshFrames(clone, 0.5f, frameA, frameB);
    const float* cloneFirst = reinterpret_cast<const float*>(clone->GetVertexBuffer()->GetData(false));
    const float* sourceFirst = reinterpret_cast<const float*>(mesh->GetVertexBuffer()->GetData(false));
    EXPECT_FLOAT_EQ(cloneFirst[2], 2.5f);
    EXPECT_FLOAT_EQ(sourceFirst[2], 0.0f);
    BlendMeshFrames(clone, 0.0f, frameA, frameB);
    // Covers whole vertices, so normals and texture coordinates must match too. The pointers were
    // taken before this second blend, which relies on the buffer keeping its memory in place.
    EXPECT_EQ(std::memcmp(cloneFirst, sourceFirst, 32 * 3), 0) << "t = 0 gives frame A exactly";
    clone->Release();
}

TEST(MeshCopies, FramesWithoutNormalsOrWithFewerVerticesAreReadOnlyAsFarAsTheyGo)
{
    ScenePack::Mesh positionsOnly;
    positionsOnly.set_vertexformat(D3DFVF_XYZ);
    positionsOnly.set_numvertices(2);
    const float positions[6] = {1, 2, 3, 4, 5, 6};
    positionsOnly.set_vertices(std::string(reinterpret_cast<const char*>(positions), sizeof(positions)));
    SoftwareMesh frame(positionsOnly);
    ASSERT_EQ(frame.GetVertices().size(), 2u);
    ExpectNear(frame.GetVertices()[1].position, D3DXVECTOR3(4, 5, 6), "position");
    // A frame whose format has no normal reports a zero vector instead of reading into the next
    // vertex.
    ExpectNear(frame.GetVertices()[1].normal, D3DXVECTOR3(0, 0, 0), "no normal");

    ScenePack::Mesh record;
    FillMesh(&record, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    MeshFixture fixture;
    Mesh* mesh = fixture.Build(record);
    // The frame has two vertices and the mesh three, so the blend must stop after vertex 1. At 8
    // floats a vertex, data[8] is the x of vertex 1 and data[16] the x of vertex 2.
    BlendMeshFrames(mesh, 1.0f, frame, frame);
    const float* data = reinterpret_cast<const float*>(mesh->GetVertexBuffer()->GetData(false));
    EXPECT_FLOAT_EQ(data[8], 4.0f) << "vertex 1 from the frame";
    EXPECT_FLOAT_EQ(data[16], 0.0f) << "vertex 2 untouched";
}

TEST(MeshCopies, BlendingReachesEachFrameExactlyAndWritesNormalsOnlyWhereTheFormatHasThem)
{
    // Far apart frames: a + (b - a) x 1 loses b entirely, each frame weighed on its own does not.
    ScenePack::Mesh distant;
    // Floats near 1e8 are 8 apart, so 1 - 1e8 rounds to -1e8 and adding 1e8 back gives 0 instead
    // of 1. Weighing each frame separately gives 1e8 x 0 + 1 x 1 = 1.
    FillMesh(&distant, {{1e8f, -1e8f, 3e7f}, {0.1f, 0.2f, 0.3f}, {7, 8, 9}}, {0, 1, 2});
    ScenePack::Mesh close;
    FillMesh(&close, {{1, 2, 3}, {0.7f, -0.3f, 1e-3f}, {-7, 8, -9}}, {0, 1, 2});
    SoftwareMesh frameA(distant);
    SoftwareMesh frameB(close);

    MeshFixture withNormals;
    Mesh* mesh = withNormals.Build(close, false);
    const std::uint8_t* data = mesh->GetVertexBuffer()->GetData(false);
    for (float t : {0.0f, 1.0f})
    {
        BlendMeshFrames(mesh, t, frameA, frameB);
        const SoftwareMesh& expected = t == 0.0f ? frameA : frameB;
        for (size_t i = 0; i < 3; ++i)
        {
            D3DXVECTOR3 position;
            std::memcpy(&position, data + i * 32, 12);
            // Compared exactly on purpose: at t = 0 and t = 1 the other frame has weight zero and
            // must leave no rounding behind.
            EXPECT_EQ(position, expected.GetVertices()[i].position) << "t " << t << " vertex " << i;
            EXPECT_EQ(NormalOf(data, 32, i), expected.GetVertices()[i].normal) << "t " << t << " vertex " << i;
        }
    }

    // Position, colour and one texture set: 24 bytes a vertex, none of them a normal.
    const DWORD format = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;
    ASSERT_EQ(D3DXGetFVFVertexSize(format), 24u);
    ScenePack::Mesh coloured;
    coloured.set_materialname("Rock");
    coloured.set_vertexformat(static_cast<int>(format));
    coloured.set_numvertices(3);
    std::string bytes;
    for (int v = 0; v < 3; ++v)
    {
        const float position[3] = {float(v), 0, 0};
        // A different colour per vertex exposes bytes that end up in the wrong vertex.
        const std::uint32_t colour = 0xFF102030u + static_cast<std::uint32_t>(v);
        const float uv[2] = {0.25f, 0.75f};
        bytes.append(reinterpret_cast<const char*>(position), 12);
        bytes.append(reinterpret_cast<const char*>(&colour), 4);
        bytes.append(reinterpret_cast<const char*>(uv), 8);
    }
    coloured.set_vertices(bytes);
    const std::uint16_t indices[3] = {0, 1, 2};
    coloured.set_numindices(3);
    coloured.set_indices(std::string(reinterpret_cast<const char*>(indices), sizeof(indices)));
    MeshFixture withoutNormals;
    Mesh* plain = withoutNormals.Build(coloured, false);
    ASSERT_EQ(plain->GetStride(), 24);
    BlendMeshFrames(plain, 0.5f, frameA, frameB);
    const std::uint8_t* written = plain->GetVertexBuffer()->GetData(false);
    for (int v = 0; v < 3; ++v)
    {
        // Colour and texture coordinates fill the 12 bytes right after the position, just where a
        // normal would sit in the other layout. The frames do carry normals, so a blend that
        // ignored the mesh's format would overwrite them.
        EXPECT_EQ(std::memcmp(written + v * 24 + 12, bytes.data() + v * 24 + 12, 12), 0)
            << "vertex " << v << ": colour and texture set keep their values";
        D3DXVECTOR3 position;
        std::memcpy(&position, written + v * 24, 12);
        const D3DXVECTOR3 want =
            0.5f * frameA.GetVertices()[size_t(v)].position + 0.5f * frameB.GetVertices()[size_t(v)].position;
        // Relative tolerance, since vertex 0 lands near 5e7, where floats are 4 apart. For vertex
        // 2, 7 and -7 cancel to 0 and the tolerance is 0 as well, so that result must be exact.
        EXPECT_NEAR(position.x, want.x, std::fabs(want.x) * 1e-6f) << "vertex " << v;
        EXPECT_NEAR(position.y, want.y, std::fabs(want.y) * 1e-6f + 1e-6f) << "vertex " << v;
    }
}

TEST(MeshCopies, CopyVerticesConvertsTheLayoutWithinTheDestination)
{
    ScenePack::Mesh record;
    FillMesh(&record, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}}, {0, 1, 2});
    MeshFixture fixture;
    Mesh* mesh = fixture.Build(record);
    // Position and texture set, 20 bytes a vertex; room for two vertices only.
    float out[11];
    std::fill(std::begin(out), std::end(out), -1.0f);
    // The length is in bytes: 40 holds two vertices of 20. They fill out[0] to out[9], and out[10]
    // keeps its -1 as a marker for writes beyond the end. The normal is left out, so the texture
    // coordinates move up to out[3].
    mesh->CopyVertices(out, 40, D3DFVF_XYZ | D3DFVF_TEX1);
    EXPECT_FLOAT_EQ(out[0], 1.0f);
    EXPECT_FLOAT_EQ(out[3], 0.5f);
    EXPECT_FLOAT_EQ(out[4], 0.25f);
    EXPECT_FLOAT_EQ(out[5], 4.0f);
    EXPECT_FLOAT_EQ(out[10], -1.0f) << "nothing past the length";
}

TEST_F(MeshDeviceTest, PassesComeFromTheMaterial)
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    ScenePack::Mesh record;
    FillMesh(&record, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    MeshFixture fixture;
    FakeMaterial* material = new FakeMaterial("Rock", 2);
    fixture.scene.AddMaterial("Rock", material);
    Mesh* mesh = fixture.Build(record);
    // Set on the mesh so that drawing has a state to change; the cache must show the earlier value
    // again after Render.
    mesh->SetCullMode(D3DCULL_CW);
    const DWORD cullBefore = cache->GetRenderState(D3DRS_CULLMODE);
    // The counters are static and still hold what earlier tests drew.
    Mesh::ResetRenderStatistics();

    device->BeginScene();
    mesh->Render(device);
    EXPECT_EQ(material->updates, 1);
    EXPECT_EQ(material->beganPasses, (std::vector<int>{0, 1}));
    // Counted per pass: one mesh with one triangle drawn in two passes gives 2 for both counters,
    // while the material itself is updated once.
    EXPECT_EQ(Mesh::GetMeshesDrawn(), 2u);
    EXPECT_EQ(Mesh::GetTrianglesDrawn(), 2u);
    EXPECT_EQ(cache->GetRenderState(D3DRS_CULLMODE), cullBefore) << "pass states are undone";

    // Zero and negative pass counts must both draw nothing, so the counters and the list of begun
    // passes stay as the first Render left them.
    material->m_Passes = 0;
    mesh->Render(device);
    material->m_Passes = -1;
    mesh->Render(device);
    device->EndScene();
    EXPECT_EQ(Mesh::GetMeshesDrawn(), 2u);
    EXPECT_EQ(material->beganPasses.size(), 2u);
}

TEST_F(MeshDeviceTest, DebugDrawingAddsAxesBoxAndNormalsAlsoForHiddenObjects)
{
    Scene scene(device);
    ScenePack::Scene package;
    GeomObject* object = new GeomObject(*AddGeom(package, "Rock", "", Translation(5, 0, 0)), &scene);
    ASSERT_TRUE(scene.AddObject(object));
    scene.GetRoot()->UpdateHierarchy();
    // Drawn whatever frustum an earlier test left: a mesh outside the view is skipped with its debug drawing.
    object->GetMesh(0)->SetFrustumTestOn(false);
    object->SetDebugFlags(GeomObject::kDebugAxes | GeomObject::kDebugBox | GeomObject::kDebugMesh);
    Mesh::SetDebugVectorLength(2.0f);
    CDebugInfo* debug = CDebugInfo::GetInstance();
    debug->BeginFrame();
    const size_t before = debug->GetLines().GetVertices().size();

    device->BeginScene();
    object->RenderMesh(device, 0);
    device->EndScene();
    // Three axes, twelve box edges, three normals: two vertices a line.
    EXPECT_EQ(debug->GetLines().GetVertices().size() - before, 2u * (3 + 12 + 3));

    // Hiding stops the mesh from being drawn, so the drawn counter stands still, but the debug
    // lines are added again in full: 18 lines, 36 vertices.
    object->SetVisible(false, false);
    const size_t hidden = debug->GetLines().GetVertices().size();
    const std::uint32_t drawn = Mesh::GetMeshesDrawn();
    device->BeginScene();
    object->RenderMesh(device, 0);
    device->EndScene();
    EXPECT_EQ(Mesh::GetMeshesDrawn(), drawn);
    EXPECT_EQ(debug->GetLines().GetVertices().size() - hidden, 2u * (3 + 12 + 3));
    // The line list and the vector length are shared with other tests, so both are put back before
    // leaving.
    debug->BeginFrame();
    Mesh::SetDebugVectorLength(0.01f);
}

TEST_F(MeshDeviceTest, DebugDrawingAddsTangentAndBinormalLinesOnceTheMeshHasTangents)
{
    // A quad whose u runs along x and v along y: tangents (1, 0, 0), binormals (0, 1, 0), normals (0, 0, 1).
    ScenePack::GeomObject record;
    FillObject(record.mutable_object(), "Tile", "", Translation(5, 0, 0));
    FillMesh(record.add_meshframe()->add_mesh(), {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 2, 0, 2, 3});
    std::string vertices = record.meshframe(0).mesh(0).vertices();
    const float uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    // Texture coordinates sit at byte 24 of each 32-byte vertex, after position and normal. They
    // must vary across the quad, because tangents follow from how u and v change along the
    // surface.
    for (int i = 0; i < 4; ++i)
        vertices.replace(size_t(i) * 32 + 24, 8, reinterpret_cast<const char*>(uv[i]), 8);
    record.mutable_meshframe(0)->mutable_mesh(0)->set_vertices(vertices);
    Scene scene(device);
    GeomObject* tile = new GeomObject(record, &scene);
    ASSERT_TRUE(scene.AddObject(tile));
    scene.GetRoot()->UpdateHierarchy();
    Mesh* mesh = tile->GetMesh(0);
    Mesh::SetDebugVectorLength(2.0f);
    CDebugInfo* debug = CDebugInfo::GetInstance();
    debug->BeginFrame();
    device->BeginScene();
    // Called on the mesh directly instead of through the object, so neither axes nor box are added
    // and the exact count is that of the vectors alone.
    mesh->RenderDebug();
    EXPECT_EQ(debug->GetLines().GetVertices().size(), 2u * 4u) << "normals only";
    ASSERT_TRUE(mesh->GenerateTangents(false, false));
    // Still four: the triangles agree on their tangents at the two shared corners, so no vertex
    // had to be split. The line count below depends on this.
    ASSERT_EQ(mesh->GetFullVertexCount(), 4u);
    debug->BeginFrame();
    mesh->RenderDebug();
    device->EndScene();
    const auto& lines = debug->GetLines().GetVertices();
    ASSERT_EQ(lines.size(), 2u * 3u * 4u) << "normal, tangent and binormal of every vertex";
    struct Expected
    {
        D3DXVECTOR3 direction;
        std::uint32_t color;
    };
    const Expected expected[3] = {{{0, 0, 1}, 0xFFFF0000u}, {{1, 0, 0}, 0xFF00FF00u}, {{0, 1, 0}, 0xFF0000FFu}};
    for (size_t line = 0; line < lines.size() / 2; ++line)
    {
        const DebugVertex& from = lines[line * 2];
        const DebugVertex& to = lines[line * 2 + 1];
        const Expected& e = expected[line % 3];
        EXPECT_EQ(from.color, e.color) << line;
        // The quad spans x from 0 to 1 and its owner is moved by 5, so the lines start between 5
        // and 6; untransformed positions would fail here.
        EXPECT_GE(from.x, 5.0f) << "placed by the owner";
        ExpectNear(D3DXVECTOR3(to.x - from.x, to.y - from.y, to.z - from.z), e.direction * 2.0f, "direction");
    }
    debug->BeginFrame();
    Mesh::SetDebugVectorLength(0.01f);
}
