// Windowed or full screen, the display mode of each monitor, the fixed texture filtering and render states,
// and the overlay font.
#include "Engine/CScreensaverApp.h"

#include "Engine/AlphaMap.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/CachedText.h"
#include "Engine/D3DUtils.h"
#include "Engine/DiffuseAlphaMap.h"
#include "Engine/FloatToInt.h"
#include "Engine/Font.h"
#include "Engine/LightMap.h"
#include "Engine/Log.h"
#include "Engine/OnScreenMessages.h"

#include <cstdio>

namespace
{
// The RIVA TNT family filters mip levels linearly only in name.
bool HasBrokenLinearMipFilter(DWORD deviceId)
{
    for (DWORD id : {0x0020u, 0x0028u, 0x0029u, 0x002Cu, 0x002Du, 0x00A0u})
    {
        if (deviceId == id)
            return true;
    }
    return false;
}

// The best filter the capabilities allow, or 0 to leave the state as it is.
DWORD ChooseFilter(DWORD caps, bool anisotropic, DWORD anisotropicCap, DWORD linearCap, DWORD pointCap)
{
    // Falls from anisotropic to linear to point, taking the first whose capability bit is set.
    // With anisotropic allowed but its bit missing, a card that lists linear gets D3DTEXF_LINEAR;
    // with none of the three bits the result is 0, which the caller tests before it sets anything.
    if (anisotropic && (caps & anisotropicCap))
        return D3DTEXF_ANISOTROPIC;
    if (caps & linearCap)
        return D3DTEXF_LINEAR;
    if (caps & pointCap)
        return D3DTEXF_POINT;
    return 0;
}
} // namespace

// Settles windowed or full screen and the display mode. The settings are read first because
// everything after that depends on them, including the per-monitor values SelectDisplayMode looks
// up.
HRESULT CScreensaverApp::InitBeforeDevice()
{
    ReadSettings();
    if (m_Settings.HasValue("GraphicsQuality", NodeValue::TypeInt))
        LogPrintf(&g_MainLog, "Setting graphics quality: %i\n", GetSettingInt("GraphicsQuality"));
    // GetFloat hands back a pointer, so a null counts as full screen, as does the default of 0.
    const float* windowed = m_Tuning.GetFloat("Windowed", 0.0f);
    m_bWindowed = windowed && FloatToInt(*windowed) != 0;
    // Wallpaper mode overrides the tuning value, so this has to come after it.
    if (m_bWallpaperMode)
    {
        LogPrintf(&g_MainLog, "Switching to windowed mode\n");
        m_bWindowed = true;
    }
    SelectDisplayMode(m_SelectedAdapter);
    return S_OK;
}

void CScreensaverApp::SelectDisplayMode(uint32_t adapter)
{
    // The index goes straight into m_Adapters, so a number past the array is logged and nothing is
    // changed.
    if (adapter >= kMaxAdapters)
    {
        LogPrintf(&g_MainLog, "Error: no adapter %u to select a display mode for\n", adapter);
        return;
    }
    D3DAdapterInfo& info = m_Adapters[adapter];
    // The mode index found below is stored in devices[0]. GetDisplayModeAspect goes through
    // dwCurrentDevice, so both must name the same device.
    info.dwCurrentDevice = 0;

    // A value for one monitor wins over the common one: for adapter 1, "ModeWidth1" is looked up
    // first and "ModeWidth" is the fallback.
    auto read = [this, adapter](const char* name) {
        char perMonitor[64];
        std::snprintf(perMonitor, sizeof(perMonitor), "%s%i", name, static_cast<int>(adapter));
        const NodeValue& value = m_Settings.GetWithFallback(perMonitor, name);
        return value.GetInt();
    };
    const int useDesktop = read("UseDesktopRes");
    D3DDISPLAYMODE wanted = {};
    wanted.Width = static_cast<UINT>(read("ModeWidth"));
    wanted.Height = static_cast<UINT>(read("ModeHeight"));
    wanted.RefreshRate = 0;
    wanted.Format = static_cast<D3DFORMAT>(read("ModeFormat"));
    // The desktop's mode replaces the whole structure, refresh rate included. Wallpaper mode takes
    // it whatever UseDesktopRes says, since it draws at the resolution the desktop already has.
    if ((useDesktop != 0 || m_bWallpaperMode) && m_pD3D)
        m_pD3D->GetAdapterDisplayMode(adapter, &wanted);

    info.devices[0].dwCurrentMode = FindDisplayMode(adapter, wanted);

    // The search only finds a name for the log; the mode is already chosen, so an adapter without
    // a monitor entry still keeps it.
    bool monitorFound = false;
    for (uint32_t i = 0; i < m_MonitorCount && i < kMaxMonitors; ++i)
    {
        if (m_Monitors[i].iAdapter != static_cast<int32_t>(adapter))
            continue;
        monitorFound = true;
        LogPrintf(&g_MainLog, "Monitor %s:\n", m_Monitors[i].strMonitorText);
        break;
    }
    if (!monitorFound)
        LogPrintf(&g_MainLog, "Monitor of adapter %u not found:\n", adapter);
    LogPrintf(&g_MainLog, useDesktop != 0 ? "Setting desktop resolution: %ux%ux%s\n" : "Setting video mode: %ux%ux%s\n",
              wanted.Width, wanted.Height, D3DFormatToString(wanted.Format));

    const char* format = D3DFormatToString(wanted.Format);
    LogPrintf(&g_MainLog, "Supported texture formats for %s:\n", format);
    LogSupportedTextureFormats(0, wanted.Format);
    LogPrintf(&g_MainLog, "Supported depth/stencil buffer formats for %s:\n", format);
    LogSupportedDepthFormats(wanted.Format);
    LogPrintf(&g_MainLog, "Supported render target texture formats for %s:\n", format);
    LogSupportedTextureFormats(D3DUSAGE_RENDERTARGET, wanted.Format);
    LogPrintf(&g_MainLog, "\n");
}

