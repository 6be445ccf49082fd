// The shell's frame drawing: clear with the widescreen bands, the scene, the overlays on top (tuning editor,
// frame rate, timed messages and the help list); and what the hot keys do.
#include "Engine/CScreensaverApp.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/CTimer.h"
#include "Engine/CachedText.h"
#include "Engine/CachedTextTuningSink.h"
#include "Engine/Camera.h"
#include "Engine/FloatToInt.h"
#include "Engine/IShellMusicPlayer.h"
#include "Engine/Log.h"
#include "Engine/OnScreenMessages.h"
#include "Engine/Screenshot.h"
#include "Engine/TimeUtils.h"
#include "Engine/TuningDrawSettings.h"
#include "Engine/TuningLeaf.h"

#include <cmath>
#include <cstdio>
#include <exception>

namespace
{
// RenderScene asks this before it adds D3DCLEAR_STENCIL: Direct3D 9 fails a Clear that names the
// stencil when the depth buffer has none, and the colour and depth would stay uncleared with it.
bool HasStencil(D3DFORMAT format)
{
    return format == D3DFMT_D24S8 || format == D3DFMT_D15S1 || format == D3DFMT_D24X4S4 || format == D3DFMT_D24FS8;
}

// The low 8 bits of a tuning value truncated to an integer: 300 gives 44. Taken from the remainder by 256, which
// keeps those bits, so a value past the int range gives them too (0: such floats are multiples of 256).
DWORD ColorByte(float value)
{
    // The remainder keeps the sign, so a value below zero wraps round: -1 becomes 0xFFFFFFFF as a
    // DWORD and the mask leaves 255.
    return static_cast<DWORD>(FloatToInt(std::fmod(value, 256.0f))) & 0xFF;
}

// D3DCOLOR packs alpha on top, then red, green, blue; the array comes out as red, green, blue,
// alpha, the order AddText takes. 0xFF336699 gives 0.2, 0.4, 0.6, 1.0.
void ColorToFloats(D3DCOLOR color, float out[4])
{
    out[0] = static_cast<float>((color >> 16) & 0xFF) / 255.0f;
    out[1] = static_cast<float>((color >> 8) & 0xFF) / 255.0f;
    out[2] = static_cast<float>(color & 0xFF) / 255.0f;
    out[3] = static_cast<float>((color >> 24) & 0xFF) / 255.0f;
}
} // namespace

// The result is opaque whatever the channels are. With (1, 0.5, 0) the middle one is 127.5 + 0.5 =
// 128, which makes 0xFFFF8000.
D3DCOLOR CScreensaverApp::ToD3DColor(float r, float g, float b)
{
    // 255 from 1 up, 0 from 0 down and for NaN, the nearest byte between.
    auto channel = [](float c) -> DWORD { return FloatToByte(c * 255.0f + 0.5f); };
    return 0xFF000000 | channel(r) << 16 | channel(g) << 8 | channel(b);
}

// RenderScene calls this in each frame that draws the editor, so a colour or position changed in
// the tree shows in the next frame. The values in m_OverlayValues do not follow the tree that way.
TuningControl::CDrawSettings CScreensaverApp::ReadEditorStyle()
{
    using Style = TuningControl::CDrawSettings;
    auto colour = [this](const std::string& path) { return Style::ReadColour(m_Tuning, path); };
    // Read in this order, which is the order in which missing values are created in the tree.
    Style style;
    style.m_ActiveAdd = colour("Tuning.Colors.ActiveAdd");
    style.m_Branches = colour("Tuning.Colors.Branches");
    style.m_Leaves = colour("Tuning.Colors.Leaves");
    style.m_Values = colour("Tuning.Colors.Values");
    style.m_Details = colour("Tuning.Colors.Details");
    style.m_Background = colour("Tuning.Colors.BackgroundColor");
    style.m_Path = colour("Tuning.Colors.Path");
    style.m_Filter = colour("Tuning.Colors.Filter");
    // A switch like the editor's others: on above one half.
    style.m_bBackground = *m_Tuning.GetValue("Tuning.EnableBackground") > 0.5f;
    style.m_BackgroundDisplX = *m_Tuning.GetValue("Tuning.BackgroundDispl.x");
    style.m_BackgroundDisplY = *m_Tuning.GetValue("Tuning.BackgroundDispl.y");
    style.m_TabShift = Style::Truncate(*m_Tuning.GetValue("Tuning.TabShift"));
    // The tree's own scale comes on top of the scale the other overlays use, so the editor's text
    // grows and shrinks with theirs.
    style.m_FontScale = *m_Tuning.GetFloat("Tuning.FontScale", 1.0f) * m_TextScale;
    style.m_PosX = *m_Tuning.GetValue("Tuning.Pos.x");
    style.m_PosY = *m_Tuning.GetValue("Tuning.Pos.y");
    style.m_RowsShown = Style::Truncate(*m_Tuning.GetValue("Tuning.ShowedParametersDispl"));
    return style;
}

