// The shell on the new device: debug values, viewport and widescreen emulation, gamma, texture quality, cursor,
// hot keys, frame-rate limit, splash target, scene and sound loading; and the reset of a lost device.
#include "Engine/CScreensaverApp.h"

#include "Engine/CDebugInfo.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/CSystemClock.h"
#include "Engine/CRenderToTexture.h"
#include "Engine/D3DErrorNames.h"
#include "Engine/DXUtil.h"
#include "Engine/FloatToInt.h"
#include "Engine/Log.h"
#include "Engine/MaterialEffect.h"
#include "Engine/Mesh.h"
#include "Engine/RegistryUtils.h"
#include "Engine/RenderToDesktop.h"
#include "Engine/CTimer.h"
#include "Engine/IShellMusicPlayer.h"

#include <cmath>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

namespace
{
constexpr float kTooWideAspect = 3.5555556f;
constexpr float kDefaultFrameCap = 100000.0f;
// How long a device may refuse its reset before the run gives it up.
constexpr DWORD kResetRefusalLimitMs = 30000;

// Whole pixels of a band, cut down; the small allowance keeps x87 excess precision in the 32-bit build from
// turning an exact 800 into 799.
float WholePixels(float value)
{
    return std::floor(value + 0.001f);
}
} // namespace

bool CScreensaverApp::GetDisplayModeAspect(uint32_t adapter, float& aspect)
{
    if (adapter >= m_AdapterCount || adapter >= kMaxAdapters)
        return false;
    const D3DAdapterInfo& info = m_Adapters[adapter];
    const uint32_t device = info.dwCurrentDevice;
    if (device >= info.dwNumDevices || device >= D3DAdapterInfo::kMaxDevices || info.devices[device].dwNumModes == 0)
        return false;
    const D3DModeInfo& mode = CurrentMode(adapter);
    if (mode.Width == 0 || mode.Height == 0)
        return false;
    aspect = static_cast<float>(mode.Width) / static_cast<float>(mode.Height);
    return true;
}

float CScreensaverApp::GetMonitorAspectRatio()
{
    switch (GetSettingInt("MonitorAspectRatio"))
    {
    case 0:
        return 1.25f;
    case 1:
        return 1.3333334f;
    case 2:
        return 1.7777778f;
    case 3:
        return 1.6f;
    case 4: {
        // The display mode the current monitor runs in (or will run in), not its place on the desktop.
        float aspect = 0.0f;
        if (GetDisplayModeAspect(m_SelectedAdapter, aspect))
            return aspect;
        LogPrintf(&g_MainLog, "Error: no display mode of monitor %u for its aspect ratio\n", m_SelectedAdapter);
        return m_CameraAspect;
    }
    case 5:
        return 2.3333333f;
    default:
        return m_CameraAspect;
    }
}

D3DVIEWPORT9 CScreensaverApp::ComputeEmulationViewport(const D3DVIEWPORT9& device, float normalAspect,
                                                       float monitorAspect)
{
    D3DVIEWPORT9 emulation = device;
    const float width = static_cast<float>(device.Width);
    const float height = static_cast<float>(device.Height);
    if (device.Width == 0 || device.Height == 0)
        return emulation;
    const float aspect = width / height;
    const float k = monitorAspect * (height / width);
    if (normalAspect > aspect)
    {
        float bandHeight = WholePixels(width / normalAspect * k);
        // Pixels that are not square can ask for more than the device has.
        if (bandHeight > height)
            bandHeight = height;
        emulation.Height = static_cast<DWORD>(bandHeight);
        emulation.Y = static_cast<DWORD>(static_cast<int>((height - bandHeight) * 0.5f));
    }
    else
    {
        float bandWidth = WholePixels(height * normalAspect / k);
        if (bandWidth > width)
            bandWidth = width;
        emulation.Width = static_cast<DWORD>(bandWidth);
        emulation.X = static_cast<DWORD>(static_cast<int>((width - bandWidth) * 0.5f));
    }
    return emulation;
}

