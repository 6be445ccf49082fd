// The frame end to end under Wine: Direct3D, the adapter and monitor tables, the window, the device with its
// fallbacks, a forced reset and the close.
#include "FakeDirect3D.h"
#include "TestApplication.h"

#include "Engine/CDeviceObject.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/CMouseDevice.h"
#include "Engine/CTimer.h"
#include "Engine/TimeUtils.h"

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <cstdio>
#include <cstring>

using Microsoft::WRL::ComPtr;

namespace
{
// Holds a default-pool texture the way render targets do; counts how often it had to let go.
class DefaultPoolHolder : public CDeviceObject
{
  public:
    // Direct3D 9 refuses a reset while a default-pool resource is still held, so the texture has
    // to go here, before the device is reset. Constructing the holder is enough for the cache's
    // ResetDevice to reach it; the tests make no call to register it.
    void InvalidateDeviceObjects() override
    {
        ++invalidations;
        texture.Reset();
    }
    ComPtr<IDirect3DTexture9> texture;
    int invalidations = 0;
};
} // namespace

TEST(D3DApplicationCreate, OpensWindowCreatesDeviceSurvivesResetAndCloses)
{
    LogMark mark;
    TestApplication app;
    ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
    const std::string created = mark.Since();

    EXPECT_TRUE(app.exitCodes.empty());
    EXPECT_TRUE(app.messageBoxes.empty());
    EXPECT_EQ(app.initBeforeDeviceCalls, 1);
    EXPECT_EQ(app.beforeCreateDeviceCalls, 1);
    EXPECT_EQ(app.initDeviceObjectsCalls, 1);
    EXPECT_TRUE(app.m_bReady);
    EXPECT_TRUE(app.m_bActive);
    EXPECT_TRUE(app.m_bWindowed);
    EXPECT_GE(app.m_AdapterCount, 1u);
    EXPECT_GE(app.m_MonitorCount, 1u);

    // The window of the selected adapter's monitor, of the creation size at the monitor's corner.
    ASSERT_NE(app.m_hWnd, nullptr);
    // Read off the window itself: other test programs sharing the Wine server may hold a window of the same name.
    char className[64] = {}, title[64] = {};
    GetClassNameA(app.m_hWnd, className, sizeof(className));
    GetWindowTextA(app.m_hWnd, title, sizeof(title));
    EXPECT_STREQ(className, "Direct3D Window");
    EXPECT_STREQ(title, "Frame test");
    EXPECT_EQ(app.m_rcWindowClient.right - app.m_rcWindowClient.left, 320);
    EXPECT_EQ(app.m_rcWindowClient.bottom - app.m_rcWindowClient.top, 240);
    EXPECT_EQ(app.m_d3dpp.BackBufferWidth, 320u);
    EXPECT_EQ(app.m_d3dpp.BackBufferHeight, 240u);
    EXPECT_EQ(app.m_d3dsdBackBuffer.Width, 320u);
    EXPECT_TRUE(app.m_fFrameCap == 25.0f || app.m_fFrameCap == 30.0f);

    // The frame clock stands at 0, paused until the first rendered frame.
    ASSERT_EQ(app.m_pFrameTimer, GetGlobalTimer());
    // Letting real time pass shows the pause: a running timer would report about 0.02 s after the
    // update. Resume then does what the first rendered frame would do.
    Sleep(20);
    app.m_pFrameTimer->Update();
    EXPECT_EQ(app.m_pFrameTimer->GetTime(), 0.0);
    EXPECT_EQ(app.m_pFrameTimer->GetFrameTime(), 0.0);
    app.m_pFrameTimer->Resume();

    EXPECT_NE(created.find("Monitor 0 found. l: 0 r: "), std::string::npos) << created;
    EXPECT_NE(created.find("Adapter description: "), std::string::npos);
    EXPECT_NE(created.find("NumberOfAdaptersInGroup = "), std::string::npos);
    EXPECT_NE(created.find("Using device: HAL"), std::string::npos) << created;
    EXPECT_NE(created.find("Available texture memory: "), std::string::npos);
    // The WMI memory query either reads the adapter memory or says it stays unknown.
    EXPECT_TRUE(created.find("Adapter memory: ") != std::string::npos ||
                created.find("FAILED to read the adapter memory through WMI") != std::string::npos);

    // The device state cache and the mouse come with the device.
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    ASSERT_EQ(cache->GetDevice(), app.m_pd3dDevice);
    EXPECT_EQ(cache->GetRenderState(D3DRS_ZENABLE), 1u);
    CMouseDevice* mouse = GetMouseDevice();
    ASSERT_NE(mouse, nullptr);
    const int32_t* totals = mouse->Poll();
    EXPECT_EQ(totals[3], 0);

    // A forced reset: device objects let go of their default-pool resources, the cache returns to the fresh
    // picture, lights included.
    DefaultPoolHolder holder;
    ASSERT_EQ(app.m_pd3dDevice->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                              holder.texture.GetAddressOf(), nullptr),
              D3D_OK);
    // The states are moved off their defaults first, the depth test from 1 to 0 and the anisotropy
    // from 1 to 4, because a reset that left the cache untouched would otherwise go unnoticed.
    cache->SetRenderState(D3DRS_ZENABLE, 0);
    cache->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 4);
    D3DLIGHT9 light = {};
    light.Type = D3DLIGHT_DIRECTIONAL;
    light.Direction = {0.0f, -1.0f, 0.0f};
    light.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    ASSERT_EQ(cache->SetLight(0, &light), D3D_OK);
    ASSERT_EQ(cache->LightEnable(0, TRUE), D3D_OK);
    EXPECT_EQ(cache->GetEnabledLightCount(), 1);

    ASSERT_TRUE(cache->ResetDevice(app.m_pd3dppInUse));
    EXPECT_EQ(holder.invalidations, 1);
    EXPECT_EQ(holder.texture, nullptr);
    EXPECT_EQ(cache->GetRenderState(D3DRS_ZENABLE), 1u);
    EXPECT_EQ(cache->GetSamplerState(0, D3DSAMP_MAXANISOTROPY), 1u);
    EXPECT_EQ(cache->GetEnabledLightCount(), 0);
    EXPECT_FALSE(cache->IsLightEnabled(0));
    // The device after the reset agrees with the cache, and enabling the light reaches it again.
    DWORD value = 0;
    // These reads go to the device itself, past the cache. If the cache still took light 0 for
    // enabled after the reset, a later LightEnable could be dropped as a repeat while the device
    // has it off.
    app.m_pd3dDevice->GetRenderState(D3DRS_ZENABLE, &value);
    EXPECT_NE(value, 0u);
    BOOL enabled = TRUE;
    app.m_pd3dDevice->GetLightEnable(0, &enabled);
    EXPECT_FALSE(enabled);
    ASSERT_EQ(cache->SetLight(0, &light), D3D_OK);
    ASSERT_EQ(cache->LightEnable(0, TRUE), D3D_OK);
    app.m_pd3dDevice->GetLightEnable(0, &enabled);
    EXPECT_TRUE(enabled);
    EXPECT_EQ(cache->GetEnabledLightCount(), 1);
    // And the object creates its resources again on next use.
    EXPECT_EQ(app.m_pd3dDevice->CreateTexture(64, 64, 1, D3DUSAGE_RENDERTARGET, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
                                              holder.texture.GetAddressOf(), nullptr),
              D3D_OK);

    // Closing the window cleans up through the frame.
    LogMark closing;
    // A Direct3D 9 resource keeps a reference to its device, so the texture is released first;
    // otherwise the device would live on after the frame lets go of it.
    holder.texture.Reset();
    // SendMessage returns after the window procedure has handled WM_CLOSE, so the cleanup is
    // complete when the log and the counters are read.
    SendMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
    const std::string closed = closing.Since();
    EXPECT_EQ(app.releaseDeviceObjectsCalls, 1);
    EXPECT_EQ(app.deleteResourcesCalls, 1);
    EXPECT_EQ(app.finalCleanupCalls, 1);
    EXPECT_EQ(app.m_pd3dDevice, nullptr);
    EXPECT_EQ(app.m_pD3D, nullptr);
    EXPECT_EQ(cache->GetDevice(), nullptr);
    EXPECT_FALSE(app.m_bReady);
    EXPECT_NE(FindInOrder(closed, {"Release m_pd3dDevice\n", "Release m_pD3D\n", "FinalCleanup\n"}), std::string::npos)
        << closed;
    app.ReleaseDeviceAndDestroyWindow();
    // Messages left over from closing the window would otherwise stay in this thread's queue and
    // could reach the next test.
    DrainMessages();
}