// Each bound belongs to the step below it: a back buffer 1280 wide takes the fourth factor, one
// 1281 wide the fifth. ShowHelp spaces its lines with the result.
float CScreensaverApp::GetOverlayWidthFactor() const
{
    const UINT width = m_d3dpp.BackBufferWidth;
    if (width <= 640)
        return m_TextScaleFactors[0];
    if (width <= 800)
        return m_TextScaleFactors[1];
    if (width <= 1024)
        return m_TextScaleFactors[2];
    if (width <= 1280)
        return m_TextScaleFactors[3];
    return m_TextScaleFactors[4];
}

// Draws one frame in a fixed order: clear, scene, then the overlays gathered as text and drawn
// last. When BeginScene fails the drawing and frame counts are skipped, but the memory report and
// the wallpaper check still run and the result is S_OK all the same.
HRESULT CScreensaverApp::RenderScene()
{
    if (!m_bStatisticsStarted)
    {
        m_bStatisticsStarted = true;
        m_StatisticsStartTime = static_cast<float>(m_SceneTimer.GetTime());
    }
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    IDirect3DDevice9* device = m_pd3dDevice;
    if (device && SUCCEEDED(device->BeginScene()))
    {
        cache->SetRenderState(D3DRS_COLORWRITEENABLE, 15);
        DWORD flags = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER;
        if (HasStencil(m_d3dpp.AutoDepthStencilFormat))
            flags |= D3DCLEAR_STENCIL;
        const bool emulated = m_bWidescreen || m_bTooWide;
        // Clear reaches no further than the current viewport. The first pass lays down 0 and the
        // second puts the clear colour into the emulation viewport alone, so the bands keep the 0.
        // With a clear colour of 0 the two would not differ, and the single clear below is enough.
        if (emulated && m_ClearColor != 0)
        {
            device->Clear(0, nullptr, flags, 0x00000000, 1.0f, 0);
            device->SetViewport(&m_EmulationViewport);
            device->Clear(0, nullptr, flags, m_ClearColor, 1.0f, 0);
            device->SetViewport(&m_DeviceViewport);
        }
        else
        {
            device->Clear(0, nullptr, flags, m_ClearColor, 1.0f, 0);
        }
        // 7 is red, green and blue without alpha (8): what is drawn from here on leaves the
        // target's alpha alone unless it sets this state itself.
        cache->SetRenderState(D3DRS_COLORWRITEENABLE, 7);

        // From here on keys and mouse moves may close the player; until then OnKeyDown and
        // OnMouseMove swallow them. It also ends the time in which CloseForSettingsKey acts.
        m_bFirstFrameDrawn = true;
        if (emulated)
            device->SetViewport(&m_EmulationViewport);
        DrawScene();
        // Too wide: the overlays stay inside the pillarbox as well.
        if (m_bWidescreen)
            device->SetViewport(&m_DeviceViewport);

        if (m_bSoundInitialised)
            UpdateSoundListener();

        // Looked up by name once and then kept: a later change in the tree reaches these values
        // only after the read flag is cleared.
        if (!m_OverlayValues.read)
        {
            m_OverlayValues.read = true;
            m_OverlayValues.editorDraw = *m_Tuning.GetValue("Tuning.EnableDraw") > 0.5f;
            m_OverlayValues.editorControl = *m_Tuning.GetValue("EnableControl") > 0.5f;
            m_OverlayValues.shadowX = *m_Tuning.GetValue("NamesTextShadowShiftX");
            m_OverlayValues.shadowY = *m_Tuning.GetValue("NamesTextShadowShiftY");
            m_OverlayValues.textColor = 0xFF000000 | ColorByte(*m_Tuning.GetValue("LogoColorR")) << 16 |
                                        ColorByte(*m_Tuning.GetValue("LogoColorG")) << 8 |
                                        ColorByte(*m_Tuning.GetValue("LogoColorB"));
        }

        const float sx = m_ScreenScale[0];
        const float sy = m_ScreenScale[1];
        if (m_OverlayValues.editorDraw && m_bTuningEditor && m_OverlayValues.editorControl)
        {
            // A pixel shader the scene left bound would otherwise still be on the device while the
            // editor draws.
            device->SetPixelShader(nullptr);
            const TuningControl::CDrawSettings style = ReadEditorStyle();
            CachedTextTuningSink sink(*m_pOverlayText);
            m_Tuning.Draw(sink, style);
        }

        if (m_bShowFPS)
        {
            char text[64];
            std::snprintf(text, sizeof(text), "FPS: %4.1f", static_cast<double>(m_fFPS));
            // The text goes in twice: first in black at the base position, then in the logo colour
            // moved by the shadow offset, so that the black copy looks like its shadow. With a
            // scale of 2 and an offset of 1 the black text stands at 16 and the coloured one at
            // 14.
            m_pOverlayText->AddText(text, 8.0f * sx, 8.0f * sy, 0.0f, 0.0f, 0.0f, 1.0f, m_TextScale);
            float color[4];
            ColorToFloats(m_OverlayValues.textColor, color);
            m_pOverlayText->AddText(text, 8.0f * sx - m_OverlayValues.shadowX * sx,
                                    8.0f * sy - m_OverlayValues.shadowY * sy, color[0], color[1], color[2], color[3],
                                    m_TextScale);
        }

        OnScreenMessages::Get().SetShadowOffsets(m_OverlayValues.shadowX * sx, m_OverlayValues.shadowY * sy);
        OnScreenMessages::Get().Draw(*m_pOverlayText);
        // The editor, the frame rate and the messages have only collected text so far. It has to
        // be drawn before EndScene, and cleared afterwards so that the next frame does not start
        // with this one's lines.
        m_pOverlayText->Draw();
        m_pOverlayText->Clear();
        device->EndScene();

        ++m_FrameCount;
        // Rates of 1 and below are left out, so a counter that still stands at 0 cannot become the
        // lowest. A lowest of 0 means that none has been taken yet.
        if (m_fFPS > 1.0f)
        {
            if (m_LowestFPS == 0.0f || m_fFPS < m_LowestFPS)
                m_LowestFPS = m_fFPS;
            if (m_fFPS > m_HighestFPS)
                m_HighestFPS = m_fFPS;
        }
    }

    if (!m_bMemoryReported)
    {
        m_bMemoryReported = true;
        // Turns bytes into megabytes of 1024 * 1024: 52428800 bytes are logged as 50.0.
        const double mb = 1.0 / (1024.0 * 1024.0);
        LogPrintf(&g_MainLog, "Total video memory used: %.1f\n", cache->GetTotalMemory() * mb);
        LogPrintf(&g_MainLog, " vertex buffers: %.1f\n", cache->GetVertexBufferMemory() * mb);
        LogPrintf(&g_MainLog, " index buffers: %.1f\n", cache->GetIndexBufferMemory() * mb);
        LogPrintf(&g_MainLog, " created textures: %.1f\n", cache->GetCreatedTextureMemory() * mb);
        LogPrintf(&g_MainLog, " loaded textures: %.1f\n", cache->GetLoadedTextureMemory() * mb);
    }

    if (m_bWallpaperMode)
        CheckWallpaperEachFrame();
    return S_OK;
}

