// The shipped valley drawn through the scene's render queue with the real materials and effects, from tour
// positions, into a read-back target; the pictures stay in the test's run folder.
#include "TestPaths.h"
#include "Support/EffectDeviceTest.h"
#include "Support/ContentStorage.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/CDiskStorage.h"
#include "Engine/CMainStorage.h"
#include "Engine/Camera.h"
#include "Engine/EffectManager.h"
#include "Engine/GeomObject.h"
#include "Engine/GeomObjectPart.h"
#include "Engine/Log.h"
#include "Engine/Map.h"
#include "Engine/Material.h"
#include "Engine/MaterialEffect.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Engine/Technique.h"
#include "Support/LogWatch.h"
#include "Support/PictureComparison.h"
#include "Support/SuiteDeviceTest.h"

#include <d3dx9.h>
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
constexpr int kWidth = 320;
constexpr int kHeight = 240;
// Tour positions that between them look up and down the valley and along the river.
const char* const kViews[] = {"Camera01_01", "Camera01_02", "Camera03_02", "Camera03_04"};

using Picture = std::vector<std::uint32_t>;

class ValleyRenderTest : public EffectDeviceTest<kWidth, kHeight>
{
  protected:
    // The sky box first, then the valley over a cleared depth buffer, both through Scene::Render.
    Picture Draw(Scene& sky, Scene& valley, const char* view, const std::string& file = "ValleyRender")
    {
        Camera* camera = valley.FindCamera(view);
        EXPECT_NE(camera, nullptr) << view;
        if (!camera)
            return Picture();
        camera->SetAspect(static_cast<float>(kWidth) / kHeight);
        // The sky box lies beyond the package camera's far plane.
        camera->SetFarPlane(150000.0f);
        valley.SetCurrentCamera(camera);
        sky.SetCurrentCamera(camera);
        // The device states the player's shell starts every frame from.
        CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
        const std::pair<D3DRENDERSTATETYPE, DWORD> defaults[] = {{D3DRS_NORMALIZENORMALS, TRUE},
                                                                 {D3DRS_DITHERENABLE, FALSE},
                                                                 {D3DRS_SPECULARENABLE, FALSE},
                                                                 {D3DRS_ZENABLE, D3DZB_TRUE},
                                                                 {D3DRS_LIGHTING, TRUE},
                                                                 {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
                                                                 {D3DRS_ALPHABLENDENABLE, TRUE},
                                                                 {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
                                                                 {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
                                                                 {D3DRS_FOGENABLE, FALSE},
                                                                 {D3DRS_CLIPPING, TRUE},
                                                                 {D3DRS_RANGEFOGENABLE, TRUE},
                                                                 {D3DRS_ALPHATESTENABLE, TRUE},
                                                                 {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
                                                                 {D3DRS_ALPHAREF, 0}};
        for (const auto& [state, value] : defaults)
            cache->SetRenderState(state, value);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
        EXPECT_EQ(device->BeginScene(), D3D_OK);
        sky.Render();
        device->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
        valley.Render();
        device->EndScene();

        Microsoft::WRL::ComPtr<IDirect3DSurface9> back;
        EXPECT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.GetAddressOf()), D3D_OK);
        D3DXSaveSurfaceToFileA((file + "_" + view + ".png").c_str(), D3DXIFF_PNG, back.Get(), nullptr, nullptr);
        Picture pixels(size_t(kWidth) * kHeight);
        EXPECT_TRUE(ReadBackRenderTarget(device, back.Get(), pixels.data(), kWidth, kHeight));
        for (std::uint32_t& pixel : pixels)
            pixel &= 0xFFFFFF;
        return pixels;
    }
};

// Textures the river set-up adds; they outlive the scenes that point at them.
struct RiverTextures
{
    Microsoft::WRL::ComPtr<IDirect3DTexture9> bump;
    Microsoft::WRL::ComPtr<IDirect3DCubeTexture9> environment;
};

// What the mountain scene sets up after loading, as far as the pictures need it: the river source hidden and the
// river drawn with the water effect, its bump layers and the environment, with the shipped water values; the
// trees drawn without blending.
void PrepareValley(Scene& valley, IDirect3DDevice9* device, RiverTextures& textures)
{
    D3DXCreateTextureFromFileA(device, TARNWICK_CONTENT_DIR "/Bump.dds", textures.bump.GetAddressOf());
    D3DXCreateCubeTextureFromFileA(device, TARNWICK_CONTENT_DIR "/Environment.dds",
                                   textures.environment.GetAddressOf());
    IDirect3DBaseTexture9* riverTexture = nullptr;
    if (GeomObject* source = valley.FindGeomObject("River01"))
    {
        source->SetVisible(false, true);
        Material* material = source->GetMeshCount() ? source->GetMesh(0)->GetMaterial() : nullptr;
        if (material)
            riverTexture = material->GetEffect().GetDiffuseMap().GetTexture();
    }
    GeomObject* river = valley.FindGeomObject("River02");
    Material* water = river && river->GetMeshCount() ? river->GetMesh(0)->GetMaterial() : nullptr;
    ASSERT_NE(water, nullptr);
    MaterialEffect& effect = water->GetEffect();
    effect.GetDiffuseMap().ClearTextures();
    effect.GetDiffuseMap().AddTexture(riverTexture);
    effect.GetDiffuseMap().SetTexCoordIndex(1);
    effect.GetBumpMap().ClearTextures();
    effect.GetBumpMap().AddTexture(textures.bump.Get());
    effect.GetBumpMap().SetTexCoordIndex(1);
    water->SetMapEnabled(SlotBump, true);
    effect.GetEnvironmentMap().SetCubeTexture(textures.environment.Get());
    water->SetMapEnabled(SlotEnvironment, true);
    water->UseRiverEffect();
    water->UpdateEffect();
    Technique* technique = water->GetTechnique();
    ASSERT_NE(technique, nullptr);
    ASSERT_EQ(technique->GetName(), "BumpPass");
    const float density = 8.01086e-05f;
    const D3DXVECTOR3 light = valley.FindObject("Omni01", ObjectTypeAny)->GetPosition();
    const struct
    {
        const char* name;
        float value[4];
    } values[] = {{"LightPosition", {light.x, light.y, light.z, 1.0f}},
                  {"BumpTexCoordTile", {2, 2, 2, 2}},
                  {"FogDensitySquare", {density * density, density * density, density * density, density * density}},
                  {"fvDiffuseColor", {0.0f, 1.49e-08f, 0.020000007f, 1.0f}},
                  {"SpecularPower", {15, 15, 15, 15}},
                  {"FresnelPower", {3.7f, 3.7f, 3.7f, 3.7f}},
                  {"BumpStrength", {0.21f, 0.21f, 0.21f, 0.21f}},
                  {"fvSpecularColor", {0.78999996f, 0.65f, 0.5f, 1.0f}},
                  {"fvFogColor", {0.61f, 0.74f, 0.88f, 1.0f}}};
    for (const auto& value : values)
        technique->GetVariable(value.name)->SetVector(value.value);
    // The trees are cut out by the alpha test, not blended.
    for (const char* pattern : {"Fir.*", "Forest.*", "Trees.*", "River_trees.*"})
    {
        valley.ForEachObject(pattern, [](Object* object) {
            if (object->GetType() == ObjectTypeGeomObject)
                static_cast<GeomObject*>(object)->DisableAlphaBlending();
        });
    }
}

struct Loaded
{
    explicit Loaded(IDirect3DDevice9* device) : sky(device), valley(device)
    {
        sky.SetMaterialFactory(MakeMaterialFactory());
        valley.SetMaterialFactory(MakeMaterialFactory());
        sky.Load("Skybox2048.sss", nullptr);
        valley.Load("Tarnwick.SSS", nullptr);
        PrepareValley(valley, device, river);
    }
    RiverTextures river;
    Scene sky;
    Scene valley;
};

double Share(const Picture& pixels, int top, int bottom, bool (*matches)(int r, int g, int b))
{
    size_t count = 0;
    for (int y = top; y < bottom; ++y)
    {
        for (int x = 0; x < kWidth; ++x)
        {
            const std::uint32_t p = pixels[size_t(y) * kWidth + x];
            count += matches(int(p >> 16 & 0xFF), int(p >> 8 & 0xFF), int(p & 0xFF)) ? 1 : 0;
        }
    }
    return double(count) / pixels.size();
}
} // namespace

TEST_F(ValleyRenderTest, FourTourViewsShowTheValleyAndTwoRunsGiveTheSamePixels)
{
    ContentStorage content;
    std::vector<Picture> first;
    {
        LogWatch log;
        Loaded scenes(device);
        Mesh::ResetRenderStatistics();
        for (const char* view : kViews)
            first.push_back(Draw(scenes.sky, scenes.valley, view));
        EXPECT_GT(Mesh::GetMeshesDrawn(), 4u * 20u) << "the queue drew the valley's meshes";
        EXPECT_EQ(scenes.valley.GetRenderQueue().size(), 109u) << "one part a mesh";
        // Every map of every drawn material has its texture, and every material found its effect.
        for (const auto& [name, object] : scenes.valley.GetObjects())
        {
            if (object->GetType() != ObjectTypeGeomObject || !object->IsVisible())
                continue;
            GeomObject* geometry = static_cast<GeomObject*>(object);
            for (size_t i = 0; i < geometry->GetMeshCount(); ++i)
            {
                Material* material = geometry->GetMesh(i)->GetMaterial();
                ASSERT_NE(material, nullptr) << name;
                EXPECT_GT(material->GetPassCount(), 0) << name;
                for (int slot = 0; slot < SlotCount; ++slot)
                {
                    if (material->IsMapPresent(slot) && material->GetMap(slot))
                        EXPECT_NE(material->GetMap(slot)->GetTexture(), nullptr) << name << " map slot " << slot;
                }
            }
        }
        const std::string added = log.Added();
        EXPECT_EQ(added.find("FAILED"), std::string::npos) << added;
        EXPECT_EQ(added.find("Error"), std::string::npos) << added;
    }
    std::vector<Picture> second;
    {
        Loaded scenes(device);
        for (const char* view : kViews)
            second.push_back(Draw(scenes.sky, scenes.valley, view));
    }
    // What each part of the valley looks like, and a share of every picture it surely covers.
    struct Kind
    {
        const char* what;
        int top;
        int bottom;
        bool (*matches)(int r, int g, int b);
        double share;
    };
    const Kind kinds[] = {
        {"dark green forest", 0, kHeight, [](int r, int g, int b) { return g >= r && g >= b && g > 8 && g < 60; },
         0.07},
        {"green ground", 0, kHeight, [](int r, int g, int b) { return g > r + 8 && g > b + 15 && g >= 80; }, 0.1},
        {"blue river water below the sky", kHeight / 3, kHeight,
         [](int r, int g, int b) { return b > r + 15 && b >= g; }, 0.005},
        {"light blue sky in the upper third", 0, kHeight / 3, [](int r, int, int b) { return b > r + 30 && b > 150; },
         0.03},
        {"brown mountain rock in the upper half", 0, kHeight / 2,
         [](int r, int g, int b) { return r >= g && r > b + 5 && r > 40; }, 0.03}};
    ASSERT_EQ(first.size(), second.size());
    for (size_t i = 0; i < first.size(); ++i)
    {
        ASSERT_EQ(first[i].size(), size_t(kWidth) * kHeight) << kViews[i];
        EXPECT_TRUE(first[i] == second[i]) << kViews[i] << ": the second run drew other pixels";
        for (const Kind& kind : kinds)
            EXPECT_GT(Share(first[i], kind.top, kind.bottom, kind.matches), kind.share)
                << kViews[i] << ": " << kind.what;
    }
}

namespace
{
// Vertices a 16-entry FIFO post-transform cache transforms over every triangle of the valley's meshes.
size_t ValleyCacheMisses(Scene& valley, size_t* triangles)
{
    size_t misses = 0;
    *triangles = 0;
    for (const auto& [name, object] : valley.GetObjects())
    {
        if (object->GetType() != ObjectTypeGeomObject)
            continue;
        GeomObject* geometry = static_cast<GeomObject*>(object);
        for (size_t m = 0; m < geometry->GetMeshCount(); ++m)
        {
            std::vector<std::uint16_t> cache;
            const std::vector<std::uint16_t>& indices = geometry->GetMesh(m)->GetIndexData();
            for (std::uint16_t index : indices)
            {
                if (std::find(cache.begin(), cache.end(), index) != cache.end())
                    continue;
                ++misses;
                cache.push_back(index);
                if (cache.size() > 16)
                    cache.erase(cache.begin());
            }
            *triangles += indices.size() / 3;
        }
    }
    return misses;
}

// What the order of a mesh's triangles may change in a view of 320 x 240 = 76,800 pixels. Where touching or
// crossing triangles of one mesh tie in depth, the one drawn later wins the pixel, which then shows the other
// surface: a colour found beside it. The 32-bit tree draws through the 32-bit half of Wine and Mesa, which may compute
// with x87, so its ties may fall on other pixels; and tangents summed over the triangles in another order may round a
// shade a level or two the other way. A lost or misplaced triangle instead shows another surface over an area, in
// colours found nowhere near; the triangles themselves are compared exactly, corner by corner, for every shipped mesh
// (MeshOptimization tests).
constexpr size_t kReorderedPixels = 8;
// Pixels around a changed one (a 5 x 5 square) whose colours explain it, and the levels of 255 a channel may round.
constexpr int kBeside = 2;
constexpr int kShadeLevels = 2;

// A view as drawn, and drawn again without the objects that drew a mesh blended. Blending overlapping translucent
// triangles of one mesh in another order changes the colour over the whole area where they overlap, not only at
// edges, and a mesh may be translucent anywhere (a far backdrop may be all alpha edges). So the pixel bound is held
// by the view without those objects, which covers everything but them; of what they change, the picture only checks
// that it covers the same pixels in either order (their triangles are held exactly by the corner check).
struct ViewPictures
{
    Picture full;
    Picture withoutBlended;
};

// The pixels where the blended objects change the view: 1 where they do.
Picture ChangedPixels(const ViewPictures& view)
{
    Picture changed(view.full.size());
    for (size_t p = 0; p < changed.size() && p < view.withoutBlended.size(); ++p)
        changed[p] = view.full[p] != view.withoutBlended[p] ? 1u : 0u;
    return changed;
}

// Pairs of index buffer and first index the draws of the callback made with blending on, read back from the device.
std::set<std::pair<IDirect3DIndexBuffer9*, UINT>> BlendedDraws(IDirect3DDevice9* device,
                                                               const std::function<void()>& draw)
{
    std::set<std::pair<IDirect3DIndexBuffer9*, UINT>> blended;
    Mesh::SetDrawObserver([&](const Mesh::DrawRecord& record) {
        DWORD enabled = FALSE;
        DWORD source = D3DBLEND_ONE;
        DWORD destination = D3DBLEND_ZERO;
        device->GetRenderState(D3DRS_ALPHABLENDENABLE, &enabled);
        device->GetRenderState(D3DRS_SRCBLEND, &source);
        device->GetRenderState(D3DRS_DESTBLEND, &destination);
        if (enabled && !(source == D3DBLEND_ONE && destination == D3DBLEND_ZERO))
            blended.insert({record.indices, record.firstIndex});
    });
    draw();
    Mesh::SetDrawObserver(nullptr);
    return blended;
}

// The as-loaded picture faded to grey, the changed pixels in yellow where their colour lies beside them and in red
// where it does not, kept beside the pictures when the bound fails.
void SaveDifference(IDirect3DDevice9* device, const Picture& first, const Picture& again, const std::string& file)
{
    Microsoft::WRL::ComPtr<IDirect3DSurface9> surface;
    D3DLOCKED_RECT locked;
    if (first.size() != size_t(kWidth) * kHeight || again.size() != first.size() ||
        FAILED(device->CreateOffscreenPlainSurface(kWidth, kHeight, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                   surface.GetAddressOf(), nullptr)) ||
        FAILED(surface->LockRect(&locked, nullptr, 0)))
        return;
    for (int y = 0; y < kHeight; ++y)
    {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(locked.pBits) + size_t(y) * locked.Pitch);
        for (int x = 0; x < kWidth; ++x)
        {
            const size_t p = size_t(y) * kWidth + x;
            const std::uint32_t grey = ((first[p] >> 16 & 0xFF) + (first[p] >> 8 & 0xFF) + (first[p] & 0xFF)) / 6;
            row[x] = 0xFF000000u | grey << 16 | grey << 8 | grey;
            if (first[p] == again[p])
                continue;
            row[x] = IsColourBeside(first, kWidth, kHeight, x, y, again[p], kBeside, kShadeLevels) ? 0xFFFFFF00u
                                                                                                   : 0xFFFF0000u;
        }
    }
    surface->UnlockRect();
    D3DXSaveSurfaceToFileA(file.c_str(), D3DXIFF_PNG, surface.Get(), nullptr, nullptr);
}
} // namespace