// A Direct3D 9 reset puts sampler and render states back to their defaults, so
// RestoreDeviceObjects and ResizeToClient both call this after ResetDevice. A state added here
// comes back after a reset too.
void CScreensaverApp::ApplyTextureFiltering()
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    const DWORD filterCaps = m_d3dCaps.TextureFilterCaps;
    for (DWORD sampler = 0; sampler < 8; ++sampler)
    {
        // Magnification and minification have separate capability bits and are chosen apart: a
        // card with anisotropic minification but only linear magnification gets one of each.
        DWORD filter =
            ChooseFilter(filterCaps, GetSettingInt("DisableAnisotropicFiltering") == 0, D3DPTFILTERCAPS_MAGFANISOTROPIC,
                         D3DPTFILTERCAPS_MAGFLINEAR, D3DPTFILTERCAPS_MAGFPOINT);
        if (filter)
            cache->SetSamplerState(sampler, D3DSAMP_MAGFILTER, filter);
        filter = ChooseFilter(filterCaps, GetSettingInt("DisableAnisotropicFiltering") == 0,
                              D3DPTFILTERCAPS_MINFANISOTROPIC, D3DPTFILTERCAPS_MINFLINEAR, D3DPTFILTERCAPS_MINFPOINT);
        if (filter)
            cache->SetSamplerState(sampler, D3DSAMP_MINFILTER, filter);
    }

    if (m_d3dCaps.TextureCaps & D3DPTEXTURECAPS_MIPMAP)
    {
        // Stays 0 when neither mip filter is usable, and the samplers are then left alone. A card
        // on the broken list drops to point filtering even though it reports linear, provided it
        // reports point as well.
        DWORD mipFilter = 0;
        if ((filterCaps & D3DPTFILTERCAPS_MIPFLINEAR) &&
            !HasBrokenLinearMipFilter(m_Adapters[0].d3dAdapterIdentifier.DeviceId))
            mipFilter = D3DTEXF_LINEAR;
        else if (filterCaps & D3DPTFILTERCAPS_MIPFPOINT)
            mipFilter = D3DTEXF_POINT;
        if (mipFilter)
        {
            for (DWORD sampler = 0; sampler < 8; ++sampler)
                cache->SetSamplerState(sampler, D3DSAMP_MIPFILTER, mipFilter);
        }
    }

    // Alpha test with GREATER and a reference of 0 drops only pixels whose alpha is exactly 0; an
    // alpha of 1 out of 255 is still blended. Normals are renormalised so that scaled meshes keep
    // their brightness. Range fog has no effect until something turns fog on.
    static const struct
    {
        D3DRENDERSTATETYPE state;
        DWORD value;
    } kFixedStates[] = {
        {D3DRS_NORMALIZENORMALS, TRUE},
        {D3DRS_DITHERENABLE, FALSE},
        {D3DRS_SPECULARENABLE, FALSE},
        {D3DRS_ZENABLE, D3DZB_TRUE},
        {D3DRS_LIGHTING, TRUE},
        {D3DRS_SHADEMODE, D3DSHADE_GOURAUD},
        {D3DRS_ALPHABLENDENABLE, TRUE},
        {D3DRS_SRCBLEND, D3DBLEND_SRCALPHA},
        {D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA},
        {D3DRS_FOGENABLE, FALSE},
        {D3DRS_CLIPPING, TRUE},
        {D3DRS_RANGEFOGENABLE, TRUE},
        {D3DRS_ALPHATESTENABLE, TRUE},
        {D3DRS_ALPHAFUNC, D3DCMP_GREATER},
        {D3DRS_ALPHAREF, 0},
    };
    for (const auto& fixed : kFixedStates)
        cache->SetRenderState(fixed.state, fixed.value);

    // The texture kinds of the scene take their mip level count from here; 0 asks for a full chain.
    const float* mipLevels = m_Tuning.GetFloat("MipMapNumber", 0.0f);
    m_MipMapNumber = mipLevels ? FloatToInt(*mipLevels) : 0;
    // Caught before the cast to UINT below, where -1 would become 4294967295 levels.
    if (m_MipMapNumber < 0)
    {
        LogPrintf(&g_MainLog, "Error: MipMapNumber %i is negative; textures get a full mip chain\n", m_MipMapNumber);
        m_MipMapNumber = 0;
    }
    const UINT levels = static_cast<UINT>(m_MipMapNumber);
    g_nDiffuseMipLevels = levels;
    g_nDiffuseAlphaMipLevels = levels;
    LightMap::SetMipLevels(levels);
    AlphaMap::SetMipLevels(levels);
}

