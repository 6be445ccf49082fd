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
        const ReplayFigures figures = comparison.Check(frame);
        ASSERT_TRUE(figures.pictureRead);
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

        // After the replays the device is where the engine left it: its next frame draws the same picture again.
        std::vector<std::uint32_t> next;
        recording->CaptureAtPresent(&next);
        frame();
        EXPECT_EQ(ReplayComparison::CountDiffering(engine, next), 0u);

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
