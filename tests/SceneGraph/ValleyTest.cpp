/*
 * Loads the valley and sky box packages into scenes on a Direct3D 9 device and checks both the
 * loaded objects and the picture they draw. The first test reads the raw package records beside
 * the scene and compares the two, counting live pooled buffer ranges to see that a destroyed scene
 * gives its own back. The second draws sky and valley with a small fixed-function material, then
 * reads the back buffer and judges the picture. Both tests choose their materials through a
 * MaterialFactory handed to the scene before Load.
 */
#include "Engine/CBufferManager.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/CDiskStorage.h"
#include "Engine/CMainStorage.h"
#include "Engine/CManagedBuffer.h"
#include "Engine/Camera.h"
#include "Engine/DiffuseAlphaMap.h"
#include "Engine/DiffuseMap.h"
#include "Engine/GeomObject.h"
#include "Engine/Light.h"
#include "Engine/LightMap.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Engine/ScenePackage.h"

#include "SceneGraphTestSupport.h"
#include "Support/ContentStorage.h"
#include "Support/ValleyPicture.h"

#include <gtest/gtest.h>
#include "Support/SuiteDeviceTest.h"

#include <d3dx9.h>

#include <memory>

namespace
{
// The size serves the device fixture, the camera's aspect and the read-back buffer alike, so the
// three stay in step.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// Pooled ranges still alive in both pools.
size_t LiveRanges()
{
    // The managers' lists do not keep a range alive: an entry whose owner is gone reads as expired
    // and adds nothing, even while it still stands in the list.
    size_t count = 0;
    for (const auto& info : GetVertexBufferManager()->GetBufferInfos())
    {
        for (const auto& range : info->ranges)
            count += range.expired() ? 0 : 1;
    }
    for (const auto& info : GetIndexBufferManager()->GetBufferInfos())
    {
        for (const auto& range : info->ranges)
            count += range.expired() ? 0 : 1;
    }
    return count;
}

// Follows the progress calls of one load. Each load needs a fresh instance, because the index is
// checked against the calls counted so far: three items must arrive as 0, 1, 2.
class CountingProgress : public Scene::CLoadingProgressHandler
{
  public:
    int OnLoadingProgress(unsigned index, unsigned count) override
    {
        EXPECT_EQ(index, calls) << "indices run from 0 without gaps";
        ++calls;
        total = count;
        if (index + 1 == count)
            ++completions;
        return 0;
    }
    unsigned calls = 0;
    unsigned total = 0;
    // Counts the calls that carry the last index; exactly 1 means the end was reported once.
    unsigned completions = 0;
};

// Draws a package material with the fixed-function pipeline: its colour texture on its set, modulated twice by
// its light map, alpha-tested where the colour texture carries alpha.
class TexturedMaterial : public Material
{
  public:
    // Keeps at most one colour map and one light map. A later map of the same kind replaces the
    // earlier one, and records of other kinds are skipped before anything is loaded. The device is
    // taken from the state cache, which must already have it.
    TexturedMaterial(const ScenePack::Material& record, const TextureImageTable& images, TextureCache& cache,
                     bool depth)
        : m_Name(record.name()), m_bDepth(depth)
    {
        IDirect3DDevice9* device = CDeviceStateCache::GetInstance()->GetDevice();
        for (const ScenePack::TextureMap& map : record.texturemap())
        {
            // Owns the map until its kind decides which member takes it over; the final else
            // leaves the loop round, so the pointer is set by the time the texture is loaded.
            std::unique_ptr<Map> loaded;
            if (map.typename_() == "Diffuse")
                loaded.reset(new DiffuseMap);
            else if (map.typename_() == "DiffuseAlpha")
                loaded.reset(new DiffuseAlphaMap);
            else if (map.typename_() == "Light")
                loaded.reset(new LightMap);
            else
                continue;
            loaded->FindAndLoadTexture(map, images, cache, device, "");
            if (map.typename_() == "Light")
                m_pLight = std::move(loaded);
            else
            {
                // Set together with the colour map, so the flag describes the map that is kept: a
                // Diffuse record after a DiffuseAlpha one turns it off again.
                m_bAlpha = map.typename_() == "DiffuseAlpha";
                m_pColour = std::move(loaded);
            }
        }
    }