TEST_F(ValleyRenderTest, MeshesInVertexCacheOrderDrawTheSamePictures)
{
    ContentStorage content;
    const char* const views[] = {"Camera01_01", "Camera03_04"};
    // Each view drawn whole, then without the objects that drew blended in it; the pictures are kept as
    // "<file>_<view>.png" and "<file>Unblended_<view>.png".
    auto drawViews = [&](Loaded& scenes, const std::string& file, std::set<std::string>* blended) {
        std::vector<ViewPictures> pictures(std::size(views));
        const auto draws = BlendedDraws(device, [&]() {
            for (size_t i = 0; i < std::size(views); ++i)
                pictures[i].full = Draw(scenes.sky, scenes.valley, views[i], file);
        });
        std::vector<GeomObject*> hidden;
        for (Scene* scene : {&scenes.sky, &scenes.valley})
        {
            for (const auto& [name, object] : scene->GetObjects())
            {
                if (object->GetType() != ObjectTypeGeomObject || !object->IsVisible())
                    continue;
                GeomObject* geometry = static_cast<GeomObject*>(object);
                for (size_t m = 0; m < geometry->GetMeshCount(); ++m)
                {
                    const auto& indices = geometry->GetMesh(m)->GetIndexBuffer();
                    if (indices && draws.count({indices->GetBuffer(), indices->GetOffset() / 2}))
                    {
                        hidden.push_back(geometry);
                        blended->insert(name);
                        break;
                    }
                }
            }
        }
        for (GeomObject* geometry : hidden)
            geometry->SetVisible(false, false);
        for (size_t i = 0; i < std::size(views); ++i)
            pictures[i].withoutBlended = Draw(scenes.sky, scenes.valley, views[i], file + "Unblended");
        for (GeomObject* geometry : hidden)
            geometry->SetVisible(true, false);
        return pictures;
    };
    std::vector<ViewPictures> asLoaded;
    std::set<std::string> blendedAsLoaded;
    size_t loadedMisses = 0;
    size_t triangles = 0;
    {
        Mesh::SetOptimisationEnabled(false);
        Loaded scenes(device);
        Mesh::SetOptimisationEnabled(true);
        loadedMisses = ValleyCacheMisses(scenes.valley, &triangles);
        asLoaded = drawViews(scenes, "ValleyLoaded", &blendedAsLoaded);
    }
    LogWatch log;
    Loaded scenes(device);
    EXPECT_EQ(log.Added().find("FAILED to optimize mesh"), std::string::npos) << log.Added();
    size_t reorderedTriangles = 0;
    const size_t reorderedMisses = ValleyCacheMisses(scenes.valley, &reorderedTriangles);
    EXPECT_EQ(reorderedTriangles, triangles);
    std::printf("Valley vertex cache: %.3f transforms a triangle as loaded, %.3f in cache order (%zu triangles)\n",
                double(loadedMisses) / double(triangles), double(reorderedMisses) / double(triangles), triangles);
    EXPECT_LT(reorderedMisses, loadedMisses) << "the valley's meshes are drawn in cache order";
    std::set<std::string> blended;
    const std::vector<ViewPictures> reordered = drawViews(scenes, "ValleyReordered", &blended);
    EXPECT_EQ(blended, blendedAsLoaded) << "blending belongs to the materials, not to the order";
    std::string names;
    for (const std::string& name : blended)
        names += " " + name;
    std::printf("Blended objects:%s\n", names.c_str());

    for (size_t i = 0; i < std::size(views); ++i)
    {
        SCOPED_TRACE(views[i]);
        // Everything but the blended objects: a few pixels beside their colours at most.
        const PictureDifference opaque = ComparePictures(asLoaded[i].withoutBlended, reordered[i].withoutBlended,
                                                         kWidth, kHeight, kBeside, kShadeLevels);
        std::printf("%s: without the blended objects %s\n", views[i], opaque.Describe().c_str());
        EXPECT_LE(opaque.differing, kReorderedPixels) << opaque.Describe();
        EXPECT_EQ(opaque.unexplained, 0u) << opaque.Describe();
        // The blended objects change the same pixels in either order, but for the few moved beside their colours
        // and faint ones, where translucent layers add up to half a level in one order and round away, and to
        // just over it in the other: 1 % of their area.
        const Picture before = ChangedPixels(asLoaded[i]);
        const Picture after = ChangedPixels(reordered[i]);
        size_t area = 0;
        size_t oneOrderOnly = 0;
        for (size_t p = 0; p < before.size(); ++p)
        {
            area += before[p];
            oneOrderOnly += before[p] != after[p] ? 1 : 0;
        }
        std::printf("%s: the blended objects change %zu pixels, %zu of them in one order only\n", views[i], area,
                    oneOrderOnly);
        EXPECT_LE(oneOrderOnly, kReorderedPixels + area / 100);
        if (opaque.differing > kReorderedPixels || opaque.unexplained)
            SaveDifference(device, asLoaded[i].withoutBlended, reordered[i].withoutBlended,
                           std::string("ValleyReorderDifference_") + views[i] + ".png");
    }
}

