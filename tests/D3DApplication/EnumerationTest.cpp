// Adapter, mode and monitor tables: what is kept, in which order, and where the tables end.
#include "FakeDirect3D.h"
#include "TestApplication.h"

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <cstring>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace
{
// Runs the application's enumeration against a FakeDirect3D9 built around a real Direct3D object.
// A test sets modes or an adapter count on the fake where it needs fixed input, then calls
// BuildDeviceList, which has to come before any look at the adapter table.
class EnumerationTest : public testing::Test
{
  protected:
    void SetUp() override
    {
        // Attach takes the new object over without adding a reference, so the AddRef below is the
        // one that belongs to app.m_pD3D and that TearDown releases.
        fake.Attach(new FakeDirect3D9(Direct3DCreate9(D3D_SDK_VERSION)));
        fake->AddRef();
        app.m_pD3D = fake.Get();
    }
    void TearDown() override
    {
        if (app.m_pD3D)
            app.m_pD3D->Release();
        // Cleared because app lives on until the fixture is destroyed and must not keep a pointer
        // it no longer has a reference for.
        app.m_pD3D = nullptr;
    }

    TestApplication app;
    ComPtr<FakeDirect3D9> fake;
};

// The parameters follow the field order of D3DDISPLAYMODE, so the refresh rate stands before the
// format.
D3DDISPLAYMODE Mode(UINT w, UINT h, UINT refresh, D3DFORMAT f)
{
    return D3DDISPLAYMODE{w, h, refresh, f};
}

// A display system of the test's making, for the monitor enumeration.
struct FakeDisplays
{
    struct Device
    {
        std::string name;
        std::string adapterText;
        DWORD flags;
        RECT rect;
        DWORD refresh;
    };
    std::vector<Device> devices;

    // Replaces three of the application's system calls. Two of the lambdas capture this and read
    // devices at the time of the call, so this object must stay alive and in place for as long as
    // the application may enumerate monitors; displays added after Install are still seen.
    void Install(CD3DApplication& app)
    {
        app.m_System.enumDisplayDevices = [this](const char* name, DWORD index, DISPLAY_DEVICEA* out, DWORD) {
            // As with the Win32 function, a null name walks the display adapters, while an
            // adapter's name asks for the monitors attached to it.
            if (name)
            {
                // Each adapter has exactly one monitor, at index 0.
                if (index != 0)
                    return FALSE;
                lstrcpynA(out->DeviceString, (std::string("Monitor on ") + name).c_str(), sizeof(out->DeviceString));
                return TRUE;
            }
            // FALSE past the last entry is what ends the caller's walk.
            if (index >= devices.size())
                return FALSE;
            lstrcpynA(out->DeviceName, devices[index].name.c_str(), sizeof(out->DeviceName));
            lstrcpynA(out->DeviceString, devices[index].adapterText.c_str(), sizeof(out->DeviceString));
            out->StateFlags = devices[index].flags;
            return TRUE;
        };
        // The mode number is ignored: a display has one mode, its size taken from the rectangle.
        // An unknown name fails.
        app.m_System.enumDisplaySettings = [this](const char* name, DWORD, DEVMODEA* out) {
            for (const Device& d : devices)
            {
                if (d.name == name)
                {
                    out->dmPosition.x = d.rect.left;
                    out->dmPosition.y = d.rect.top;
                    out->dmPelsWidth = d.rect.right - d.rect.left;
                    out->dmPelsHeight = d.rect.bottom - d.rect.top;
                    out->dmDisplayFrequency = d.refresh;
                    return TRUE;
                }
            }
            return FALSE;
        };
        // Makes up a handle from the left edge: 0 gives 0x1000 and 1920 gives 0x1780. The offset
        // keeps the handle of a display at the origin from being null.
        app.m_System.monitorFromRect = [](const RECT* rect, DWORD) {
            return reinterpret_cast<HMONITOR>(static_cast<uintptr_t>(0x1000 + rect->left));
        };
    }
};
} // namespace

