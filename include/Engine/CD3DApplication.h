#pragma once
// The Direct3D 9 application frame: owns Direct3D, the render windows, the adapter and monitor tables and the
// device, and calls the application's virtual operations in a fixed order. The screensaver shell derives from it.
#include <windows.h>

#include <d3d9.h>
#include <d3dx9.h>
#include <wrl/client.h>

#include "Engine/AdapterRamQueries.h"
#include "Engine/D3DEnumeration.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class CTimer;
class CMultimediaTimer;
class CManagedTexture;
class CRenderToTexture;
class DesktopRenderer;
class RenderToDesktop;
class GoogleAnalytics4;
class IHttpClient;
struct ReportSettings;

// The frame's own error codes; their message texts are in DisplayErrorMsg.
constexpr HRESULT D3DAPPERR_NODIRECT3D = static_cast<HRESULT>(0x82000001);
constexpr HRESULT D3DAPPERR_NOCOMPATIBLEDEVICES = static_cast<HRESULT>(0x82000003);
constexpr HRESULT D3DAPPERR_NOWINDOWABLEDEVICES = static_cast<HRESULT>(0x82000004);
constexpr HRESULT D3DAPPERR_NOHARDWAREDEVICE = static_cast<HRESULT>(0x82000005);
constexpr HRESULT D3DAPPERR_HALNOTCOMPATIBLE = static_cast<HRESULT>(0x82000006);
constexpr HRESULT D3DAPPERR_NOWINDOWEDHAL = static_cast<HRESULT>(0x82000007);
constexpr HRESULT D3DAPPERR_NODESKTOPHAL = static_cast<HRESULT>(0x82000008);
constexpr HRESULT D3DAPPERR_NOHALTHISMODE = static_cast<HRESULT>(0x82000009);
constexpr HRESULT D3DAPPERR_NONZEROREFCOUNT = static_cast<HRESULT>(0x8200000A);
constexpr HRESULT D3DAPPERR_MEDIANOTFOUND = static_cast<HRESULT>(0x8200000B);
constexpr HRESULT D3DAPPERR_RESETFAILED = static_cast<HRESULT>(0x8200000C);
constexpr HRESULT D3DAPPERR_WALLPAPERSETUP = static_cast<HRESULT>(0x8200000D);

// Exit code of a start-up failure that ends the process.
constexpr UINT kFatalStartupExitCode = 1;

class CD3DApplication
{
  public:
    static constexpr uint32_t kMaxAdapters = 10;
    static constexpr uint32_t kMaxMonitors = 9;
    static constexpr uint32_t kMaxSwapChains = 10;

    // Calls into the system that tests must be able to replace. The defaults call the system.
    struct SystemCalls
    {
        std::function<IDirect3D9*(UINT)> direct3DCreate;
        std::function<int(HWND, const char*, const char*, UINT)> messageBox;
        // Ends the process; a replacement may return, and the frame then returns the failure to its caller.
        std::function<void(UINT)> exitProcess;
        std::function<BOOL(const char*, DWORD, DISPLAY_DEVICEA*, DWORD)> enumDisplayDevices;
        std::function<BOOL(const char*, DWORD, DEVMODEA*)> enumDisplaySettings;
        std::function<HMONITOR(const RECT*, DWORD)> monitorFromRect;
        std::function<HRESULT(HMONITOR, uint32_t*)> adapterRamQuery;
        std::function<HRESULT(IDirect3DDevice9*)> testCooperativeLevel;
        // The other heads' swap chains of a device made for one head.
        std::function<HRESULT(IDirect3DDevice9*, D3DPRESENT_PARAMETERS*, IDirect3DSwapChain9**)>
            createAdditionalSwapChain;
        // Every sleep of the frame (the pacing, a lost device's wait, the dark monitor's).
        std::function<void(DWORD milliseconds)> sleep;
        // The usage reports' transport; none (the default) means the real HTTPS client.
        std::function<std::unique_ptr<IHttpClient>(const ReportSettings&)> usageReportTransport;
        // The desktop behind the icons: the Windows build number (0 when unknown), whether the system is
        // Windows 8 or later, and whether the wallpaper becomes a child window of the desktop (Windows 7 or later
        // with composition on) rather than an overlay.
        std::function<DWORD()> windowsBuildNumber;
        std::function<bool()> isWindows8OrLater;
        std::function<bool()> useDesktopChildWindow;
        std::function<bool(bool)> setDesktopComposition;
        // Makes the overlay wallpaper's desktop state and renderer; the default changes the user's desktop.
        std::function<std::unique_ptr<RenderToDesktop>()> createRenderToDesktop;
        std::function<HRESULT(RenderToDesktop&, int width, int height)> initDesktopRenderer;
        // A message to a window of the desktop shell, waited for at most timeoutMs and not at all when the shell
        // hangs (SendMessageTimeoutA); false when it was not answered.
        std::function<bool(HWND, UINT, WPARAM, LPARAM, UINT timeoutMs)> sendToShellWindow;