TEST(D3DApplicationCreate, FailingResetKeepsObjectsReleasedAndTheNextResetRestores)
{
    TestApplication app;
    ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    DefaultPoolHolder holder;

    cache->SetRenderState(D3DRS_ALPHAREF, 77);
    // A copy is spoiled with a back buffer count and a swap effect that Direct3D 9 does not
    // accept, so the application's own parameters stay usable for the second reset.
    D3DPRESENT_PARAMETERS bad = app.m_d3dpp;
    bad.BackBufferCount = 100;
    bad.SwapEffect = static_cast<D3DSWAPEFFECT>(77);
    LogMark mark;
    DWORD start = GetTickCount();
    EXPECT_FALSE(cache->ResetDevice(&bad));
    // A failing reset takes at least 400 ms before it reports back. The unsigned subtraction gives
    // the right span even if GetTickCount wraps to 0 in between.
    EXPECT_GE(GetTickCount() - start, 400u);
    EXPECT_NE(mark.Since().find("FAILED to reset device: D3DERR_INVALIDCALL\n"), std::string::npos) << mark.Since();
    // Objects are released before the attempt, so the count rises although the reset fails. The
    // cached state keeps 77, as the device was not reset; the successful reset below brings
    // D3DRS_ALPHAREF back to its default of 0.
    EXPECT_EQ(holder.invalidations, 1);
    EXPECT_EQ(cache->GetRenderState(D3DRS_ALPHAREF), 77u);

    EXPECT_TRUE(cache->ResetDevice(&app.m_d3dpp));
    EXPECT_EQ(holder.invalidations, 2);
    EXPECT_EQ(cache->GetRenderState(D3DRS_ALPHAREF), 0u);
    app.Cleanup3DEnvironment();
    app.ReleaseDeviceAndDestroyWindow();
}

