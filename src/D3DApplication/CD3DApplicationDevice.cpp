// Render windows and device creation with its fallbacks.
#include "Engine/CD3DApplication.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/CMouseDevice.h"
#include "Engine/D3DErrorNames.h"
#include "Engine/D3DUtils.h"
#include "Engine/Log.h"
#include "Engine/RenderToDesktop.h"
#include "Engine/CTimer.h"

#include <wrl/client.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

using Microsoft::WRL::ComPtr;

namespace
{
// Registration and every window creation below use this one name; they have to agree.
const char kWindowClass[] = "Direct3D Window";

// All windows of the frame share this class: the same window procedure, icon and cursor, and a
// black background that shows until something is drawn.
void RegisterWindowClass(HINSTANCE instance)
{
    WNDCLASSA wc = {};
    wc.style = 0;
    wc.lpfnWndProc = WndProcThunk;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(100));
    wc.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.lpszClassName = kWindowClass;
    // A second frame in the same process finds the class registered already.
    RegisterClassA(&wc);
}

// Handles the messages already waiting and returns without blocking.
void PumpMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        if (msg.message == WM_QUIT)
        {
            // Not ours to swallow: leave it for the loop.
            PostQuitMessage(static_cast<int>(msg.wParam));
            break;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
}
} // namespace

// Turns the wished antialiasing quality into one the device accepts. Valid qualities run from 0 to
// levels - 1: with 4 levels a wish of 8 becomes 3 and a wish of 2 stays 2. Zero levels is handled
// first, because levels - 1 would wrap to a huge number.
bool CD3DApplication::ChooseMultiSampleQuality(DWORD levels, DWORD wanted, DWORD* quality)
{
    if (levels == 0)
    {
        *quality = 0;
        return false;
    }
    *quality = std::min(wanted, levels - 1);
    return true;
}

// Follows the adapter's current device to that device's current mode. An index out of range falls
// back to entry 0. The result refers to the stored record, so changes made through it last and
// later changes of the record show in it.
D3DModeInfo& CD3DApplication::CurrentMode(uint32_t adapter)
{
    D3DAdapterInfo& info = m_Adapters[adapter < kMaxAdapters ? adapter : 0];
    D3DDeviceInfo& device = info.devices[info.dwCurrentDevice < D3DAdapterInfo::kMaxDevices ? info.dwCurrentDevice : 0];
    return device.modes[device.dwCurrentMode < D3DDeviceInfo::kMaxModes ? device.dwCurrentMode : 0];
}

// Null when no monitor belongs to the selected adapter or its window has not been made.
HWND CD3DApplication::SelectedMonitorWindow() const
{
    for (uint32_t i = 0; i < m_MonitorCount; ++i)
    {
        if (m_Monitors[i].iAdapter == static_cast<int32_t>(m_SelectedAdapter))
            return m_Monitors[i].hWnd;
    }
    return nullptr;
}

