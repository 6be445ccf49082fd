// The frame loop: pacing at the frame cap, the lost device, the fade and closing on WM_CLOSE.
#include "LoopTestApplication.h"

#include "Engine/CManagedTexture.h"
#include "Support/TestWindow.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{
using FrameLoop = RealTimeLoopTest;

// The centre pixel of the back buffer as X8R8G8B8.
uint32_t CenterOfBackBuffer(LoopTestApplication& app)
{
    Microsoft::WRL::ComPtr<IDirect3DSurface9> back;
    if (FAILED(app.m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.GetAddressOf())))
        return 0xDEADBEEF;
    const int w = static_cast<int>(app.m_d3dsdBackBuffer.Width), h = static_cast<int>(app.m_d3dsdBackBuffer.Height);
    std::vector<uint32_t> pixels(static_cast<size_t>(w) * h);
    if (!ReadBackRenderTarget(app.m_pd3dDevice, back.Get(), pixels.data(), w, h))
        return 0xDEADBEEF;
    return pixels[static_cast<size_t>(h / 2) * w + w / 2] & 0x00FFFFFF;
}
} // namespace

TEST_F(FrameLoop, PresentsAtTheFrameCapAndClosesOnWmClose)
{
    LoopTestApplication app;
    ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
    app.m_fFrameCap = 30.0f;

    const DWORD measureMs = 3000;
    DWORD start = 0;
    uint32_t framesAtStart = 0;
    // Measure after the first frame, so device warm-up does not count against the cap.
    app.onIdle = [&] {
        if (start == 0 && app.m_RenderedFrames >= 1)
        {
            start = GetTickCount();
            framesAtStart = app.m_RenderedFrames;
        }
        else if (start != 0 && GetTickCount() - start >= measureMs && app.m_hWnd)
        {
            PostMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
            app.onIdle = nullptr;
        }
    };
    const int result = app.Run();

    EXPECT_EQ(result, 0);
    // A smoke check on the wall clock: other programs share the machine, so only the cap itself is firm (the
    // pacing is checked to the frame on a hand-moved clock below).
    const double frames = app.m_RenderedFrames - framesAtStart;
    const double expected = 30.0 * measureMs / 1000.0;
    EXPECT_GT(frames, 0.0);
    EXPECT_LE(frames, expected * 1.1 + 2) << "rendered " << app.m_RenderedFrames;
    EXPECT_LE(app.m_fFPS, 34.0f);
    // The close request cleaned up and quit the loop.
    EXPECT_FALSE(app.m_bReady);
    EXPECT_FALSE(app.m_bActive);
    EXPECT_EQ(app.m_pd3dDevice, nullptr);
    EXPECT_EQ(app.finalCleanupCalls, 1);
    EXPECT_EQ(app.m_hWnd, nullptr);
    EXPECT_TRUE(app.messageBoxes.empty());
    // The frame clock ran from the first frame on, so the scene saw time pass.
    ASSERT_GE(app.sceneTimes.size(), 2u);
    EXPECT_GT(app.sceneTimes.back(), app.sceneTimes.front());
}

TEST_F(FrameLoop, FailingRenderSceneEndsTheLoop)
{
    LoopTestApplication app;
    ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
    app.onFrameRendered = [&] { app.renderSceneResult = E_FAIL; };
    EXPECT_EQ(app.Run(), 0);
    EXPECT_EQ(app.renderSceneCalls, 2);
    EXPECT_EQ(app.m_pd3dDevice, nullptr);
}