        SystemCalls();
    };

    explicit CD3DApplication(const std::string& commandLine);

    // Virtual operations, in the order of their slots.
    virtual void OnFrameRendered() {}
    virtual HRESULT BeforeCreateDevice() { return S_OK; }
    virtual HRESULT AcceptDeviceCaps(const D3DCAPS9*, DWORD, D3DFORMAT) { return S_OK; }
    virtual HRESULT InitBeforeDevice() { return S_OK; }
    virtual HRESULT InitDeviceObjects() { return S_OK; }
    virtual HRESULT RestoreDeviceObjects() { return S_OK; }
    virtual HRESULT UpdateScene() { return S_OK; }
    virtual HRESULT RenderScene() { return S_OK; }
    virtual HRESULT ReleaseDeviceObjects() { return S_OK; }
    virtual HRESULT DeleteResources() { return S_OK; }
    virtual HRESULT FinalCleanup() { return S_OK; }
    virtual bool IsFrameDue();
    virtual bool CanRender();
    virtual void CheckMonitorPower();
    virtual void SpareHook() {}
    virtual void OnIdle() {}
    virtual void SelectDisplayMode(uint32_t) {}
    virtual HRESULT Create(HINSTANCE instance);
    virtual int Run();
    // 0 after a complete testing run, 1 when WM_QUIT arrived during it, 2 when a screenshot failed.
    virtual int RunTestingMode();
    virtual LRESULT MsgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual void SpareHookWithArg(uint32_t) {}
    virtual ~CD3DApplication();
    virtual std::string TranslateText(const std::string& text) { return text; }
    virtual void OnMonitorPower(bool) {}
    virtual void OnPowerBroadcast() {}
    virtual std::string GetAppName() { return "Undefined"; }
    virtual std::string GetAppId() { return "Undefined"; }
    virtual std::string GetAppVersion() { return "0.0.0"; }
    virtual std::string GetLanguage() { return "en"; }
    virtual std::string GetBuildHash() { return std::string(); }

    CD3DApplication(const CD3DApplication&) = delete;
    CD3DApplication& operator=(const CD3DApplication&) = delete;

    HRESULT Cleanup3DEnvironment();
    HRESULT DisplayErrorMsg(HRESULT code);
    void PreciseSleep(DWORD milliseconds);
    uint32_t GetTotalVideoMemory();
    void ReleaseDeviceAndDestroyWindow();
    // Logs what is still alive once the resources are deleted: device objects, buffer ranges, buffer memory.
    void LogReleaseCounters();

    HRESULT BuildDeviceList();
    void EnumerateMonitors();
    uint32_t FindDisplayMode(uint32_t adapter, const D3DDISPLAYMODE& mode) const;
    bool FindDepthStencilFormat(UINT adapterOrdinal, D3DDEVTYPE deviceType, D3DFORMAT adapterFormat,
                                D3DFORMAT* depthStencilFormat);
    int LogSupportedTextureFormats(DWORD usage, D3DFORMAT adapterFormat);
    int LogSupportedDepthFormats(D3DFORMAT adapterFormat);
    uint32_t FindLargestDisplayMode(uint32_t adapter) const;
    HRESULT Initialize3DEnvironment();
    void LogDeviceCaps();

    // Usage reports: the client and the first hits after the device is up, and the run loop's keep-alive.
    void StartAnalytics();
    void SendKeepAlive();