// The result means what OnKeyDown takes from a handler: true ends the key there, false lets it go
// on to the later tests, the last of which closes the player. A key switched off by its setting
// therefore acts like an ordinary key.
bool CScreensaverApp::OnHotKey(LONG_PTR key)
{
    switch (key)
    {
    case VK_F1:
        ShowHelp();
        return true;
    case 'W': {
        if (m_bDisableWidescreenKey || *m_Tuning.GetValue("Tuning.EnableDraw") >= 0.5f || m_bTooWide)
            return false;
        m_bWidescreen = !m_bWidescreen;
        m_CameraAspect = m_bWidescreen ? m_NormalAspect : GetMonitorAspectRatio();
        if (m_pMainScene)
        {
            // Every camera among the scene's objects gets the new aspect, not just the current
            // one; otherwise a later change of camera would bring back the old proportions.
            for (const auto& entry : m_pMainScene->GetObjects())
            {
                if (auto* camera = dynamic_cast<Camera*>(entry.second))
                    camera->SetAspect(m_CameraAspect);
            }
        }
        m_bWidescreenChanged = true;
        return true;
    }
    case 'F':
        if (m_bDisableShowFPSKey)
            return false;
        m_bShowFPSChanged = true;
        m_bShowFPS = !m_bShowFPS;
        return true;
    case 'M':
        if (m_bDisableMuteKey)
            return false;
        ToggleUserMute();
        return true;
    case 'P': {
        CTimer* clock = m_pFrameTimer;
        if (clock)
            clock->Pause();
        // The screenshot throws on every failure (lost device, no free name, write error); none of them may end
        // the run or leave the clock standing. A folder with no free name stays so until the user clears it: the
        // key, pressed again and again, logs that once, and the count when a name is free again.
        bool nameUnavailable = false;
        try
        {
            if (m_Shell.screenshot)
                m_Shell.screenshot(m_SelectedAdapter, m_AdditionalSwapChainCount != 0, m_pd3dDevice,
                                   m_ProductName.c_str(), nullptr);
        }
        catch (const ScreenshotNameUnavailable& failure)
        {
            nameUnavailable = true;
            // Five presses in a row without a free name log this line once. If the sixth finds
            // one, the message below reports 5 and the count starts again at 0.
            if (m_ScreenshotNameFailures++ == 0)
                LogPrintf(&g_MainLog, "FAILED to take a screenshot: %s\n", failure.what());
        }
        catch (const std::exception& failure)
        {
            LogPrintf(&g_MainLog, "FAILED to take a screenshot: %s\n", failure.what());
        }
        catch (...)
        {
            LogPrintf(&g_MainLog, "FAILED to take a screenshot\n");
        }
        if (!nameUnavailable && m_ScreenshotNameFailures > 0)
        {
            LogPrintf(&g_MainLog, "A screenshot name is free again after %u screenshots found none\n",
                      m_ScreenshotNameFailures);
            m_ScreenshotNameFailures = 0;
        }
        if (clock)
            clock->Resume();
        return true;
    }
    case 'S':
        // The key goes on to close the player; the settings program starts after the run.
        m_bResetOnExit = true;
        // On the loading screen OnKeyDown swallows the key before it can close anything, but this
        // flag stays set, and CloseForSettingsKey acts on it once the set-up is over.
        m_bOpenSettings = true;
        return false;
    // Does nothing except count as handled, so that F9 does not close the player.
    case VK_F9:
        return true;
    default:
        return false;
    }
}

