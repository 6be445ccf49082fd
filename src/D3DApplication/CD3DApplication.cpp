/*
 * Brings a Direct3D 9 application object to life and takes it down again, and logs what it finds
 * out about the machine. The constructor reads the testing switch and publishes the object in a
 * global pointer; Create then finds the devices and monitors, makes the window and last the
 * device, each step resting on the one before. Two teardown paths release these in the opposite
 * order, one leaving the window hidden and one destroying it. Many system calls go through a table
 * of replaceable functions held by the object. The window procedure and the adapter log reach the
 * object through the global pointer and cope with its being null.
 */
#include "Engine/CD3DApplication.h"

#include "Engine/AdapterInfo.h"
#include "Engine/CBufferManager.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/CRenderToTexture.h"
#include "Engine/CDirectInput.h"
#include "Engine/Log.h"
#include "Engine/CMultimediaTimer.h"
#include "Engine/SystemInfo.h"
#include "Engine/SystemUtils.h"
#include "Engine/TimeUtils.h"
#include "Engine/GoogleAnalytics4.h"
#include "Engine/RenderToDesktop.h"
#include "Engine/ReportSettings.h"
#include "Engine/UsageReportIdentity.h"

#include <ddraw.h>
#include <mmsystem.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

// The destructor clears this only if it still names the object being destroyed, so the end of an
// earlier object does not cut off a later one.
CD3DApplication* g_pD3DApp = nullptr;
// Optional: with no hook set, FatalError does no more than write its log line.
void (*g_pfnFatalErrorHook)() = nullptr;
HINSTANCE g_hAppInstance = nullptr;

namespace
{
// Ranges of a pool that a client still holds.
template <class Pool> size_t CountLiveRanges(const Pool& pool)
{
    size_t count = 0;
    // A range counts while its weak reference has not expired, so a pool whose clients have let go
    // of everything gives 0 even if its buffers still exist.
    for (const auto& info : pool.GetBufferInfos())
    {
        for (const auto& range : info->ranges)
            count += range.expired() ? 0 : 1;
    }
    return count;
}

// Writes the result on success alone; on false the caller's value is unchanged. The upper limit is
// INT_MAX although the result is unsigned: 2147483647 is accepted and 2147483648 refused.
bool ParseCount(const std::string& text, uint32_t* out)
{
    // strtoull sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would look like a failure here.
    errno = 0;
    unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
    if (errno != 0 || value > static_cast<unsigned long long>(INT_MAX))
        return false;
    *out = static_cast<uint32_t>(value);
    return true;
}

// The first "/TESTINGMODE=" followed by three comma-separated digit runs. Scanned by hand: the command line is
// anyone's to make long, and a recursive regular-expression match over it could run the stack out.
bool FindTestingSwitch(const std::string& commandLine, std::string (&counts)[3])
{
    static const std::string kSwitch = "/TESTINGMODE=";
    // The search goes on one character after a failed match, so a malformed switch does not hide a
    // good one behind it: "/TESTINGMODE=5 /TESTINGMODE=1,2,3" gives 1, 2 and 3. When nothing
    // matches, the counts may still hold pieces of a failed attempt, so they are to be read only
    // after true.
    for (size_t at = commandLine.find(kSwitch); at != std::string::npos; at = commandLine.find(kSwitch, at + 1))
    {
        size_t position = at + kSwitch.size();
        bool matched = true;
        for (int i = 0; i < 3 && matched; ++i)
        {
            if (i > 0)
            {
                // The length is tested first, so a switch cut off at the end of the command line
                // fails here instead of being read past its end. The position may then lie beyond
                // the text, which does no harm, as a failed match is not read any further.
                matched = position < commandLine.size() && commandLine[position] == ',';
                ++position;
            }
            const size_t start = position;
            while (matched && position < commandLine.size() &&
                   isdigit(static_cast<unsigned char>(commandLine[position])))
                ++position;
            // An empty run fails the match, so "10,,5" is refused. What follows the third run is
            // not looked at: "1,2,3abc" is taken as 1, 2 and 3.
            matched = matched && position > start;
            if (matched)
                counts[i] = commandLine.substr(start, position - start);
        }
        if (matched)
            return true;
    }
    return false;
}

using DwmIsCompositionEnabledFunction = HRESULT(WINAPI*)(BOOL*);
using DwmEnableCompositionFunction = HRESULT(WINAPI*)(UINT);

// dwmapi is looked up at run time: systems without it simply have no composition.
template <typename F> F DwmFunction(const char* name)
{
    // Each function type has its own static, so the library is looked up once per type. The handle
    // is never freed, which keeps the returned function pointers valid for the rest of the run.
    static HMODULE dwm = LoadLibraryA("dwmapi.dll");
    if (!dwm)
        return nullptr;
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(dwm, name)));
}

bool GetVersionInfo(OSVERSIONINFOA* info)
{
    std::memset(info, 0, sizeof(*info));
    // GetVersionExA reads the size to learn which structure it was given and fails if it is not
    // set beforehand.
    info->dwOSVersionInfoSize = sizeof(*info);
    return GetVersionExA(info) != FALSE;
}