    // The device as it was made, after a loss: the parameters it was made with (one set per head of a group
    // device), and what the multi-head set-up made in the default pool released before the reset and made again
    // after it. False when the reset or the making again failed; the device state cache keeps the result, and a
    // device whose other heads are not made again asks for another reset, so the failure counts as a refused reset.
    bool ResetDevice();
    void ReleaseMultiHeadObjects();
    HRESULT RemakeMultiHeadObjects(std::string& failed);
    bool AreMultiHeadObjectsReleased() const { return m_bMultiHeadObjectsReleased; }
    // The device's own test, with a device whose other heads were not made again after a reset still due for one.
    HRESULT TestDeviceLevel();

    // Frame loop, presentation and power handling.
    HRESULT Render3DEnvironment();
    HRESULT Present3DEnvironment();
    HRESULT PresentToSwapChains();
    // The largest centred part of the source with the head's aspect ratio.
    static RECT CenteredSourceRect(UINT sourceWidth, UINT sourceHeight, UINT headWidth, UINT headHeight);
    static void DrawFadeQuad(IDirect3DDevice9* device, const D3DXCOLOR& color, float width, float height);
    // Renders into the wallpaper render target; clears the in-use flag when the target cannot be bound.
    void BindWallpaperTarget();
    void SetUpPower();
    void WakeUpOnInput(HWND hWnd);
    // The system's monitor-state notice (a POWERBROADCAST_SETTING): pauses or resumes the frame on a change.
    void OnMonitorPowerSetting(LPARAM lParam);

    // The active flag has several causes: the display, the tray, a screensaver, a lost device, a close. The display
    // keeps a mark of its own: going dark pauses only a running frame and marks it, coming back resumes only a
    // marked one, and the clocks follow the display whatever the mark. Every other cause sets the flag through
    // SetActive, which drops the mark, so the display never resumes what something else stopped.
    void SetActive(bool active);
    void PauseForDisplay();
    void ResumeForDisplay();
    // Another cause lets the frame run again: at once while the display is on, else once it comes back.
    void ResumeWhenDisplayOn();
    bool IsPausedByDisplay() const { return m_bPausedByDisplay; }
    // The frame stopped rendering for a span: a spell of refused device resets ends with it.
    void EndResetSpell();
    void RunMonitorPowerOffCountdown();
    void RunSleepCountdown();

    // Wallpaper operations of the screensaver shell.
    void FindDesktopWindow();
    // The same search for a run whose window went with the desktop: a desktop shell that does not answer is not
    // there yet. The window found, or none.
    HWND FindAnsweringDesktopWindow();
    // Every message to the desktop shell's windows: an Explorer that hangs while it starts must not hold the
    // player. False when the window did not answer within the bound.
    bool SendToShellWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static constexpr UINT kShellMessageTimeoutMs = 1000;
    HRESULT InitRenderToDesktop();
    HRESULT PresentToDesktop();
    void LoadOverlayShader();
    void DrawOverlayPass();
    void RedrawProgman();
    // True when the adapter's display mode is no longer the size it had when the adapters were enumerated.
    bool HasDesktopModeChanged(uint32_t adapter);
    // True when the displays are no longer as this run enumerated them: the chosen adapter's mode, or the monitors
    // (their number, places and adapters, and so the chosen one's rectangle and the virtual screen's origin).
    bool HasDisplayLayoutChanged();
    // The first enumerated adapter with exactly this description, or -1.
    int FindAdapterByDescription(const std::string& description) const;
    // The first monitor record on this adapter, or -1.
    int FindMonitorByAdapter(uint32_t adapter) const;
    // Releases the wallpaper textures, the overlay shader and the desktop renderers.
    void ReleaseDesktopObjects();

    // The quality level handed to the device: the wanted one, at most the highest the device reports; no
    // multisampling at all when it reports no levels.
    static bool ChooseMultiSampleQuality(DWORD levels, DWORD wanted, DWORD* quality);

    SystemCalls m_System;