// The first press, or one more than 7 seconds after the list was put up, adds the lines. A press
// while they all stand fully visible sends them away early; at other moments it changes nothing.
void CScreensaverApp::ShowHelp()
{
    if (!m_pHelpClock)
        m_pHelpClock = std::make_unique<CLocalTimer>(1.0f, 0.0f, GetGlobalTimer());
    OnScreenMessages& messages = OnScreenMessages::Get();
    const float f = GetOverlayWidthFactor();
    const float sx = m_ScreenScale[0];
    const float sy = m_ScreenScale[1];
    const float t = static_cast<float>(m_pHelpClock->GetTime());
    if (m_bHelpFirstTime || t > 7.0f)
    {
        m_bHelpFirstTime = false;
        // Names and descriptions form two columns 20 scaled units apart: at a scale of 1 they
        // start at 37 and 57, at a scale of 2 at 74 and 114.
        const int x1 = static_cast<int>(sx * 37.0f);
        const int x2 = static_cast<int>(sx * 20.0f + static_cast<float>(x1));
        int y = static_cast<int>(100.0f * sy);
        const int d = static_cast<int>(sy * 15.0f + 2.0f * f);
        const D3DCOLOR packed = 0xFF000000 | ColorByte(*m_Tuning.GetLeaf("LogoColorR")->RequestFirstValue()) << 16 |
                                ColorByte(*m_Tuning.GetLeaf("LogoColorG")->RequestFirstValue()) << 8 |
                                ColorByte(*m_Tuning.GetLeaf("LogoColorB")->RequestFirstValue());
        float color[4];
        ColorToFloats(packed, color);
        float delay = 0.0f;
        float duration = 7.0f;
        for (const HotKey& key : m_HotKeys)
        {
            // A hot key without a name or a description works but is not listed. It is skipped
            // before y and the delay move on, so it leaves no gap.
            if (key.keyName.empty() || key.description.empty())
                continue;
            messages.Add(key.keyName, static_cast<float>(x1), static_cast<float>(y), color, m_TextScale, delay,
                         duration);
            messages.Add(key.description, static_cast<float>(x2), static_cast<float>(y), color, m_TextScale, delay,
                         duration);
            y += d;
            // Each line starts 0.1 later and lasts 0.25 less than the one above, so the ends run
            // 7.0, 6.85, 6.7 and the list goes from the bottom up. The duration has room for 28
            // lines; a 29th would get 0.
            delay += 0.1f;
            duration -= 0.25f;
        }
        // Both are already one step past the last line: after three lines they hold 0.3 and 6.25,
        // while the third line got 0.2 and 6.5. The early fade below reckons with these.
        m_HelpLastDelay = delay;
        m_HelpLastDuration = duration;
        m_pHelpClock->SetTime(0.0f);
        return;
    }

    // Showing: fade every line out early, the last one first.
    const float a = messages.GetFadeInTime();
    const float b = messages.GetFadeOutTime();
    // Acts only between the end of the last fade-in and the start of the first fade-out. Say three
    // lines and fades of 0.5: the window is 0.8 to 6.05, and a press at 2 gives s = 6.25 - 1.2 -
    // 0.5 = 4.55.
    if (t > a + m_HelpLastDelay && t < m_HelpLastDuration + m_HelpLastDelay - b)
    {
        const float s = m_HelpLastDuration - (t - (a + m_HelpLastDelay)) - b;
        // An earlier start makes a message older. All are moved by the same amount, so their
        // stagger stays as it was.
        for (size_t i = 0; i < messages.GetCount(); ++i)
            messages.SetStartTime(i, messages.GetStartTime(i) - s);
        // The clock jumps along with the messages, in the example to 6.55. That is past the
        // window, so another press cannot shift them twice, and soon past 7, when a press shows
        // the list anew.
        m_pHelpClock->SetTime(t + s);
    }
}