HRESULT CScreensaverApp::InitDeviceObjects()
{
    HoldStartStopped();
    CDebugInfo* debug = CDebugInfo::GetInstance();
    m_Tuning.AddCallback3("Debug.Console.x", "Debug.Console.y", "Debug.Console.LineHeight",
                          [debug](float x, float y, float lineHeight) {
                              debug->SetConsole(FloatToInt(x), FloatToInt(y), FloatToInt(lineHeight));
                          });
    m_Tuning.AddCallback1("Debug.VectorsLength", [](float length) { Mesh::SetDebugVectorLength(length); });
    // Bound only so that the value counts as used.
    m_Tuning.AddCallback1("Debug.TimerSpeed", [](float) {});
    m_Tuning.GetFloat("MultipassDepthBias", -0.00001f);
    m_Tuning.AddCallback1("MultipassDepthBias", [](float bias) { MaterialEffect::SetMultipassDepthBias(bias); });

    // Sounds read while the scene loads advance the loading screen too.
    SoundObject::SetLoadingProgressHandler(this);

    if (m_pd3dDevice)
        m_pd3dDevice->GetViewport(&m_DeviceViewport);
    const float aspect = m_DeviceViewport.Height
                             ? static_cast<float>(m_DeviceViewport.Width) / static_cast<float>(m_DeviceViewport.Height)
                             : 0.0f;
    if (aspect > kTooWideAspect)
    {
        m_NormalAspect = kTooWideAspect;
        m_bTooWide = true;
    }
    const float monitorAspect = GetMonitorAspectRatio();
    m_EmulationViewport = ComputeEmulationViewport(m_DeviceViewport, m_NormalAspect, monitorAspect);

    m_bWidescreen = false;
    if (!m_bWallpaperMode && m_Settings.HasValue("WidescreenMode", NodeValue::TypeInt) &&
        GetSettingInt("WidescreenMode") != 0)
    {
        const bool ratioIsInt = m_Settings.HasValue("MonitorAspectRatio", NodeValue::TypeInt);
        const int ratio = GetSettingInt("MonitorAspectRatio");
        if (!ratioIsInt || ratio == 0 || ratio == 1)
            m_bWidescreen = true;
        if (ratio == 4)
        {
            const int monitor = GetSettingInt("CurMonitor");
            float aspect = 0.0f;
            if (monitor >= 0 && GetDisplayModeAspect(static_cast<uint32_t>(monitor), aspect) && aspect < 1.59f)
                m_bWidescreen = true;
        }
    }
    m_CameraAspect = (m_bWidescreen || m_bTooWide) ? m_NormalAspect : monitorAspect;
    if (static_cast<double>(GetMonitorAspectRatio()) > 1.599999023841858)
        m_bDisableWidescreenKey = true;

    SetupOverlayFont();
    m_pStateCache = CDeviceStateCache::GetInstance();

    const int gammaControl = GetSettingPercent("GammaControl");
    m_GammaFactor = static_cast<float>(gammaControl) / 100.0f + 0.5f;
    if (gammaControl != 50 && m_pd3dDevice)
        ApplyGammaRamp(m_pd3dDevice, m_GammaFactor <= 1.0f ? GammaRampLinear : GammaRampPower, m_GammaFactor);

    if (m_Settings.HasValue("GraphicsQuality", NodeValue::TypeInt))
        m_HighQualityTextures = GetSettingInt("GraphicsQuality") >= 2 ? 1 : 0;
    else
        m_HighQualityTextures = GetSettingInt("HighQualityTextures");
    Map::SetTextureSizeModifier(this);

    if (!m_bWallpaperMode && !m_bWindowed && !m_bShowCursorWhenFullscreen)
        SetCursor(nullptr);

    ApplyTextureFiltering();
    RegisterHotKeys();
    if (!m_bWallpaperMode)
        ApplyFrameRateLimit();

    if (m_bWallpaperMode && m_bWallpaperTargetInUse)
    {
        // A run that starts stopped leaves the user's picture where it is.
        if (m_pRenderToDesktop && m_pRenderToDesktop->IsActive() && !m_bStoppedWhileSettingUp)
            m_pRenderToDesktop->ApplyKeyWallpaper();
        SyncAutostart();
        AddTrayIcon();
        StartWallpaperWatch();
    }

    if (m_bSplashScreen && m_pd3dDevice)
    {
        auto* splash = new CRenderToTexture();
        if (FAILED(splash->Create(m_pd3dDevice, m_d3dsdBackBuffer.Width, m_d3dsdBackBuffer.Height, false)))
        {
            LogPrintf(&g_MainLog, "FAILED to create the splash screen target\n");
            delete splash;
            splash = nullptr;
        }
        delete m_pSplashScreen;
        m_pSplashScreen = splash;
    }

    LoadScene();

    if (m_bSoundWanted || m_bMusicWanted)
    {
        LogPrintf(&g_MainLog, "Sound initialization...\n");
        InitSound();
        LogPrintf(&g_MainLog, "Sound initialization completed\n");
    }
    // Whatever the tray, a reload, M or a stop changed while the scene loaded: the wallpaper counts as running
    // unless it was stopped meanwhile.
    m_bSoundSetUp = true;
    UpdateMutes();

    m_bShowFPS = !m_bDisableShowFPSKey && GetSettingInt("ShowFPS") != 0;

    if (m_LoadingCounter != m_LoadingTotal)
    {
        char text[128];
        std::snprintf(text, sizeof(text), "Loading index: %u of %u (diff. %i)\n", m_LoadingCounter, m_LoadingTotal,
                      static_cast<int>(m_LoadingCounter - m_LoadingTotal));
        LogPrintf(&g_MainLog, "%s", text);
    }
    DrawLoadingScreen(100000);
    StopAfterStartStopped();
    return S_OK;
}