// The device's own Reset as the exit asks it, through the cache's reset call (which tests replace) but without the
// cache's counting of a lost device's resets.
void ResetAtExit(IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* parameters)
{
    // The reset's result is dropped in both branches, because both callers go on to release the
    // device whatever it says.
    if (CDeviceStateCache* cache = CDeviceStateCache::PeekInstance())
        cache->m_ResetCalls.reset(device, parameters);
    else
        device->Reset(parameters);
}
} // namespace

// Each default passes straight through to the system. Replacing an entry changes what Create,
// DisplayErrorMsg and PreciseSleep reach without any change to them, so new code in those methods
// should call through the table too.
CD3DApplication::SystemCalls::SystemCalls()
    : direct3DCreate([](UINT version) { return Direct3DCreate9(version); }),
      messageBox([](HWND owner, const char* text, const char* caption, UINT type) {
          return MessageBoxA(owner, text, caption, type);
      }),
      exitProcess([](UINT code) { ExitProcess(code); }),
      enumDisplayDevices([](const char* device, DWORD index, DISPLAY_DEVICEA* out, DWORD flags) {
          return EnumDisplayDevicesA(device, index, out, flags);
      }),
      enumDisplaySettings(
          [](const char* device, DWORD mode, DEVMODEA* out) { return EnumDisplaySettingsA(device, mode, out); }),
      monitorFromRect([](const RECT* rect, DWORD flags) { return MonitorFromRect(rect, flags); }),
      // The adapter-memory questions already run on bounded workers of their own.
      adapterRamQuery(&QueryAdapterRamWmiUnbounded),
      testCooperativeLevel([](IDirect3DDevice9* device) { return device->TestCooperativeLevel(); }),
      createAdditionalSwapChain(
          [](IDirect3DDevice9* device, D3DPRESENT_PARAMETERS* parameters, IDirect3DSwapChain9** chain) {
              return device->CreateAdditionalSwapChain(parameters, chain);
          }),
      sleep([](DWORD milliseconds) { Sleep(milliseconds); })
{
    SetDesktopCallDefaults(*this);
}

CD3DApplication::CD3DApplication(const std::string& commandLine)
{
    // Cleared as a whole so that an adapter, monitor or mode that is never filled in reads as null
    // handles and zero counts instead of leftover memory.
    std::memset(m_Adapters, 0, sizeof(m_Adapters));
    std::memset(m_Monitors, 0, sizeof(m_Monitors));
    std::memset(&m_d3dpp, 0, sizeof(m_d3dpp));
    std::memset(&m_d3dCaps, 0, sizeof(m_d3dCaps));
    std::memset(&m_d3dsdBackBuffer, 0, sizeof(m_d3dsdBackBuffer));
    // Must be set before Create makes the window: messages already arrive while a window is being
    // created, and WndProcThunk finds the object through this pointer alone.
    g_pD3DApp = this;

    std::string countTexts[3];
    if (FindTestingSwitch(commandLine, countTexts))
    {
        uint32_t counts[3];
        // All three counts must parse before a single member is set, so testing mode is never half
        // on. "/TESTINGMODE=3,10,9999999999" has the right form but its last count is too large,
        // so it logs the error and runs normally.
        if (ParseCount(countTexts[0], &counts[0]) && ParseCount(countTexts[1], &counts[1]) &&
            ParseCount(countTexts[2], &counts[2]))
        {
            m_bTesting = true;
            m_TestingScreenshots = counts[0];
            m_TestingFirstDelay = counts[1];
            m_TestingInterval = counts[2];
            // Before the clock is fetched, so the frame clock is the testing clock from the start.
            g_bTestingMode = 1;
        }
        else
        {
            LogPrintf(&g_MainLog, "Error: testing counts out of range, running normally\n");
        }
    }

    m_pFrameTimer = GetGlobalTimer();
    m_pAppTimer = std::make_unique<CMultimediaTimer>();

    // These calls open events and do not create them, so a handle stays null when no other process
    // has made the event. The three timer events are opened for signalling only, the fourth for
    // waiting only.
    m_hMonitorPowerTimerStopEvent =
        OpenEventA(EVENT_MODIFY_STATE, FALSE, "Quorvane screensaver manager event stop timer");
    m_hMonitorPowerTimerStartEvent =
        OpenEventA(EVENT_MODIFY_STATE, FALSE, "Quorvane screensaver manager event start timer");
    m_hMonitorPowerTimerRestartEvent =
        OpenEventA(EVENT_MODIFY_STATE, FALSE, "Quorvane screensaver manager event restart timer");
    m_hMonitorPowerOffEvent = OpenEventA(SYNCHRONIZE, FALSE, "Quorvane screensaver manager event monitor power off");

    m_hPowerNotify = nullptr;
    m_hMonitorDevice = nullptr;
    m_bMonitorOn = true;
    // -1 means that the adapter's memory is not known yet; GetTotalVideoMemory then turns to
    // DirectDraw.
    m_AdapterMemory = -1;
}