TEST(D3DApplicationCreate, EveryFailingAttemptIsLoggedInChainOrderAndEndsTheProcess)
{
    TestApplication app;
    ComPtr<FakeDirect3D9> fake = InstallFake(app);
    // Eight refusals are more than the four attempts made, so no fallback can succeed. With four
    // levels reported, the highest quality is 4 - 1 = 3, whatever the setting of 9 asks for.
    fake->createFailures.assign(8, D3DERR_NOTAVAILABLE);
    fake->multiSampleAnswer = std::make_pair(S_OK, 4ul);
    app.fullScreen = true;
    app.m_bAntialiasing = true;
    app.m_AntialiasingQuality = 9;
    app.m_bBlackScreens = false;
    LogMark mark;
    HRESULT hr = app.Create(GetModuleHandleA(nullptr));
    const std::string log = mark.Since();

    EXPECT_EQ(hr, D3DERR_NOTAVAILABLE);
    // The test application records the exit code instead of ending the process, so Create returns
    // and the rest can be checked.
    ASSERT_EQ(app.exitCodes.size(), 1u);
    EXPECT_NE(app.exitCodes[0], 0u);
    EXPECT_EQ(app.m_pd3dDevice, nullptr);
    EXPECT_FALSE(app.m_bReady);
    EXPECT_NE(FindInOrder(log, {"ERROR: Failed to create device D3DERR_NOTAVAILABLE\n",
                                "       Trying to create device in windowed mode\n",
                                "ERROR: Failed to create device D3DERR_NOTAVAILABLE\n",
                                "       Trying to create device without multisampling\n",
                                "ERROR: Failed to create device D3DERR_NOTAVAILABLE\n",
                                "       Trying to create device in 640x480x16 mode\n",
                                "Can't CreateDevice: D3DERR_NOTAVAILABLE!\n", "Error in "}),
              std::string::npos)
        << log;

    // The fallbacks build on each other: full screen with multisampling, then windowed, then
    // without multisampling, and last 640x480 in 16 bits with the copy swap effect. The count is
    // asserted because the indexing below depends on it.
    ASSERT_EQ(fake->calls.size(), 4u);
    const auto& first = fake->calls[0].parameters;
    EXPECT_FALSE(first.Windowed);
    EXPECT_EQ(first.MultiSampleType, D3DMULTISAMPLE_NONMASKABLE);
    EXPECT_EQ(first.MultiSampleQuality, 3u); // clamped to the highest level the device reports
    EXPECT_TRUE(fake->calls[1].parameters.Windowed);
    EXPECT_EQ(fake->calls[1].parameters.MultiSampleType, D3DMULTISAMPLE_NONMASKABLE);
    EXPECT_EQ(fake->calls[2].parameters.MultiSampleType, D3DMULTISAMPLE_NONE);
    const auto& last = fake->calls[3].parameters;
    EXPECT_EQ(last.SwapEffect, D3DSWAPEFFECT_COPY);
    EXPECT_EQ(last.MultiSampleType, D3DMULTISAMPLE_NONE);
    EXPECT_EQ(last.BackBufferWidth, 640u);
    EXPECT_EQ(last.BackBufferHeight, 480u);
    EXPECT_EQ(last.BackBufferFormat, D3DFMT_R5G6B5);
    // Without this flag Direct3D 9 switches the x87 unit of the calling thread to single
    // precision, which would spoil double arithmetic done elsewhere, so each fallback must keep
    // it.
    for (const auto& call : fake->calls)
        EXPECT_TRUE(call.behavior & D3DCREATE_FPU_PRESERVE);
    app.ReleaseDeviceAndDestroyWindow();
}

