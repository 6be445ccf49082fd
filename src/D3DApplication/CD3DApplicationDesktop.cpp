// The frame's wallpaper on the desktop: the window behind the desktop icons for the child-window wallpaper, and
// the overlay wallpaper's textures, colour-conversion shader and per-frame hand-over to the desktop renderer.
#include "Engine/CD3DApplication.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/CManagedTexture.h"
#include "Engine/D3DErrorNames.h"
#include "Engine/DXUtil.h"
#include "Engine/DesktopRenderer.h"
#include "Engine/Log.h"
#include "Engine/RenderToDesktop.h"

#include <mmsystem.h>
#include <wrl/client.h>

#include <cstring>

using Microsoft::WRL::ComPtr;

namespace
{
// The desktop shell's own message that makes it create the window behind the icons.
constexpr UINT kSpawnWorkerMessage = 0x052C;
// From this build on the search takes Progman itself as the parent and the window is made layered;
// below it a WorkerW window has to be found first.
constexpr DWORD kNewDesktopBuild = 26100;
// Upper limit for the WorkerW search. Each round sleeps for about 10 ms, so this gives at most
// some 500 rounds.
constexpr DWORD kWorkerSearchMs = 5000;

// The first hand-over of the process does not show the key yet.
bool g_bFirstDesktopHandOver = true;

// RtlGetVersion writes straight into this memory, so the order and widths of the fields have to
// stay as they are.
struct OsVersionInfo
{
    ULONG size;
    ULONG major;
    ULONG minor;
    ULONG build;
    ULONG platform;
    WCHAR servicePack[128];
};

// Asks ntdll directly, because the documented version calls answer according to the program's
// manifest. Returns 0 when the library, the function or the call fails; SearchDesktopWindow takes
// 0 as "unknown".
DWORD ReadWindowsBuildNumber()
{
    HMODULE ntdll = LoadLibraryA("ntdll.dll");
    if (!ntdll)
        return 0;
    using RtlGetVersionFunction = LONG(WINAPI*)(OsVersionInfo*);
    auto getVersion =
        reinterpret_cast<RtlGetVersionFunction>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
    DWORD build = 0;
    if (getVersion)
    {
        OsVersionInfo info = {};
        // The function reads the size before it fills in the rest, so it has to be set first.
        info.size = sizeof(info);
        if (getVersion(&info) == 0)
            build = info.build;
    }
    FreeLibrary(ntdll);
    return build;
}

// Tests for version 6.2 or higher. The fields are compared in order of weight, and a lower field
// counts only when the higher ones are equal: 10.0 passes although its minor version 0 is below 2,
// while 6.1 does not.
bool ReadIsWindows8OrLater()
{
    OSVERSIONINFOEXA info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    info.dwMajorVersion = 6;
    info.dwMinorVersion = 2;
    info.wServicePackMajor = 0;
    DWORDLONG mask = 0;
    mask = VerSetConditionMask(mask, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    return VerifyVersionInfoA(&info, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) != FALSE;
}
} // namespace

// Fills in the desktop entries of the call table. The methods below reach the system through
// m_System, so an entry can be replaced without touching them.
void SetDesktopCallDefaults(CD3DApplication::SystemCalls& calls)
{
    calls.windowsBuildNumber = ReadWindowsBuildNumber;
    calls.isWindows8OrLater = ReadIsWindows8OrLater;
    // The child window is used only with desktop composition on; otherwise the wallpaper goes
    // through the overlay renderer.
    calls.useDesktopChildWindow = []() { return IsWindows7OrLater() && IsCompositionEnabled(); };
    calls.setDesktopComposition = [](bool on) { return SetDesktopComposition(on); };
    calls.createRenderToDesktop = []() { return std::make_unique<RenderToDesktop>(); };
    calls.initDesktopRenderer = [](RenderToDesktop& desktop, int width, int height) {
        return desktop.InitOverlayRenderer(width, height);
    };
    // Gives up early when the shell's window hangs. The return value tells only whether the
    // message was answered in time; the answer itself is dropped.
    calls.sendToShellWindow = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT timeoutMs) {
        DWORD_PTR result = 0;
        return SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, timeoutMs, &result) != 0;
    };
}

