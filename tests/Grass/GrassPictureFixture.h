#pragma once
// The valley application drawn from a camera of the test's own above the meadow, and the pixels its grass changes.
#include "GrassTestSupport.h"

#include "Engine/CSurface.h"
#include "Engine/Camera.h"

#include "Support/TestWindow.h"

#include <gtest/gtest.h>

#include <d3dx9.h>
#include <wrl/client.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

constexpr int kWidth = 320;
constexpr int kHeight = 240;

struct Picture
{
    std::vector<std::uint32_t> pixels;
    int At(int x, int y) const { return static_cast<int>(pixels[size_t(y) * kWidth + x] & 0xFFFFFF); }
};

inline bool Differs(std::uint32_t a, std::uint32_t b)
{
    int d = 0;
    for (int shift : {0, 8, 16})
        d += std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF));
    return d > 24;
}

class GrassPictures : public GrassAppTest<kWidth, kHeight>
{
  protected:
    void SetUp() override
    {
        GrassAppTest::SetUp();
        ASSERT_NE(Grass(), nullptr);
        // A camera of our own above the meadow's south-west corner, looking over it.
        CSurface* net = Grass()->GetSurface(Grass()->GetSurfaces()[0], 30, 30);
        ASSERT_NE(net, nullptr);
        low = D3DXVECTOR3(net->GetMinX(), net->GetMinY(), net->GetMinHeight());
        high = D3DXVECTOR3(net->GetMaxX(), net->GetMaxY(), net->GetMaxHeight());
        app->m_CameraSequencer.SetCamera(nullptr);
        // The scene owns it, so that every pointer to it goes when the scene does.
        camera = new Camera("GrassView");
        ASSERT_TRUE(app->m_pMainScene->AddObject(camera));
        camera->SetNearPlane(5.0f);
        camera->SetFarPlane(30000.0f);
        camera->SetAspect(static_cast<float>(kWidth) / kHeight);
        camera->SetFov(0.9f);
        app->m_pMainScene->SetCurrentCamera(camera);
        SetShellStates();
    }
    void TearDown() override { GrassAppTest::TearDown(); }

    // The render states the shell sets on its device, at the start and after every reset: alpha-tested parts keep
    // only texels above the reference.
    static void SetShellStates()
    {
        CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
        cache->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
        cache->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        cache->SetRenderState(D3DRS_ALPHAREF, 0);
        cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }

    void LookFrom(const D3DXVECTOR3& eye, const D3DXVECTOR3& at)
    {
        D3DXMATRIX world;
        D3DXMatrixTranslation(&world, eye.x, eye.y, eye.z);
        camera->SetLocalMatrix(world);
        camera->SetWorldMatrix(world);
        camera->SetTargetPoint(at);
        camera->UpdateViewMatrix();
    }

    // The valley as the application draws it; without grass when asked.
    Picture Draw(bool withGrass, const char* file = nullptr)
    {
        GrassController* grass = app->m_pGrassController;
        if (!withGrass)
            app->m_pGrassController = nullptr;
        app->m_pStateCache->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, app->m_ClearColor, 1.0f, 0);
        device->BeginScene();
        app->DrawScene();
        device->EndScene();
        app->m_pGrassController = grass;
        return ReadBack(file);
    }

    // The back buffer as drawn so far.
    Picture ReadBack(const char* file = nullptr)
    {
        Microsoft::WRL::ComPtr<IDirect3DSurface9> back;
        device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.GetAddressOf());
        if (file)
            D3DXSaveSurfaceToFileA(file, D3DXIFF_PNG, back.Get(), nullptr, nullptr);
        Picture picture;
        picture.pixels.resize(size_t(kWidth) * kHeight);
        EXPECT_TRUE(ReadBackRenderTarget(device, back.Get(), picture.pixels.data(), kWidth, kHeight));
        return picture;
    }

    // Pixels that the grass changed, and how many of them are green blades.
    struct Change
    {
        int changed = 0;
        int green = 0;
    };
    static Change Compare(const Picture& with, const Picture& without, int top = 0, int bottom = kHeight)
    {
        Change change;
        for (int y = top; y < bottom; ++y)
        {
            for (int x = 0; x < kWidth; ++x)
            {
                const std::uint32_t a = static_cast<std::uint32_t>(with.At(x, y));
                if (!Differs(a, static_cast<std::uint32_t>(without.At(x, y))))
                    continue;
                ++change.changed;
                const int r = int(a >> 16 & 0xFF), g = int(a >> 8 & 0xFF), b = int(a & 0xFF);
                change.green += g > r && g > b ? 1 : 0;
            }
        }
        return change;
    }

    // The screen position of a world point; false behind the camera or off screen.
    bool Project(const D3DXVECTOR3& point, int& x, int& y)
    {
        const D3DXMATRIX viewProjection = camera->GetViewMatrix() * camera->GetProjectionMatrix();
        D3DXVECTOR4 clip;
        D3DXVec3Transform(&clip, &point, &viewProjection);
        if (clip.w <= 0.0f)
            return false;
        x = static_cast<int>((clip.x / clip.w + 1.0f) * 0.5f * kWidth);
        y = static_cast<int>((1.0f - clip.y / clip.w) * 0.5f * kHeight);
        return x >= 0 && x < kWidth && y >= 0 && y < kHeight;
    }

    D3DXVECTOR3 low, high;
    Camera* camera = nullptr;
};
