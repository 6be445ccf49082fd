// The shipped valley drawn mesh by mesh with the materials the player makes: the effect library's techniques
// chosen for every package material, their maps, lights and fog.
#include "Engine/CDeviceStateCache.h"
#include "Engine/Camera.h"
#include "Engine/EffectManager.h"
#include "Engine/Material.h"
#include "Engine/Scene.h"

#include "Support/EffectDeviceTest.h"
#include "Support/ContentStorage.h"
#include "Support/LogWatch.h"
#include "Support/SuiteDeviceTest.h"
#include "Support/ValleyPicture.h"
#include "Support/TestWindow.h"

#include <gtest/gtest.h>

#include <d3dx9.h>

namespace
{
constexpr int kWidth = 320;
constexpr int kHeight = 240;

using ValleyMaterialsTest = EffectDeviceTest<kWidth, kHeight>;
} // namespace

TEST_F(ValleyMaterialsTest, TheValleyDrawsFromCamera01_02WithItsRealMaterials)
{
    ContentStorage content;
    LogWatch log;
    {
        Scene sky(device);
        sky.SetMaterialFactory(MakeMaterialFactory());
        sky.Load("Skybox2048.sss", nullptr);
        Scene scene(device);
        scene.SetMaterialFactory(MakeMaterialFactory());
        scene.Load("Tarnwick.SSS", nullptr);
        ASSERT_GT(scene.GetMaterialCount(), 0u);

        Camera* camera = scene.FindCamera("Camera01_02");
        ASSERT_NE(camera, nullptr);
        camera->SetAspect(static_cast<float>(kWidth) / kHeight);
        // The sky box lies beyond the package camera's far plane.
        camera->SetFarPlane(150000.0f);
        scene.SetCurrentCamera(camera);
        sky.Update();
        scene.Update();

        CDeviceStateCache::GetInstance()->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(0, 0, 0), 1.0f, 0);
        ASSERT_EQ(device->BeginScene(), D3D_OK);
        CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
        // The sky box first, without fog and depth writes, as the player draws it.
        cache->PushStates();
        cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
        cache->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
        DrawSceneMeshes(sky, device);
        cache->PopStates();
        cache->PushStates();
        DrawSceneMeshes(scene, device);
        cache->PopStates();
        device->EndScene();

        Microsoft::WRL::ComPtr<IDirect3DSurface9> back;
        ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.GetAddressOf()), D3D_OK);
        D3DXSaveSurfaceToFileA("ValleyRealMaterials.bmp", D3DXIFF_BMP, back.Get(), nullptr, nullptr);
        std::vector<std::uint32_t> pixels(size_t(kWidth) * kHeight);
        ASSERT_TRUE(ReadBackRenderTarget(device, back.Get(), pixels.data(), kWidth, kHeight));
        // The river's water effect is the scene application's to set up; with the package's maps alone it has none.
        ExpectValleyPicture(pixels, kWidth, kHeight, ValleyPictureParts::WithoutRiver);
    }
    const std::string added = log.Added();
    const std::string river = "River_Mat: FAILED to find suitable effect \"Basic.*\" with maps: Diffuse Bump Alpha\n";
    std::string rest = added;
    for (size_t at = rest.find(river); at != std::string::npos; at = rest.find(river))
        rest.erase(at, river.size());
    EXPECT_NE(added.find(river), std::string::npos);
    EXPECT_EQ(rest.find("FAILED"), std::string::npos) << "every other material found its effect:\n"
                                                      << rest.substr(0, 2000);
}