    std::string GetName() override { return m_Name; }
    bool IsDirty() override { return false; }
    void UpdateEffect() override {}
    int GetPassCount() override { return 1; }
    // Sets every state the draw depends on, whatever the material before it left behind. Textures
    // are bound from stage 0 upwards without gaps, and the stage after the last one is switched
    // off.
    HRESULT BeginPass(IDirect3DDevice9* device, int) override
    {
        CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
        cache->SetRenderState(D3DRS_LIGHTING, FALSE);
        // Without culling, triangles show from both sides whatever their winding.
        cache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        // Switching the depth buffer off also stops depth writes, which lets the sky box be drawn
        // first and covered by whatever follows.
        cache->SetRenderState(D3DRS_ZENABLE, m_bDepth ? D3DZB_TRUE : D3DZB_FALSE);
        cache->SetRenderState(D3DRS_ALPHATESTENABLE, m_bAlpha);
        cache->SetRenderState(D3DRS_ALPHAREF, 100);
        // With the reference at 100, a texel of alpha 100 passes and one of 99 is dropped.
        cache->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        // Advances only past maps that have a texture. If the colour map has none, the light map
        // moves down to stage 0 and is shown as it is, not multiplied.
        DWORD stage = 0;
        for (Map* map : {m_pColour.get(), m_pLight.get()})
        {
            if (!map || !map->GetTexture())
                continue;
            device->SetTexture(stage, map->GetTexture());
            cache->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, map->GetTexCoordIndex());
            // Stage 0 takes its texture unchanged; the next stage multiplies by its own and
            // doubles the result. A light map value of 0.5 thus keeps the colour as it was, and
            // brighter values raise it up to the clamp at 1.
            cache->SetTextureStageState(stage, D3DTSS_COLOROP, stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_MODULATE2X);
            cache->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            cache->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_CURRENT);
            // Later stages pass the current alpha through, so the light map has no say in the
            // alpha test.
            cache->SetTextureStageState(stage, D3DTSS_ALPHAOP, stage == 0 ? D3DTOP_SELECTARG1 : D3DTOP_SELECTARG2);
            cache->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
            cache->SetTextureStageState(stage, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
            cache->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            cache->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            cache->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
            ++stage;
        }
        // The stage now equals the number of textures bound. Disabling it ends the cascade there;
        // otherwise a stage set by an earlier draw could still blend in.
        cache->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        cache->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        return S_OK;
    }
    std::string GetTechniqueName() override { return std::string(); }
    bool HasAlphaMap() override { return m_bAlpha; }
    // Only the light map can be reached by slot; the colour map stays private, and other slots
    // answer null.
    Map* GetMap(int slot) override { return slot == kLightMapSlot ? m_pLight.get() : nullptr; }
    void SetAlphaRef(DWORD) override {}
    Material* Clone(const std::string&) override { return nullptr; }
    void BindTuningValues(TuningControl*, const std::string&) override {}

  private:
    std::string m_Name;
    std::unique_ptr<Map> m_pColour;
    std::unique_ptr<Map> m_pLight;
    bool m_bAlpha = false;
    bool m_bDepth;
};

MaterialFactory TexturedFactory(bool depth)
{
    MaterialFactory factory;
    // The depth flag is captured by value, since the function object is called long after this
    // function has returned.
    factory.fromRecord = [depth](const ScenePack::Material& record, const TextureImageTable& images,
                                 TextureCache& cache) -> Material* {
        return new TexturedMaterial(record, images, cache, depth);
    };
    return factory;
}