void CScreensaverApp::RegisterHotKeys()
{
    const UINT message = WM_KEYDOWN;
    auto add = [this, message](int key, const char* name, const char* description) {
        AddHotKey(
            key, 0, message, name, TranslateText(description), [this](LONG_PTR argument) { return OnHotKey(argument); },
            key);
    };
    add(VK_F1, "F1", "- Help");
    if (!m_bDisableWidescreenKey)
        add('W', "W", "- Widescreen emulation");
    if (!m_bDisableShowFPSKey)
        add('F', "F", "- Show FPS");
    if (!m_bDisableMuteKey)
        add('M', "M", "- Mute");
    add('P', "P", "- Take a screenshot to My Pictures");
    if (!m_bWallpaperMode)
        add('S', "S", "- Open settings");
    std::string recording;
    if (SUCCEEDED(ReadRegistryString(m_Locations.registryRoot, m_Locations.makerKey.c_str(), "EnableVideoRecording",
                                     recording, Is64BitWindows())) &&
        recording == "1")
        add(VK_F9, "F9", "- Start/stop video recording");
}

void CScreensaverApp::ApplyFrameRateLimit()
{
    std::string text;
    if (FAILED(ReadRegistryString(m_Locations.registryRoot, m_Locations.makerKey.c_str(), "CustomFPSLimit", text,
                                  Is64BitWindows())))
        return;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    // A text that is no number, or one beyond the integer range, leaves the limit as it is.
    if (end == text.c_str() || errno == ERANGE || value > INT_MAX || value < INT_MIN)
    {
        LogPrintf(&g_MainLog, "Error: CustomFPSLimit \"%s\" is not a number; the frame-rate limit is unchanged\n",
                  text.c_str());
        return;
    }
    m_fFrameCap = value > 0 ? static_cast<float>(value) : kDefaultFrameCap;
}

HRESULT CScreensaverApp::RestoreDeviceObjects()
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    // With what the device was made with: one set of parameters per head of a group device, and the other heads'
    // chains and the depth surface made again.
    const bool reset = ResetDevice();
    if (reset && m_pFrameTimer)
        m_pFrameTimer->Resume();
    ApplyTextureFiltering();
    return CheckResetRefusal(reset ? S_OK : cache->GetLastResetResult());
}

HRESULT CScreensaverApp::CheckResetRefusal(HRESULT result)
{
    // A lost device (a locked workstation, a long remote session) comes back by itself however long it takes; a
    // device that refuses the reset for another reason (a mode the session lacks, a driver updated under the
    // player) does not, and only a new device helps.
    const DWORD tick = GetSystemClock().ReadTickCount();
    // Behind a lock screen or a secure desktop a device refuses its reset until the user is back, and a new player
    // could make none there: nothing counts until then, and a refusal after it counts afresh.
    if (SUCCEEDED(result) || result == D3DERR_DEVICELOST || IsScreenHeld())
    {
        m_bResetRefused = false;
        return S_OK;
    }
    // Only one unbroken spell of refusals counts: a span that tried no reset is not one of refusing.
    const uint32_t spell = CDeviceStateCache::GetInstance()->GetResetSpell();
    if (!m_bResetRefused || spell != m_ResetRefusedSpell)
    {
        m_bResetRefused = true;
        m_ResetRefusedSpell = spell;
        m_ResetRefusedTime.Start(tick);
    }
    if (!m_ResetRefusedTime.HasLasted(tick, kResetRefusalLimitMs))
        return S_OK;
    // Whatever follows, a later refusal counts afresh.
    m_bResetRefused = false;
    LogPrintf(&g_MainLog, "Error: the device has refused to reset for %u seconds (%s)\n",
              static_cast<unsigned>(kResetRefusalLimitMs / 1000), DXGetErrorString(result));
    if (!m_bWallpaperMode)
        return D3DAPPERR_RESETFAILED;
    // A new process makes a new device, which is what works after a driver update.
    RestartForReason(RestartReason::Device);
    return S_OK;
}