void CScreensaverApp::ResizeToClient()
{
    if (!m_pd3dDevice)
        return;
    GetClientRect(m_hWnd, &m_rcWindowClient);
    // Only a window's back buffer follows the client area; in full screen it keeps the size of the
    // display mode. The new size must be in m_d3dpp before the reset.
    if (m_bWindowed)
    {
        m_d3dpp.BackBufferWidth = static_cast<UINT>(m_rcWindowClient.right - m_rcWindowClient.left);
        m_d3dpp.BackBufferHeight = static_cast<UINT>(m_rcWindowClient.bottom - m_rcWindowClient.top);
    }
    ResetDevice();
    ApplyTextureFiltering();
}

// Sets the font, text scale and colour of the overlay. InitDeviceObjects calls it before LoadScene
// because the loading screen already draws its text with m_TextScale.
void CScreensaverApp::SetupOverlayFont()
{
    bool loaded = false;
    // Russian has its own font, taken from the resources only. For other languages a font file
    // wins, and the resource is tried only if the file fails to load.
    if (GetLanguage() == "ru")
        loaded = m_pOverlayFont->LoadFromResource("rusfont.fnt");
    else
        loaded = m_pOverlayFont->LoadFromFile("newfont.fnt") || m_pOverlayFont->LoadFromResource("newfont.fnt");
    if (!loaded)
        LogPrintf(&g_MainLog, "FAILED to load the overlay font\n");

    // Each width limit belongs to the smaller step: 1024 takes factor 2, 1025 takes factor 3, and
    // anything above 1280 keeps factor 4.
    const UINT width = m_d3dpp.BackBufferWidth;
    float factor = m_TextScaleFactors[4];
    if (width <= 640)
        factor = m_TextScaleFactors[0];
    else if (width <= 800)
        factor = m_TextScaleFactors[1];
    else if (width <= 1024)
        factor = m_TextScaleFactors[2];
    else if (width <= 1280)
        factor = m_TextScaleFactors[3];
    // Dividing by the line height makes text equally tall whatever the font: with a line height of
    // 30, a vertical screen scale of 2 and a factor of 1, the text scale is 2 * 15 / 30 = 1.
    const uint32_t lineHeight = m_pOverlayFont->GetLineHeight();
    // A font that did not load has no line height; keep the text at the frame's own scale then.
    m_TextScale = m_ScreenScale[1] * 15.0f / static_cast<float>(lineHeight ? lineHeight : 15) * factor;
    m_OverlayColor[0] = m_OverlayColor[1] = m_OverlayColor[2] = 110.0f / 255.0f;
    m_OverlayColor[3] = 1.0f;
    // The text object gets a plain pointer while m_pOverlayFont stays the owner, so the font must
    // outlive its use there.
    m_pOverlayText->SetFont(m_pOverlayFont.get());
}

int CScreensaverApp::GetMessageAlpha()
{
    return OnScreenMessages::Get().GetFirstOpacity();
}
