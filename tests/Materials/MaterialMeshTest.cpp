// A scene mesh drawn through every pass of a real material made from a package record.
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "MaterialTestSupport.h"
#include "SkinnedTriangle.h"

#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace
{

// The quad spans the whole target, so the centre pixel that RenderMesh reads lies on the mesh,
// whatever material is under test. The two helpers stay independent: a test builds its mesh from
// the record and passes it in.
class MaterialMeshTest : public MaterialDeviceTest
{
  protected:
    // A screen-filling quad facing the viewer, both coordinate sets in the middle of the maps.
    static ScenePack::Mesh QuadRecord(const std::string& material)
    {
        ScenePack::Mesh record;
        record.set_materialname(material);
        // This format means 3 position, 3 normal and 2 x 2 coordinate floats, in that order. The
        // ten floats per vertex below must follow it exactly, 40 bytes each.
        record.set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2);
        const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
        std::string bytes;
        for (const auto& corner : corners)
        {
            const float vertex[10] = {corner[0], corner[1], 0.5f, 0, 0, -1, 0.5f, 0.5f, 0.5f, 0.5f};
            bytes.append(reinterpret_cast<const char*>(vertex), sizeof(vertex));
        }
        record.set_numvertices(4);
        record.set_vertices(bytes);
        // Both triangles run clockwise as the viewer sees them: (-1,-1), (-1,1), (1,-1) and then
        // (1,-1), (-1,1), (1,1). Reversing one of them would let back-face culling drop half the
        // quad.
        const std::uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
        record.set_numindices(6);
        record.set_indices(std::string(reinterpret_cast<const char*>(indices), sizeof(indices)));
        return record;
    }

    // Draws the mesh once and returns the colour in the middle of the back buffer. The clear
    // resets depth to 1, so the quad at z = 0.5 passes against an empty buffer.
    Rgb RenderMesh(Mesh& mesh)
    {
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        device->BeginScene();
        // The push and pop bracket the draw, so the states a material's passes set through the
        // cache do not carry over into whatever is drawn next.
        CDeviceStateCache::GetInstance()->PushStates();
        mesh.Render(device);
        CDeviceStateCache::GetInstance()->PopStates();
        device->EndScene();
        std::vector<std::uint32_t> pixels(kMaterialTestSize * kMaterialTestSize);
        Microsoft::WRL::ComPtr<IDirect3DSurface9> back;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.GetAddressOf());
        EXPECT_TRUE(ReadBackRenderTarget(device, back.Get(), pixels.data(), kMaterialTestSize, kMaterialTestSize));
        // Row size/2 times the row length, plus column size/2, is the centre of the tightly packed
        // copy.
        const std::uint32_t p = pixels[kMaterialTestSize / 2 * kMaterialTestSize + kMaterialTestSize / 2];
        // The pixel holds red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7, so 0xFFC04020
        // comes back as {0xC0, 0x40, 0x20}.
        return {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
    }
};

} // namespace

TEST_F(MaterialMeshTest, LightMappedMeshDrawsWithItsMaterial)
{
    // The light travels along +z while the quad's normal is -z, so it strikes head on and the
    // diffuse term is a full 1. The expected colour then depends on the two maps alone.
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0, 0, 1};
    SetLight(0, light);
    TestPackage package;
    {
        Scene scene(device);
        // The material has to be in the scene before the mesh is built, because the mesh finds it
        // there by name. release() ends the unique_ptr's ownership, so the pointer is not deleted
        // at the end of this statement.
        scene.AddMaterial(
            "Ground", package.Make("Ground", {{"Diffuse", 0xFFC04020, 0, 0}, {"Light", 0xFF808080, 1, 0}}).release());
        GeomObject owner("Ground01");
        Mesh* mesh = new Mesh(QuadRecord("Ground"), &scene, &owner, 0, false);
        // The test takes its own reference for as long as it uses the mesh and gives it back with
        // Release while the owner and the scene still exist.
        mesh->AddRef();
        ASSERT_EQ(scene.FindMaterial("Ground"), mesh->GetMaterial());
        // The light map's 0x80 is 128/255, about 0.502. Doubled it is about 1.004, so the colour
        // map comes through almost unchanged: 0xC0 = 192 becomes about 192.8.
        ExpectNear({0xC0, 0x40, 0x20}, RenderMesh(*mesh), "colour map times light times twice the light map");
        EXPECT_EQ("Fixed", mesh->GetMaterial()->GetTechniqueName());
        mesh->Release();
    }
}