CD3DApplication::~CD3DApplication()
{
    for (HANDLE* event : {&m_hMonitorPowerTimerStopEvent, &m_hMonitorPowerTimerStartEvent,
                          &m_hMonitorPowerTimerRestartEvent, &m_hMonitorPowerOffEvent})
    {
        if (*event)
        {
            CloseHandle(*event);
            *event = nullptr;
        }
    }
    if (m_hPowerNotify && UnregisterPowerSettingNotification(m_hPowerNotify))
        m_hPowerNotify = nullptr;
    // Two values mean that there is nothing to close: null, as the constructor leaves it, and
    // INVALID_HANDLE_VALUE, which Windows gives for a failed open.
    if (m_hMonitorDevice && m_hMonitorDevice != INVALID_HANDLE_VALUE)
        CloseHandle(m_hMonitorDevice);
    m_pAnalytics.reset();
    m_ScreenName.clear();
    m_pAppTimer.reset();
    // Cleanup3DEnvironment sets the count to 0 once it has released the chains, so they are not
    // released a second time here. The second bound keeps the index inside the array whatever the
    // count says.
    for (uint16_t i = 0; i < m_AdditionalSwapChainCount && i < kMaxSwapChains; ++i)
    {
        if (m_pAdditionalSwapChains[i])
            m_pAdditionalSwapChains[i]->Release();
        m_pAdditionalSwapChains[i] = nullptr;
    }
    ReleaseDesktopObjects();
    if (g_pD3DApp == this)
        g_pD3DApp = nullptr;
}

// Returns to the caller unless the hook ends the process, so a caller that cannot go on needs a
// return of its own.
void CD3DApplication::FatalError(const char* file, unsigned line)
{
    LogPrintf(&g_MainLog, "Error in %s, line %u\n", file, line);
    if (g_pfnFatalErrorHook)
        g_pfnFatalErrorHook();
}