MaterialFactory CountingFactory()
{
    MaterialFactory factory;
    // Fakes carry only the record's name and ignore images and cache, so the test can look
    // materials up by name without loading a texture.
    factory.fromRecord = [](const ScenePack::Material& record, const TextureImageTable&, TextureCache&) {
        return static_cast<Material*>(new FakeMaterial(record.name()));
    };
    return factory;
}

using ValleyTest = SuiteDeviceTest<kWidth, kHeight>;
} // namespace

TEST_F(ValleyTest, LoadingGivesExactlyWhatThePackageHoldsAndLeavesNothingBehind)
{
    ContentStorage content;
    ScenePack::Scene raw;
    ASSERT_EQ(ReadScenePackage(*Storage::GetMainStorage(), "Tarnwick.SSS", raw), ScenePackageResult::Complete);
    // One item for each record of these five kinds; parsing and progress must both arrive at this
    // sum.
    const unsigned items = static_cast<unsigned>(raw.textureimage_size() + raw.material_size() + raw.geomobject_size() +
                                                 raw.camera_size() + raw.light_size());
    // Taken before either scene exists, so ranges held elsewhere cancel out of the later
    // comparisons.
    const size_t rangesBefore = LiveRanges();

    // The scene dies at the end of each round, so the second load also shows that the first left
    // nothing that disturbs it.
    for (int round = 0; round < 2; ++round)
    {
        Scene scene(device);
        scene.SetMaterialFactory(CountingFactory());
        ASSERT_EQ(scene.ParseSceneFile("Tarnwick.SSS"), items);
        CountingProgress progress;
        scene.Load("Tarnwick.SSS", &progress);
        EXPECT_EQ(progress.calls, items);
        EXPECT_EQ(progress.total, items);
        EXPECT_EQ(progress.completions, 1u);

        EXPECT_EQ(scene.GetObjects().size(),
                  static_cast<size_t>(raw.geomobject_size() + raw.camera_size() + raw.light_size()));
        EXPECT_EQ(scene.GetMaterialCount(), raw.material_size());
        for (const ScenePack::Material& material : raw.material())
            EXPECT_NE(scene.FindMaterial(material.name()), nullptr) << material.name();

        size_t meshes = 0;
        size_t expectedMeshes = 0;
        for (const ScenePack::GeomObject& record : raw.geomobject())
        {
            GeomObject* object = scene.FindGeomObject(record.object().name());
            ASSERT_NE(object, nullptr) << record.object().name();
            // An object's meshes are those of its first frame, since further frames repeat them at
            // other times; a record without frames must give an object with no meshes.
            const size_t recordMeshes = record.meshframe_size() ? record.meshframe(0).mesh_size() : 0;
            EXPECT_EQ(object->GetMeshCount(), recordMeshes) << record.object().name();
            meshes += object->GetMeshCount();
            expectedMeshes += recordMeshes;
            for (size_t i = 0; i < object->GetMeshCount(); ++i)
            {
                Mesh* mesh = object->GetMesh(i);
                // Pointers are compared, so the mesh has to share the scene's own material and not
                // merely one of the same name.
                EXPECT_EQ(mesh->GetMaterial(), scene.FindMaterial(record.meshframe(0).mesh(int(i)).materialname()));
                EXPECT_TRUE(mesh->GetVertexBuffer() && mesh->GetVertexBuffer()->IsPlaced());
                EXPECT_EQ(mesh->GetVertexBuffer()->GetSize(), record.meshframe(0).mesh(int(i)).vertices().size());
            }
            // The package names "Scene Root", which no object bears: everything hangs under the scene's root,
            // its world matrix its own first key.
            const Object* parent = scene.FindObject(record.object().parentname(), ObjectTypeAny);
            EXPECT_EQ(object->GetParent(), parent ? parent : scene.GetRoot()) << record.object().name();
            D3DXMATRIX local;
            CopyMatrix(local, record.object().matrixframe(0).matrix());
            EXPECT_TRUE(MatrixNear(object->GetWorldMatrix(), local)) << record.object().name();
            EXPECT_TRUE(object->HasAmbientColor());
            EXPECT_EQ(object->GetAmbientColor(), 0xFFFFFFFFu);
        }
        EXPECT_EQ(meshes, expectedMeshes);
        EXPECT_EQ(meshes, 109u) << "as the content generator reports";

        ASSERT_EQ(scene.GetLights().size(), static_cast<size_t>(raw.light_size()));
        for (size_t i = 0; i < scene.GetLights().size(); ++i)
        {
            EXPECT_TRUE(scene.GetLights()[i]->IsEnabled());
            // Device light indices follow the order of the scene's list, starting from 0.
            EXPECT_EQ(scene.GetLights()[i]->GetDeviceIndex(), static_cast<int>(i));
        }
        for (const ScenePack::Camera& record : raw.camera())
            EXPECT_NE(scene.FindCamera(record.object().name()), nullptr) << record.object().name();
        ASSERT_NE(scene.GetCurrentCamera(), nullptr);
        // Nothing here picks a camera, so loading itself must have made the package's first one
        // current.
        EXPECT_EQ(scene.GetCurrentCamera()->GetName(), raw.camera(0).object().name());
        // Without this, the final comparison would also pass if the scenes had never placed a
        // buffer in the pools.
        EXPECT_GT(LiveRanges(), rangesBefore);
    }
    EXPECT_EQ(LiveRanges(), rangesBefore) << "every buffer range went with its scene";
}