// An entry that is not set counts as a message that went unanswered.
bool CD3DApplication::SendToShellWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_System.sendToShellWindow)
        return false;
    return m_System.sendToShellWindow(window, message, wParam, lParam, kShellMessageTimeoutMs);
}

// The outcome is left in m_hDesktopParentWindow, null when the search failed; CreateMainWindow
// tests that and gives up.
void CD3DApplication::FindDesktopWindow()
{
    SearchDesktopWindow(false);
}

// The strict form of the search: a shell that leaves either message unanswered yields null here,
// even if a window could have been found.
HWND CD3DApplication::FindAnsweringDesktopWindow()
{
    return SearchDesktopWindow(true) ? m_hDesktopParentWindow : nullptr;
}

// Finds the window that is to be the wallpaper's parent and sets m_hDesktopParentWindow and
// m_bLayeredWindow. It can block for up to kWorkerSearchMs on top of the two message timeouts.
// True is returned only with a parent set.
bool CD3DApplication::SearchDesktopWindow(bool needAnswer)
{
    const DWORD build = m_System.windowsBuildNumber ? m_System.windowsBuildNumber() : 0;
    // A build of 0 leaves m_bLayeredWindow at the value it had.
    if (build)
        m_bLayeredWindow = build >= kNewDesktopBuild;

    // Cleared before the first way out, so that a failed search cannot leave the handle of an
    // earlier one behind.
    m_hDesktopParentWindow = nullptr;
    HWND progman = FindWindowA("Progman", "Program Manager");
    if (!progman)
        return false;
    // The frame's creation sends both whatever the answers, as it always has; the wait after the window went stops
    // at the first that goes unanswered.
    if (!SendToShellWindow(progman, kSpawnWorkerMessage, 13, 0) && needAnswer)
        return false;
    if (!SendToShellWindow(progman, kSpawnWorkerMessage, 13, 1) && needAnswer)
        return false;
    // Here the icons' window is looked for below Progman, so no WorkerW is needed;
    // CreateMainWindow places the new window behind the icons.
    if (m_bLayeredWindow)
    {
        m_hDesktopParentWindow = progman;
        return true;
    }

    // The shell may take a moment to make the window that lies behind the one holding the icons.
    HWND iconHolder = nullptr;
    HWND behindIcons = nullptr;
    HWND worker = nullptr;
    // The unsigned difference stays right when the tick count wraps: a start of 0xFFFFFFF0 and a
    // present count of 0x10 give 32 ms.
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < kWorkerSearchMs)
    {
        // The finer timer keeps the sleep close to 10 ms. Each begin needs its end with the same
        // value, so nothing may leave the loop between the two.
        if (m_TimerResolution)
            timeBeginPeriod(m_TimerResolution);
        Sleep(10);
        if (m_TimerResolution)
            timeEndPeriod(m_TimerResolution);
        // Passing the last window found moves on to the next one, one per round. After the last
        // the result is null, and the next round starts again at the top, which also catches
        // windows made in the meantime. The third WorkerW is thus looked at in the third round.
        worker = FindWindowExA(nullptr, worker, "WorkerW", nullptr);
        if (!worker || !FindWindowExA(worker, nullptr, "SHELLDLL_DefView", nullptr))
            continue;
        iconHolder = worker;
        // The wanted window is the next WorkerW after the one holding the icons. If it does not
        // exist yet, the search goes on until the time is up.
        behindIcons = FindWindowExA(nullptr, worker, "WorkerW", nullptr);
        if (behindIcons)
            break;
    }
    // Without a window behind the icons the wallpaper would cover them, so there is no desktop window then; the
    // frame's creation reports it.
    if (!iconHolder || !behindIcons)
        return false;
    // From Windows 8 on the window behind the icons is the parent. Before that Progman is, and the
    // window is hidden so that it does not lie over the wallpaper.
    if (m_System.isWindows8OrLater && m_System.isWindows8OrLater())
    {
        m_hDesktopParentWindow = behindIcons;
        return true;
    }
    ShowWindow(behindIcons, SW_HIDE);
    m_hDesktopParentWindow = progman;
    return true;
}