bool CScreensaverApp::OnDebugKey(HWND, UINT message, WPARAM wParam, LPARAM)
{
    if (message != WM_KEYDOWN)
        return false;
    if (wParam == VK_F1)
    {
        if (m_pMainScene)
            m_pMainScene->SetCurrentCamera(m_pMainScene->FindCamera("Camera01"));
        return true;
    }
    if (wParam == VK_F2)
    {
        if (m_pMainScene)
        {
            // With no controlled camera to be had, the current one stays; the key counts as
            // handled either way.
            if (Camera* camera = GetControlledCameraFor(m_pMainScene->GetCurrentCamera()))
                m_pMainScene->SetCurrentCamera(camera);
        }
        return true;
    }
    return false;
}

bool CScreensaverApp::OnTuningKey(HWND hWnd, UINT message, WPARAM wParam, LPARAM)
{
    // Read from the tree at each message, so the switch takes effect at once. Written as a negated
    // comparison, it refuses NaN as well as 0 and below.
    if (!(*m_Tuning.GetLeaf("EnableControl")->RequestFirstValue() > 0.0f))
        return false;
    if (message == WM_KEYDOWN)
    {
        if (wParam == VK_ESCAPE)
        {
            // Changed values are written before the close is asked for. RequestClose only posts
            // its message, so the tree is still there when the same Escape is passed to OnKey
            // below.
            if (m_Tuning.IsModified())
                m_Tuning.SaveValues("values.txt");
            RequestClose(hWnd);
        }
        m_Tuning.OnKey(static_cast<unsigned int>(wParam));
    }
    // While the control is on, every message that gets here counts as handled, those other than
    // key-downs included.
    return true;
}