TEST(D3DApplicationCreate, UnsupportedAntialiasingIsDroppedAndTheDeviceComesUp)
{
    TestApplication app;
    ComPtr<FakeDirect3D9> fake = InstallFake(app);
    // The device claims a level but refuses every multisampled creation.
    fake->multiSampleAnswer = std::make_pair(S_OK, 1ul);
    // The filter looks at the parameters and not at the number of the call, so the device comes up
    // as soon as multisampling is dropped.
    fake->createFilter = [](const D3DPRESENT_PARAMETERS& pp) {
        return pp.MultiSampleType == D3DMULTISAMPLE_NONE ? S_OK : D3DERR_NOTAVAILABLE;
    };
    app.m_bAntialiasing = true;
    app.m_AntialiasingQuality = 2;
    LogMark mark;
    ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK) << mark.Since();
    EXPECT_TRUE(app.exitCodes.empty());
    // Two calls suffice, as the frame is windowed from the start and has no windowed step to try.
    // One reported level leaves quality 1 - 1 = 0, although 2 was wanted.
    ASSERT_EQ(fake->calls.size(), 2u);
    EXPECT_EQ(fake->calls[0].parameters.MultiSampleQuality, 0u);
    EXPECT_EQ(app.m_d3dpp.MultiSampleType, D3DMULTISAMPLE_NONE);
    EXPECT_EQ(app.m_d3dpp.SwapEffect, D3DSWAPEFFECT_DISCARD);
    EXPECT_NE(FindInOrder(mark.Since(), {"ERROR: Failed to create device D3DERR_NOTAVAILABLE\n",
                                         "       Trying to create device without multisampling\n", "Using device: "}),
              std::string::npos)
        << mark.Since();
    app.Cleanup3DEnvironment();
    app.ReleaseDeviceAndDestroyWindow();
}

TEST(D3DApplicationCreate, NoMultisamplingLevelsMeansNoMultisampling)
{
    TestApplication app;
    ComPtr<FakeDirect3D9> fake = InstallFake(app);
    fake->multiSampleAnswer = std::make_pair(S_OK, 0ul);
    app.m_bAntialiasing = true;
    app.m_AntialiasingQuality = 5;
    ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
    // The zero levels are known before the creation, so the first attempt is already made without
    // multisampling and there is no failure to recover from.
    ASSERT_EQ(fake->calls.size(), 1u);
    EXPECT_EQ(fake->calls[0].parameters.MultiSampleType, D3DMULTISAMPLE_NONE);
    EXPECT_EQ(fake->calls[0].parameters.MultiSampleQuality, 0u);
    app.Cleanup3DEnvironment();
    app.ReleaseDeviceAndDestroyWindow();
}

