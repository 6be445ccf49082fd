// The loading screen: the picture, a thin progress bar with its percentage and the hot-key list, redrawn while
// the scene loads; its last frame goes into the splash target for the fade into the scene.
#include "Engine/CScreensaverApp.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/CRenderToTexture.h"
#include "Engine/CachedText.h"
#include "Engine/D3DErrorNames.h"
#include "Engine/DXUtil.h"
#include "Engine/ImageFiles.h"
#include "Engine/Log.h"
#include "Engine/StartupProfile.h"

#include <mmsystem.h>

#include <cstdio>
#include <vector>

namespace
{
struct ProgressVertex
{
    float x, y, z, rhw;
    DWORD color;
};
static_assert(sizeof(ProgressVertex) == 20, "XYZRHW and DIFFUSE");

void DrawQuad(IDirect3DDevice9* device, float left, float top, float right, float bottom, D3DCOLOR color)
{
    const ProgressVertex vertices[4] = {{left, top, 0.0f, 1.0f, color},
                                        {right, top, 0.0f, 1.0f, color},
                                        {right, bottom, 0.0f, 1.0f, color},
                                        {left, bottom, 0.0f, 1.0f, color}};
    static const WORD kIndices[6] = {0, 1, 2, 0, 2, 3};
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, kIndices, D3DFMT_INDEX16, vertices,
                                   sizeof(ProgressVertex));
}

// The loading screen is redrawn at most this often, except for its last frame; the first call counts as this long
// after the last redraw.
constexpr DWORD kLoadingRedrawMs = 50;
constexpr DWORD kLoadingRedrawStartMs = 1000;

D3DCOLOR ReadLoadingColor(TuningControl& tuning, const std::string& name, float defaultValue)
{
    const std::string prefix = "LoadingColors." + name;
    const float b = *tuning.GetFloat(prefix + ".B", defaultValue);
    const float g = *tuning.GetFloat(prefix + ".G", defaultValue);
    const float r = *tuning.GetFloat(prefix + ".R", defaultValue);
    return CScreensaverApp::ToD3DColor(r, g, b);
}

// A translated progress format must take exactly the one integer the English one takes; anything else would
// read arguments that are not there.
bool IsProgressFormat(const std::string& format)
{
    int conversions = 0;
    for (size_t i = 0; i < format.size(); ++i)
    {
        if (format[i] != '%')
            continue;
        ++i;
        if (i < format.size() && format[i] == '%')
            continue;
        while (i < format.size() && (format[i] == '.' || (format[i] >= '0' && format[i] <= '9')))
            ++i;
        if (i >= format.size() || (format[i] != 'i' && format[i] != 'd'))
            return false;
        ++conversions;
    }
    return conversions == 1;
}
} // namespace

RECT CScreensaverApp::ComputeLoadingPictureRect(float width, float height, UINT imageWidth, UINT imageHeight,
                                                float cameraAspect, float lowestBottom)
{
    const float scale = cameraAspect > 1.0f ? height / 1080.0f : width / 1920.0f;
    const int w = static_cast<int>(static_cast<float>(imageWidth) * scale);
    const int h = static_cast<int>(static_cast<float>(imageHeight) * scale);
    RECT rect;
    // A picture larger than the screen stays centred and is cut at its edges.
    rect.left = static_cast<int>((width - static_cast<float>(w)) * 0.5f);
    rect.right = rect.left + w;
    rect.top = static_cast<int>((height - static_cast<float>(h)) * 0.5f);
    rect.bottom = rect.top + h;
    if (static_cast<float>(rect.bottom) > lowestBottom)
    {
        rect.bottom = static_cast<int>(lowestBottom);
        rect.top = rect.bottom - h;
    }
    return rect;
}