// Returns S_OK with the window and device in place and the application timer started. On failure
// the ways out differ: some paths show a message and end the process, others just hand the error
// back, so the caller must check the result. Steps may not be moved freely: the monitor and
// adapter choices come before the window, and the window before the device.
HRESULT CD3DApplication::Create(HINSTANCE instance)
{
    g_hAppInstance = instance;
    SetDirectInputInstance(instance);

    LASTINPUTINFO lastInput = {};
    lastInput.cbSize = sizeof(lastInput);
    // The subtraction is done in unsigned 32 bits, so it stays right when the tick count wraps
    // after about 49.7 days: a last input at 4294967000 and a present tick of 704 give 1000 ms,
    // that is 1 second idle.
    if (GetLastInputInfo(&lastInput))
        m_fIdleSeconds = static_cast<float>(static_cast<uint32_t>(GetTickCount() - lastInput.dwTime)) * 0.001f;
    else
    {
        LogPrintf(&g_MainLog, "PM: GetLastInputInfo call failed! Error code: %u\n",
                  static_cast<unsigned>(GetLastError()));
        m_fIdleSeconds = 0.0f;
    }

    TIMECAPS caps;
    if (timeGetDevCaps(&caps, sizeof(caps)) == TIMERR_NOERROR)
    {
        m_TimerResolution = caps.wPeriodMin;
        LogPrintf(&g_MainLog, "Multimedia timer resolution: %u\n", m_TimerResolution);
    }
    else
    {
        // 0 marks the resolution as unknown, and PreciseSleep then leaves the system timer alone.
        m_TimerResolution = 0;
    }

    m_AdapterRamQueries.Start(m_System.adapterRamQuery);
    LogSystemInfo();

    m_pD3D = m_System.direct3DCreate(D3D_SDK_VERSION);
    if (!m_pD3D)
    {
        DisplayErrorMsg(D3DAPPERR_NODIRECT3D);
        return E_FAIL;
    }

    HRESULT hr = BuildDeviceList();
    if (hr == D3DAPPERR_NOCOMPATIBLEDEVICES)
    {
        LogPrintf(&g_MainLog, "\nNo hardware-accelerated Direct3D devices");
        UINT count = m_pD3D->GetAdapterCount();
        // The identity of each adapter goes into the log before giving up, so that the log shows
        // which hardware was turned down.
        for (UINT a = 0; a < count; ++a)
        {
            LogPrintf(&g_MainLog, "\n");
            LogPrintf(&g_MainLog, "\nDevice %u:", a);
            LogPrintf(&g_MainLog, "\n");
            D3DADAPTER_IDENTIFIER9 identifier;
            if (SUCCEEDED(m_pD3D->GetAdapterIdentifier(a, 0, &identifier)))
                LogAdapterIdentifier(identifier);
        }
        m_pD3D->Release();
        m_pD3D = nullptr;
        DisplayErrorMsg(D3DAPPERR_NOHARDWAREDEVICE);
        m_System.exitProcess(kFatalStartupExitCode);
        // ExitProcess does not come back, so this return matters when the exitProcess entry has
        // been replaced by one that does.
        return D3DAPPERR_NOHARDWAREDEVICE;
    }
    if (FAILED(hr))
        FatalError(__FILE_NAME__, __LINE__);

    EnumerateMonitors();

    // These are the first adapter's capabilities whichever adapter is selected; the multi-head
    // test below and LogDeviceCaps both work from them.
    m_d3dCaps = m_Adapters[0].devices[0].d3dCaps;

    // Wallpaper mode rules out multi-head and black screens with either kind of window. Without a
    // child window of the desktop it also forces the first adapter.
    if (m_bWallpaperMode)
    {
        m_bDesktopChildWindow = m_System.useDesktopChildWindow();
        if (!m_bDesktopChildWindow)
            m_SelectedAdapter = 0;
        m_bMultiHead = false;
        m_bBlackScreens = false;
    }
    // Direct3D reports 1 for a card with a single head and 0 for the secondary heads of a card
    // with several, so multi-head survives only on the master adapter of a group of two or more.
    if (m_d3dCaps.NumberOfAdaptersInGroup <= 1)
        m_bMultiHead = false;
    // Needs the count from EnumerateMonitors. A selection past the end falls back to the first
    // monitor: with 2 monitors, index 2 becomes 0.
    if (m_SelectedAdapter >= m_MonitorCount)
        m_SelectedAdapter = 0;

    if (!m_hWnd)
    {
        hr = CreateMainWindow();
        if (FAILED(hr))
            return hr;
    }

    LogPrintf(&g_MainLog, "\n");
    LogAdapterIdentifier(m_Adapters[0].d3dAdapterIdentifier);
    LogPrintf(&g_MainLog, "\n");
    LogDeviceCaps();
    LogPrintf(&g_MainLog, "\n");

    // A focus window that was already set is kept; otherwise the main window takes that part too.
    if (!m_hWndFocus)
        m_hWndFocus = m_hWnd;
    // A success code from CreateMainWindow is not enough: the handle itself is checked before the
    // calls below use it.
    if (!m_hWnd)
    {
        LogPrintf(&g_MainLog, "Failed to create window.\n");
        m_System.exitProcess(kFatalStartupExitCode);
        return E_FAIL;
    }

    // Taken before the device exists, because a full-screen Direct3D 9 device may change the
    // window's style and size.
    m_dwWindowStyle = static_cast<DWORD>(GetWindowLongA(m_hWnd, GWL_STYLE));
    GetWindowRect(m_hWnd, &m_rcWindowBounds);
    GetClientRect(m_hWnd, &m_rcWindowClient);

    hr = InitBeforeDevice();
    if (FAILED(hr))
    {
        m_pD3D->Release();
        m_pD3D = nullptr;
        FatalError(__FILE_NAME__, __LINE__);
        // Nothing past this point can work without Direct3D.
        return hr;
    }

    hr = Initialize3DEnvironment();
    if (FAILED(hr))
    {
        // Not the device's failure but the screen's: no error report and no exit code; the caller starts the run
        // again once the screen is the user's, and the entry point's end steps end this one.
        if (m_bDeviceCreationHeld)
            return hr;
        // A device in full-screen mode would cover the message box, so it is put back into a
        // window first. After a failed start there may be no device at all.
        m_d3dpp.Windowed = TRUE;
        if (m_pd3dDevice)
            m_pd3dDevice->Reset(&m_d3dpp);
        // CloseWindow minimizes the window and does not destroy it, so the handle is still valid
        // when DisplayErrorMsg posts the close.
        CloseWindow(m_hWnd);
        // Running out of memory gets a message of its own and other failures go to FatalError. A
        // device lost during startup ends the run with neither.
        if (hr == D3DERR_OUTOFVIDEOMEMORY || hr == E_OUTOFMEMORY)
            DisplayErrorMsg(hr);
        else if (hr != D3DERR_DEVICELOST)
            FatalError(__FILE_NAME__, __LINE__);
        m_System.exitProcess(kFatalStartupExitCode);
        return hr;
    }

    if (!IsAnalyticsDisabled())
        StartAnalytics();
    SetUpPower();
    AppTimer(kAppTimerStart);

    // Set last, when the device, power handling and timer are all in place; Cleanup3DEnvironment
    // clears it before it releases anything.
    m_bReady = true;
    return S_OK;
}

// Resources go before the device that made them, and the device before the Direct3D object.
// FinalCleanup runs even when there was no device, and its result is what the caller gets. The
// window is hidden here but not destroyed.
HRESULT CD3DApplication::Cleanup3DEnvironment()
{
    g_MainLog.SetLineLimit(-1);
    SetActive(false);
    m_bReady = false;
    if (m_pd3dDevice)
    {
        ReleaseDeviceObjects();
        DeleteResources();
        // The splash target holds the device; a run ended before its fade finished still has it.
        delete m_pSplashScreen;
        m_pSplashScreen = nullptr;
        LogReleaseCounters();
        // A reset needs the other heads' chains and the depth surface gone; nothing draws with them any more.
        ReleaseMultiHeadObjects();
        if (m_bResetOnExit)
            ResetAtExit(m_pd3dDevice, m_pd3dppInUse ? m_pd3dppInUse : &m_d3dpp);
        if (m_hWnd)
        {
            ShowWindow(m_hWnd, SW_HIDE);
            UpdateWindow(m_hWnd);
        }
        for (uint16_t i = 0; i < m_AdditionalSwapChainCount && i < kMaxSwapChains; ++i)
        {
            if (m_pAdditionalSwapChains[i])
                m_pAdditionalSwapChains[i]->Release();
            m_pAdditionalSwapChains[i] = nullptr;
        }
        m_AdditionalSwapChainCount = 0;
        LogPrintf(&g_MainLog, "Release m_pd3dDevice\n");
        // Nothing may reach the released device through the cache.
        if (CDeviceStateCache::GetInstance()->GetDevice() == m_pd3dDevice)
            CDeviceStateCache::GetInstance()->SetDevice(nullptr);
        // Every texture, buffer, surface and shader holds the device: a count above 0 is something still alive.
        const ULONG references = m_pd3dDevice->Release();
        LogPrintf(&g_MainLog, "Device references left: %lu\n", static_cast<unsigned long>(references));
        m_pd3dDevice = nullptr;
        LogPrintf(&g_MainLog, "Release m_pD3D\n");
        if (m_pD3D)
            m_pD3D->Release();
        m_pD3D = nullptr;
    }
    LogPrintf(&g_MainLog, "FinalCleanup\n");
    return FinalCleanup();
}