TEST(D3DApplicationCreate, PerfHudAdapterGetsTheReferenceDevice)
{
    TestApplication app;
    ComPtr<FakeDirect3D9> fake = InstallFake(app);
    fake->adapterCount = 2;
    fake->perfHudAdapter = 1;
    // The single refusal hits the first attempt, on the adapter marked by perfHudAdapter. Create
    // still succeeds through a later attempt, so that adapter is a preference and not a
    // requirement.
    fake->createFailures.assign(1, D3DERR_NOTAVAILABLE);
    app.m_SelectedAdapter = 5; // beyond the monitors: back to the first
    ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
    EXPECT_EQ(app.m_SelectedAdapter, 0u);
    ASSERT_GE(fake->calls.size(), 1u);
    EXPECT_EQ(fake->calls[0].adapter, 1u);
    EXPECT_EQ(fake->calls[0].type, D3DDEVTYPE_REF);
    EXPECT_EQ(fake->calls[0].behavior,
              static_cast<DWORD>(D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE));
    app.Cleanup3DEnvironment();
    app.ReleaseDeviceAndDestroyWindow();
}

TEST(D3DApplicationCreate, OtherMonitorsGetTopmostBlackWindowsOnlyWithBlackScreens)
{
    for (bool blackScreens : {true, false})
    {
        TestApplication app;
        app.m_bBlackScreens = blackScreens;
        app.m_System.adapterRamQuery = [](HMONITOR, uint32_t* bytes) {
            *bytes = 0;
            return E_FAIL;
        };
        // The real display first, then two more that no Direct3D adapter drives.
        auto realEnum = app.m_System.enumDisplayDevices;
        // Without a name the function lists display devices by index; with a device's name it
        // lists the monitors on it. Index 0 goes to the real system, indices 1 and 2 become EXTRA1
        // and EXTRA2 with one monitor each, and FALSE from index 3 on ends the listing.
        app.m_System.enumDisplayDevices = [realEnum](const char* name, DWORD index, DISPLAY_DEVICEA* out,
                                                     DWORD flags) -> BOOL {
            if (name && std::strncmp(name, "\\\\.\\EXTRA", 8) == 0)
                return index == 0;
            if (name || index == 0)
                return realEnum(name, index, out, flags);
            if (index > 2)
                return FALSE;
            std::snprintf(out->DeviceName, sizeof(out->DeviceName), "\\\\.\\EXTRA%lu", index);
            out->StateFlags = DISPLAY_DEVICE_ATTACHED_TO_DESKTOP;
            return TRUE;
        };
        auto realSettings = app.m_System.enumDisplaySettings;
        app.m_System.enumDisplaySettings = [realSettings](const char* name, DWORD mode, DEVMODEA* out) -> BOOL {
            if (std::strncmp(name, "\\\\.\\EXTRA", 8) != 0)
                return realSettings(name, mode, out);
            // The character at position 9 is the digit behind the prefix, so EXTRA1 lies at x =
            // 2000 and EXTRA2 at x = 4000, and the two do not overlap.
            out->dmPosition.x = 2000 * (name[9] - '0');
            out->dmPosition.y = 0;
            out->dmPelsWidth = 800;
            out->dmPelsHeight = 600;
            out->dmDisplayFrequency = 60;
            return TRUE;
        };
        // The handles are made up from the left edge: 0x1000 + 2000 and 0x1000 + 4000 are distinct
        // and not null, and they match no Direct3D adapter's monitor, which is why iAdapter is -1
        // below.
        app.m_System.monitorFromRect = [](const RECT* rect, DWORD) {
            return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x1000 + rect->left));
        };
        ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK) << blackScreens;
        ASSERT_EQ(app.m_MonitorCount, 3u);
        EXPECT_EQ(app.m_Monitors[0].hWnd, app.m_hWnd);
        for (uint32_t i = 1; i < 3; ++i)
        {
            EXPECT_EQ(app.m_Monitors[i].iAdapter, -1);
            HWND black = app.m_Monitors[i].hWnd;
            if (!blackScreens)
            {
                EXPECT_EQ(black, nullptr);
                continue;
            }
            ASSERT_NE(black, nullptr);
            EXPECT_TRUE(GetWindowLongA(black, GWL_EXSTYLE) & WS_EX_TOPMOST);
            EXPECT_TRUE(IsWindowVisible(black));
            // The test destroys the black windows itself, before the next round of the loop
            // starts.
            DestroyWindow(black);
        }
        app.Cleanup3DEnvironment();
        app.ReleaseDeviceAndDestroyWindow();
    }
}