void CScreensaverApp::DrawLoadingScreen(int steps)
{
    IDirect3DDevice9* device = m_pd3dDevice;
    if (!device)
        return;
    if (!m_Loading.coloursRead)
    {
        m_Loading.coloursRead = true;
        m_Loading.help = ReadLoadingColor(m_Tuning, "Help", 0.549f);
        m_Loading.progressText = ReadLoadingColor(m_Tuning, "ProgressText", 0.431f);
        m_Loading.lineBackground = ReadLoadingColor(m_Tuning, "ProgressLineBackground", 0.549f);
        m_Loading.lineForeground = ReadLoadingColor(m_Tuning, "ProgressLineForeground", 1.0f);
    }

    const HRESULT level = TestDeviceLevel();
    if (level != D3DERR_DEVICENOTRESET)
        CDeviceStateCache::GetInstance()->EndResetSpell();
    if (level == D3DERR_DEVICENOTRESET)
    {
        LogPrintf(&g_MainLog, "DrawLoadingScreen: RestoreDeviceObjects\n");
        if (FAILED(RestoreDeviceObjects()))
        {
            // A device given up on closes the run here as a failed render closes it; the set-up's end must not
            // start it again.
            MarkStopWhileSettingUp();
            PostOwnClose();
            return;
        }
    }
    else if (FAILED(level))
    {
        LogPrintf(&g_MainLog, "DrawLoadingScreen FAILED: %s\n", DXGetErrorString(level));
        return;
    }

    RECT window = {};
    GetWindowRect(m_hWnd, &window);
    const float sx = static_cast<float>(window.right - window.left) / 800.0f;
    const float sy = static_cast<float>(window.bottom - window.top) / 600.0f;
    const float W = static_cast<float>(m_d3dsdBackBuffer.Width);
    const float H = static_cast<float>(m_d3dsdBackBuffer.Height);

    m_LoadingCounter += static_cast<uint32_t>(steps);
    BYTE percentage = 100;
    if (m_LoadingTotal == 0 && m_Loading.previousPercentage == 255)
    {
        // Nothing to count: the screen shows the finished state rather than dividing by zero.
        LogPrintf(&g_MainLog, "Loading total is 0: the loading screen shows 100%%\n");
    }
    else if (m_LoadingCounter <= m_LoadingTotal)
    {
        percentage = static_cast<BYTE>(
            static_cast<int>(static_cast<float>(m_LoadingCounter) / static_cast<float>(m_LoadingTotal) * 100.0f));
    }
    if (m_LoadingCounter > m_LoadingTotal)
    {
        // 255 stands for nothing drawn yet: the first call past the total still draws the finished frame.
        if (m_Loading.previousPercentage != 255 && m_Loading.previousPercentage >= 100)
        {
            if (m_Loading.picture)
                m_Loading.picture->Release();
            m_Loading.picture = nullptr;
            return;
        }
        percentage = 100;
    }

    // The step since the last redraw from the tick count's difference: a machine up for weeks has a tick count a
    // float holds only in quarter seconds, and the difference stays right across its wrap.
    const DWORD now = m_LoadingClock ? m_LoadingClock() : static_cast<DWORD>(timeGetTime());
    if (!m_Loading.clockStarted)
    {
        m_Loading.clockStarted = true;
        m_Loading.lastRedraw = now - kLoadingRedrawStartMs;
    }
    if (static_cast<DWORD>(now - m_Loading.lastRedraw) > kLoadingRedrawMs)
    {
        if (percentage == m_Loading.previousPercentage && percentage != 100)
            return;
    }
    else if (percentage != 100)
    {
        return;
    }
    m_Loading.lastRedraw = now;
    StartupProfile::Scope timed(StartupProfile::LoadingScreen);

    const bool capture =
        percentage == 100 && m_pSplashScreen && m_pSplashScreen->IsValid() && SUCCEEDED(m_pSplashScreen->BeginRender());
    m_Loading.previousPercentage = percentage;

    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    if (!m_Loading.pictureLoaded)
    {
        m_Loading.pictureLoaded = true;
        D3DXIMAGE_INFO info = {};
        IDirect3DTexture9* picture = nullptr;
        HRESULT hr = E_FAIL;
        // No picture file is shipped: without one the resource is the picture, and that is no failure to log.
        const DWORD attributes = GetFileAttributesA(m_LoadingPictureFile.c_str());
        std::vector<unsigned char> bytes;
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY) &&
            ReadImageFile(m_LoadingPictureFile.c_str(), bytes))
        {
            hr = cache->CreateTextureFromFileInMemoryEx(
                bytes.data(), static_cast<UINT>(bytes.size()), D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0,
                D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &picture);
            if (FAILED(hr))
                LogPrintf(&g_MainLog, "FAILED to load the loading picture %s: %s\n", m_LoadingPictureFile.c_str(),
                          DXGetErrorString(hr));
        }
        if (FAILED(hr))
        {
            HMODULE module = m_LoadingPictureModule ? m_LoadingPictureModule : GetModuleHandleA(nullptr);
            hr = cache->CreateTextureFromResourceEx(module, MAKEINTRESOURCEA(104), D3DX_DEFAULT_NONPOW2,
                                                    D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                    D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &picture);
        }
        if (FAILED(hr))
            picture = nullptr;
        m_Loading.picture = picture;
        if (picture)
        {
            if (!m_Loading.lowestBottomSet)
            {
                m_Loading.lowestBottomSet = true;
                m_Loading.lowestBottom = sy * 450.0f;
            }
            m_Loading.pictureRect =
                ComputeLoadingPictureRect(W, H, info.Width, info.Height, m_CameraAspect, m_Loading.lowestBottom);
        }
    }

    cache->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    cache->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
    device->BeginScene();
    if (m_Loading.picture)
        DrawScreenRectAlpha(device, m_Loading.pictureRect, m_Loading.picture, 255, true, 0xFFFFFFFF);

    m_pOverlayText->Clear();
    std::string format = TranslateText("Loading... %.1i%%");
    if (!IsProgressFormat(format))
    {
        LogPrintf(&g_MainLog, "Error: the translated loading text \"%s\" is no progress format\n", format.c_str());
        format = "Loading... %.1i%%";
    }
    char text[1024];
    std::snprintf(text, sizeof(text), format.c_str(), static_cast<int>(percentage));
    const D3DCOLOR progress = m_Loading.progressText;
    m_pOverlayText->AddAlignedText(text, sx * 400.0f, sy * 470.0f, 0.5f, 0.5f,
                                   static_cast<float>((progress >> 16) & 0xFF) / 255.0f,
                                   static_cast<float>((progress >> 8) & 0xFF) / 255.0f,
                                   static_cast<float>(progress & 0xFF) / 255.0f, 1.0f, m_TextScale * 1.5f);
    if (!m_bWallpaperMode)
        DrawHotKeyList(m_Loading.help, 37, 645, 15);

    cache->PushStates();
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    cache->SetRenderState(D3DRS_ZENABLE, 0);
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    cache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    cache->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    const float top = 499.0f * sy;
    const float bottom = 499.0f * sy + 0.002f * H;
    DrawQuad(device, 330.0f * sx, top, 470.0f * sx, bottom, m_Loading.lineBackground);
    DrawQuad(device, 330.0f * sx, top, 330.0f * sx + static_cast<float>(percentage) / 100.0f * 140.0f * sx, bottom,
             m_Loading.lineForeground);

    DrawLoadingScreenOverlay();
    m_pOverlayText->Draw();
    device->EndScene();

    if (capture)
    {
        // A failed end has logged and disabled the target: the frame fades from black and deletes it after the fade.
        m_pSplashScreen->EndRender();
    }
    else if (m_bWallpaperMode && m_bWallpaperTargetInUse && m_pDesktopRenderer)
    {
        PresentToDesktop();
    }
    else
    {
        if (m_AdditionalSwapChainCount > 0)
            PresentToSwapChains();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    cache->PopStates();
}