// Creates the window on the selected adapter's monitor only; those for the other monitors are made
// in Initialize3DEnvironment. A missing desktop parent gives E_FAIL. A window that cannot be
// created is logged and leaves m_hWnd null, while the result stays S_OK.
HRESULT CD3DApplication::CreateMainWindow()
{
    HINSTANCE instance = g_hAppInstance ? g_hAppInstance : GetModuleHandleA(nullptr);
    RegisterWindowClass(instance);

    // The overlay wallpaper's window starts out hidden, as its picture reaches the desktop through
    // the renderer and not through this window.
    m_dwWindowStyle = (m_bWallpaperMode && !m_bDesktopChildWindow) ? WS_POPUP : (WS_POPUP | WS_VISIBLE);
    RECT border = {0, 0, static_cast<LONG>(m_dwCreationWidth), static_cast<LONG>(m_dwCreationHeight)};
    // Turns the wanted client size into a window size. A plain popup has no frame, so 800 x 600
    // stays 800 x 600.
    AdjustWindowRect(&border, m_dwWindowStyle, FALSE);
    const LONG borderWidth = border.right - border.left;
    const LONG borderHeight = border.bottom - border.top;

    POINT origin = {0, 0};
    // A child window is placed relative to its parent, not to the screen. The origin is the
    // leftmost and topmost edge of all monitors, and never above 0, as both values start there.
    if (m_bDesktopChildWindow)
    {
        for (uint32_t i = 0; i < m_MonitorCount; ++i)
        {
            if (!m_Monitors[i].hMonitor)
                continue;
            origin.x = std::min(origin.x, m_Monitors[i].rcScreen.left);
            origin.y = std::min(origin.y, m_Monitors[i].rcScreen.top);
        }
    }

    for (uint32_t i = 0; i < m_MonitorCount; ++i)
    {
        D3DMonitorInfo& monitor = m_Monitors[i];
        if (!monitor.hMonitor)
            continue;
        RECT rect = monitor.rcScreen;
        // Only an ordinary window on adapter 0 takes the creation size; in all other cases the
        // window covers its whole monitor.
        if (m_SelectedAdapter == 0 && monitor.iAdapter == 0 && m_bWindowed && !m_bWallpaperMode)
            rect = {monitor.rcScreen.left, monitor.rcScreen.top, monitor.rcScreen.left + borderWidth,
                    monitor.rcScreen.top + borderHeight};
        if (monitor.iAdapter != static_cast<int32_t>(m_SelectedAdapter))
            continue;

        // Refresh rates divisible by 25, such as 50, 75 or 100 Hz, get a cap of 25 frames per
        // second, and others such as 60 or 144 Hz get 30. This keeps the frames in step with the
        // common rates.
        m_fFrameCap = (monitor.dwRefreshRate % 25 == 0) ? 25.0f : 30.0f;
        m_fMonitorRefreshRate = static_cast<float>(monitor.dwRefreshRate);

        DWORD exStyle = 0;
        if (!m_bWindowed)
        {
            exStyle = WS_EX_TOPMOST;
        }
        else if (m_bDesktopChildWindow)
        {
            // Has to come before the styles are chosen: the search also decides m_bLayeredWindow.
            FindDesktopWindow();
            if (!m_hDesktopParentWindow)
            {
                DisplayErrorMsg(D3DAPPERR_WALLPAPERSETUP);
                return E_FAIL;
            }
            m_dwWindowStyle = m_bCreateWindowHidden ? WS_CHILD : WS_CHILD | WS_VISIBLE;
            exStyle = m_bLayeredWindow ? WS_EX_LAYERED : 0;
            // With a second monitor 1920 pixels to the left of the main one, origin.x is -1920:
            // the left monitor's edge moves from -1920 to 0 and the main one's from 0 to 1920.
            OffsetRect(&rect, -origin.x, -origin.y);
        }

        HWND window = CreateWindowExA(exStyle, kWindowClass, m_strWindowTitle, m_dwWindowStyle, rect.left, rect.top,
                                      rect.right - rect.left, rect.bottom - rect.top, m_hDesktopParentWindow, nullptr,
                                      instance, nullptr);
        monitor.hWnd = window;
        m_hWnd = window;
        if (!window)
        {
            LogPrintf(&g_MainLog, "FAILED to create the window on monitor %u (error %u)\n", i,
                      static_cast<unsigned>(GetLastError()));
            continue;
        }

        if (m_bLayeredWindow)
        {
            // A layered window does not appear until its attributes are set; 255 makes it fully
            // opaque.
            SetLayeredWindowAttributes(window, 0, 255, LWA_ALPHA);
            HWND icons = FindWindowExA(m_hDesktopParentWindow, nullptr, "SHELLDLL_DefView", nullptr);
            // Puts the window directly behind the one holding the icons, without moving, resizing
            // or activating it.
            SetWindowPos(window, icons, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE);
            // No window is named, so the whole desktop is redrawn.
            RedrawWindow(nullptr, nullptr, nullptr, 0x587);
        }
        SendMessageA(window, WM_SETICON, ICON_BIG, static_cast<LPARAM>(GetClassLongPtrA(window, GCLP_HICON)));

        uint32_t bytes = 0;
        // A failed query changes nothing but the log: m_AdapterMemory keeps its value and the
        // window is used all the same.
        if (SUCCEEDED(m_AdapterRamQueries.Take(monitor.hMonitor, &bytes, m_System.adapterRamQuery)))
        {
            m_AdapterMemory = static_cast<int32_t>(bytes);
            LogPrintf(&g_MainLog, "Adapter memory: %u MB\n", bytes / 1048576);
        }
        else
        {
            LogPrintf(&g_MainLog, "FAILED to read the adapter memory through WMI; it stays unknown\n");
        }
    }
    return S_OK;
}