    bool m_bWallpaperMode = false;
    bool m_bWallpaperTargetInUse = false;
    bool m_bDesktopChildWindow = false;
    bool m_bLayeredWindow = false;
    // Wallpaper objects; the frame releases them. The desktop renderer is the current one of the desktop state.
    CManagedTexture* m_pWallpaperRenderTarget = nullptr;
    DesktopRenderer* m_pDesktopRenderer = nullptr;
    CManagedTexture* m_pWallpaperLockableTexture = nullptr;
    CManagedTexture* m_pOverlayTarget = nullptr;
    IDirect3DPixelShader9* m_pOverlayShader = nullptr;
    std::unique_ptr<RenderToDesktop> m_pRenderToDesktop;
    bool m_bColorKeyShown = false;
    bool m_bWallpaperErrorLogged = false;
    HWND m_hDesktopParentWindow = nullptr;
    uint32_t m_RenderedFrames = 0;
    float m_fMonitorRefreshRate = 30.0f;
    float m_fFrameCap = 100000.0f;
    bool m_bVSync = true;
    int m_MinPixelShaderVersion = 0;
    bool m_bAntialiasing = false;
    uint32_t m_AntialiasingQuality = 1;
    CTimer* m_pFrameTimer = nullptr;
    // Owned; times the usage-report keep-alive.
    std::unique_ptr<CMultimediaTimer> m_pAppTimer;
    D3DAdapterInfo m_Adapters[kMaxAdapters];
    uint32_t m_AdapterCount = 0;
    bool m_bActive = false;
    bool m_bReady = false;
    // Set while the device objects are made: the scene loads and the loading screen pumps messages meanwhile. The
    // set-up's end makes the frame active unless a cause stopped it in that time: that cause sets the second mark
    // and clears it again when it starts the frame itself.
    bool m_bSettingUpDevice = false;
    bool m_bStoppedWhileSettingUp = false;
    bool m_bWindowed = false;
    D3DMonitorInfo m_Monitors[kMaxMonitors];
    uint32_t m_MonitorCount = 0;
    uint32_t m_SelectedAdapter = 0;
    bool m_bBlackScreens = true;
    bool m_bMultiHead = false;
    int32_t m_AdapterMemory = -1;
    // Asked ahead for each monitor; the window creation takes the answers.
    AdapterRamQueries m_AdapterRamQueries;
    // DirectDraw's total once measured (0 until then): it does not change while the program runs, and each
    // measurement starts the display driver anew.
    uint32_t m_DirectDrawVideoMemory = 0;
    bool m_bAnimate = true;
    bool m_bSingleStep = false;
    uint32_t m_MonitorPowerOffTimeout = 0;
    float m_fMonitorPowerOffCountdown = 0.0f;
    bool m_bMonitorSwitchedOff = false;
    HPOWERNOTIFY m_hPowerNotify = nullptr;
    HANDLE m_hMonitorDevice = nullptr;
    bool m_bMonitorOn = true;
    uint32_t m_SleepTimeout = 0;
    float m_fSleepCountdown = 0.0f;
    bool m_bResetOnExit = false;
    uint32_t m_TimerResolution = 0;
    bool m_bTesting = false;
    uint32_t m_TestingScreenshots = 0;
    uint32_t m_TestingFirstDelay = 0;
    uint32_t m_TestingInterval = 0;
    D3DPRESENT_PARAMETERS m_d3dpp;
    D3DPRESENT_PARAMETERS* m_pd3dppInUse = nullptr;
    HWND m_hWnd = nullptr;
    HWND m_hWndFocus = nullptr;
    IDirect3D9* m_pD3D = nullptr;
    IDirect3DDevice9* m_pd3dDevice = nullptr;
    D3DCAPS9 m_d3dCaps;
    D3DSURFACE_DESC m_d3dsdBackBuffer;
    DWORD m_dwWindowStyle = 0;
    RECT m_rcWindowBounds = {};
    RECT m_rcWindowClient = {};
    uint16_t m_AdditionalSwapChainCount = 0;
    IDirect3DSwapChain9* m_pAdditionalSwapChains[kMaxSwapChains] = {};
    float m_fFPS = 0.0f;
    char m_strDeviceStats[90] = {};
    float m_ScreenScale[2] = {1.0f, 1.0f};
    uint32_t m_dwCreationWidth = 400;
    uint32_t m_dwCreationHeight = 300;
    const char* m_strWindowTitle = "D3D9 Application";
    bool m_bUseDepthBuffer = true;
    uint32_t m_dwMinDepthBits = 16;
    uint32_t m_dwMinStencilBits = 0;
    bool m_bShowCursorWhenFullscreen = false;
    bool m_bHwVertexProcessingNeedsShaders = true;
    bool m_bDisableMonitorSleep = false;
    // The last loading frame; the fade blends from it and then deletes it.
    CRenderToTexture* m_pSplashScreen = nullptr;
    D3DXCOLOR m_FadeColor = D3DXCOLOR(0.0f, 0.0f, 0.0f, 0.0f);
    float m_fFadeLevel = 1.0f;
    std::shared_ptr<GoogleAnalytics4> m_pAnalytics;
    float m_fLastKeepAliveTime = 0.0f;
    std::string m_ScreenName;
    HANDLE m_hMonitorPowerTimerStopEvent = nullptr;
    HANDLE m_hMonitorPowerTimerStartEvent = nullptr;
    HANDLE m_hMonitorPowerTimerRestartEvent = nullptr;
    HANDLE m_hMonitorPowerOffEvent = nullptr;
    // Seconds since the last user input when Create ran.
    float m_fIdleSeconds = 0.0f;