TEST(D3DApplicationCreate, MultiSampleQualityIsClampedToTheReportedLevels)
{
    struct Case
    {
        DWORD levels, wanted, quality;
        bool multisampled;
    };
    // The highest quality is levels - 1: 4 levels with 9 wanted give min(9, 3) = 3, and 1 level
    // leaves 0. With no levels the answer is false, which is not the same as multisampling at
    // quality 0.
    const Case cases[] = {{0, 1, 0, false}, {0, 0, 0, false}, {1, 1, 0, true},
                          {4, 1, 1, true},  {4, 9, 3, true},  {8, 0, 0, true}};
    for (const Case& c : cases)
    {
        // The start value of 77 would show if the function left the output alone; it must be set
        // to 0 even when the answer is no multisampling.
        DWORD quality = 77;
        EXPECT_EQ(CD3DApplication::ChooseMultiSampleQuality(c.levels, c.wanted, &quality), c.multisampled)
            << c.levels << " levels";
        EXPECT_EQ(quality, c.quality) << c.levels << " levels, wanted " << c.wanted;
    }
}

TEST(D3DApplicationCreate, FailedInitBeforeDeviceIsReturned)
{
    static int hookCalls;
    // The counter is static so that the lambda without captures can reach it, and set to 0 by hand
    // because the value survives a repeated run in the same process.
    hookCalls = 0;
    g_pfnFatalErrorHook = [] { ++hookCalls; };
    TestApplication app;
    app.initBeforeDeviceResult = E_OUTOFMEMORY;
    LogMark mark;
    EXPECT_EQ(app.Create(GetModuleHandleA(nullptr)), E_OUTOFMEMORY);
    g_pfnFatalErrorHook = nullptr;
    EXPECT_EQ(hookCalls, 1);
    EXPECT_EQ(app.m_pD3D, nullptr);
    EXPECT_EQ(app.m_pd3dDevice, nullptr);
    EXPECT_EQ(app.initDeviceObjectsCalls, 0);
    EXPECT_FALSE(app.m_bReady);
    // The source file's name only, the same on every build machine.
    EXPECT_NE(mark.Since().find("Error in CD3DApplication.cpp, line "), std::string::npos) << mark.Since();
    app.ReleaseDeviceAndDestroyWindow();
}

TEST(D3DApplicationCreate, FailedInitDeviceObjectsReleasesTheDevice)
{
    TestApplication app;
    app.initDeviceObjectsResult = E_FAIL;
    LogMark mark;
    EXPECT_EQ(app.Create(GetModuleHandleA(nullptr)), E_FAIL);
    EXPECT_NE(mark.Since().find("Error: InitDeviceObjects FAILED!\n"), std::string::npos);
    // The device existed when InitDeviceObjects failed, so the release and delete hooks both run
    // once for whatever had been created by then, and the cache forgets the device.
    EXPECT_EQ(app.releaseDeviceObjectsCalls, 1);
    EXPECT_EQ(app.deleteResourcesCalls, 1);
    EXPECT_EQ(app.m_pd3dDevice, nullptr);
    EXPECT_EQ(CDeviceStateCache::GetInstance()->GetDevice(), nullptr);
    ASSERT_EQ(app.exitCodes.size(), 1u);
    EXPECT_EQ(app.exitCodes[0], kFatalStartupExitCode);
    app.ReleaseDeviceAndDestroyWindow();
}

TEST(D3DApplicationCreate, MissingDirect3DShowsTheMessage)
{
    TestApplication app;
    // The cast gives the lambda the return type IDirect3D9*; a bare nullptr would make it
    // std::nullptr_t. Null is also what Direct3DCreate9 returns on failure.
    app.m_System.direct3DCreate = [](UINT) { return static_cast<IDirect3D9*>(nullptr); };
    EXPECT_EQ(app.Create(GetModuleHandleA(nullptr)), E_FAIL);
    ASSERT_EQ(app.messageBoxes.size(), 1u);
    EXPECT_EQ(app.messageBoxes[0], "Frame test|Could not initialize Direct3D. You may\nwant to check that the latest "
                                   "version of\nDirectX is correctly installed on your\nsystem\n\nThis screensaver "
                                   "will now exit.");
}