namespace
{
// Returns the file's bytes unchanged: binary mode leaves line ends as they were written. A file
// that can't be opened gives an empty string, which the check for a third pass folder relies on.
std::string ReadFile(const std::string& path)
{
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb"))
    {
        char buffer[512];
        size_t read;
        while ((read = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
            text.append(buffer, read);
        std::fclose(file);
    }
    return text;
}

// GetStreamSource adds a reference to the buffer, and the ComPtr drops it on return. The result is
// therefore a borrowed pointer, good for comparing while something else keeps the buffer alive,
// and null when the stream is unbound.
IDirect3DVertexBuffer9* BoundStream(IDirect3DDevice9* device, UINT stream, UINT* offset = nullptr,
                                    UINT* stride = nullptr)
{
    Microsoft::WRL::ComPtr<IDirect3DVertexBuffer9> buffer;
    UINT o = 0;
    UINT s = 0;
    device->GetStreamSource(stream, buffer.GetAddressOf(), &o, &s);
    if (offset)
        *offset = o;
    if (stride)
        *stride = s;
    return buffer.Get();
}
} // namespace

TEST_F(MaterialMeshTest, RenderInformationDumpsTheDeviceAndTheMeshInfoOfEveryPassAndFreesTheBoneStream)
{
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Diffuse = {1, 1, 1, 1};
    light.Direction = {0, 0, 1};
    light.Range = 1000;
    SetLight(0, light);
    FakeScene lights;
    lights.lights = {PointLight(0, 0, -10, 1000)};
    TestPackage package;
    Scene scene(device);
    scene.AddMaterial("Rock",
                      package.Make("Rock", {{"Diffuse", 0xFF808080, 0, 0}, {"Bump", 0xFF8080FF, 0, 0}}).release());
    GeomObject owner("Tile01");
    Mesh* mesh = new Mesh(QuadRecord("Rock"), &scene, &owner, 0, false);
    mesh->AddRef();
    Material* material = mesh->GetMaterial();
    // The later checks build on this count of two: two log lines, and the folders Pass00 and
    // Pass01 without a Pass02.
    ASSERT_EQ(material->GetPassCount(), 2);
    ASSERT_TRUE(material->NeedsTangents());
    Effect* ambient = material->GetEffect().GetAmbientEffect();
    ASSERT_NE(ambient, nullptr);

    // A stream left bound by something drawn before: the mesh takes streams 0 and 1 and frees the next one.
    Microsoft::WRL::ComPtr<IDirect3DVertexBuffer9> stale;
    ASSERT_EQ(device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, stale.GetAddressOf(), nullptr), D3D_OK);
    // Stream 2 is filled first so that finding it null after the draw proves the draw unbound it.
    // On an untouched device the check would pass without the mesh doing anything.
    device->SetStreamSource(2, stale.Get(), 0, 16);
    mesh->SetRenderInformationOutput(true);
    // The watch starts before the draw, since the lines counted below are written while the mesh
    // renders.
    LogWatch log;
    RenderMesh(*mesh);
    EXPECT_EQ(BoundStream(device, 2), nullptr) << "no skinning: the stream after the tangents is unbound";
    ASSERT_TRUE(mesh->GetTangentBuffer(false));
    EXPECT_EQ(BoundStream(device, 1), mesh->GetTangentBuffer(false)->GetBuffer());

    const std::string added = log.Added();
    size_t lines = 0;
    // The search resumes one character past the start of the last match, so the same line is not
    // counted twice and the loop ends when find returns npos.
    for (size_t at = added.find("Out render information 0 mesh of Tile01 object"); at != std::string::npos;
         at = added.find("Out render information 0 mesh of Tile01 object", at + 1))
        ++lines;
    EXPECT_EQ(lines, 2u) << added;
    char expected[256];
    // One expected text serves both folders, because it describes the material's two techniques
    // and their pass counts, not the pass being drawn.
    std::snprintf(expected, sizeof(expected),
                  "Ambient effect: %s [%d]\nEffect: BasicDiffuseBumpOmni; Technique: OmniPass [%d]\n",
                  ambient->GetName().c_str(), material->GetEffect().GetAmbientTechnique()->GetPassCount(),
                  material->GetTechnique()->GetPassCount());
    for (const char* folder : {"Tile01_Mesh00_Pass00", "Tile01_Mesh00_Pass01"})
    {
        EXPECT_EQ(ReadFile(std::string(folder) + "\\MeshInfo.txt"), expected) << folder;
        EXPECT_NE(ReadFile(std::string(folder) + "\\RenderStates.txt").find("CullMode = "), std::string::npos)
            << folder;
    }
    EXPECT_EQ(ReadFile("Tile01_Mesh00_Pass02\\MeshInfo.txt"), "") << "two passes, two folders";
    mesh->Release();
}

namespace
{

// D3DX matrices act on row vectors, so the move sits in m[3][0..2] and products read left to
// right: rotation * Moved(...) turns first and moves afterwards.
D3DXMATRIX Moved(float x, float y, float z)
{
    D3DXMATRIX m;
    D3DXMatrixTranslation(&m, x, y, z);
    return m;
}

// A skinned triangle on a shoulder bone at (0, 2) and a hand bone at (1, 0), skinning on.
struct SkinnedArm
{
    // The order matters: material, then bones, then the arm, then the hierarchy update that
    // carries the local matrices into the objects' placements. The objects are plain pointers that
    // this struct does not delete, so a test that takes one out of the scene deletes it itself.
    explicit SkinnedArm(IDirect3DDevice9* device) : scene(device)
    {
        scene.AddMaterial("Skin", package.Make("Skin", {{"Diffuse", 0xFF808080, 0, 0}}).release());
        shoulder->SetLocalMatrix(Moved(0, 2, 0));
        hand->SetLocalMatrix(Moved(1, 0, 0));
        added = scene.AddObject(shoulder) && scene.AddObject(hand);
        // Made once the scene holds its material.
        arm = new GeomObject(SkinnedTriangle(), &scene);
        // AddObject stands before the && so that the arm is added even if a bone failed, while the
        // flag still keeps the earlier failure.
        added = scene.AddObject(arm) && added;
        scene.GetRoot()->UpdateHierarchy();
        mesh = arm->GetMesh(0);
        mesh->SetSkinning(true);
    }

