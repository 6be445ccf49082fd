// The benchmarks' replay of a frame's device calls: it must draw the very picture the engine's frame drew, or the
// comparison of the two times says nothing.
#include "RecordingDevice.h"
#include "ReplayComparison.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/CMainStorage.h"
#include "Engine/Camera.h"
#include "Engine/EffectManager.h"
#include "Engine/GeomObject.h"
#include "Engine/Material.h"
#include "Engine/Object.h"
#include "Engine/Scene.h"
#include "Support/TestWindow.h"

#include <d3dx9.h>
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <cstdint>
#include <vector>

namespace
{
constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr D3DCOLOR kClear = D3DCOLOR_XRGB(255, 0, 255);

void PumpMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
    {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Every render, texture-stage and sampler state of the device, and what is bound to it.
std::vector<DWORD> ReadStates(IDirect3DDevice9* device)
{
    std::vector<DWORD> states;
    DWORD value = 0;
    for (DWORD state = 0; state <= 209; ++state)
        states.push_back(SUCCEEDED(device->GetRenderState(D3DRENDERSTATETYPE(state), &value)) ? value : 0xDEADu);
    for (DWORD stage = 0; stage < 8; ++stage)
    {
        for (DWORD type = 1; type <= 32; ++type)
            states.push_back(SUCCEEDED(device->GetTextureStageState(stage, D3DTEXTURESTAGESTATETYPE(type), &value))
                                 ? value
                                 : 0xDEADu);
        for (DWORD type = 1; type <= 13; ++type)
            states.push_back(SUCCEEDED(device->GetSamplerState(stage, D3DSAMPLERSTATETYPE(type), &value)) ? value
                                                                                                          : 0xDEADu);
        Microsoft::WRL::ComPtr<IDirect3DBaseTexture9> texture;
        device->GetTexture(stage, texture.GetAddressOf());
        states.push_back(DWORD(reinterpret_cast<UINT_PTR>(texture.Get())));
    }
    Microsoft::WRL::ComPtr<IDirect3DVertexShader9> vertexShader;
    device->GetVertexShader(vertexShader.GetAddressOf());
    states.push_back(DWORD(reinterpret_cast<UINT_PTR>(vertexShader.Get())));
    Microsoft::WRL::ComPtr<IDirect3DPixelShader9> pixelShader;
    device->GetPixelShader(pixelShader.GetAddressOf());
    states.push_back(DWORD(reinterpret_cast<UINT_PTR>(pixelShader.Get())));
    return states;
}

size_t CountNot(const std::vector<std::uint32_t>& pixels, std::uint32_t colour)
{
    size_t count = 0;
    for (std::uint32_t pixel : pixels)
        count += (pixel & 0xFFFFFFu) != (colour & 0xFFFFFFu) ? 1 : 0;
    return count;
}
} // namespace

TEST(ReplayPicture, ReplayOfATourViewDrawsTheEnginesPicture)
{
    TestWindow window(kWidth, kHeight);
    TestDevice real;
    ASSERT_TRUE(CreateTestDevice(window.GetHwnd(), kWidth, kHeight, real));
    // The engine draws through the recording device from the start, the effect library included.
    real.device->AddRef();
    RecordingDevice* recording = new RecordingDevice(real.device.Get());
    Microsoft::WRL::ComPtr<IDirect3DDevice9> device;
    device.Attach(recording);
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    cache->InvalidateDeviceObjects();
    cache->SetDevice(device.Get());
    ReleaseEffectManager();
    GetEffectManager(Storage::GetMainStorage());
    {
        Scene valley(device.Get());
        valley.SetMaterialFactory(MakeMaterialFactory());
        valley.Load("Tarnwick.SSS", nullptr);
        if (GeomObject* source = valley.FindGeomObject("River01"))
            source->SetVisible(false, true);
        auto frame = [&]() {
            cache->SetRenderState(D3DRS_ZENABLE, D3DZB_TRUE);
            cache->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
            cache->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
            device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kClear, 1.0f, 0);
            device->BeginScene();
            valley.Render();
            device->EndScene();
            device->Present(nullptr, nullptr, nullptr, nullptr);
            PumpMessages();
        };
        auto show = [&](const char* view) {
            Camera* camera = valley.FindCamera(view);
            EXPECT_NE(camera, nullptr) << view;
            if (!camera)
                return false;
            camera->SetAspect(float(kWidth) / kHeight);
            valley.SetCurrentCamera(camera);
            frame();
            frame();
            return true;
        };

        ASSERT_TRUE(show("Camera01_01"));
        ReplayComparison comparison(recording);
        const std::vector<DWORD> before = ReadStates(real.device.Get());
        const ReplayFigures figures = comparison.Check(frame);
        // After the replays the device is where the engine left it, so the state cache's picture of it holds.
        EXPECT_EQ(ReadStates(real.device.Get()), before);
        ASSERT_TRUE(figures.pictureRead);
        // The replay's picture stays in the back buffer (the test device copies it on presenting); kept to look at.
        Microsoft::WRL::ComPtr<IDirect3DSurface9> back;
        if (SUCCEEDED(real.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.GetAddressOf())))
            D3DXSaveSurfaceToFileA("ReplayPicture_Camera01_01.png", D3DXIFF_PNG, back.Get(), nullptr, nullptr);
        const std::vector<std::uint32_t> engine = comparison.GetEnginePicture();
        ASSERT_EQ(engine.size(), size_t(kWidth) * kHeight);
        // A real view of the valley, not an empty frame that any replay would match.
        EXPECT_GT(CountNot(engine, kClear), engine.size() / 2);
        EXPECT_GT(figures.draws, 20u);
        EXPECT_GT(figures.stateCalls, 0u);
        EXPECT_GT(figures.calls, figures.draws + figures.stateCalls);
        EXPECT_EQ(figures.notReplayed, 0u) << "a steady frame creates nothing";
        EXPECT_EQ(figures.differingPixels, 0u);
        EXPECT_EQ(figures.steadyDifferingPixels, 0u) << "replays in a row draw the same";

        // Another view's replay is told apart from this one's picture.
        ASSERT_TRUE(show("Camera03_02"));
        const ReplayFigures other = comparison.Check(frame);
        EXPECT_EQ(other.differingPixels, 0u);
        EXPECT_GT(ReplayComparison::CountDiffering(engine, comparison.GetReplayPicture()), engine.size() / 10);
        recording->ClearRecording();
    }
    ReleaseEffectManager();
    cache->InvalidateDeviceObjects();
    cache->SetDevice(nullptr);
}