TEST(PictureComparison, ChangedPixelsAreExplainedOnlyByTheColoursBesideThem)
{
    // Dark green on the left half, light blue on the right, a level of noise in both.
    constexpr int width = 16;
    constexpr int height = 8;
    Picture first(size_t(width) * height);
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
            first[size_t(y) * width + x] = (x < width / 2 ? 0x1E5A1Eu : 0x8CB4F0u) + std::uint32_t((x + y) % 2);
    }
    const std::uint32_t green = 0x1E5A1E;
    const std::uint32_t blue = 0x8CB4F0;
    struct Case
    {
        const char* what;
        int x;
        int y;
        std::uint32_t colour;
        bool explained;
    };
    const Case cases[] = {{"the blue surface won a pixel at the edge", width / 2 - 1, 3, blue, true},
                          {"the green surface won a pixel two beside the edge", width / 2 + 1, 3, green, true},
                          {"a shade rounded two levels the other way inside an area", 2, 4, green + 0x020202, true},
                          {"a shade three levels off inside an area", 2, 4, green + 0x000300, false},
                          {"blue inside the green area, three from the edge", width / 2 - 3, 4, blue, false},
                          {"a colour neither surface has, at the edge", width / 2, 3, 0xC03020, false},
                          {"black in a corner", 0, 0, 0x000000, false},
                          {"blue in the far corner", width - 1, height - 1, blue + 1, true}};
    for (const Case& c : cases)
    {
        Picture again = first;
        again[size_t(c.y) * width + c.x] = c.colour | 0xFF000000u;
        const PictureDifference difference = ComparePictures(first, again, width, height, kBeside, kShadeLevels);
        EXPECT_EQ(difference.differing, 1u) << c.what;
        EXPECT_EQ(difference.unexplained, c.explained ? 0u : 1u) << c.what << ": " << difference.Describe();
        if (!c.explained)
        {
            EXPECT_TRUE(difference.x == c.x && difference.y == c.y) << c.what << ": " << difference.Describe();
        }
    }
    EXPECT_EQ(ComparePictures(first, first, width, height, kBeside, kShadeLevels).differing, 0u);
    // Many moved pixels are each explained and still counted against the bound.
    Picture edgeMoved = first;
    for (int y = 0; y < height; ++y)
        edgeMoved[size_t(y) * width + width / 2] = blue - 0x010101;
    const PictureDifference moved = ComparePictures(first, edgeMoved, width, height, kBeside, kShadeLevels);
    EXPECT_EQ(moved.differing, size_t(height));
    EXPECT_EQ(moved.unexplained, 0u);
    EXPECT_EQ(ComparePictures(first, Picture(4), width, height, kBeside, kShadeLevels).unexplained, first.size())
        << "pictures of other sizes";
}