// Builds the presentation parameters from the settings and the selected adapter's records, makes
// the windows for the other monitors, then creates the device and sets it up. m_hWnd and
// m_rcWindowClient have to be valid by now.
HRESULT CD3DApplication::Initialize3DEnvironment()
{
    D3DAdapterInfo& adapter = m_Adapters[m_SelectedAdapter < kMaxAdapters ? m_SelectedAdapter : 0];
    D3DDeviceInfo& device =
        adapter.devices[adapter.dwCurrentDevice < D3DAdapterInfo::kMaxDevices ? adapter.dwCurrentDevice : 0];
    D3DModeInfo& mode = CurrentMode(m_SelectedAdapter);

    // Runs before the settings are read, so changes it makes to them still count.
    BeforeCreateDevice();
    if (m_bMultiHead)
        m_bVSync = false;

    // The fields not set below have to be 0, among them the refresh rate, which Direct3D requires
    // to be 0 for a windowed device.
    std::memset(&m_d3dpp, 0, sizeof(m_d3dpp));
    m_d3dpp.Windowed = m_bWindowed;
    m_d3dpp.BackBufferCount = 1;
    // Direct3D 9 allows multisampling with this swap effect only.
    m_d3dpp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    m_d3dpp.hDeviceWindow = m_hWnd;
    // With several heads the depth surface is made by hand in CreateMultiHeadDepth.
    m_d3dpp.EnableAutoDepthStencil = (m_bUseDepthBuffer && !m_bMultiHead) ? TRUE : FALSE;
    m_d3dpp.AutoDepthStencilFormat = mode.DepthStencilFormat;
    m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONE;
    if (m_bAntialiasing)
    {
        DWORD levels = 0;
        HRESULT check =
            m_pD3D->CheckDeviceMultiSampleType(m_SelectedAdapter, device.DeviceType, adapter.d3ddmDesktop.Format,
                                               m_bWindowed, D3DMULTISAMPLE_NONMASKABLE, &levels);
        DWORD quality = 0;
        // A device without support is no error: the multisample type stays at none and the
        // creation goes on.
        if (SUCCEEDED(check) && ChooseMultiSampleQuality(levels, m_AntialiasingQuality, &quality))
        {
            m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONMASKABLE;
            m_d3dpp.MultiSampleQuality = quality;
        }
        else
        {
            LogPrintf(&g_MainLog, "Antialiasing is not supported by the device; rendering without it\n");
        }
    }
    m_d3dpp.PresentationInterval = m_bVSync ? D3DPRESENT_INTERVAL_ONE : D3DPRESENT_INTERVAL_IMMEDIATE;
    // The back buffer follows the desktop mode when a wallpaper target is in use, the client area
    // in a window, and the chosen display mode in full screen. A windowed back buffer takes the
    // desktop's colour format in either case.
    if (m_bWallpaperMode && m_bWallpaperTargetInUse)
    {
        m_d3dpp.BackBufferWidth = adapter.d3ddmDesktop.Width;
        m_d3dpp.BackBufferHeight = adapter.d3ddmDesktop.Height;
        m_d3dpp.BackBufferFormat = adapter.d3ddmDesktop.Format;
    }
    else if (m_bWindowed)
    {
        m_d3dpp.BackBufferWidth = m_rcWindowClient.right - m_rcWindowClient.left;
        m_d3dpp.BackBufferHeight = m_rcWindowClient.bottom - m_rcWindowClient.top;
        m_d3dpp.BackBufferFormat = adapter.d3ddmDesktop.Format;
    }
    else
    {
        m_d3dpp.BackBufferWidth = mode.Width;
        m_d3dpp.BackBufferHeight = mode.Height;
        m_d3dpp.BackBufferFormat = mode.Format;
    }

    UINT ordinal = m_SelectedAdapter;
    D3DDEVTYPE deviceType = device.DeviceType;
    DWORD behavior = mode.dwBehavior;
    const UINT ordinals = m_pD3D->GetAdapterCount();
    // An adapter with "PerfHUD" in its description is preferred over the selected one, with the
    // reference type and hardware vertex processing. Only the local values change;
    // m_SelectedAdapter and the stored records stay as they are.
    for (UINT a = 0; a < ordinals; ++a)
    {
        D3DADAPTER_IDENTIFIER9 identifier;
        if (FAILED(m_pD3D->GetAdapterIdentifier(a, 0, &identifier)))
            continue;
        // strstr needs a terminated string, and the driver's text may fill the array.
        identifier.Description[sizeof(identifier.Description) - 1] = '\0';
        if (std::strstr(identifier.Description, "PerfHUD"))
        {
            ordinal = a;
            deviceType = D3DDEVTYPE_REF;
            behavior = D3DCREATE_HARDWARE_VERTEXPROCESSING;
            break;
        }
    }

    // Gives every other monitor a topmost window, either to black it out or to serve as the window
    // of its head. Monitors that already have one are skipped, so running this again makes no
    // duplicates.
    if (m_bBlackScreens || m_bMultiHead)
    {
        HINSTANCE instance = GetModuleHandleA(nullptr);
        for (uint32_t i = 0; i < m_MonitorCount; ++i)
        {
            D3DMonitorInfo& monitor = m_Monitors[i];
            if (!monitor.hMonitor || monitor.iAdapter == static_cast<int32_t>(m_SelectedAdapter) || monitor.hWnd)
                continue;
            monitor.hWnd =
                CreateWindowExA(WS_EX_TOPMOST, kWindowClass, m_strWindowTitle, m_dwWindowStyle, monitor.rcScreen.left,
                                monitor.rcScreen.top, monitor.rcScreen.right - monitor.rcScreen.left,
                                monitor.rcScreen.bottom - monitor.rcScreen.top, nullptr, nullptr, instance, nullptr);
        }
    }

    // ResetDevice reads its parameters through this pointer, so it has to name the block the
    // living device was created with.
    m_pd3dppInUse = &m_d3dpp;
    if (m_bMultiHead)
    {
        // A group device drives all heads of one card, and Direct3D expects an array with one set
        // of parameters per head for it.
        behavior |= D3DCREATE_ADAPTERGROUP_DEVICE;
        // At least one entry, so that the array's first element always exists.
        const UINT heads = std::max<UINT>(1, m_d3dCaps.NumberOfAdaptersInGroup);
        m_MultiHeadParameters.assign(heads, m_d3dpp);
        for (UINT k = 0; k < heads; ++k)
        {
            // The selected head keeps the plain copy of m_d3dpp.
            if (k == m_SelectedAdapter)
                continue;
            // Comes before CurrentMode(k) below, which reads the mode recorded as current for that
            // adapter.
            SelectDisplayMode(k);
            D3DPRESENT_PARAMETERS& head = m_MultiHeadParameters[k];
            head.hDeviceWindow = nullptr;
            for (uint32_t i = 0; i < m_MonitorCount; ++i)
            {
                if (m_Monitors[i].iAdapter == static_cast<int32_t>(k))
                {
                    head.hDeviceWindow = m_Monitors[i].hWnd;
                    break;
                }
            }
            if (k < kMaxAdapters)
            {
                const D3DModeInfo& headMode = CurrentMode(k);
                head.BackBufferWidth = headMode.Width;
                head.BackBufferHeight = headMode.Height;
                head.BackBufferFormat = headMode.Format;
            }
        }
        // The focus window is the one on adapter 0, whichever head is selected. The fallbacks to a
        // single device use the selected monitor's window instead.
        m_hWndFocus = nullptr;
        for (uint32_t i = 0; i < m_MonitorCount; ++i)
        {
            if (m_Monitors[i].iAdapter == 0)
            {
                m_hWndFocus = m_Monitors[i].hWnd;
                break;
            }
        }
        // This points into the vector's storage: resizing the vector later would leave the pointer
        // dangling.
        m_pd3dppInUse = m_MultiHeadParameters.data();
    }

    HRESULT hr = CreateDeviceWithFallbacks(ordinal, deviceType, behavior);
    if (FAILED(hr))
        return hr;
    return SetUpCreatedDevice();
}