TEST_F(EnumerationTest, RealAdapterModesAreSortedFilteredAndUsable)
{
    ASSERT_EQ(app.BuildDeviceList(), S_OK);
    ASSERT_GE(app.m_AdapterCount, 1u);
    EXPECT_TRUE(app.m_bWindowed);
    const D3DAdapterInfo& adapter = app.m_Adapters[0];
    ASSERT_EQ(adapter.dwNumDevices, 1u);
    const D3DDeviceInfo& device = adapter.devices[0];
    EXPECT_EQ(device.DeviceType, D3DDEVTYPE_HAL);
    EXPECT_STREQ(device.strDesc, "HAL");
    EXPECT_TRUE(device.bCanDoWindowed);
    ASSERT_GT(device.dwNumModes, 0u);
    for (uint32_t m = 0; m < device.dwNumModes; ++m)
    {
        const D3DModeInfo& mode = device.modes[m];
        EXPECT_GE(mode.Width, 640u);
        EXPECT_GE(mode.Height, 480u);
        EXPECT_TRUE(mode.Format == D3DFMT_R5G6B5 || mode.Format == D3DFMT_X8R8G8B8);
        EXPECT_NE(mode.DepthStencilFormat, D3DFMT_UNKNOWN);
        if (m > 0)
        {
            // The refresh rate is 0 on both sides so that it cannot affect the comparison. A
            // result strictly below 0 for each neighbouring pair proves both the ascending order
            // and that no mode appears twice.
            D3DDISPLAYMODE a = {device.modes[m - 1].Width, device.modes[m - 1].Height, 0, device.modes[m - 1].Format};
            D3DDISPLAYMODE b = {mode.Width, mode.Height, 0, mode.Format};
            EXPECT_LT(CompareEnumeratedModes(&a, &b), 0) << "mode " << m;
        }
    }
    // The current mode is the desktop mode.
    D3DDISPLAYMODE desktop;
    fake->GetAdapterDisplayMode(0, &desktop);
    const D3DModeInfo& current = device.modes[device.dwCurrentMode];
    EXPECT_EQ(current.Width, desktop.Width);
    EXPECT_EQ(current.Height, desktop.Height);

    LogMark mark;
    EXPECT_GT(app.LogSupportedTextureFormats(0, desktop.Format), 0);
    EXPECT_NE(mark.Since().find("D3DFMT_A8R8G8B8\n"), std::string::npos);
    EXPECT_GT(app.LogSupportedDepthFormats(desktop.Format), 0);
    EXPECT_NE(mark.Since().find("D3DFMT_D24S8\n"), std::string::npos);
}

TEST_F(EnumerationTest, ModesDifferingOnlyInRefreshRateAppearOnce)
{
    // Six modes go in and three stay: the two 800x600 entries become one, 320x240 is too small,
    // and 640x400 is wide enough but below the minimum height of 480.
    fake->modes[D3DFMT_X8R8G8B8] = {Mode(1024, 768, 60, D3DFMT_X8R8G8B8), Mode(800, 600, 60, D3DFMT_X8R8G8B8),
                                    Mode(800, 600, 75, D3DFMT_X8R8G8B8),  Mode(320, 240, 60, D3DFMT_X8R8G8B8),
                                    Mode(640, 400, 60, D3DFMT_X8R8G8B8),  Mode(640, 480, 60, D3DFMT_X8R8G8B8)};
    // An empty list for the 16-bit format, so that only the modes above can fill the table.
    fake->modes[D3DFMT_R5G6B5] = {};
    ASSERT_EQ(app.BuildDeviceList(), S_OK);
    const D3DDeviceInfo& device = app.m_Adapters[0].devices[0];
    ASSERT_EQ(device.dwNumModes, 3u);
    EXPECT_EQ(device.modes[0].Width, 640u);
    EXPECT_EQ(device.modes[1].Width, 800u);
    EXPECT_EQ(device.modes[2].Width, 1024u);

    // The refresh rate plays no part in the search: 85 Hz is not in the list, yet 800x600 is found
    // at index 1.
    EXPECT_EQ(app.FindDisplayMode(0, Mode(800, 600, 85, D3DFMT_X8R8G8B8)), 1u);
    // No match gives 0, which is also the index of the first mode, so a caller cannot tell the two
    // apart. A wrong format and an adapter outside the table end the same way below.
    EXPECT_EQ(app.FindDisplayMode(0, Mode(1280, 1024, 60, D3DFMT_X8R8G8B8)), 0u);
    EXPECT_EQ(app.FindDisplayMode(0, Mode(800, 600, 60, D3DFMT_R5G6B5)), 0u);
    EXPECT_EQ(app.FindLargestDisplayMode(0), 2u);
    EXPECT_EQ(app.FindDisplayMode(77, Mode(800, 600, 60, D3DFMT_X8R8G8B8)), 0u);
}