// Repeats the second of the search's two messages. The wait is bounded, so a hanging shell delays
// the player but cannot stop it; a missing Progman is passed over silently.
void CD3DApplication::RedrawProgman()
{
    HWND progman = FindWindowA("Progman", "Program Manager");
    if (progman && !SendToShellWindow(progman, kSpawnWorkerMessage, 13, 1))
        LogPrintf(&g_MainLog,
                  "The desktop shell did not answer within %u ms; the player goes on without waiting for its redraw\n",
                  kShellMessageTimeoutMs);
}

// Compares the present desktop size with the one stored in the adapter's record. Refresh rate and
// colour format do not count, and a mode that cannot be read is taken as unchanged.
bool CD3DApplication::HasDesktopModeChanged(uint32_t adapter)
{
    if (!m_pD3D || adapter >= m_AdapterCount || adapter >= kMaxAdapters)
        return false;
    D3DDISPLAYMODE mode = {};
    if (FAILED(m_pD3D->GetAdapterDisplayMode(adapter, &mode)))
        return false;
    const D3DDISPLAYMODE& desktop = m_Adapters[adapter].d3ddmDesktop;
    return mode.Width != desktop.Width || mode.Height != desktop.Height;
}

// Returns the index of the first adapter with exactly this description, or -1. Of two identical
// cards the first is always the one found.
int CD3DApplication::FindAdapterByDescription(const std::string& description) const
{
    for (uint32_t i = 0; i < m_AdapterCount && i < kMaxAdapters; ++i)
    {
        const char* own = m_Adapters[i].d3dAdapterIdentifier.Description;
        // The description is a fixed array that may be full to its last byte, so the length is
        // bounded by the array instead of relying on a terminator.
        const size_t length = strnlen(own, sizeof(m_Adapters[i].d3dAdapterIdentifier.Description));
        if (description == std::string(own, length))
            return static_cast<int>(i);
    }
    return -1;
}

// Returns an index into m_Monitors, not an adapter number, and -1 when no monitor belongs to the
// adapter.
int CD3DApplication::FindMonitorByAdapter(uint32_t adapter) const
{
    for (uint32_t i = 0; i < m_MonitorCount && i < kMaxMonitors; ++i)
    {
        if (m_Monitors[i].iAdapter == static_cast<int32_t>(adapter))
            return static_cast<int>(i);
    }
    return -1;
}