TEST_F(FrameLoop, LostDeviceStopsTheClockUntilTheResetAndTimeGoesOnWithoutTheLostSpan)
{
    LoopTestApplication app;
    ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
    HRESULT cooperative = D3D_OK;
    app.m_System.testCooperativeLevel = [&](IDirect3DDevice9* device) {
        return cooperative == D3D_OK ? device->TestCooperativeLevel() : cooperative;
    };

    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    const double before = app.m_pFrameTimer->GetTime();
    const int scenesBefore = app.renderSceneCalls;

    cooperative = D3DERR_DEVICELOST;
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ(app.Render3DEnvironment(), S_OK);
        // Nothing is drawn, and the clock stands still, for every reader.
        EXPECT_EQ(app.m_pFrameTimer->GetTime(), before);
        EXPECT_EQ(app.m_pFrameTimer->GetFrameTime(), 0.0);
        app.m_pFrameTimer->Update();
        EXPECT_EQ(app.m_pFrameTimer->GetTime(), before);
    }
    EXPECT_EQ(app.renderSceneCalls, scenesBefore);
    EXPECT_EQ(app.restoreCalls, 0);

    cooperative = D3DERR_DEVICENOTRESET;
    EXPECT_EQ(app.Render3DEnvironment(), S_OK);
    EXPECT_EQ(app.restoreCalls, 1);
    EXPECT_EQ(app.renderSceneCalls, scenesBefore);

    cooperative = D3D_OK;
    ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    EXPECT_EQ(app.renderSceneCalls, scenesBefore + 1);
    // Half a second was lost; the frame after the reset moves on by a frame's time, not by that span.
    const double after = app.m_pFrameTimer->GetTime();
    EXPECT_GT(after, before);
    EXPECT_LT(after - before, 0.25);

    // Any other failure of the cooperative test ends the frame with a log line.
    LoopLogMark mark;
    cooperative = D3DERR_DRIVERINTERNALERROR;
    EXPECT_EQ(app.Render3DEnvironment(), D3DERR_DRIVERINTERNALERROR);
    EXPECT_NE(mark.Since().find("TestCooperativeLevel FAILED: D3DERR_DRIVERINTERNALERROR"), std::string::npos)
        << mark.Since();
    cooperative = D3D_OK;
    SendMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
}

TEST_F(FrameLoop, FadeCoversTheSceneByItsLevel)
{
    LoopTestApplication app;
    ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
    app.sceneColor = D3DCOLOR_XRGB(0xFF, 0xFF, 0xFF);

    struct Case
    {
        float level;
        int expected;
    };
    const Case cases[] = {{0.0f, 0x00}, {0.5f, 0x80}, {0.25f, 0x40}, {254.0f / 255.0f, 0xFF}, {1.0f, 0xFF}};
    for (const Case& c : cases)
    {
        app.m_fFadeLevel = c.level;
        ASSERT_EQ(app.Render3DEnvironment(), S_OK);
        const uint32_t pixel = CenterOfBackBuffer(app);
        for (int shift : {0, 8, 16})
            EXPECT_NEAR(static_cast<int>((pixel >> shift) & 0xFF), c.expected, 2)
                << "fade level " << c.level << " pixel " << std::hex << pixel;
    }
    // The fade leaves the state cache as it found it.
    EXPECT_EQ(CDeviceStateCache::GetInstance()->GetUndoDepth(), 0);
    SendMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
}

TEST(FrameLimiter, PacesFramesOnTheHandMovedClock)
{
    g_bTestingMode = 0;
    ManualSystemClock clock;
    ScopedSystemClock installed(&clock);
    // The caps the frame takes from the monitor: 25 for refresh rates divisible by 25, else 30.
    for (const float cap : {30.0f, 25.0f})
    {
        LoopTestApplication app;
        app.m_fFrameCap = cap;
        ASSERT_FALSE(app.IsFrameDue());
        // Polled every millisecond as the loop does: frames come one period apart, never two in one poll.
        std::vector<uint32_t> due;
        for (uint32_t ms = 1; ms <= 30000; ++ms)
        {
            clock.Advance(0.001);
            if (app.IsFrameDue())
                due.push_back(ms);
        }
        ASSERT_FALSE(due.empty());
        const double period = 1000.0 / cap;
        EXPECT_NEAR(due.front(), period, 1.0) << cap;
        for (size_t i = 1; i < due.size(); ++i)
        {
            const uint32_t gap = due[i] - due[i - 1];
            EXPECT_TRUE(gap == static_cast<uint32_t>(period) || gap == static_cast<uint32_t>(period) + 1)
                << cap << ": frame " << i << " after " << gap << " ms";
        }
        // The overshoot of each frame counts towards the next, so the average stays at the cap.
        EXPECT_NEAR(static_cast<double>(due.size()), 30.0 * cap, 1.0) << cap;

        // A poll that comes late (the machine was busy) presents once rather than catching up with a burst, and
        // the next frame comes within one period.
        clock.Advance(0.5);
        EXPECT_TRUE(app.IsFrameDue());
        EXPECT_FALSE(app.IsFrameDue());
        int waited = 0;
        do
        {
            clock.Advance(0.001);
            ++waited;
        } while (!app.IsFrameDue() && waited < 1000);
        EXPECT_LE(waited, static_cast<int>(period) + 1) << cap;
    }
}