TEST_F(EnumerationTest, LargestModeMustExceedEveryModeBeforeItInBothSizes)
{
    // 1280x960 is larger than 1152x864 in both sizes but not wider than 1280x720, which comes before it; no later
    // mode is both wider and taller than all before it either.
    fake->modes[D3DFMT_X8R8G8B8] = {Mode(800, 600, 60, D3DFMT_X8R8G8B8),   Mode(1152, 864, 60, D3DFMT_X8R8G8B8),
                                    Mode(1280, 720, 60, D3DFMT_X8R8G8B8),  Mode(1280, 960, 60, D3DFMT_X8R8G8B8),
                                    Mode(1280, 1024, 60, D3DFMT_X8R8G8B8), Mode(1360, 768, 60, D3DFMT_X8R8G8B8)};
    fake->modes[D3DFMT_R5G6B5] = {};
    ASSERT_EQ(app.BuildDeviceList(), S_OK);
    const D3DDeviceInfo& device = app.m_Adapters[0].devices[0];
    ASSERT_EQ(device.dwNumModes, 6u);
    // Makes sure of the sorted order, width before height, because the index expected next depends
    // on it.
    ASSERT_EQ(device.modes[1].Width, 1152u);
    ASSERT_EQ(device.modes[1].Height, 864u);
    // By area 1280x1024 at index 4 would win. Here 1152x864 beats 800x600 in both sizes, the three
    // modes 1280 wide fail on height or on width, and 1360x768 is lower than 864.
    EXPECT_EQ(app.FindLargestDisplayMode(0), 1u);

    // A mode past all of them in both sizes wins.
    fake->modes[D3DFMT_X8R8G8B8].push_back(Mode(1600, 1200, 60, D3DFMT_X8R8G8B8));
    // The table is built again, since the change to the fake's list does not reach modes already
    // enumerated.
    ASSERT_EQ(app.BuildDeviceList(), S_OK);
    EXPECT_EQ(app.FindLargestDisplayMode(0), 6u);
    // kMaxAdapters is the first index past the table, and it gives 0 as well.
    EXPECT_EQ(app.FindLargestDisplayMode(CD3DApplication::kMaxAdapters), 0u);
}

// Width decides first, then height, then format. D3DFMT_R5G6B5 has the higher numeric value of the
// two formats (23 against 22), so comparing the format values in ascending order would put the
// 32-bit mode first.
TEST_F(EnumerationTest, EqualSizesSortSixteenBitFirst)
{
    const D3DDISPLAYMODE modes[] = {Mode(800, 600, 0, D3DFMT_X8R8G8B8), Mode(800, 600, 0, D3DFMT_R5G6B5),
                                    Mode(640, 480, 0, D3DFMT_X8R8G8B8), Mode(800, 480, 0, D3DFMT_X8R8G8B8)};
    std::vector<D3DDISPLAYMODE> sorted(std::begin(modes), std::end(modes));
    std::qsort(sorted.data(), sorted.size(), sizeof(D3DDISPLAYMODE), CompareEnumeratedModes);
    EXPECT_EQ(sorted[0].Width, 640u);
    EXPECT_EQ(sorted[1].Height, 480u);
    EXPECT_EQ(sorted[2].Format, D3DFMT_R5G6B5);
    EXPECT_EQ(sorted[3].Format, D3DFMT_X8R8G8B8);
}

TEST_F(EnumerationTest, AdapterTableStopsAtTenAdapters)
{
    // Two more than the table holds: the surplus is logged and dropped, and the enumeration still
    // succeeds.
    fake->adapterCount = 12;
    LogMark mark;
    ASSERT_EQ(app.BuildDeviceList(), S_OK);
    EXPECT_EQ(app.m_AdapterCount, CD3DApplication::kMaxAdapters);
    EXPECT_NE(mark.Since().find("Error: more than 10 adapters, adapter 10 and later are not used"), std::string::npos);
}

TEST_F(EnumerationTest, DevicesBelowTheMinimumPixelShaderAreLeftOut)
{
    // Higher than any pixel shader version a device reports, so each device is left out, and an
    // adapter without devices is not counted.
    app.m_MinPixelShaderVersion = 99;
    EXPECT_EQ(app.BuildDeviceList(), D3DAPPERR_NOCOMPATIBLEDEVICES);
    EXPECT_EQ(app.m_AdapterCount, 0u);
}

TEST_F(EnumerationTest, RejectedCapsLeaveNoDevice)
{
    // Refuses whatever caps it is shown, which leaves the application's own check as the reason
    // that no device remains.
    struct Picky : TestApplication
    {
        HRESULT AcceptDeviceCaps(const D3DCAPS9*, DWORD, D3DFORMAT) override { return E_FAIL; }
    } picky;
    picky.m_pD3D = fake.Get();
    // This application is not the fixture's, so TearDown does not cover it: it takes its own
    // reference here and gives it back by hand below.
    fake->AddRef();
    EXPECT_EQ(picky.BuildDeviceList(), D3DAPPERR_NOCOMPATIBLEDEVICES);
    picky.m_pD3D->Release();
    picky.m_pD3D = nullptr;
}