    // Members are destroyed in reverse order, so the package outlives the scene that holds the
    // material made from it.
    TestPackage package;
    Scene scene;
    Object* shoulder = new Object("Shoulder");
    Object* hand = new Object("Hand");
    GeomObject* arm = nullptr;
    Mesh* mesh = nullptr;
    // True when the shoulder, the hand and the arm were all accepted. Fatal gtest assertions can't
    // be used in a constructor, so the tests assert this flag right after building the fixture.
    bool added = false;
};
} // namespace

TEST_F(MaterialMeshTest, BoneMatricesGoToTheMaterialAsThreeRowsABoneBesideTheBoneStream)
{
    SkinnedArm fixture(device);
    ASSERT_TRUE(fixture.added);
    Scene& scene = fixture.scene;
    Object* shoulder = fixture.shoulder;
    Object* hand = fixture.hand;
    Mesh* mesh = fixture.mesh;
    Technique* technique = mesh->GetMaterial()->GetTechnique();
    ASSERT_NE(technique, nullptr);
    // Two bones at three vectors each need 6 places. The end of the test lowers the capacity to 4
    // to see what happens when they don't fit.
    technique->GetVariable("BoneMatrices")->SetArrayCapacity(6);

    // In the bind pose every bone matrix is the identity; moved, each carries its bone's move.
    const D3DXMATRIX rotation = [] {
        D3DXMATRIX m;
        D3DXMatrixRotationZ(&m, D3DX_PI / 2);
        return m;
    }();
    struct Case
    {
        const char* what;
        D3DXMATRIX shoulder;
        D3DXMATRIX hand;
        D3DXMATRIX expectedShoulder;
        D3DXMATRIX expectedHand;
    };
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The expected matrix is the inverse of the bone's bind placement followed by its new one. For
    // the raised shoulder that is a move by -2 and then by +3, which leaves Moved(0, 1, 0).
    const Case cases[] = {{"bind pose", Moved(0, 2, 0), Moved(1, 0, 0), identity, identity},
                          {"shoulder raised by 1", Moved(0, 3, 0), Moved(1, 0, 0), Moved(0, 1, 0), identity},
                          // The hand turned a quarter about its own place (1, 0).
                          {"hand turned about itself", Moved(0, 2, 0), rotation * Moved(1, 0, 0), identity,
                           Moved(-1, 0, 0) * rotation * Moved(1, 0, 0)}};
    for (const Case& c : cases)
    {
        shoulder->SetLocalMatrix(c.shoulder);
        hand->SetLocalMatrix(c.hand);
        scene.GetRoot()->UpdateHierarchy();
        // Unbinding first keeps the buffer bound by the previous case from satisfying the stream
        // check below.
        device->SetStreamSource(2, nullptr, 0, 0);
        // The return value is the next free stream: 2 goes in, the bone stream takes it, and 3
        // comes out. When nothing is bound the number comes back unchanged, as the last check of
        // this test shows.
        EXPECT_EQ(mesh->SetBoneMatrices(device, 2), 3u) << c.what;
        UINT offset = 0;
        UINT stride = 0;
        EXPECT_EQ(BoundStream(device, 2, &offset, &stride), mesh->GetBoneInfoBuffer()->GetBuffer()) << c.what;
        EXPECT_EQ(offset, mesh->GetBoneInfoBuffer()->GetOffset()) << c.what;
        EXPECT_EQ(stride, 16u) << c.what;
        const std::shared_ptr<EffectVariable> variable = technique->GetVariable("BoneMatrices");
        ASSERT_EQ(variable->GetVectorArrayCount(), 6u) << c.what;
        const float* rows = variable->GetVectorArray();
        for (int bone = 0; bone < 2; ++bone)
        {
            const D3DXMATRIX& m = bone == 0 ? c.expectedShoulder : c.expectedHand;
            for (int k = 0; k < 3; ++k)
            {
                // Each vector sent is a column of the D3DX matrix, so the move from m[3][k] lands
                // in element 3. The fourth column is the constant (0, 0, 0, 1) and isn't sent.
                // Bone 1, row 2, element 3 is float (3 + 2) * 4 + 3 = 23, the last of 24.
                for (int r = 0; r < 4; ++r)
                    EXPECT_NEAR(rows[(bone * 3 + k) * 4 + r], m.m[r][k], 1e-5f)
                        << c.what << ": bone " << bone << " row " << k << " element " << r;
            }
        }
    }
    // Row k dotted with (x, y, z, 1) is the new coordinate k: the hand's vertex at (0, 1) swings about (1, 0) to
    // (0, -1).
    const float* handRows = technique->GetVariable("BoneMatrices")->GetVectorArray() + 12;
    // For the point (0, 1, 0, 1) a row's dot product is just element 1 plus element 3. The x row
    // gives -1 + 1 = 0 and the y row gives 0 - 1 = -1.
    EXPECT_NEAR(handRows[1] + handRows[3], 0.0f, 1e-5f);
    EXPECT_NEAR(handRows[5] + handRows[7], -1.0f, 1e-5f);

    // Too small an array takes what fits and says so; without a material nothing is bound.
    technique->GetVariable("BoneMatrices")->SetArrayCapacity(4);
    LogWatch log;
    // The bone stream is still bound and counted when the array is too small; the matrices alone
    // are cut short. Four vectors hold the shoulder's three rows and the first row of the hand.
    EXPECT_EQ(mesh->SetBoneMatrices(device, 2), 3u);
    EXPECT_NE(log.Added().find("too big (6 > 4)"), std::string::npos) << log.Added();
    EXPECT_EQ(technique->GetVariable("BoneMatrices")->GetVectorArrayCount(), 4u);
    mesh->SetMaterial(nullptr);
    device->SetStreamSource(2, nullptr, 0, 0);
    EXPECT_EQ(mesh->SetBoneMatrices(device, 2), 2u);
    EXPECT_EQ(BoundStream(device, 2), nullptr);
}

TEST_F(MaterialMeshTest, ASkinnedCloneMovesWithItsOwnBones)
{
    SkinnedArm fixture(device);
    ASSERT_TRUE(fixture.added);
    Scene& scene = fixture.scene;
    Object* shoulder = fixture.shoulder;
    Object* hand = fixture.hand;
    GeomObject* arm = fixture.arm;
    Mesh* mesh = fixture.mesh;
    // The source draws once: its bones are resolved before it is cloned, as in a running unit.
    mesh->GetMaterial()->GetTechnique()->GetVariable("BoneMatrices")->SetArrayCapacity(6);
    ASSERT_EQ(mesh->SetBoneMatrices(device, 2), 3u);
    ASSERT_TRUE(mesh->AreBonesResolved());

    // The unit's clone: its bones copied under the suffix, its mesh's bone names following them.
    Object* shoulderCopy = new Object(*shoulder, "Shoulder_2");
    // Both copies enter the scene before the cloned mesh first sends its matrices, because that is
    // when it looks up its suffixed bone names.
    Object* handCopy = new Object(*hand, "Hand_2");
    ASSERT_TRUE(scene.AddObject(shoulderCopy));
    ASSERT_TRUE(scene.AddObject(handCopy));
    GeomObject* armCopy = arm->Clone("_2", &scene, nullptr, false, true, true, false);
    ASSERT_NE(armCopy, nullptr);
    Mesh* copy = armCopy->GetMesh(0);
    // Renaming the bones drops the resolved state, so the next SetBoneMatrices looks the names up
    // again and finds the copied bones instead of the source's.
    copy->AppendNameSuffix("_2");
    EXPECT_FALSE(copy->AreBonesResolved());
    copy->GetMaterial()->GetTechnique()->GetVariable("BoneMatrices")->SetArrayCapacity(6);
    // Its first draw, still in the bind pose, finds its bones.
    ASSERT_EQ(copy->SetBoneMatrices(device, 2), 3u);
    ASSERT_TRUE(copy->AreBonesResolved());

    // Only the copy's shoulder is raised by 1.
    shoulderCopy->SetLocalMatrix(Moved(0, 3, 0));
    scene.GetRoot()->UpdateHierarchy();
    // Sends and reads in one go, so the rows returned belong to the mesh passed in even if both
    // meshes write to the same variable.
    const auto shoulderLift = [this](Mesh* skinned) {
        EXPECT_EQ(skinned->SetBoneMatrices(device, 2), 3u);
        const float* rows = skinned->GetMaterial()->GetTechnique()->GetVariable("BoneMatrices")->GetVectorArray();
        // Row 1 of bone 0, element 3: the shoulder's move along y.
        return rows[(0 * 3 + 1) * 4 + 3];
    };
    EXPECT_NEAR(shoulderLift(copy), 1.0f, 1e-5f) << "the copy follows its own shoulder";
    ASSERT_EQ(copy->GetBoneObjects().size(), 2u);
    EXPECT_EQ(copy->GetBoneObjects()[0], shoulderCopy);
    EXPECT_EQ(copy->GetBoneObjects()[1], handCopy);
    EXPECT_NEAR(shoulderLift(mesh), 0.0f, 1e-5f) << "the source stays in its bind pose";
    EXPECT_EQ(mesh->GetBoneObjects()[0], shoulder);
}

TEST_F(MaterialMeshTest, ADeletedBoneObjectLeavesItsBoneInTheBindPoseAndTheMeshStillDraws)
{
    SkinnedArm fixture(device);
    ASSERT_TRUE(fixture.added);
    Scene& scene = fixture.scene;
    Mesh* mesh = fixture.mesh;
    Technique* technique = mesh->GetMaterial()->GetTechnique();
    ASSERT_NE(technique, nullptr);
    technique->GetVariable("BoneMatrices")->SetArrayCapacity(6);
    // This call resolves the bones, so the mesh holds a pointer to the hand by the time the hand
    // is deleted.
    ASSERT_EQ(mesh->SetBoneMatrices(device, 2), 3u);

    // The host takes the hand out, detaches and deletes it; the shoulder is raised by 1.
    scene.RemoveObject(fixture.hand);
    scene.GetRoot()->RemoveChild(fixture.hand);
    delete fixture.hand;
    fixture.shoulder->SetLocalMatrix(Moved(0, 3, 0));
    scene.GetRoot()->UpdateHierarchy();
    // The deleted bone's entry turns null but keeps its place. Vertices refer to bones by index,
    // so closing the gap would shift the bones behind it.
    ASSERT_EQ(mesh->GetBoneObjects(), (std::vector<Object*>{fixture.shoulder, nullptr})) << "the hand's bone let go";

    device->BeginScene();
    EXPECT_TRUE(fixture.arm->RenderMesh(device, 0)) << "the mesh still draws";
    device->EndScene();
    const float* rows = technique->GetVariable("BoneMatrices")->GetVectorArray();
    ASSERT_EQ(technique->GetVariable("BoneMatrices")->GetVectorArrayCount(), 6u);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    // The hand had not moved since the bind pose and the arm stands at the origin, so the
    // placement it leaves behind is the identity. The next test covers a hand that had moved.
    const D3DXMATRIX expected[2] = {Moved(0, 1, 0), identity};
    for (int bone = 0; bone < 2; ++bone)
    {
        for (int k = 0; k < 3; ++k)
        {
            for (int r = 0; r < 4; ++r)
                EXPECT_NEAR(rows[(bone * 3 + k) * 4 + r], expected[bone].m[r][k], 1e-5f)
                    << "bone " << bone << " row " << k << " element " << r;
        }
    }
}

TEST_F(MaterialMeshTest, ADeletedBoneKeepsThePlacementItHadWhereverTheMeshsOwnerStands)
{
    SkinnedArm fixture(device);
    ASSERT_TRUE(fixture.added);
    Scene& scene = fixture.scene;
    Mesh* mesh = fixture.mesh;
    Technique* technique = mesh->GetMaterial()->GetTechnique();
    ASSERT_NE(technique, nullptr);
    technique->GetVariable("BoneMatrices")->SetArrayCapacity(6);
    // The arm stands turned and away from the origin when its bind pose is taken.
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, D3DX_PI / 3);
    // With the owner turned by 60 degrees and moved, mistakes that cancel out for an arm at the
    // origin show up in the matrices.
    fixture.arm->SetLocalMatrix(turn * Moved(7, -4, 2));
    scene.GetRoot()->UpdateHierarchy();
    ASSERT_EQ(mesh->SetBoneMatrices(device, 2), 3u);
    // Then the hand turns a quarter about its own place.
    D3DXMATRIX quarter;
    D3DXMatrixRotationZ(&quarter, D3DX_PI / 2);
    fixture.hand->SetLocalMatrix(quarter * Moved(1, 0, 0));
    scene.GetRoot()->UpdateHierarchy();
    ASSERT_EQ(mesh->SetBoneMatrices(device, 2), 3u);
    // Copies the 6 x 4 floats out of the variable, because the next SetBoneMatrices overwrites
    // them and the earlier values are needed for comparison.
    const auto rowsSent = [&technique] {
        const std::shared_ptr<EffectVariable> variable = technique->GetVariable("BoneMatrices");
        return std::vector<float>(variable->GetVectorArray(), variable->GetVectorArray() + 4 * 6);
    };
    const std::vector<float> before = rowsSent();
    // The owner's place is part of every bone's matrix: sending the identity would move the hand's vertices.
    float offIdentity = 0.0f;
    for (int k = 0; k < 3; ++k)
    {
        // Vectors 3 to 5 belong to the hand. Had the identity been sent for it, each difference
        // would be 0, so a sum above 1 shows that the later comparison can tell the two apart.
        for (int r = 0; r < 4; ++r)
            offIdentity += std::fabs(before[size_t((3 + k) * 4 + r)] - (k == r ? 1.0f : 0.0f));
    }
    EXPECT_GT(offIdentity, 1.0f);