// Tries one set of parameters after another until a device is made. What one attempt changes in
// m_d3dpp stays for the next, so the demands only get smaller. A lost device ends the chain, since
// other parameters would not help; the caller gets that code. The members touched here are what
// SetUpCreatedDevice and ResetDevice later go by.
HRESULT CD3DApplication::CreateDeviceWithFallbacks(UINT ordinal, D3DDEVTYPE deviceType, DWORD behavior)
{
    D3DAdapterInfo& adapter = m_Adapters[m_SelectedAdapter < kMaxAdapters ? m_SelectedAdapter : 0];
    // The last resort uses the type of the adapter's first device, and its mode is recorded in
    // that same entry.
    const D3DDEVTYPE recordType = adapter.devices[0].DeviceType;
    // All attempts go through here, so that a device left from an earlier one is released before
    // the next is made. The extra flag stops Direct3D from switching the thread's floating-point
    // unit to single precision, which would spoil calculations in double.
    auto create = [&](UINT adapterOrdinal, D3DDEVTYPE type, HWND focus, DWORD flags,
                      D3DPRESENT_PARAMETERS* parameters) {
        if (m_pd3dDevice)
        {
            m_pd3dDevice->Release();
            m_pd3dDevice = nullptr;
        }
        return m_pD3D->CreateDevice(adapterOrdinal, type, focus, flags | D3DCREATE_FPU_PRESERVE, parameters,
                                    &m_pd3dDevice);
    };

    HRESULT hr = create(ordinal, deviceType, m_hWndFocus, behavior, m_pd3dppInUse);
    if (SUCCEEDED(hr))
        return hr;
    // Behind a lock screen, a secure desktop or a full-screen program no parameters would do: the fallbacks are not
    // for that, and the failure is no fault of the device's.
    if (m_bWallpaperMode && m_IsScreenHeldAtCreation && m_IsScreenHeldAtCreation())
    {
        m_bDeviceCreationHeld = true;
        return hr;
    }
    if (hr == D3DERR_DEVICELOST)
        return hr;

    if (m_bMultiHead)
    {
        const UINT heads = static_cast<UINT>(m_MultiHeadParameters.size());
        LogPrintf(&g_MainLog, "ERROR: Failed to create multihead device %s\n", DXGetErrorString(hr));
        m_bWindowed = true;
        // Lets the windows deal with what is waiting before they are resized.
        PumpMessages();
        const UINT ordinals = m_pD3D->GetAdapterCount();
        for (UINT k = 0; k < ordinals && k < heads; ++k)
        {
            D3DDISPLAYMODE display;
            if (FAILED(m_pD3D->GetAdapterDisplayMode(k, &display)))
                continue;
            D3DPRESENT_PARAMETERS& head = m_MultiHeadParameters[k];
            // Only the size changes: each window stays on its own monitor and keeps its place in
            // the stacking order.
            if (head.hDeviceWindow)
                SetWindowPos(head.hDeviceWindow, nullptr, 0, 0, display.Width, display.Height,
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW | SWP_NOACTIVATE | SWP_NOOWNERZORDER |
                                 SWP_NOSENDCHANGING);
            head.Windowed = TRUE;
            head.BackBufferWidth = display.Width;
            head.BackBufferHeight = display.Height;
            head.BackBufferFormat = display.Format;
            head.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
        }

        // One device on the selected head, one additional swap chain per other head.
        behavior &= ~D3DCREATE_ADAPTERGROUP_DEVICE;
        // The device no longer spans the group, so Direct3D can make its depth surface again.
        m_d3dpp.EnableAutoDepthStencil = m_bUseDepthBuffer ? TRUE : FALSE;
        m_d3dpp.BackBufferWidth = m_rcWindowClient.right - m_rcWindowClient.left;
        m_d3dpp.BackBufferHeight = m_rcWindowClient.bottom - m_rcWindowClient.top;
        m_d3dpp.BackBufferFormat = adapter.d3ddmDesktop.Format;
        m_d3dpp.Windowed = TRUE;
        m_d3dpp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
        m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONE;
        m_d3dpp.MultiSampleQuality = 0;
        m_hWndFocus = SelectedMonitorWindow();
        hr = create(m_SelectedAdapter, deviceType, m_hWndFocus, behavior, &m_d3dpp);
        // The call whose failure the single-device line reports: the device's, or the last swap chain's.
        HRESULT failed = hr;
        if (SUCCEEDED(hr))
        {
            HRESULT chain = S_OK;
            for (UINT k = 0; k < ordinals && k < heads; ++k)
            {
                if (k == m_SelectedAdapter)
                    continue;
                // m_pAdditionalSwapChains has room for no more; the heads that are left go without
                // a chain.
                if (m_AdditionalSwapChainCount >= kMaxSwapChains)
                    break;
                chain = m_System.createAdditionalSwapChain(m_pd3dDevice, &m_MultiHeadParameters[k],
                                                           &m_pAdditionalSwapChains[m_AdditionalSwapChainCount]);
                if (FAILED(chain))
                {
                    LogPrintf(&g_MainLog, "ERROR: Failed to create additional swap chain\n");
                    for (uint16_t c = 0; c < m_AdditionalSwapChainCount; ++c)
                    {
                        if (m_pAdditionalSwapChains[c])
                            m_pAdditionalSwapChains[c]->Release();
                        m_pAdditionalSwapChains[c] = nullptr;
                    }
                    m_AdditionalSwapChainCount = 0;
                    m_SwapChainHeads.clear();
                }
                else
                {
                    ++m_AdditionalSwapChainCount;
                    // Entry i here names the head of chain i, which RemakeMultiHeadObjects relies
                    // on. With head 1 selected out of three, chain 0 belongs to head 0 and chain 1
                    // to head 2.
                    m_SwapChainHeads.push_back(k);
                }
            }
            if (SUCCEEDED(chain))
            {
                // m_bMultiHead stays true, but the device reads a single set of parameters now, so
                // a reset must not hand it the array.
                m_pd3dppInUse = &m_d3dpp;
                return S_OK;
            }
            // hr still holds the device's own success here, so the chain's failure is kept apart
            // for the log.
            failed = chain;
        }
        if (hr == D3DERR_DEVICELOST)
            return hr;

        if (m_bVSync && m_MultiHeadParameters[0].PresentationInterval != D3DPRESENT_INTERVAL_ONE)
        {
            LogPrintf(&g_MainLog, "ERROR: Failed to create device %s\n", DXGetErrorString(failed));
            LogPrintf(&g_MainLog, "       Trying to create device with D3DPRESENT_INTERVAL_ONE\n");
            for (D3DPRESENT_PARAMETERS& head : m_MultiHeadParameters)
                head.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
            hr = create(ordinal, deviceType, m_hWndFocus, behavior | D3DCREATE_ADAPTERGROUP_DEVICE,
                        m_MultiHeadParameters.data());
            if (SUCCEEDED(hr) || hr == D3DERR_DEVICELOST)
            {
                m_pd3dppInUse = m_MultiHeadParameters.data();
                return hr;
            }
            failed = hr;
        }

        LogPrintf(&g_MainLog, "ERROR: Failed to create device in multi head mode: %s\n", DXGetErrorString(failed));
        LogPrintf(&g_MainLog, "       Trying to create device when multi head mode is disabled\n");
        m_d3dpp.EnableAutoDepthStencil = m_bUseDepthBuffer ? TRUE : FALSE;
        behavior &= ~D3DCREATE_ADAPTERGROUP_DEVICE;
        // From here on the other heads are left out: the set-up makes no depth surface by hand and
        // a reset has no extra objects to release.
        m_bMultiHead = false;
        ordinal = m_SelectedAdapter;
        m_hWndFocus = SelectedMonitorWindow();
        m_pd3dppInUse = &m_d3dpp;
        // m_d3dpp is already windowed, at interval one and without multisampling from the attempt
        // above. If this fails too, the next three attempts are therefore passed over and only the
        // 640x480 one is left.
        hr = create(ordinal, deviceType, m_hWndFocus, behavior, &m_d3dpp);
        if (SUCCEEDED(hr) || hr == D3DERR_DEVICELOST)
            return hr;
    }

    // Tried only when vertical sync is wanted and the interval is not yet D3DPRESENT_INTERVAL_ONE;
    // otherwise it would repeat the call that just failed.
    if (m_bVSync && m_d3dpp.PresentationInterval != D3DPRESENT_INTERVAL_ONE)
    {
        LogPrintf(&g_MainLog, "ERROR: Failed to create device %s\n", DXGetErrorString(hr));
        LogPrintf(&g_MainLog, "       Trying to create device with D3DPRESENT_INTERVAL_ONE\n");
        m_d3dpp.PresentationInterval = D3DPRESENT_INTERVAL_ONE;
        hr = create(ordinal, deviceType, m_hWndFocus, behavior, &m_d3dpp);
        if (SUCCEEDED(hr) || hr == D3DERR_DEVICELOST)
            return hr;
    }

    if (!m_d3dpp.Windowed)
    {
        LogPrintf(&g_MainLog, "ERROR: Failed to create device %s\n", DXGetErrorString(hr));
        LogPrintf(&g_MainLog, "       Trying to create device in windowed mode\n");
        m_d3dpp.Windowed = TRUE;
        // Direct3D rejects a windowed device with a refresh rate other than 0.
        m_d3dpp.FullScreen_RefreshRateInHz = 0;
        hr = create(ordinal, deviceType, m_hWndFocus, behavior, &m_d3dpp);
        // The setting follows only when the device really was made in a window.
        if (SUCCEEDED(hr))
            m_bWindowed = true;
        if (SUCCEEDED(hr) || hr == D3DERR_DEVICELOST)
            return hr;
    }

    // Antialiasing the device cannot do fails every attempt above; drop it before the last resort, which needs
    // no multisampling for its copy swap effect anyway.
    if (m_d3dpp.MultiSampleType != D3DMULTISAMPLE_NONE)
    {
        LogPrintf(&g_MainLog, "ERROR: Failed to create device %s\n", DXGetErrorString(hr));
        LogPrintf(&g_MainLog, "       Trying to create device without multisampling\n");
        m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONE;
        m_d3dpp.MultiSampleQuality = 0;
        hr = create(ordinal, deviceType, m_hWndFocus, behavior, &m_d3dpp);
        if (SUCCEEDED(hr) || hr == D3DERR_DEVICELOST)
            return hr;
    }

    LogPrintf(&g_MainLog, "ERROR: Failed to create device %s\n", DXGetErrorString(hr));
    LogPrintf(&g_MainLog, "       Trying to create device in 640x480x16 mode\n");
    m_d3dpp.BackBufferWidth = 640;
    m_d3dpp.BackBufferHeight = 480;
    m_d3dpp.BackBufferFormat = D3DFMT_R5G6B5;
    // This swap effect permits one back buffer only, which is the count set in
    // Initialize3DEnvironment.
    m_d3dpp.SwapEffect = D3DSWAPEFFECT_COPY;
    m_d3dpp.MultiSampleType = D3DMULTISAMPLE_NONE;
    m_d3dpp.MultiSampleQuality = 0;
    // Back to the selected adapter, the first device's type and the recorded behaviour, whatever
    // the earlier attempts were given.
    hr = create(m_SelectedAdapter, recordType, m_hWndFocus, CurrentMode(m_SelectedAdapter).dwBehavior, &m_d3dpp);
    if (SUCCEEDED(hr))
    {
        D3DDISPLAYMODE small = {640, 480, 0, D3DFMT_R5G6B5};
        // Keeps the record in step with the device, so that CurrentMode can report the small mode
        // from now on.
        adapter.devices[0].dwCurrentMode = FindDisplayMode(m_SelectedAdapter, small);
        return hr;
    }
    if (hr == D3DERR_DEVICELOST)
        return hr;
    LogPrintf(&g_MainLog, "Can't CreateDevice: %s!\n", DXGetErrorString(hr));
    return hr;
}