TEST_F(EnumerationTest, DepthFormatFollowsTheMinimumBits)
{
    D3DDISPLAYMODE desktop;
    fake->GetAdapterDisplayMode(0, &desktop);
    D3DFORMAT format = D3DFMT_UNKNOWN;
    app.m_dwMinStencilBits = 8;
    ASSERT_TRUE(app.FindDepthStencilFormat(0, D3DDEVTYPE_HAL, desktop.Format, &format));
    EXPECT_EQ(format, D3DFMT_D24S8);
    // No Direct3D 9 depth format has more than 32 bits. The stencil demand is dropped to 0 so that
    // the depth bits alone cause the failure.
    app.m_dwMinDepthBits = 33;
    app.m_dwMinStencilBits = 0;
    EXPECT_FALSE(app.FindDepthStencilFormat(0, D3DDEVTYPE_HAL, desktop.Format, &format));
}

TEST_F(EnumerationTest, RealMonitorsAreLoggedAndMatchTheirAdapter)
{
    // The adapters come first because each monitor is matched against them. No fake displays are
    // installed here, so the machine's own monitors are enumerated.
    ASSERT_EQ(app.BuildDeviceList(), S_OK);
    LogMark mark;
    app.EnumerateMonitors();
    ASSERT_GE(app.m_MonitorCount, 1u);
    EXPECT_NE(app.m_Monitors[0].hMonitor, nullptr);
    EXPECT_EQ(app.m_Monitors[0].rcScreen.left, 0);
    EXPECT_EQ(app.m_Monitors[0].iAdapter, 0);
    EXPECT_NE(mark.Since().find("Monitor 0 found. l: 0 r: "), std::string::npos) << mark.Since();
}

TEST_F(EnumerationTest, MonitorTableSkipsDetachedAndMirrorsAndStopsAtNine)
{
    ASSERT_EQ(app.BuildDeviceList(), S_OK);
    FakeDisplays displays;
    // The first fake display borrows the real adapter's device name, which is how it gets matched
    // to adapter 0.
    const std::string adapterName = app.m_Adapters[0].d3dAdapterIdentifier.DeviceName;
    displays.devices.push_back({adapterName,
                                "First",
                                DISPLAY_DEVICE_ATTACHED_TO_DESKTOP | DISPLAY_DEVICE_PRIMARY_DEVICE,
                                {500, 500, 2420, 1580},
                                60});
    // Attached to the desktop like the ones that count, so only the mirroring flag can be the
    // reason for skipping it.
    displays.devices.push_back({"\\\\.\\MIRROR",
                                "Mirror",
                                DISPLAY_DEVICE_MIRRORING_DRIVER | DISPLAY_DEVICE_ATTACHED_TO_DESKTOP,
                                {0, 0, 100, 100},
                                60});
    displays.devices.push_back({"\\\\.\\DETACHED", "Off", 0, {0, 0, 100, 100}, 60});
    // With the first display this makes eleven usable ones for nine places. Display i starts at
    // 1920 * (i + 1), so none shares its left edge, or its made-up handle, with another.
    for (int i = 0; i < 10; ++i)
        displays.devices.push_back({"\\\\.\\EXTRA" + std::to_string(i),
                                    "Extra",
                                    DISPLAY_DEVICE_ATTACHED_TO_DESKTOP,
                                    {1920 * (i + 1), 0, 1920 * (i + 2), 1080},
                                    50});
    displays.Install(app);
    LogMark mark;
    app.EnumerateMonitors();
    ASSERT_EQ(app.m_MonitorCount, CD3DApplication::kMaxMonitors);
    // The primary display sits at the origin whatever position it reports.
    EXPECT_EQ(app.m_Monitors[0].rcScreen.left, 0);
    // The size is kept while the position is dropped: 2420 - 500 = 1920.
    EXPECT_EQ(app.m_Monitors[0].rcScreen.right, 1920);
    EXPECT_EQ(app.m_Monitors[0].iAdapter, 0);
    EXPECT_STREQ(app.m_Monitors[0].strAdapterText, "First");
    // This text comes from the second kind of query, the one made with the adapter's name.
    EXPECT_EQ(std::string(app.m_Monitors[0].strMonitorText), "Monitor on " + adapterName);
    // A display no Direct3D adapter drives is still a monitor, without an adapter.
    EXPECT_EQ(app.m_Monitors[1].iAdapter, -1);
    // The mirror and the detached display used up no place, so monitor 1 is the first extra
    // display.
    EXPECT_EQ(app.m_Monitors[1].rcScreen.left, 1920);
    EXPECT_EQ(app.m_Monitors[1].dwRefreshRate, 50u);
    // Monitor 8 is the extra display with i = 7: left 1920 * 8 = 15360, right 1920 * 9 = 17280. It
    // fills the last place, so no line for a monitor 9 may follow.
    EXPECT_NE(mark.Since().find("Monitor 8 found. l: 15360 r: 17280 t: 0 b: 1080 50 Hz\n"), std::string::npos)
        << mark.Since();
    EXPECT_EQ(mark.Since().find("Monitor 9 found."), std::string::npos);
}