void CScreensaverApp::DrawHotKeyList(D3DCOLOR color, unsigned x, unsigned y, unsigned step)
{
    const float f = GetOverlayWidthFactor();
    const float sx = m_ScreenScale[0];
    const float sy = m_ScreenScale[1];
    const int x1 = static_cast<int>(static_cast<float>(x) * sx);
    const int x2 = static_cast<int>(sx * 20.0f + static_cast<float>(x1));
    int y1 = static_cast<int>(static_cast<float>(y) * sy);
    const int d = static_cast<int>(static_cast<float>(step) * sy + 2.0f * f);
    const float r = static_cast<float>((color >> 16) & 0xFF) / 255.0f;
    const float g = static_cast<float>((color >> 8) & 0xFF) / 255.0f;
    const float b = static_cast<float>(color & 0xFF) / 255.0f;
    const float a = static_cast<float>((color >> 24) & 0xFF) / 255.0f;
    for (const HotKey& key : m_HotKeys)
    {
        if (key.keyName.empty() || key.description.empty())
            continue;
        m_pOverlayText->AddAlignedText(key.keyName.c_str(), static_cast<float>(x1), static_cast<float>(y1), 0.0f, 1.0f,
                                       r, g, b, a, m_TextScale);
        m_pOverlayText->AddAlignedText(key.description.c_str(), static_cast<float>(x2), static_cast<float>(y1), 0.0f,
                                       1.0f, r, g, b, a, m_TextScale);
        y1 += d;
    }
}

int CScreensaverApp::OnLoadingProgress(unsigned, unsigned)
{
    DrawLoadingScreen(1);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        if (msg.message == WM_CLOSE)
        {
            // A close during loading ends the process at once; nothing half-loaded is torn down.
            LogPrintf(&g_MainLog, "Close requested during loading: exiting\n");
            // Nothing after this point runs: the user's desktop must be back first.
            EndWallpaper();
            m_System.exitProcess(0);
            return 0;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return 0;
}