TEST(PresentToSwapChains, SecondHeadGetsTheCentrePartWithItsOwnAspect)
{
    struct Case
    {
        UINT sw, sh, dw, dh;
        RECT expected;
    };
    const Case cases[] = {
        // 16:9 main head, 4:3 second head: the centre 4:3 part.
        {1920, 1080, 1024, 768, {240, 0, 1680, 1080}},
        // 4:3 main head, 16:9 second head: a centred band.
        {1024, 768, 1920, 1080, {0, 96, 1024, 672}},
        // Same aspect: all of it.
        {800, 600, 1024, 768, {0, 0, 800, 600}},
    };
    for (const Case& c : cases)
    {
        const RECT r = CD3DApplication::CenteredSourceRect(c.sw, c.sh, c.dw, c.dh);
        EXPECT_EQ(r.left, c.expected.left) << c.sw << "x" << c.sh << " on " << c.dw << "x" << c.dh;
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
    }
}

TEST_F(FrameLoop, WallpaperPresentsOnlyWithTheMonitorOnAndNoScreensaverRunning)
{
    LoopTestApplication app;
    app.m_bWallpaperMode = true;
    app.m_bMonitorOn = false;
    EXPECT_FALSE(app.CanRender());
    app.m_bMonitorOn = true;
    m_Power.screenSaverRunning = true;
    EXPECT_FALSE(app.CanRender());
    m_Power.screenSaverRunning = false;
    EXPECT_TRUE(app.CanRender());
    app.m_bWallpaperMode = false;
    m_Power.screenSaverRunning = true;
    EXPECT_TRUE(app.CanRender());
}

TEST_F(FrameLoop, WallpaperFramesGoToTheWallpaperTargetOrTheFlagIsDropped)
{
    LoopTestApplication app;
    ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
    app.sceneColor = D3DCOLOR_XRGB(0x20, 0x90, 0x30);
    // The shell's renderer is never called by the render step; any object stands for it here.
    int renderer = 0;
    app.m_pDesktopRenderer = reinterpret_cast<DesktopRenderer*>(&renderer);
    app.m_bWallpaperMode = true;
    app.m_bWallpaperTargetInUse = true;

    CManagedTexture* target = new CManagedTexture(app.m_d3dsdBackBuffer.Width, app.m_d3dsdBackBuffer.Height);
    target->AddRef();
    app.m_pWallpaperRenderTarget = target;
    ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    EXPECT_TRUE(app.m_bWallpaperTargetInUse);
    Microsoft::WRL::ComPtr<IDirect3DSurface9> bound;
    ASSERT_EQ(app.m_pd3dDevice->GetRenderTarget(0, bound.GetAddressOf()), D3D_OK);
    Microsoft::WRL::ComPtr<IDirect3DSurface9> level;
    ASSERT_EQ(target->GetTexture()->GetSurfaceLevel(0, level.GetAddressOf()), D3D_OK);
    EXPECT_EQ(bound.Get(), level.Get());

    // Without a texture the frame renders to the back buffer again and says why.
    LoopLogMark mark;
    app.m_pWallpaperRenderTarget = nullptr;
    ASSERT_EQ(app.Render3DEnvironment(), S_OK);
    EXPECT_FALSE(app.m_bWallpaperTargetInUse);
    EXPECT_NE(mark.Since().find("Failed to set render target: "), std::string::npos);

    bound.Reset();
    level.Reset();
    Microsoft::WRL::ComPtr<IDirect3DSurface9> back;
    app.m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.GetAddressOf());
    app.m_pd3dDevice->SetRenderTarget(0, back.Get());
    back.Reset();
    target->Release();
    app.m_pDesktopRenderer = nullptr;
    app.m_bWallpaperMode = false;
    SendMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
}