// Sets up the overlay wallpaper for the present back buffer size, so m_d3dsdBackBuffer has to be
// filled in before. The textures come first and the user's wallpaper is touched only once they
// exist. Each failing way out clears m_bWallpaperTargetInUse again.
HRESULT CD3DApplication::InitRenderToDesktop()
{
    const int width = static_cast<int>(m_d3dsdBackBuffer.Width);
    const int height = static_cast<int>(m_d3dsdBackBuffer.Height);
    m_bWallpaperTargetInUse = true;

    if (m_pWallpaperRenderTarget)
        m_pWallpaperRenderTarget->Release();
    m_pWallpaperRenderTarget = new CManagedTexture(width, height);
    m_pWallpaperRenderTarget->AddRef();
    if (!m_pWallpaperRenderTarget->GetTexture())
    {
        m_bWallpaperTargetInUse = false;
        LogPrintf(&g_MainLog, "Failed to create render target texture: %s\n", DXGetErrorString(E_FAIL));
        return E_FAIL;
    }

    // The read-back copy lives in system memory and outlasts device resets.
    if (m_pWallpaperLockableTexture)
        m_pWallpaperLockableTexture->Release();
    m_pWallpaperLockableTexture = new CManagedTexture(width, height);
    m_pWallpaperLockableTexture->AddRef();
    // GetRenderTargetData copies only into a system-memory surface that matches the render target
    // in size and format. The parameters are therefore set before the texture is first asked for.
    m_pWallpaperLockableTexture->SetParameters(1, D3DFMT_X8R8G8B8, 0, D3DPOOL_SYSTEMMEM);
    m_pWallpaperLockableTexture->SetKeepOnReset(true);
    if (!m_pWallpaperLockableTexture->GetTexture())
    {
        const HRESULT hr = m_pWallpaperLockableTexture->GetLastResult();
        m_bWallpaperTargetInUse = false;
        LogPrintf(&g_MainLog, "Failed to create wallpaper lockable texture: %s\n", DXGetErrorString(hr));
        // A missing texture is a failure even if the stored result does not say so.
        return FAILED(hr) ? hr : E_FAIL;
    }

    if (m_pOverlayTarget)
        m_pOverlayTarget->Release();
    m_pOverlayTarget = new CManagedTexture(width, height);
    m_pOverlayTarget->AddRef();

    // The renderer pointer is obtained from the RenderToDesktop object, so it is dropped before
    // that object goes.
    m_pDesktopRenderer = nullptr;
    m_pRenderToDesktop.reset();
    m_pRenderToDesktop = m_System.createRenderToDesktop();
    m_System.setDesktopComposition(false);

    // A run that was killed left the user's wallpaper replaced; put it back before saving it again.
    m_pRenderToDesktop->RestoreLeftoverWallpaper();
    m_pRenderToDesktop->SaveDesktopWallpaper();
    // Until it is set active, PresentToDesktop gets no further than its IsActive check.
    m_pRenderToDesktop->SetActive(false);

    const HRESULT hr = m_System.initDesktopRenderer(*m_pRenderToDesktop, width, height);
    if (FAILED(hr))
    {
        m_bWallpaperTargetInUse = false;
        // Nothing of the user's desktop was changed yet.
        m_pRenderToDesktop->RestoreDesktopWallpaper();
        LogPrintf(&g_MainLog, "Failed to initialize RenderToDesktop object: %s\n", DXGetErrorString(hr));
        return hr;
    }
    m_pDesktopRenderer = m_pRenderToDesktop->GetCurrentRenderer();

    // A shader that cannot be loaded does not fail the set-up: PresentToDesktop then reads back
    // the current render target without the conversion pass.
    LoadOverlayShader();
    return S_OK;
}

// Assembles Overlay.psh from a file or, failing that, from the program's resources, and makes the
// pixel shader from it. Failures are only logged.
void CD3DApplication::LoadOverlayShader()
{
    if (!m_pOverlayTarget || !m_pd3dDevice)
        return;
    ComPtr<ID3DXBuffer> code;
    ComPtr<ID3DXBuffer> fileErrors;
    ComPtr<ID3DXBuffer> resourceErrors;
    HRESULT hr =
        D3DXAssembleShaderFromFileA("Overlay.psh", nullptr, nullptr, 0, code.GetAddressOf(), fileErrors.GetAddressOf());
    if (FAILED(hr))
    {
        code.Reset();
        hr = D3DXAssembleShaderFromResourceA(GetModuleHandleA(nullptr), "Overlay.psh", nullptr, nullptr, 0,
                                             code.GetAddressOf(), resourceErrors.GetAddressOf());
    }
    // The assembler's own words, from the last attempt that gave any.
    ID3DXBuffer* errors = resourceErrors ? resourceErrors.Get() : fileErrors.Get();
    std::string errorText;
    if (errors)
        errorText.assign(static_cast<const char*>(errors->GetBufferPointer()), errors->GetBufferSize());
    // Returning before the release below keeps a shader loaded earlier in use when the new one
    // cannot be assembled.
    if (FAILED(hr) || !code)
    {
        if (errors)
            LogPrintf(&g_MainLog, "%s\n", errorText.c_str());
        LogPrintf(&g_MainLog, "Failed to assemble overlay shader.\n");
        if (errors)
            LogPrintf(&g_MainLog, "%s\n", errorText.c_str());
        return;
    }
    if (m_pOverlayShader)
        m_pOverlayShader->Release();
    m_pOverlayShader = nullptr;
    if (FAILED(m_pd3dDevice->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &m_pOverlayShader)))
    {
        m_pOverlayShader = nullptr;
        LogPrintf(&g_MainLog, "Failed to create pixel shader.\n");
    }
    if (m_pOverlayShader && m_pRenderToDesktop && m_pRenderToDesktop->GetCurrentRenderer())
        m_pRenderToDesktop->EnableShaderMode();
}