TEST(D3DApplicationCreate, NoUsableDeviceListsTheAdaptersAndEnds)
{
    TestApplication app;
    // No device reaches pixel shader version 99, so each one is turned down although adapters are
    // present and can be listed in the log.
    app.m_MinPixelShaderVersion = 99;
    LogMark mark;
    EXPECT_EQ(app.Create(GetModuleHandleA(nullptr)), D3DAPPERR_NOHARDWAREDEVICE);
    const std::string log = mark.Since();
    EXPECT_NE(FindInOrder(log, {"No hardware-accelerated Direct3D devices\n", "Device 0:\n", "Adapter description: "}),
              std::string::npos)
        << log;
    ASSERT_EQ(app.messageBoxes.size(), 1u);
    EXPECT_EQ(app.messageBoxes[0].rfind("Frame test|No hardware-accelerated Direct3D devices were found.", 0), 0u);
    ASSERT_EQ(app.exitCodes.size(), 1u);
    EXPECT_EQ(app.exitCodes[0], kFatalStartupExitCode);
    EXPECT_EQ(app.m_pD3D, nullptr);
    // The search for a device fails before a window is made, so no closing calls follow here.
    EXPECT_EQ(app.m_hWnd, nullptr);
}

TEST(D3DApplicationFrame, TestingSwitchNeedsThreeNumbers)
{
    // The real clock is fetched first, because the testing switch gives the frame another one, and
    // the two are compared below.
    CTimer* realClock = GetGlobalTimer();
    {
        TestApplication testing("/s /TESTINGMODE=3,2,1");
        EXPECT_TRUE(testing.m_bTesting);
        EXPECT_EQ(testing.m_TestingScreenshots, 3u);
        EXPECT_EQ(testing.m_TestingFirstDelay, 2u);
        EXPECT_EQ(testing.m_TestingInterval, 1u);
        // The testing clock from the start.
        EXPECT_EQ(g_bTestingMode, 1);
        EXPECT_NE(testing.m_pFrameTimer, realClock);
    }
    // The flag is global and outlives the application, so it is cleared by hand for the tests that
    // follow.
    g_bTestingMode = 0;
}

TEST(D3DApplicationFrame, TestingSwitchWithTwoNumbersOrHugeCountsRunsNormally)
{
    TestApplication two("/TESTINGMODE=3,2");
    EXPECT_FALSE(two.m_bTesting);
    EXPECT_EQ(g_bTestingMode, 0);
    // 99999999999 is above 4294967295, the largest 32-bit value. The switch is refused as a whole
    // instead of being cut down to a wrong number.
    TestApplication huge("/TESTINGMODE=99999999999,2,1");
    EXPECT_FALSE(huge.m_bTesting);
    // A command line is anyone's to make: a digit run this long once ran a recursive matcher's stack out.
    TestApplication endless("/s /TESTINGMODE=1," + std::string(200000, '7') + ",1");
    EXPECT_FALSE(endless.m_bTesting);
    EXPECT_EQ(g_bTestingMode, 0);
}

TEST(D3DApplicationFrame, TheFirstCompleteTestingSwitchCounts)
{
    {
        // The first try has no digits and the second stops after one number, so both are passed
        // over. 4,5,6 is complete and wins; 7,8,9 comes too late.
        TestApplication app("/TESTINGMODE=x /TESTINGMODE=4, /TESTINGMODE=4,5,6 /TESTINGMODE=7,8,9");
        EXPECT_TRUE(app.m_bTesting);
        EXPECT_EQ(app.m_TestingScreenshots, 4u);
        EXPECT_EQ(app.m_TestingFirstDelay, 5u);
        EXPECT_EQ(app.m_TestingInterval, 6u);
    }
    g_bTestingMode = 0;
}

namespace
{
// True when an event of that name exists anywhere in the session.
bool EventExists(const char* name)
{
    // Waiting rights are enough for a probe. The handle is closed at once, since an open handle
    // would keep the named event alive and change what the application finds.
    HANDLE probe = OpenEventA(SYNCHRONIZE, FALSE, name);
    if (!probe)
        return false;
    CloseHandle(probe);
    return true;
}
} // namespace