  protected:
    // A close of the run's own: no further frame, and WM_CLOSE to the window. The mark is set here, where the close
    // is asked, not when its message arrives: a window the desktop takes in between ends the run instead of starting
    // it again.
    void PostOwnClose();
    bool m_bClosingWindow = false;
    // A run that starts stopped makes the desktop's child window hidden: nothing of it may cover the user's desktop
    // before the user's Start shows it.
    bool m_bCreateWindowHidden = false;
    // Asked at the first failed CreateDevice of a wallpaper start, before any fallback: true when the screen is not
    // the user's now (the shell points it at its own check; unset, nothing is asked). A device made behind a lock
    // screen, a secure desktop or a full-screen program fails whatever its parameters.
    std::function<bool()> m_IsScreenHeldAtCreation;
    // That first CreateDevice failed with the screen held: Create returned its failure without the fallbacks, the
    // error report or the process's end, and the shell starts the run again.
    bool m_bDeviceCreationHeld = false;

    void FatalError(const char* file, unsigned line);
    HRESULT CreateMainWindow();
    HRESULT CreateDeviceWithFallbacks(UINT ordinal, D3DDEVTYPE deviceType, DWORD behavior);
    HRESULT SetUpCreatedDevice();
    HWND SelectedMonitorWindow() const;
    D3DModeInfo& CurrentMode(uint32_t adapter);
    // The multi-head set-up's depth surface of the selected monitor's size, set on the device and held.
    HRESULT CreateMultiHeadDepth();
    // The selected head's back buffer as render target 0; names the call that failed.
    HRESULT TargetSelectedHead(const char** failedCall);

  private:
    // The desktop window search; with `needAnswer`, a desktop shell that does not answer finds nothing. True when a
    // desktop window was found.
    bool SearchDesktopWindow(bool needAnswer);
    bool m_bPausedByDisplay = false;
    std::vector<D3DPRESENT_PARAMETERS> m_MultiHeadParameters;
    // The head each additional swap chain was made for, slot by slot, to make them again after a reset.
    std::vector<UINT> m_SwapChainHeads;
    Microsoft::WRL::ComPtr<IDirect3DSurface9> m_pMultiHeadDepth;
    // From the release before a reset until the other heads' objects are made again.
    bool m_bMultiHeadObjectsReleased = false;
    // The frame loop's and the power handling's running values (pacing clocks, previous readings).
    struct FrameLoopState;
    std::shared_ptr<FrameLoopState> m_pLoopState;
    FrameLoopState& LoopState();
};

extern CD3DApplication* g_pD3DApp;
extern void (*g_pfnFatalErrorHook)();
extern HINSTANCE g_hAppInstance;

LRESULT CALLBACK WndProcThunk(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);

void LogAdapterIdentifier(D3DADAPTER_IDENTIFIER9 identifier);

bool IsWindows7OrLater();
bool IsCompositionEnabled();
bool Is64BitWindows();
bool SetDesktopComposition(bool on);
// The system's own desktop calls for the frame's wallpaper.
void SetDesktopCallDefaults(CD3DApplication::SystemCalls& calls);
void GetModuleFolder(char* buffer, DWORD size);