// Brings a new device into use. The order matters: the state cache gets the device first, the back
// buffer's description is read before the wallpaper's textures are sized by it, and the scene's
// own objects come last. If those fail, the device is released again and m_pd3dDevice is null.
HRESULT CD3DApplication::SetUpCreatedDevice()
{
    // The selected monitor's window is left as it was created; only the others are shown here.
    const HWND selectedWindow = SelectedMonitorWindow();
    for (uint32_t i = 0; i < m_MonitorCount; ++i)
    {
        if (m_Monitors[i].hWnd && m_Monitors[i].hWnd != selectedWindow)
            ShowWindow(m_Monitors[i].hWnd, SW_SHOWMAXIMIZED);
    }

    CDeviceStateCache::GetInstance()->SetDevice(m_pd3dDevice);

    CMouseDevice* mouse = GetMouseDevice();
    if (mouse->GetDevice())
    {
        // DirectInput needs a data format before the mouse can be acquired, and refuses to change
        // it afterwards.
        mouse->GetDevice()->SetDataFormat(&c_dfDIMouse);
        mouse->GetDevice()->Acquire();
    }

    m_pd3dDevice->GetDeviceCaps(&m_d3dCaps);
    // Scale factors against a 1024 x 768 screen: a back buffer of 1280 x 960 gives 1.25 for both,
    // and 1280 x 1024 gives 1.25 and about 1.33.
    m_ScreenScale[0] = static_cast<float>(m_d3dpp.BackBufferWidth) / 1024.0f;
    m_ScreenScale[1] = static_cast<float>(m_d3dpp.BackBufferHeight) / 768.0f;

    D3DAdapterInfo& adapter = m_Adapters[m_SelectedAdapter < kMaxAdapters ? m_SelectedAdapter : 0];
    const D3DDeviceInfo& device =
        adapter.devices[adapter.dwCurrentDevice < D3DAdapterInfo::kMaxDevices ? adapter.dwCurrentDevice : 0];
    const DWORD behavior = CurrentMode(m_SelectedAdapter).dwBehavior;
    const bool hal = device.DeviceType == D3DDEVTYPE_HAL;
    const char* type = device.DeviceType == D3DDEVTYPE_REF   ? "REF"
                       : device.DeviceType == D3DDEVTYPE_HAL ? "HAL"
                       : device.DeviceType == D3DDEVTYPE_SW  ? "SW"
                                                             : "";
    const char* processing = "";
    // The pure device is tested first because it carries the hardware flag as well and would
    // otherwise be reported as plain hardware processing. Device types other than HAL are marked
    // as simulated.
    if ((behavior & D3DCREATE_PUREDEVICE) && (behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING))
        processing = hal ? " (pure hw vp)" : " (simulated pure hw vp)";
    else if (behavior & D3DCREATE_HARDWARE_VERTEXPROCESSING)
        processing = hal ? " (hw vp)" : " (simulated hw vp)";
    else if (behavior & D3DCREATE_MIXED_VERTEXPROCESSING)
        processing = hal ? " (mixed vp)" : " (simulated mixed vp)";
    else if (behavior & D3DCREATE_SOFTWARE_VERTEXPROCESSING)
        processing = " (sw vp)";
    if (hal)
        snprintf(m_strDeviceStats, sizeof(m_strDeviceStats), "%s%s: %.*s", type, processing,
                 static_cast<int>(sizeof(adapter.d3dAdapterIdentifier.Description)),
                 adapter.d3dAdapterIdentifier.Description);
    else
        snprintf(m_strDeviceStats, sizeof(m_strDeviceStats), "%s%s", type, processing);
    LogPrintf(&g_MainLog, "Using device: %s\n", m_strDeviceStats);
    LogPrintf(&g_MainLog, "Available texture memory: %.2f MB\n",
              static_cast<double>(m_pd3dDevice->GetAvailableTextureMem()) / 1048576.0);
    LogPrintf(&g_MainLog, "\n");

    // InitRenderToDesktop and the overlay pass take their sizes from this description.
    // GetBackBuffer adds a reference, which has to be released or a later reset would fail.
    IDirect3DSurface9* backBuffer = nullptr;
    if (SUCCEEDED(m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer)) && backBuffer)
    {
        backBuffer->GetDesc(&m_d3dsdBackBuffer);
        backBuffer->Release();
    }

    // Also taken when the fallback made one device with additional swap chains, because
    // m_bMultiHead is still true then.
    if (m_bMultiHead)
    {
        if (m_bUseDepthBuffer)
        {
            HRESULT hr = CreateMultiHeadDepth();
            if (FAILED(hr))
            {
                LogPrintf(&g_MainLog, "ERROR: Failed to create depth stencil surface: %s\n", DXGetErrorString(hr));
                m_System.exitProcess(kFatalStartupExitCode);
                // The exit goes through the call table and may come back, so the failure is
                // returned as well.
                return hr;
            }
        }
        // Unlike the depth surface, a failure here is only logged and the set-up goes on.
        if (m_SelectedAdapter != 0)
        {
            const char* failedCall = "";
            HRESULT hr = TargetSelectedHead(&failedCall);
            if (FAILED(hr))
                LogPrintf(&g_MainLog, "ERROR: Failed to %s: %s\n", failedCall, DXGetErrorString(hr));
        }
    }

    if (m_bWallpaperMode)
    {
        if (m_bDesktopChildWindow)
        {
            // The child window needs none of the overlay's textures; the flag alone makes a later
            // Initialize3DEnvironment size the back buffer by the desktop.
            m_bWallpaperTargetInUse = true;
            // This mode leaves the user's desktop alone, but an overlay run killed earlier may not have.
            if (std::unique_ptr<RenderToDesktop> desktop = m_System.createRenderToDesktop())
                desktop->RestoreLeftoverWallpaper();
        }
        else if (FAILED(InitRenderToDesktop()))
        {
            m_System.messageBox(nullptr, "Failed to setup wallpaper", "Error", MB_ICONERROR);
            m_System.exitProcess(kFatalStartupExitCode);
            return D3DAPPERR_WALLPAPERSETUP;
        }
    }

    if (m_bShowCursorWhenFullscreen && !m_bWindowed)
    {
        // The device's cursor takes its picture from the window class and is shown only after it
        // has been given one.
        HCURSOR cursor = reinterpret_cast<HCURSOR>(GetClassLongPtrA(m_hWnd, GCLP_HCURSOR));
        CopyCursorToDevice(m_pd3dDevice, cursor);
        m_pd3dDevice->ShowCursor(TRUE);
    }

    // InitDeviceObjects may present loading pictures. PresentToDesktop then goes by
    // m_bStoppedWhileSettingUp, as m_bActive is only set at the end.
    m_bSettingUpDevice = true;
    HRESULT hr = InitDeviceObjects();
    m_bSettingUpDevice = false;
    // The clock stands at 0 until the first rendered frame resumes it.
    m_pFrameTimer->SetTime(0.0f);
    m_pFrameTimer->Pause();
    LogPrintf(&g_MainLog, "Available texture memory: %.2f MB\n",
              static_cast<double>(m_pd3dDevice->GetAvailableTextureMem()) / 1048576.0);
    if (FAILED(hr))
    {
        LogPrintf(&g_MainLog, "Error: InitDeviceObjects FAILED!\n");
        // Everything made with the device goes before the device does, and the state cache is told
        // to forget it, so that no stale pointer is left there.
        ReleaseDeviceObjects();
        DeleteResources();
        CDeviceStateCache::GetInstance()->SetDevice(nullptr);
        m_pd3dDevice->Release();
        m_pd3dDevice = nullptr;
        return hr;
    }
    // A stop that came while the scene loaded holds past the set-up.
    if (!m_bStoppedWhileSettingUp)
        SetActive(true);
    return S_OK;
}