TEST(D3DApplicationFrame, DefaultsWithoutAShell)
{
    // The manager's event names are the whole session's: another program of it may hold one for a moment.
    const char* const managerEvents[] = {"Quorvane screensaver manager event stop timer",
                                         "Quorvane screensaver manager event monitor power off"};
    bool managerAround = false;
    for (const char* name : managerEvents)
        managerAround = managerAround || EventExists(name);
    TestApplication app;
    // The names are probed before and again after the constructor, which is when the application
    // opens the events. Either hit skips the null checks below, because the application may then
    // have got a real handle.
    for (const char* name : managerEvents)
        managerAround = managerAround || EventExists(name);
    CD3DApplication& frame = app;
    EXPECT_EQ(g_pD3DApp, &frame);
    EXPECT_EQ(frame.GetAppName(), "Undefined");
    EXPECT_EQ(frame.GetAppId(), "Undefined");
    EXPECT_EQ(frame.GetAppVersion(), "0.0.0");
    EXPECT_EQ(frame.GetLanguage(), "en");
    EXPECT_EQ(frame.GetBuildHash(), "");
    EXPECT_EQ(frame.TranslateText("x"), "x");
    if (!managerAround)
    {
        EXPECT_EQ(frame.m_hMonitorPowerTimerStopEvent, nullptr);
        EXPECT_EQ(frame.m_hMonitorPowerOffEvent, nullptr);
    }
    EXPECT_EQ(frame.m_AdapterMemory, -1);
    EXPECT_FLOAT_EQ(frame.m_fFrameCap, 100000.0f);
    EXPECT_TRUE(frame.m_bBlackScreens);

    LogMark mark;
    // No device or window has been created yet, and the cleanup must cope with that: it succeeds
    // and still runs FinalCleanup.
    EXPECT_EQ(frame.Cleanup3DEnvironment(), S_OK);
    EXPECT_EQ(app.finalCleanupCalls, 1);
    EXPECT_NE(mark.Since().find("FinalCleanup\n"), std::string::npos);
}

TEST(D3DApplicationFrame, OutsideEventsAreOpenedWhenTheyExist)
{
    // Both events exist before the application is constructed, and the handles stay open past its
    // end, since a named event vanishes with its last handle. No start event is created here, so
    // that handle is expected to be null.
    HANDLE stop = CreateEventA(nullptr, FALSE, FALSE, "Quorvane screensaver manager event stop timer");
    HANDLE off = CreateEventA(nullptr, FALSE, FALSE, "Quorvane screensaver manager event monitor power off");
    {
        TestApplication app;
        EXPECT_NE(app.m_hMonitorPowerTimerStopEvent, nullptr);
        EXPECT_NE(app.m_hMonitorPowerOffEvent, nullptr);
        EXPECT_EQ(app.m_hMonitorPowerTimerStartEvent, nullptr);
    }
    CloseHandle(stop);
    CloseHandle(off);
}

TEST(D3DApplicationFrame, FrameCapFollowsTheMonitorRefreshRate)
{
    // The table fits one rule: rates divisible by 25 get a cap of 25, the others 30. So 75 % 25 =
    // 0 gives 25 and 144 % 25 = 19 gives 30; a rate of 0 also divides evenly and gets 25.
    const std::pair<uint32_t, float> cases[] = {{50, 25.0f}, {75, 25.0f},  {100, 25.0f}, {59, 30.0f},
                                                {60, 30.0f}, {144, 30.0f}, {0, 25.0f},   {1, 30.0f}};
    HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    for (const auto& [refresh, cap] : cases)
    {
        TestApplication app;
        app.m_System.adapterRamQuery = [](HMONITOR, uint32_t* bytes) {
            *bytes = 0;
            return E_FAIL;
        };
        app.m_bWindowed = true;
        app.m_MonitorCount = 1;
        // The monitor table is filled by hand, so CreateMainWindow can run without the device
        // creation that Create would do.
        app.m_Monitors[0].hMonitor = primary;
        app.m_Monitors[0].rcScreen = {0, 0, 1024, 768};
        app.m_Monitors[0].iAdapter = 0;
        app.m_Monitors[0].dwRefreshRate = refresh;
        ASSERT_EQ(app.CreateMainWindow(), S_OK);
        ASSERT_NE(app.m_hWnd, nullptr);
        EXPECT_FLOAT_EQ(app.m_fFrameCap, cap) << refresh << " Hz";
        EXPECT_FLOAT_EQ(app.m_fMonitorRefreshRate, static_cast<float>(refresh));
        RECT client;
        GetClientRect(app.m_hWnd, &client);
        EXPECT_EQ(client.right, 320);
        EXPECT_EQ(client.bottom, 240);
        DestroyWindow(app.m_hWnd);
    }
}
