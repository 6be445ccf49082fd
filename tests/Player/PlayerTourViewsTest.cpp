// The player's own load and drawing from every viewpoint of the camera tour, on a device set up as the player's:
// sky box, mountains under their fog, the valley under its fog, the river water, green grass without dark fringes
// and trees cut out of their quads.
#include "TestPaths.h"
#include "CTarnwickApp.h"
#include "GrassController.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/Camera.h"
#include "Engine/EffectManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"

#include "Support/EffectDeviceTest.h"
#include "Support/ContentStorage.h"
#include "Support/SuiteDeviceTest.h"
#include "Support/TestWindow.h"
#include "Support/ValleyPicture.h"

#include <gtest/gtest.h>

#include <d3dx9.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace
{
constexpr int kWidth = 320;
constexpr int kHeight = 240;

class TourViewsApp : public CTarnwickApp
{
  public:
    TourViewsApp() : CTarnwickApp(std::string()) {}
    // Nothing of the sound subsystem while the tests draw.
    void InitSound() override {}
};

using PlayerTourViews = EffectDeviceTest<kWidth, kHeight>;

// One frame of the application's drawing over the clear colour, read back; kept as a picture when named. The frame
// is the shell's: the clear writes alpha too, the scene then draws colour only.
bool DrawView(CTarnwickApp& app, D3DCOLOR clear, std::vector<std::uint32_t>& pixels, const char* keep = nullptr)
{
    IDirect3DDevice9* device = app.m_pd3dDevice;
    app.m_pStateCache->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    if (device->BeginScene() != D3D_OK)
        return false;
    app.m_pStateCache->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
    app.m_pStateCache->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
    app.DrawScene();
    device->EndScene();
    Microsoft::WRL::ComPtr<IDirect3DSurface9> back;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.GetAddressOf())))
        return false;
    if (keep)
        D3DXSaveSurfaceToFileA((std::string(keep) + ".png").c_str(), D3DXIFF_PNG, back.Get(), nullptr, nullptr);
    return ReadBackRenderTarget(device, back.Get(), pixels.data(), kWidth, kHeight);
}

int Channel(std::uint32_t p, int shift)
{
    return int(p >> shift & 0xFF);
}

bool Differs(std::uint32_t a, std::uint32_t b)
{
    int d = 0;
    for (int shift : {0, 8, 16})
        d += std::abs(Channel(a, shift) - Channel(b, shift));
    return d > 24;
}

// Marks every pixel that a triangle of the object's meshes covers, seen by the camera; triangles reaching behind the
// near plane are left out.
void MarkFootprint(GeomObject* object, Camera* camera, std::vector<bool>& covered)
{
    const D3DXMATRIX transform = object->GetWorldMatrix() * camera->GetViewMatrix() * camera->GetProjectionMatrix();
    for (size_t m = 0; m < object->GetMeshCount(); ++m)
    {
        Mesh* mesh = object->GetMesh(m);
        std::vector<D3DXVECTOR3> positions(mesh->GetVertexCount());
        mesh->CopyVertices(positions.data(), static_cast<std::uint32_t>(positions.size() * sizeof(D3DXVECTOR3)),
                           D3DFVF_XYZ);
        std::vector<D3DXVECTOR2> screen(positions.size());
        std::vector<bool> inFront(positions.size());
        for (size_t i = 0; i < positions.size(); ++i)
        {
            D3DXVECTOR4 clip;
            D3DXVec3Transform(&clip, &positions[i], &transform);
            inFront[i] = clip.w > 1.0f;
            if (inFront[i])
                screen[i] =
                    D3DXVECTOR2((clip.x / clip.w + 1.0f) * 0.5f * kWidth, (1.0f - clip.y / clip.w) * 0.5f * kHeight);
        }
        const std::vector<std::uint16_t>& indices = mesh->GetIndexData();
        for (size_t t = 0; t + 2 < indices.size(); t += 3)
        {
            const std::uint16_t i0 = indices[t], i1 = indices[t + 1], i2 = indices[t + 2];
            if (i0 >= screen.size() || i1 >= screen.size() || i2 >= screen.size() || !inFront[i0] || !inFront[i1] ||
                !inFront[i2])
                continue;
            const D3DXVECTOR2 a = screen[i0], b = screen[i1], c = screen[i2];
            const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
            if (area == 0.0f)
                continue;
            const int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}))));
            const int x1 = std::min(kWidth - 1, int(std::ceil(std::max({a.x, b.x, c.x}))));
            const int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}))));
            const int y1 = std::min(kHeight - 1, int(std::ceil(std::max({a.y, b.y, c.y}))));
            for (int y = y0; y <= y1; ++y)
            {
                for (int x = x0; x <= x1; ++x)
                {
                    const float px = float(x) + 0.5f, py = float(y) + 0.5f;
                    const float w0 = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
                    const float w1 = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
                    if (w0 >= 0.0f && w1 >= 0.0f && w0 + w1 <= 1.0f)
                        covered[size_t(y) * kWidth + x] = true;
                }
            }
        }
    }
}
} // namespace