// Makes the depth surface by hand for the selected monitor's screen size and sets it on the
// device. It is used by the first set-up and again after each reset.
HRESULT CD3DApplication::CreateMultiHeadDepth()
{
    RECT screen = {0, 0, 0, 0};
    for (uint32_t i = 0; i < m_MonitorCount; ++i)
    {
        if (m_Monitors[i].iAdapter == static_cast<int32_t>(m_SelectedAdapter))
        {
            screen = m_Monitors[i].rcScreen;
            break;
        }
    }
    ComPtr<IDirect3DSurface9> depth;
    // The multisample settings are those of the back buffer, because Direct3D does not draw with a
    // render target and a depth surface that differ in them.
    HRESULT hr = m_pd3dDevice->CreateDepthStencilSurface(
        screen.right - screen.left, screen.bottom - screen.top, CurrentMode(m_SelectedAdapter).DepthStencilFormat,
        m_d3dpp.MultiSampleType, m_d3dpp.MultiSampleQuality, TRUE, depth.GetAddressOf(), nullptr);
    if (FAILED(hr))
        return hr;
    m_pd3dDevice->SetDepthStencilSurface(depth.Get());
    // Held, so that a reset can let it go first.
    m_pMultiHeadDepth = depth;
    return hr;
}

// Makes the selected head's back buffer the render target. On failure failedCall receives the
// words that complete the log line "Failed to ..."; on success it is left alone.
HRESULT CD3DApplication::TargetSelectedHead(const char** failedCall)
{
    ComPtr<IDirect3DSwapChain9> chain;
    // A group device numbers its swap chains by head, so with head 1 selected the number is 1.
    // With additional chains the device itself was made on the selected adapter, and its own chain
    // is number 0.
    const UINT number = m_AdditionalSwapChainCount == 0 ? m_SelectedAdapter : 0;
    HRESULT hr = m_pd3dDevice->GetSwapChain(number, chain.GetAddressOf());
    if (FAILED(hr))
    {
        *failedCall = "get main swap chain";
        return hr;
    }
    ComPtr<IDirect3DSurface9> target;
    hr = chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, target.GetAddressOf());
    if (FAILED(hr))
    {
        *failedCall = "get main swap chain back buffer";
        return hr;
    }
    // The device keeps its own reference to the target, so the local ones may go when this
    // returns.
    hr = m_pd3dDevice->SetRenderTarget(0, target.Get());
    if (FAILED(hr))
        *failedCall = "set render target for main chain";
    return hr;
}