    // The host takes the hand out, detaches and deletes it.
    scene.RemoveObject(fixture.hand);
    scene.GetRoot()->RemoveChild(fixture.hand);
    delete fixture.hand;
    ASSERT_EQ(mesh->GetBoneObjects(), (std::vector<Object*>{fixture.shoulder, nullptr}));

    // Copied after the deletion, so the copy has no live hand to read and must take over the
    // placement its source kept.
    Mesh copy(*mesh);
    struct Step
    {
        const char* what;
        std::function<Mesh*()> apply;
    };
    // The steps run in order, each applied just before its draw, and the rename acts on the source
    // mesh itself. The rows are read through the source's technique in the copy's step too, so
    // that step relies on the copy drawing with the same material.
    const Step steps[] = {{"after the deletion", [mesh] { return mesh; }},
                          {"after a re-resolve",
                           [mesh] {
                               // The name is looked up again and names nothing now.
                               mesh->RenameBone("Hand", "Hand");
                               return mesh;
                           }},
                          {"in a copy of the mesh", [&copy] { return &copy; }}};
    for (const Step& step : steps)
    {
        Mesh* drawn = step.apply();
        ASSERT_EQ(drawn->SetBoneMatrices(device, 2), 3u) << step.what;
        // A bone whose name finds no object still counts as resolved; its entry is simply null.
        EXPECT_TRUE(drawn->AreBonesResolved()) << step.what;
        EXPECT_EQ(drawn->GetBoneObjects()[1], nullptr) << step.what;
        ASSERT_EQ(technique->GetVariable("BoneMatrices")->GetVectorArrayCount(), 6u) << step.what;
        const std::vector<float> rows = rowsSent();
        // With 12 floats to a bone, i / 12 names the bone and i % 12 the value inside it: i = 19
        // is bone 1, value 7.
        for (size_t i = 0; i < rows.size(); ++i)
            EXPECT_NEAR(rows[i], before[i], 1e-5f) << step.what << ": bone " << i / 12 << " value " << i % 12;
    }
}