void CD3DApplication::LogReleaseCounters()
{
    // After the resources are deleted nothing of the scene may be left: no pooled buffer memory, no buffer ranges,
    // no device objects but the frame's own.
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    size_t ranges = 0;
    // A pool that does not exist simply adds no ranges.
    if (CVertexBufferManager* pool = CVertexBufferManager::PeekInstance())
        ranges += CountLiveRanges(*pool);
    if (CIndexBufferManager* pool = CIndexBufferManager::PeekInstance())
        ranges += CountLiveRanges(*pool);
    LogPrintf(&g_MainLog,
              "Left after deleting resources: %u device objects, %u buffer ranges, vertex buffers %u bytes, index "
              "buffers %u bytes\n",
              static_cast<unsigned>(cache->GetDeviceObjects().size()), static_cast<unsigned>(ranges),
              static_cast<unsigned>(cache->GetVertexBufferMemory()),
              static_cast<unsigned>(cache->GetIndexBufferMemory()));
}

// Unlike Cleanup3DEnvironment, this neither deletes the scene's resources nor calls FinalCleanup,
// but it does destroy the window. The pointers are set to null as they are released, so the checks
// here and in Cleanup3DEnvironment skip what is already gone.
void CD3DApplication::ReleaseDeviceAndDestroyWindow()
{
    ReleaseMultiHeadObjects();
    if (m_pd3dDevice && m_bResetOnExit)
        ResetAtExit(m_pd3dDevice, m_pd3dppInUse ? m_pd3dppInUse : &m_d3dpp);
    if (m_hWnd)
    {
        ShowWindow(m_hWnd, SW_HIDE);
        UpdateWindow(m_hWnd);
    }
    if (m_bDesktopChildWindow)
    {
        // The desktop redraws its own background once the wallpaper window is gone.
        RedrawProgman();
    }
    // The splash target holds the device; it goes first.
    delete m_pSplashScreen;
    m_pSplashScreen = nullptr;
    LogPrintf(&g_MainLog, "Release m_pd3dDevice\n");
    if (m_pd3dDevice && CDeviceStateCache::GetInstance()->GetDevice() == m_pd3dDevice)
        CDeviceStateCache::GetInstance()->SetDevice(nullptr);
    if (m_pd3dDevice)
        m_pd3dDevice->Release();
    m_pd3dDevice = nullptr;
    LogPrintf(&g_MainLog, "Release m_pD3D\n");
    if (m_pD3D)
        m_pD3D->Release();
    m_pD3D = nullptr;
    // The window outlives the device that presents into it, so it is destroyed after the release.
    if (m_hWnd)
        DestroyWindow(m_hWnd);
    // Finds the entries by comparing with m_hWnd, so this has to run before m_hWnd is cleared.
    // Monitors with windows of their own keep them.
    for (uint32_t i = 0; i < m_MonitorCount; ++i)
    {
        if (m_Monitors[i].hWnd == m_hWnd)
            m_Monitors[i].hWnd = nullptr;
    }
    m_hWnd = nullptr;
}

// The window procedure itself is in D3DApplicationWndProc.cpp, with the power handling.

LRESULT CALLBACK WndProcThunk(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Messages that come while no application object exists get the default handling.
    if (!g_pD3DApp)
        return DefWindowProcA(hWnd, message, wParam, lParam);
    return g_pD3DApp->MsgProc(hWnd, message, wParam, lParam);
}