// Direct3D refuses a reset while additional swap chains or a depth surface made by hand still
// exist. They are released first, and the function passed along makes them anew; its text names
// the object that could not be made.
bool CD3DApplication::ResetDevice()
{
    ReleaseMultiHeadObjects();
    // A group device reads one set of parameters per head.
    D3DPRESENT_PARAMETERS* parameters = m_pd3dppInUse ? m_pd3dppInUse : &m_d3dpp;
    return CDeviceStateCache::GetInstance()->ResetDevice(
        parameters, [this](std::string& failed) { return RemakeMultiHeadObjects(failed); });
}

// Does nothing outside multi-head mode. The chain count and m_SwapChainHeads are kept on purpose:
// they tell RemakeMultiHeadObjects what to make again.
void CD3DApplication::ReleaseMultiHeadObjects()
{
    if (!m_bMultiHead)
        return;
    for (uint16_t i = 0; i < m_AdditionalSwapChainCount && i < kMaxSwapChains; ++i)
    {
        if (m_pAdditionalSwapChains[i])
            m_pAdditionalSwapChains[i]->Release();
        m_pAdditionalSwapChains[i] = nullptr;
    }
    if (m_pMultiHeadDepth)
    {
        // The device lets go of it too; a reset gives the device the depth its parameters ask for.
        if (m_pd3dDevice)
            m_pd3dDevice->SetDepthStencilSurface(nullptr);
        m_pMultiHeadDepth.Reset();
    }
    // Stays set until everything is back, and TestDeviceLevel reads it to ask for another reset.
    m_bMultiHeadObjectsReleased = true;
}

