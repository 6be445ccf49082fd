// The valley's textures take their mip levels from "MipMapNumber" through the shell's texture filtering: with the
// shipped 0 every scene texture has its full chain (the sky box keeps its one level), and the far slope of a tour
// view is calm instead of speckled. Pictures of the same view with and without the chains stay in the run folder.
#include "TestPaths.h"
#include "CTarnwickApp.h"

#include "Engine/AlphaMap.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/Camera.h"
#include "Engine/DiffuseAlphaMap.h"
#include "Engine/LightMap.h"
#include "Engine/Scene.h"

#include "Support/ContentStorage.h"
#include "Support/EffectDeviceTest.h"
#include "Support/ValleyPicture.h"

#include <gtest/gtest.h>

#include <d3dx9.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{
constexpr int kWidth = 320;
constexpr int kHeight = 240;

class MipLevelsApp : public CTarnwickApp
{
  public:
    MipLevelsApp() : CTarnwickApp(std::string()) {}
    void InitSound() override {}
};

using PlayerMipLevels = EffectDeviceTest<kWidth, kHeight>;

// 1 + the halvings that bring the larger side to 1: a full chain.
UINT FullChain(UINT width, UINT height)
{
    UINT levels = 1;
    for (UINT side = width > height ? width : height; side > 1; side >>= 1)
        ++levels;
    return levels;
}

struct ChainCount
{
    int textures = 0;
    int fullChains = 0;
    int singleLevels = 0;
    std::string others;
};

// The 2D textures of a scene's texture cache by how many levels they carry.
ChainCount CountChains(Scene& scene)
{
    ChainCount count;
    for (const auto& [key, texture] : scene.GetTextureCache())
    {
        if (!texture || texture->GetType() != D3DRTYPE_TEXTURE)
            continue;
        D3DSURFACE_DESC top = {};
        static_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(0, &top);
        const UINT levels = texture->GetLevelCount();
        ++count.textures;
        if (levels == FullChain(top.Width, top.Height))
            ++count.fullChains;
        else if (levels == 1)
            ++count.singleLevels;
        else
            count.others += " " + key.first + ":" + std::to_string(levels);
    }
    return count;
}

// Mean difference of brightness between neighbouring pixels over the top third of the picture, where the view
// shows the far slope: what shimmers when a texture is sampled far below its size.
double FarSlopeSpeckle(const std::vector<std::uint32_t>& pixels)
{
    double sum = 0.0;
    int count = 0;
    for (int y = 0; y < kHeight / 3; ++y)
    {
        for (int x = 0; x + 1 < kWidth; ++x)
        {
            auto brightness = [](std::uint32_t p) {
                return 0.299 * (p >> 16 & 0xFF) + 0.587 * (p >> 8 & 0xFF) + 0.114 * (p & 0xFF);
            };
            sum +=
                std::fabs(brightness(pixels[size_t(y) * kWidth + x]) - brightness(pixels[size_t(y) * kWidth + x + 1]));
            ++count;
        }
    }
    return count ? sum / count : 0.0;
}

struct ViewResult
{
    ChainCount scene;
    ChainCount skybox;
    double speckle = 0.0;
};

// The player's own load with the given "MipMapNumber", then one frame of the tour view, kept as a picture.
bool LoadAndDraw(IDirect3DDevice9* device, float mipMapNumber, const char* picture, ViewResult& result)
{
    MipLevelsApp app;
    app.m_pd3dDevice = device;
    app.m_pStateCache = CDeviceStateCache::GetInstance();
    device->GetDeviceCaps(&app.m_d3dCaps);
    app.m_CameraAspect = static_cast<float>(kWidth) / kHeight;
    app.m_Tuning.SetResourceReader([](std::uint16_t, std::string& bytes) {
        std::ifstream file(TARNWICK_CONTENT_DIR "/Values.txt", std::ios::binary);
        bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        return !bytes.empty();
    });
    if (!app.m_Tuning.LoadFromResource())
        return false;
    *app.m_Tuning.GetValue("MipMapNumber") = mipMapNumber;
    // As the device-object set-up does before the scene loads.
    app.ApplyTextureFiltering();
    const HRESULT loaded = app.LoadScene();
    bool drawn = false;
    if (SUCCEEDED(loaded) && app.m_pMainScene && app.m_pSkyboxScene)
    {
        result.scene = CountChains(*app.m_pMainScene);
        result.skybox = CountChains(*app.m_pSkyboxScene);
        app.m_CameraSequencer.SetCamera(nullptr);
        if (Camera* camera = app.m_pMainScene->FindCamera("Camera01_03"))
        {
            camera->SetNearPlane(30.0f);
            camera->SetFarPlane(30000.0f);
            app.m_pMainScene->SetCurrentCamera(camera);
            std::vector<std::uint32_t> pixels(size_t(kWidth) * kHeight);
            // The first frame reads the sky box and the fog values once; the second is the picture.
            for (int frame = 0; frame < 2; ++frame)
            {
                app.m_pStateCache->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
                device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, app.m_ClearColor, 1.0f, 0);
                if (device->BeginScene() != D3D_OK)
                    break;
                app.DrawScene();
                device->EndScene();
            }
            Microsoft::WRL::ComPtr<IDirect3DSurface9> back;
            if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.GetAddressOf())))
            {
                D3DXSaveSurfaceToFileA(picture, D3DXIFF_PNG, back.Get(), nullptr, nullptr);
                drawn = ReadBackRenderTarget(device, back.Get(), pixels.data(), kWidth, kHeight);
                result.speckle = FarSlopeSpeckle(pixels);
            }
        }
    }
    app.DeleteSceneResources();
    delete app.m_pMainScene;
    app.m_pMainScene = nullptr;
    app.m_pd3dDevice = nullptr;
    return drawn;
}
} // namespace

TEST_F(PlayerMipLevels, SceneTexturesGetFullChainsAndTheFarSlopeCalmsDown)
{
    ContentStorage content;
    ViewResult chains, single;
    ASSERT_TRUE(LoadAndDraw(device, 0.0f, "MipLevels_FullChains.png", chains));
    ASSERT_TRUE(LoadAndDraw(device, 1.0f, "MipLevels_OneLevel.png", single));

    // The shipped value: every texture of the valley has its whole chain, read back from the textures themselves.
    EXPECT_GT(chains.scene.textures, 10);
    EXPECT_EQ(chains.scene.fullChains, chains.scene.textures) << chains.scene.others;
    // The sky box is loaded with one level whatever the setting, and the setting is put back afterwards.
    EXPECT_GT(chains.skybox.textures, 0);
    EXPECT_EQ(chains.skybox.singleLevels, chains.skybox.textures) << chains.skybox.others;
    // One level asked for: one level everywhere.
    EXPECT_EQ(single.scene.singleLevels, single.scene.textures) << single.scene.others;

    std::printf("far slope speckle: %.2f with full chains, %.2f with one level\n", chains.speckle, single.speckle);
    EXPECT_LT(chains.speckle, single.speckle * 0.8) << "the far slope shimmers less with the chains";

    // The texture kinds start every other test with their one level.
    g_nDiffuseMipLevels = g_nDiffuseAlphaMipLevels = 1;
    LightMap::SetMipLevels(1);
    AlphaMap::SetMipLevels(1);
}