// Shows the text for a code, asks the main window to close and returns the same code, so a caller
// can report and return in one step. It does not end the process itself.
HRESULT CD3DApplication::DisplayErrorMsg(HRESULT code)
{
    // The maker's help page and support address are configured; without them the sentences naming them go.
    const ReportSettings settings = ReportSettings::Read();
    std::string text;
    // Failure codes are negative as HRESULT, while the case labels are unsigned values above
    // INT_MAX; the cast makes the two comparable.
    switch (static_cast<uint32_t>(code))
    {
    case 0x8007000E:
        text = TranslateText("Not enough memory.");
        break;
    case 0x82000001:
        text = "Could not initialize Direct3D. You may\nwant to check that the latest version of\nDirectX is correctly "
               "installed on your\nsystem";
        break;
    case 0x82000003:
        text = settings.supportWebPage.empty()
                   ? TranslateText("Could not find any compatible Direct3D devices.")
                   : TranslateText("Could not find any compatible Direct3D devices.\nPlease refer to ") +
                         settings.supportWebPage;
        break;
    case 0x82000004:
        text = "This sample cannot run in a desktop\nwindow with the current display settings.\nPlease change your "
               "desktop settings to a\n16- or 32-bit display mode and re-run this\nsample.";
        break;
    case 0x82000005:
        text = settings.supportWebPage.empty()
                   ? TranslateText("No hardware-accelerated Direct3D devices were found.")
                   : TranslateText("No hardware-accelerated Direct3D devices were found.\nPlease refer to ") +
                         settings.supportWebPage;
        break;
    case 0x82000006:
        text = "This program requires functionality that is\nnot available on your Direct3D hardware\naccelerator.";
        break;
    case 0x82000007:
        text = "Your Direct3D hardware accelerator cannot\nrender into a window.\n";
        break;
    case 0x82000008:
        text = "Your Direct3D hardware accelerator cannot\nrender into a window with the current\ndesktop display "
               "settings.\n";
        break;
    case 0x82000009:
        text = "This sample requires functionality that is\nnot available on your Direct3D hardware\naccelerator with "
               "the current desktop display\nsettings.\n";
        break;
    case 0x8200000A:
        text = "A D3D object has a non-zero reference\ncount (meaning things were not properly\ncleaned up).";
        break;
    case 0x8200000B:
        text = "Could not load required media.";
        break;
    case 0x8200000C:
        text = "Could not reset the Direct3D device.";
        break;
    case 0x8200000D:
        text = settings.supportMailAddress.empty()
                   ? TranslateText("Could not initialize wallpaper mode.")
                   : TranslateText("Could not initialize wallpaper mode. Please write us at ") +
                         settings.supportMailAddress;
        break;
    case 0x8876017C:
        text = TranslateText("Not enough video memory for selected mode.");
        break;
    default:
        text = "Generic application error. Enable\ndebug output for detailed information.";
        break;
    }
    text += "\n\n";
    text += TranslateText("This screensaver will now exit.");
    // The box has no owner, so it also works before the main window exists. It blocks until the
    // user dismisses it, and the close is posted only after that.
    m_System.messageBox(nullptr, text.c_str(), m_strWindowTitle, MB_ICONERROR);
    if (m_hWnd)
        PostOwnClose();
    return code;
}

// Windows may round a short sleep up to its timer tick, commonly about 15.6 ms, so the resolution
// is raised for the length of the call. Each timeBeginPeriod needs a timeEndPeriod with the same
// value, which is why both test the same member.
void CD3DApplication::PreciseSleep(DWORD milliseconds)
{
    if (m_TimerResolution)
        timeBeginPeriod(m_TimerResolution);
    m_System.sleep(milliseconds);
    if (m_TimerResolution)
        timeEndPeriod(m_TimerResolution);
}

// Tries the cheapest source first: the known adapter memory, then an earlier DirectDraw answer,
// then a new DirectDraw query. The result is in bytes, and 0 means that no source had an answer.
uint32_t CD3DApplication::GetTotalVideoMemory()
{
    if (m_AdapterMemory != -1 && m_AdapterMemory != 0)
        return static_cast<uint32_t>(m_AdapterMemory);
    if (m_DirectDrawVideoMemory)
        return m_DirectDrawVideoMemory;
    // Loaded at run time, so a system without DirectDraw gives 0 here and the program still
    // starts.
    HMODULE ddraw = LoadLibraryA("DDRAW.DLL");
    if (!ddraw)
        return 0;
    using CreateEx = HRESULT(WINAPI*)(GUID*, void**, REFIID, IUnknown*);
    auto create = reinterpret_cast<CreateEx>(reinterpret_cast<void*>(GetProcAddress(ddraw, "DirectDrawCreateEx")));
    uint32_t total = 0;
    IDirectDraw7* draw = nullptr;
    if (create && SUCCEEDED(create(nullptr, reinterpret_cast<void**>(&draw), IID_IDirectDraw7, nullptr)) && draw)
    {
        DDSCAPS2 caps = {};
        caps.dwCaps = DDSCAPS_VIDEOMEMORY;
        DWORD totalMemory = 0, freeMemory = 0;
        if (SUCCEEDED(draw->GetAvailableVidMem(&caps, &totalMemory, &freeMemory)))
            total = totalMemory;
        // The object's code lives in the library, so it must be released before FreeLibrary.
        draw->Release();
    }
    FreeLibrary(ddraw);
    // A result of 0 is stored too but does not count as an answer, so the next call asks
    // DirectDraw again.
    m_DirectDrawVideoMemory = total;
    return total;
}