// Draws the scene texture through the overlay shader onto whatever render target is set;
// PresentToDesktop switches to the overlay target before calling it.
void CD3DApplication::DrawOverlayPass()
{
    if (!m_pd3dDevice || !m_pWallpaperRenderTarget)
        return;
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    // Every push needs its pop, so no return may be added between here and the end.
    cache->PushStates();
    m_pd3dDevice->BeginScene();
    m_pd3dDevice->SetPixelShader(m_pOverlayShader);
    IDirect3DTexture9* scene = m_pWallpaperRenderTarget->GetTexture();
    DXUtil::DrwaRect(m_pd3dDevice, static_cast<int>(m_d3dsdBackBuffer.Width),
                     static_cast<int>(m_d3dsdBackBuffer.Height), scene);
    m_pd3dDevice->EndScene();
    cache->PopStates();
}

// Hands one finished frame to the desktop: optional conversion into the overlay target, copy into
// system memory, Render from the locked rows, then the scene texture back as render target.
// Returns S_FALSE when the wallpaper is stopped, which is a success code and is not logged.
HRESULT CD3DApplication::PresentToDesktop()
{
    // Only the first failure is logged, since this runs for every frame and a lasting fault would
    // fill the log.
    auto fail = [this](HRESULT hr, const char* message) {
        if (!m_bWallpaperErrorLogged)
        {
            m_bWallpaperErrorLogged = true;
            LogPrintf(&g_MainLog, "%s", message);
        }
        return hr;
    };
    if (!m_pd3dDevice)
        return E_FAIL;
    // A stopped wallpaper shows the user's own desktop: neither a frame nor the key colour may reach it any more,
    // from the loading screen or from a frame whose drawing stopped it.
    const bool stopped = m_bSettingUpDevice ? m_bStoppedWhileSettingUp : !m_bActive;
    // While the device is being set up m_bActive is not yet switched on, as SetUpCreatedDevice
    // does that last; the separate flag tells of a stop during that time.
    if (stopped)
        return S_FALSE;
    HRESULT hr = m_System.testCooperativeLevel(m_pd3dDevice);
    if (FAILED(hr))
        return fail(hr, "Wallpaper render error: failed to test cooperative level.\n");
    if (!m_pRenderToDesktop || !m_pRenderToDesktop->IsActive())
        return fail(E_FAIL, "Wallpaper render error: render to desktop is not initialized.\n");

    ComPtr<IDirect3DSurface9> readBack;
    IDirect3DTexture9* lockable = m_pWallpaperLockableTexture ? m_pWallpaperLockableTexture->GetTexture() : nullptr;
    hr = lockable ? lockable->GetSurfaceLevel(0, readBack.GetAddressOf()) : E_FAIL;
    if (FAILED(hr))
        return fail(hr, "Wallpaper render error: failed to lock wallpaper lockable texture.\n");

    // Without both of these the frame is read back from the current render target as it is.
    const bool shaderPath = m_pOverlayTarget && m_pOverlayShader;
    ComPtr<IDirect3DSurface9> depth;
    if (shaderPath)
    {
        ComPtr<IDirect3DSurface9> overlaySurface;
        IDirect3DTexture9* overlay = m_pOverlayTarget->GetTexture();
        hr = overlay ? overlay->GetSurfaceLevel(0, overlaySurface.GetAddressOf()) : E_FAIL;
        if (FAILED(hr))
            return fail(hr, "Wallpaper render error: filed to get overlay render target surface.\n");
        // Kept so that the same depth surface can be set again after each change of render target.
        // A device with no depth surface set fails here.
        hr = m_pd3dDevice->GetDepthStencilSurface(depth.GetAddressOf());
        if (FAILED(hr))
            return fail(hr, "Wallpaper render error: failed to get depth stencil surface.\n");
        hr = m_pd3dDevice->SetRenderTarget(0, overlaySurface.Get());
        if (SUCCEEDED(hr))
            hr = m_pd3dDevice->SetDepthStencilSurface(depth.Get());
        if (FAILED(hr))
            return fail(hr, "Wallpaper render error: failed to set render target or set depth stencil surface.\n");
        DrawOverlayPass();
    }

    {
        ComPtr<IDirect3DSurface9> target;
        hr = m_pd3dDevice->GetRenderTarget(0, target.GetAddressOf());
        if (FAILED(hr))
            return fail(hr, "Wallpaper render error: failed to get render target.\n");
        // This waits for the graphics card to finish the frame. Direct3D 9 refuses the copy for a
        // multisampled source.
        hr = m_pd3dDevice->GetRenderTargetData(target.Get(), readBack.Get());
        if (FAILED(hr))
            return fail(hr, "Wallpaper render error: failed to get render target data.\n");
    }

    D3DLOCKED_RECT locked = {};
    hr = readBack->LockRect(&locked, nullptr, D3DLOCK_READONLY);
    if (FAILED(hr))
        return fail(hr, "Wallpaper render error: failed to lock rect.\n");
    // The surface's own pitch: rows may be padded beyond width x 4 bytes.
    if (m_pRenderToDesktop->GetCurrentRenderer() && m_pRenderToDesktop->IsActive())
        m_pRenderToDesktop->Render(static_cast<const BYTE*>(locked.pBits), static_cast<UINT>(locked.Pitch));
    hr = readBack->UnlockRect();
    readBack.Reset();

    // The key is shown with the second frame, when the overlay already holds a picture.
    if (!m_bColorKeyShown)
    {
        // This flag is shared by the whole process while m_bColorKeyShown belongs to one frame
        // object: a later frame object in the same process shows the overlay at its first
        // hand-over.
        if (g_bFirstDesktopHandOver)
        {
            g_bFirstDesktopHandOver = false;
        }
        else
        {
            m_pRenderToDesktop->ShowOverlay();
            m_bColorKeyShown = true;
        }
    }

    // The next frame's scene has to be drawn into the scene texture again, not into the overlay
    // target.
    if (shaderPath)
    {
        ComPtr<IDirect3DSurface9> sceneSurface;
        IDirect3DTexture9* scene = m_pWallpaperRenderTarget ? m_pWallpaperRenderTarget->GetTexture() : nullptr;
        hr = scene ? scene->GetSurfaceLevel(0, sceneSurface.GetAddressOf()) : E_FAIL;
        if (FAILED(hr))
            return fail(hr, "Wallpaper render error: failed to get wallpaper render texture surface.\n");
        hr = m_pd3dDevice->SetRenderTarget(0, sceneSurface.Get());
        if (SUCCEEDED(hr))
            hr = m_pd3dDevice->SetDepthStencilSurface(depth.Get());
        if (FAILED(hr))
            return fail(hr, "Wallpaper render error: failed to restore render target or depth stencil surface.\n");
    }
    return hr;
}

// Each pointer is tested and then set to null, so this also works after a set-up that got only
// part of the way, or when called twice.
void CD3DApplication::ReleaseDesktopObjects()
{
    m_pDesktopRenderer = nullptr;
    // Every way out of the frame puts the user's desktop back, a close during loading included.
    if (m_pRenderToDesktop)
    {
        // The wallpaper goes back while the RenderToDesktop object still exists, as that object
        // did the saving.
        m_pRenderToDesktop->RestoreDesktopWallpaper();
        m_pRenderToDesktop->ReleaseRenderers();
    }
    m_pRenderToDesktop.reset();
    for (CManagedTexture** texture : {&m_pWallpaperRenderTarget, &m_pWallpaperLockableTexture, &m_pOverlayTarget})
    {
        if (*texture)
            (*texture)->Release();
        *texture = nullptr;
    }
    if (m_pOverlayShader)
        m_pOverlayShader->Release();
    m_pOverlayShader = nullptr;
}