TEST_F(ValleyTest, TheValleyDrawsFromCamera01_02)
{
    ContentStorage content;
    Scene sky(device);
    sky.SetMaterialFactory(TexturedFactory(false));
    sky.Load("Skybox2048.sss", nullptr);
    Scene scene(device);
    scene.SetMaterialFactory(TexturedFactory(true));
    scene.Load("Tarnwick.SSS", nullptr);
    // The end of the test dereferences the first cache entry, so an empty cache has to stop it
    // here.
    ASSERT_FALSE(scene.GetTextureCache().empty());

    Camera* camera = scene.FindCamera("Camera01_02");
    ASSERT_NE(camera, nullptr);
    camera->SetAspect(static_cast<float>(kWidth) / kHeight);
    // The sky box lies beyond the package camera's far plane.
    camera->SetFarPlane(150000.0f);
    scene.SetCurrentCamera(camera);
    scene.Update();
    // Making the camera current in the scene must also reach the global accessor.
    EXPECT_EQ(GetCurrentCamera(), camera);

    CDeviceStateCache::GetInstance()->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    // The sky box behind everything, without depth, then the valley.
    DrawSceneMeshes(sky, device);
    // The sky wrote no depth, so the buffer still holds the cleared 1.0 and the valley covers the
    // sky wherever it draws.
    DrawSceneMeshes(scene, device);
    device->EndScene();

    Microsoft::WRL::ComPtr<IDirect3DSurface9> back;
    ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.GetAddressOf()), D3D_OK);
    // Kept for a person to look at. The result is not checked, so a failed save does not fail the
    // test.
    D3DXSaveSurfaceToFileA("ValleyCamera01_02.bmp", D3DXIFF_BMP, back.Get(), nullptr, nullptr);
    std::vector<std::uint32_t> pixels(size_t(kWidth) * kHeight);
    ASSERT_TRUE(ReadBackRenderTarget(device, back.Get(), pixels.data(), kWidth, kHeight));

    ExpectValleyPicture(pixels, kWidth, kHeight);

    // Nothing but the scene holds the textures it loaded.
    IDirect3DBaseTexture9* texture = scene.GetTextureCache().begin()->second;
    // Release returns the references left, so this pair reads the count without changing it; 1
    // means the cache's own reference is the only one.
    texture->AddRef();
    EXPECT_EQ(texture->Release(), 1u);
}
