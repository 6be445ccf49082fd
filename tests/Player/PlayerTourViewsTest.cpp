// The player's own load and drawing from every viewpoint of the camera tour: sky box, mountains under their fog,
// the valley under its fog and the river water, on the test's device.
#include "CTarnwickApp.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/Camera.h"
#include "Engine/EffectManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Scene.h"

#include "Support/EffectDeviceTest.h"
#include "Support/ContentStorage.h"
#include "Support/SuiteDeviceTest.h"
#include "Support/TestWindow.h"
#include "Support/ValleyPicture.h"

#include <gtest/gtest.h>

#include <d3dx9.h>

#include <cstdio>
#include <fstream>
#include <iterator>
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

// One frame of the application's drawing over the clear colour, read back; kept as a picture when named.
bool DrawView(CTarnwickApp& app, D3DCOLOR clear, std::vector<std::uint32_t>& pixels, const char* keep = nullptr)
{
    IDirect3DDevice9* device = app.m_pd3dDevice;
    app.m_pStateCache->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, clear, 1.0f, 0);
    if (device->BeginScene() != D3D_OK)
        return false;
    app.DrawScene();
    device->EndScene();
    Microsoft::WRL::ComPtr<IDirect3DSurface9> back;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.GetAddressOf())))
        return false;
    if (keep)
        D3DXSaveSurfaceToFileA((std::string(keep) + ".png").c_str(), D3DXIFF_PNG, back.Get(), nullptr, nullptr);
    return ReadBackRenderTarget(device, back.Get(), pixels.data(), kWidth, kHeight);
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
            constexpr D3DCOLOR kNoSky = 0xFFFF00FF;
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
                    EXPECT_GT(skyColours.size(), 20u) << "the sky box's gradient, not the clear colour";
            }
            else
            {
                withoutSky += std::string(" ") + name;
            }
        }
    }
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