// Makes the chains, the depth surface and the render target again in the order of the first
// set-up, stopping at the first failure, which it describes in failed. Without an earlier release
// there is nothing to do and it returns S_OK.
HRESULT CD3DApplication::RemakeMultiHeadObjects(std::string& failed)
{
    if (!m_bMultiHeadObjectsReleased || !m_pd3dDevice)
        return S_OK;
    HRESULT hr = S_OK;
    for (size_t i = 0; i < m_SwapChainHeads.size() && i < m_AdditionalSwapChainCount && SUCCEEDED(hr); ++i)
    {
        // Chain i goes back to the head it had before, with that head's own parameters.
        const UINT head = m_SwapChainHeads[i];
        hr = head < m_MultiHeadParameters.size()
                 ? m_System.createAdditionalSwapChain(m_pd3dDevice, &m_MultiHeadParameters[head],
                                                      &m_pAdditionalSwapChains[i])
                 : E_FAIL;
        if (FAILED(hr))
            failed = "the additional swap chain of head " + std::to_string(head);
    }
    // Unlike the set-up's, a depth surface that cannot be made ends nothing: the reset counts as refused.
    if (SUCCEEDED(hr) && m_bUseDepthBuffer)
    {
        hr = CreateMultiHeadDepth();
        if (FAILED(hr))
            failed = "the multi-head depth stencil surface";
    }
    if (SUCCEEDED(hr) && m_SelectedAdapter != 0)
    {
        const char* failedCall = "";
        hr = TargetSelectedHead(&failedCall);
        if (FAILED(hr))
            failed = std::string("the render target of the main chain (") + failedCall + ")";
    }
    if (FAILED(hr))
    {
        // Whatever was made goes again, so that the next reset finds nothing in its way.
        ReleaseMultiHeadObjects();
        return hr;
    }
    // Cleared only here, after every step has worked.
    m_bMultiHeadObjectsReleased = false;
    return S_OK;
}

// Reports the device's state and treats one whose multi-head objects are missing as not yet reset,
// so a caller that resets on that code tries again.
HRESULT CD3DApplication::TestDeviceLevel()
{
    const HRESULT hr = m_System.testCooperativeLevel(m_pd3dDevice);
    // A reset that worked for the device but not for the other heads left the device without them: it is due for
    // another.
    if (SUCCEEDED(hr) && m_bMultiHeadObjectsReleased)
        return D3DERR_DEVICENOTRESET;
    return hr;
}