TEST_F(PlayerTourViews, EveryViewpointShowsSkyAboveTheValley)
{
    ContentStorage content;
    TourViewsApp app;
    app.m_pd3dDevice = device;
    app.m_pStateCache = CDeviceStateCache::GetInstance();
    device->GetDeviceCaps(&app.m_d3dCaps);
    app.m_CameraAspect = static_cast<float>(kWidth) / kHeight;
    app.m_Tuning.SetResourceReader([](std::uint16_t, std::string& bytes) {
        std::ifstream file(TARNWICK_CONTENT_DIR "/Values.txt", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        return !bytes.empty();
    });
    ASSERT_TRUE(app.m_Tuning.LoadFromResource());
    // The shell's filtering and fixed render states, as the player's device has them before the scene loads:
    // alpha-tested cut-outs among them.
    app.ApplyTextureFiltering();
    ASSERT_EQ(app.LoadScene(), S_OK);
    ASSERT_NE(app.m_pMainScene, nullptr);
    ASSERT_NE(app.m_pRiverMaterial, nullptr) << "the river is set up";
    ASSERT_NE(app.m_CameraSequencer.GetCamera(), nullptr) << "MainCamera01 drives the tour";
    EXPECT_FALSE(app.m_Mountains.empty());

    // The viewpoints themselves, in place of the tour's camera.
    app.m_CameraSequencer.SetCamera(nullptr);
    // Everything that draws sky: the sky box (drawn first, by hand), the haze dome and the two cloud layers.
    std::vector<GeomObject*> skyObjects;
    for (const char* name : {"Sky01", "Clouds01", "Clouds02"})
    {
        GeomObject* object = app.m_pMainScene->FindGeomObject(name);
        ASSERT_NE(object, nullptr) << name;
        skyObjects.push_back(object);
    }
    // The first frame reads the sky box and the fog values once.
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    app.DrawScene();
    device->EndScene();
    ASSERT_NE(app.m_Frame.skybox, nullptr);
    GeomObject* const skybox = app.m_Frame.skybox;

    // The forests: every object the alpha-blend override is set on.
    const std::regex trees("Fir.*|Forest.*|Trees.*|River_trees.*");
    std::vector<GeomObject*> treeObjects;
    for (const auto& [objectName, object] : app.m_pMainScene->GetObjects())
    {
        if (object && object->GetType() == ObjectTypeGeomObject && std::regex_match(objectName, trees))
            treeObjects.push_back(static_cast<GeomObject*>(object));
    }
    ASSERT_FALSE(treeObjects.empty());
    size_t grassPixels = 0, grassGreen = 0, grassDark = 0;
    size_t treePixels = 0, treeFootprint = 0, treeSeeThrough = 0;

    // A colour nothing of the valley has.
    constexpr D3DCOLOR kNoSky = 0xFFFF00FF;
    int views = 0;
    int viewsWithSky = 0;
    std::string withoutSky;
    for (int group = 1; group < 20; ++group)
    {
        for (int index = 1; index < 20; ++index)
        {
            char name[32];
            std::snprintf(name, sizeof(name), "Camera%02i_%02i", group, index);
            Camera* camera = app.m_pMainScene->FindCamera(name);
            if (!camera)
                break;
            SCOPED_TRACE(name);
            ++views;
            camera->SetNearPlane(30.0f);
            camera->SetFarPlane(30000.0f);
            app.m_pMainScene->SetCurrentCamera(camera);

            // Where the view shows sky at all: the view drawn without anything of the sky over a colour nothing
            // else has. Fogged ground never comes out as that colour, so what keeps it is sky and nothing else.
            std::vector<std::uint32_t> mask(size_t(kWidth) * kHeight);
            app.m_Frame.skybox = nullptr;
            for (GeomObject* object : skyObjects)
                object->SetVisible(false, true);
            ASSERT_TRUE(DrawView(app, kNoSky, mask));
            app.m_Frame.skybox = skybox;
            for (GeomObject* object : skyObjects)
                object->SetVisible(true, true);

            std::vector<std::uint32_t> pixels(size_t(kWidth) * kHeight);
            ASSERT_TRUE(DrawView(app, app.m_ClearColor, pixels, name));
            std::set<std::uint32_t> colours(pixels.begin(), pixels.end());
            EXPECT_GT(colours.size(), 200u) << "a picture, not one flat colour";

            size_t sky = 0, skyColoured = 0, ground = 0, green = 0;
            std::set<std::uint32_t> skyColours;
            double skyRows = 0, groundRows = 0;
            for (int y = 0; y < kHeight; ++y)
            {
                for (int x = 0; x < kWidth; ++x)
                {
                    const size_t at = size_t(y) * kWidth + x;
                    const std::uint32_t p = pixels[at];
                    const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
                    if ((mask[at] & 0xFFFFFF) == (kNoSky & 0xFFFFFF))
                    {
                        ++sky;
                        skyRows += y;
                        skyColours.insert(p & 0xFFFFFF);
                        // Blue sky, the pale haze towards the horizon and white clouds: never darker than the
                        // fog and never warmer than blue.
                        skyColoured += b >= r && b >= g - 8 && b > 150 ? 1 : 0;
                    }
                    else
                    {
                        ++ground;
                        groundRows += y;
                        green += g > r && g > b ? 1 : 0;
                    }
                }
            }
            EXPECT_GT(green, pixels.size() / 5) << "the valley's green";
            // A view that shows sky must show it where nothing else stands, and above the ground; a view whose
            // every pixel is covered by ground, forest or mountain shows none, and that is all it lacks.
            if (sky > 0)
            {
                ++viewsWithSky;
                EXPECT_GT(double(skyColoured) / sky, 0.97) << "the sky drawn as sky wherever it shows";
                EXPECT_LT(skyRows / sky, groundRows / ground) << "sky above the ground";
                // The clear colour is the fog's, as pale as the haze: the sky box's gradient tells them apart.
                if (sky > pixels.size() / 50)
                {
                    EXPECT_GT(skyColours.size(), 20u) << "the sky box's gradient, not the clear colour";
                }
            }
            else
            {
                withoutSky += std::string(" ") + name;
            }

            // The grass as the player draws it: what it adds is green blades, with no dark fringe where their
            // cut-outs end.
            GrassController* grass = app.m_pGrassController;
            app.m_pGrassController = nullptr;
            std::vector<std::uint32_t> bare(pixels.size());
            ASSERT_TRUE(DrawView(app, app.m_ClearColor, bare));
            app.m_pGrassController = grass;
            for (size_t i = 0; i < pixels.size(); ++i)
            {
                if (!Differs(pixels[i], bare[i]))
                    continue;
                const int r = Channel(pixels[i], 16), g = Channel(pixels[i], 8), b = Channel(pixels[i], 0);
                ++grassPixels;
                grassGreen += g > r && g > b ? 1 : 0;
                grassDark += std::max({r, g, b}) < 48 ? 1 : 0;
            }

            // The trees alone over a colour nothing else has: inside the outline of their quads the background
            // shows wherever the texture is cut out.
            std::vector<Object*> hidden;
            for (const auto& [objectName, object] : app.m_pMainScene->GetObjects())
            {
                if (!object || object->GetType() != ObjectTypeGeomObject || !object->IsVisible() ||
                    std::regex_match(objectName, trees))
                    continue;
                static_cast<GeomObject*>(object)->SetVisible(false, false);
                hidden.push_back(object);
            }
            std::vector<GeomObject*> mountains;
            mountains.swap(app.m_Mountains);
            app.m_Frame.skybox = nullptr;
            app.m_pGrassController = nullptr;
            std::vector<std::uint32_t> treesOnly(pixels.size());
            ASSERT_TRUE(DrawView(app, kNoSky, treesOnly));
            app.m_pGrassController = grass;
            app.m_Frame.skybox = skybox;
            mountains.swap(app.m_Mountains);
            for (Object* object : hidden)
                static_cast<GeomObject*>(object)->SetVisible(true, false);
            std::vector<bool> footprint(pixels.size(), false);
            for (GeomObject* tree : treeObjects)
                MarkFootprint(tree, camera, footprint);
            for (size_t i = 0; i < pixels.size(); ++i)
            {
                const bool background = (treesOnly[i] & 0xFFFFFF) == (kNoSky & 0xFFFFFF);
                treePixels += background ? 0 : 1;
                if (!footprint[i])
                    continue;
                ++treeFootprint;
                treeSeeThrough += background ? 1 : 0;
            }
        }
    }
    EXPECT_GT(grassPixels, 2000u) << "the meadow's grass shows in the tour";
    EXPECT_GT(double(grassGreen) / double(grassPixels), 0.9) << "grass blades are green";
    EXPECT_LT(double(grassDark) / double(grassPixels), 0.01) << "and have no dark fringe";
    EXPECT_GT(treePixels, 5000u) << "the forests show in the tour";
    ASSERT_GT(treeFootprint, treePixels);
    EXPECT_GT(double(treeSeeThrough) / double(treeFootprint), 0.2)
        << "the trees are cut out of their quads: " << treeSeeThrough << " of " << treeFootprint;
    // These four look down from the valley's side onto the slopes across it (01_03, 01_04) or from the meadow into
    // the forested hillside (02_01, 02_04): ground, forest and mountains rise past the top of the frame.
    EXPECT_EQ(withoutSky, " Camera01_03 Camera01_04 Camera02_01 Camera02_04") << "the views that show no sky";
    EXPECT_EQ(viewsWithSky, 12);
    EXPECT_GE(views, 16);
    app.DeleteSceneResources();
    delete app.m_pMainScene;
    app.m_pMainScene = nullptr;
    app.m_pd3dDevice = nullptr;
}

TEST_F(PlayerTourViews, TheRiverRipplesReflectsAndItsRipplesDrift)
{
    ContentStorage content;
    TourViewsApp app;
    app.m_pd3dDevice = device;
    app.m_pStateCache = CDeviceStateCache::GetInstance();
    device->GetDeviceCaps(&app.m_d3dCaps);
    app.m_CameraAspect = static_cast<float>(kWidth) / kHeight;
    app.m_Tuning.SetResourceReader([](std::uint16_t, std::string& bytes) {
        std::ifstream file(TARNWICK_CONTENT_DIR "/Values.txt", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        return !bytes.empty();
    });
    ASSERT_TRUE(app.m_Tuning.LoadFromResource());
    app.ApplyTextureFiltering();
    ASSERT_EQ(app.LoadScene(), S_OK);
    ASSERT_NE(app.m_pRiverMaterial, nullptr);
    GeomObject* river = app.m_pMainScene->FindGeomObject("River02");
    ASSERT_NE(river, nullptr);
    app.m_CameraSequencer.SetCamera(nullptr);

    // The tour's view with the most river in it: the pixels that change when the river is left out.
    std::vector<std::uint32_t> pixels(size_t(kWidth) * kHeight), without(pixels.size());
    std::vector<bool> water;
    std::string best;
    size_t most = 0;
    for (int group = 1; group < 20; ++group)
    {
        for (int index = 1; index < 20; ++index)
        {
            char name[32];
            std::snprintf(name, sizeof(name), "Camera%02i_%02i", group, index);
            Camera* camera = app.m_pMainScene->FindCamera(name);
            if (!camera)
                break;
            camera->SetNearPlane(30.0f);
            camera->SetFarPlane(30000.0f);
            app.m_pMainScene->SetCurrentCamera(camera);
            ASSERT_TRUE(DrawView(app, app.m_ClearColor, pixels));
            river->SetVisible(false, false);
            ASSERT_TRUE(DrawView(app, app.m_ClearColor, without));
            river->SetVisible(true, false);
            std::vector<bool> mask(pixels.size());
            size_t count = 0;
            for (size_t i = 0; i < pixels.size(); ++i)
            {
                mask[i] = Differs(pixels[i], without[i]);
                count += mask[i] ? 1 : 0;
            }
            if (count > most)
            {
                most = count;
                best = name;
                water = mask;
            }
        }
    }
    ASSERT_GT(most, pixels.size() / 50) << "a view shows the river";
    SCOPED_TRACE(best);
    app.m_pMainScene->SetCurrentCamera(app.m_pMainScene->FindCamera(best));

    // Two moments four seconds apart.
    app.m_SceneTimer.SetTime(2.0f);
    std::vector<std::uint32_t> early(pixels.size()), late(pixels.size());
    ASSERT_TRUE(DrawView(app, app.m_ClearColor, early, "RiverEarly"));
    app.m_SceneTimer.SetTime(6.0f);
    ASSERT_TRUE(DrawView(app, app.m_ClearColor, late, "RiverLate"));

    std::set<std::uint32_t> colours;
    double sum = 0.0, squares = 0.0;
    size_t moved = 0, fogColoured = 0;
    const D3DCOLOR fog =
        CTarnwickApp::FogColor(*app.m_Tuning.GetFloat("Fog.ColorR", 0.0f), *app.m_Tuning.GetFloat("Fog.ColorG", 0.0f),
                               *app.m_Tuning.GetFloat("Fog.ColorB", 0.0f));
    for (size_t i = 0; i < early.size(); ++i)
    {
        if (!water[i])
            continue;
        colours.insert(early[i] & 0xFFFFFF);
        const double luminance =
            0.3 * Channel(early[i], 16) + 0.59 * Channel(early[i], 8) + 0.11 * Channel(early[i], 0);
        sum += luminance;
        squares += luminance * luminance;
        moved += Differs(early[i], late[i]) ? 1 : 0;
        fogColoured += Differs(early[i], fog) ? 0 : 1;
    }
    const double mean = sum / double(most);
    const double deviation = std::sqrt(std::max(0.0, squares / double(most) - mean * mean));
    EXPECT_GT(colours.size(), most / 10) << "the water is not one colour";
    EXPECT_GT(deviation, 6.0) << "ripples, glints and reflections vary its brightness";
    EXPECT_LT(fogColoured * 10, most) << "the water is not drawn in the fog's colour";
    EXPECT_GT(moved * 4, most) << "the ripples drift between the two moments: " << moved << " of " << most;
    app.DeleteSceneResources();
    delete app.m_pMainScene;
    app.m_pMainScene = nullptr;
    app.m_pd3dDevice = nullptr;
}
