// The player's own load and drawing from every viewpoint of the camera tour: sky box, mountains under their fog,
// the valley under its fog and the river water, on the test's device.
#include "CTarnwickApp.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/Camera.h"
#include "Engine/EffectManager.h"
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
    int views = 0;
    int viewsWithSky = 0;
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
            app.m_pStateCache->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, app.m_ClearColor, 1.0f, 0);
            ASSERT_EQ(device->BeginScene(), D3D_OK);
            app.DrawScene();
            device->EndScene();

            Microsoft::WRL::ComPtr<IDirect3DSurface9> back;
            ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.GetAddressOf()), D3D_OK);
            // Kept for a look by eye.
            D3DXSaveSurfaceToFileA((std::string(name) + ".png").c_str(), D3DXIFF_PNG, back.Get(), nullptr, nullptr);
            std::vector<std::uint32_t> pixels(size_t(kWidth) * kHeight);
            ASSERT_TRUE(ReadBackRenderTarget(device, back.Get(), pixels.data(), kWidth, kHeight));
            std::set<std::uint32_t> colours(pixels.begin(), pixels.end());
            EXPECT_GT(colours.size(), 200u) << "a picture, not one flat colour";
            // Sky (light blue) lies above the ground (green); some viewpoints look into the mountains and see none.
            double skyRows = 0, groundRows = 0;
            size_t sky = 0, ground = 0;
            for (int y = 0; y < kHeight; ++y)
            {
                for (int x = 0; x < kWidth; ++x)
                {
                    const std::uint32_t p = pixels[size_t(y) * kWidth + x];
                    const int r = int(p >> 16 & 0xFF), g = int(p >> 8 & 0xFF), b = int(p & 0xFF);
                    if (b > r + 30 && b > 150 && y < kHeight / 2)
                    {
                        ++sky;
                        skyRows += y;
                    }
                    else if (g > r && g > b)
                    {
                        ++ground;
                        groundRows += y;
                    }
                }
            }
            EXPECT_GT(ground, pixels.size() / 5) << "the valley's green";
            if (sky > pixels.size() / 100)
            {
                ++viewsWithSky;
                EXPECT_LT(skyRows / sky, groundRows / ground) << "sky above the ground";
            }
        }
    }
    EXPECT_GE(viewsWithSky * 2, views) << "most viewpoints see the sky";
    EXPECT_GE(views, 5);
    app.DeleteSceneResources();
    delete app.m_pMainScene;
    app.m_pMainScene = nullptr;
    app.m_pd3dDevice = nullptr;
}