void LogAdapterIdentifier(D3DADAPTER_IDENTIFIER9 identifier)
{
    // The identifier is passed by value, so the terminators go into a copy. Without them a text
    // filling its whole array would make %s read past the end.
    identifier.Description[sizeof(identifier.Description) - 1] = '\0';
    identifier.Driver[sizeof(identifier.Driver) - 1] = '\0';
    LogPrintf(&g_MainLog, "Adapter description: %s\n", identifier.Description);
    // The figure logged is the total from GetTotalVideoMemory, cut to whole megabytes: 268435456
    // bytes appear as 256MB and anything below 1048576 as 0MB.
    uint32_t memory = g_pD3DApp ? g_pD3DApp->GetTotalVideoMemory() : 0;
    LogPrintf(&g_MainLog, "Free video memory: %uMB\n", memory / 1048576);
    LogPrintf(&g_MainLog, "Chipset VendorId: %u(%x)\n", static_cast<unsigned>(identifier.VendorId),
              static_cast<unsigned>(identifier.VendorId));
    LogPrintf(&g_MainLog, "Chipset DeviceId: %u(%x)\n", static_cast<unsigned>(identifier.DeviceId),
              static_cast<unsigned>(identifier.DeviceId));
    LogPrintf(&g_MainLog, "Chipset SubSysId: %u(%x)\n", static_cast<unsigned>(identifier.SubSysId),
              static_cast<unsigned>(identifier.SubSysId));
    LogPrintf(&g_MainLog, "Chipset Revision: %u(%x)\n", static_cast<unsigned>(identifier.Revision),
              static_cast<unsigned>(identifier.Revision));
    LogPrintf(&g_MainLog, "Driver description: %s\n", identifier.Driver);
    LogPrintf(&g_MainLog, "Driver WHQLLevel: %u\n", static_cast<unsigned>(identifier.WHQLLevel));
    // The driver version packs four 16-bit numbers into two halves. High 0x0009000E with low
    // 0x000A0064 is logged as product 9, version 14.10, build 100.
    uint32_t high = static_cast<uint32_t>(identifier.DriverVersion.HighPart);
    uint32_t low = identifier.DriverVersion.LowPart;
    LogPrintf(&g_MainLog, "Product ID: %u\n", high >> 16);
    LogPrintf(&g_MainLog, "Version: %u.%u\n", high & 0xFFFF, low >> 16);
    LogPrintf(&g_MainLog, "Build: %u\n", low & 0xFFFF);
}

void CD3DApplication::LogDeviceCaps()
{
    if (!m_pD3D)
        return;
    const D3DCAPS9& c = m_d3dCaps;
// #member turns the field name into the log label, so label and value cannot drift apart, and
// nested names such as VS20Caps.Caps work as well. The casts match each value to its format: DWORD
// is an unsigned long, and the signed variant keeps negative values readable.
#define TARNWICK_CAP(member) LogPrintf(&g_MainLog, #member " = %u\n", static_cast<unsigned>(c.member))
#define TARNWICK_CAP_F(member) LogPrintf(&g_MainLog, #member " = %f\n", static_cast<double>(c.member))
#define TARNWICK_CAP_I(member) LogPrintf(&g_MainLog, #member " = %i\n", static_cast<int>(c.member))
    TARNWICK_CAP(Caps);
    TARNWICK_CAP(Caps2);
    TARNWICK_CAP(Caps3);
    TARNWICK_CAP(CursorCaps);
    TARNWICK_CAP(DevCaps);
    TARNWICK_CAP(PrimitiveMiscCaps);
    TARNWICK_CAP(RasterCaps);
    TARNWICK_CAP(ZCmpCaps);
    TARNWICK_CAP(SrcBlendCaps);
    TARNWICK_CAP(DestBlendCaps);
    TARNWICK_CAP(AlphaCmpCaps);
    TARNWICK_CAP(ShadeCaps);
    TARNWICK_CAP(TextureCaps);
    TARNWICK_CAP(TextureFilterCaps);
    TARNWICK_CAP(CubeTextureFilterCaps);
    TARNWICK_CAP(VolumeTextureFilterCaps);
    TARNWICK_CAP(TextureAddressCaps);
    TARNWICK_CAP(VolumeTextureAddressCaps);
    TARNWICK_CAP(LineCaps);
    TARNWICK_CAP(MaxTextureWidth);
    TARNWICK_CAP(MaxTextureHeight);
    TARNWICK_CAP(MaxVolumeExtent);
    TARNWICK_CAP(MaxTextureRepeat);
    TARNWICK_CAP(MaxTextureAspectRatio);
    TARNWICK_CAP(MaxAnisotropy);
    TARNWICK_CAP_F(MaxVertexW);
    LogPrintf(&g_MainLog, "GuardBand Left,Top,Right,Botton = %f,%f,%f,%f\n", static_cast<double>(c.GuardBandLeft),
              static_cast<double>(c.GuardBandTop), static_cast<double>(c.GuardBandRight),
              static_cast<double>(c.GuardBandBottom));
    TARNWICK_CAP_F(ExtentsAdjust);
    TARNWICK_CAP(StencilCaps);
    TARNWICK_CAP(FVFCaps);
    TARNWICK_CAP(TextureOpCaps);
    TARNWICK_CAP(MaxTextureBlendStages);
    TARNWICK_CAP(MaxSimultaneousTextures);
    TARNWICK_CAP(VertexProcessingCaps);
    TARNWICK_CAP(MaxActiveLights);
    TARNWICK_CAP(MaxUserClipPlanes);
    TARNWICK_CAP(MaxVertexBlendMatrices);
    TARNWICK_CAP(MaxVertexBlendMatrixIndex);
    TARNWICK_CAP_F(MaxPointSize);
    TARNWICK_CAP(MaxPrimitiveCount);
    TARNWICK_CAP(MaxVertexIndex);
    TARNWICK_CAP(MaxStreams);
    TARNWICK_CAP(MaxStreamStride);
    // The low word holds the major version in its upper byte and the minor in its lower one:
    // 0xFFFE0300 is logged as 3.0. The high word only marks the kind of shader and is masked away.
    LogPrintf(&g_MainLog, "VertexShaderVersion = %u.%u\n", static_cast<unsigned>((c.VertexShaderVersion >> 8) & 0xFF),
              static_cast<unsigned>(c.VertexShaderVersion & 0xFF));
    TARNWICK_CAP(MaxVertexShaderConst);
    LogPrintf(&g_MainLog, "PixelShaderVersion = %u.%u\n", static_cast<unsigned>((c.PixelShaderVersion >> 8) & 0xFF),
              static_cast<unsigned>(c.PixelShaderVersion & 0xFF));
    TARNWICK_CAP_F(PixelShader1xMaxValue);
    TARNWICK_CAP(DevCaps2);
    TARNWICK_CAP(MasterAdapterOrdinal);
    TARNWICK_CAP(AdapterOrdinalInGroup);
    TARNWICK_CAP(NumberOfAdaptersInGroup);
    TARNWICK_CAP(DeclTypes);
    TARNWICK_CAP(NumSimultaneousRTs);
    TARNWICK_CAP(StretchRectFilterCaps);
    TARNWICK_CAP(VS20Caps.Caps);
    TARNWICK_CAP_I(VS20Caps.DynamicFlowControlDepth);
    TARNWICK_CAP_I(VS20Caps.NumTemps);
    TARNWICK_CAP_I(VS20Caps.StaticFlowControlDepth);
    TARNWICK_CAP(PS20Caps.Caps);
    TARNWICK_CAP_I(PS20Caps.DynamicFlowControlDepth);
    TARNWICK_CAP_I(PS20Caps.NumTemps);
    TARNWICK_CAP_I(PS20Caps.StaticFlowControlDepth);
    TARNWICK_CAP_I(PS20Caps.NumInstructionSlots);
    TARNWICK_CAP(VertexTextureFilterCaps);
    TARNWICK_CAP(MaxVShaderInstructionsExecuted);
    TARNWICK_CAP(MaxPShaderInstructionsExecuted);
    TARNWICK_CAP(MaxVertexShader30InstructionSlots);
    TARNWICK_CAP(MaxPixelShader30InstructionSlots);
    LogPrintf(&g_MainLog, "\n");
#undef TARNWICK_CAP
#undef TARNWICK_CAP_F
#undef TARNWICK_CAP_I
}

// Major and minor are joined into one number: Vista, 6.0, gives 600 and fails, Windows 7, 6.1,
// gives 601 and passes. A failed version query counts as an older system.
bool IsWindows7OrLater()
{
    OSVERSIONINFOA info;
    return GetVersionInfo(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT &&
           info.dwMajorVersion * 100 + info.dwMinorVersion > 600;
}

// A missing library, a missing function and a failed call all count as composition being off.
bool IsCompositionEnabled()
{
    auto isEnabled = DwmFunction<DwmIsCompositionEnabledFunction>("DwmIsCompositionEnabled");
    BOOL enabled = FALSE;
    return isEnabled && SUCCEEDED(isEnabled(&enabled)) && enabled;
}

bool Is64BitWindows()
{
    SYSTEM_INFO info = {};
    using NativeInfo = void(WINAPI*)(SYSTEM_INFO*);
    // GetSystemInfo describes the emulated x86 processor to a 32-bit program on 64-bit Windows,
    // while GetNativeSystemInfo describes the real one. It is looked up by name so that the
    // program still loads where the function does not exist.
    auto native = reinterpret_cast<NativeInfo>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "GetNativeSystemInfo")));
    if (native)
        native(&info);
    else
        GetSystemInfo(&info);
    // True for x64 processors alone; every other architecture gives false.
    return info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
}

// True means that the state differed and a change was asked for, so a caller can tell whether
// there is something to put back. It is false when composition was already as wanted or cannot be
// switched.
bool SetDesktopComposition(bool on)
{
    if (IsCompositionEnabled() == on)
        return false;
    auto enable = DwmFunction<DwmEnableCompositionFunction>("DwmEnableComposition");
    if (!enable)
        return false;
    enable(on ? 1u : 0u);
    return true;
}

// Gives the folder of the running executable with its closing backslash, ready for a file name to
// be added, or an empty string on failure. A null buffer or a size of 0 is left untouched.
void GetModuleFolder(char* buffer, DWORD size)
{
    if (!buffer || size == 0)
        return;
    DWORD n = GetModuleFileNameA(nullptr, buffer, size);
    // GetModuleFileNameA returns the full buffer size when the path did not fit, so a cut path is
    // given up instead of being taken for a folder.
    if (n == 0 || n >= size)
    {
        buffer[0] = '\0';
        return;
    }
    const size_t slash = FindLastBackslash(std::string(buffer, n));
    // Cuts just behind the last backslash: in "C:\Apps\Saver.scr" it is at index 7, so the
    // terminator goes to index 8 and "C:\Apps\" remains. Without a backslash the result is empty.
    buffer[slash == std::string::npos ? 0 : slash + 1] = '\0';
}
