// The message loop and frame loop of the application frame: rendering, pacing, presentation, the fade and the copy
// to the other heads of a multi-head device.
#include "Engine/CD3DApplication.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/CManagedTexture.h"
#include "Engine/CRenderToTexture.h"
#include "Engine/DXUtil.h"
#include "Engine/CPowerControl.h"
#include "Engine/CTimer.h"
#include "Engine/D3DErrorNames.h"
#include "Engine/Log.h"
#include "FrameLoopState.h"

#include <mmsystem.h>
#include <wrl/client.h>

#include <cmath>

using Microsoft::WRL::ComPtr;

namespace
{
// From this fade level on the scene counts as fully visible.
constexpr float kFadeDoneLevel = 254.0f / 255.0f;

// Packs a float colour into D3DCOLOR order, alpha in the top byte. Clamping keeps a channel within
// its eight bits, as a value above 1 would spill into the neighbouring one; 0.5 becomes 127.5 and
// rounds to 128.
DWORD ToColor(const D3DXCOLOR& color)
{
    auto channel = [](float value) {
        value = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
        return static_cast<DWORD>(std::lround(value * 255.0f));
    };
    return (channel(color.a) << 24) | (channel(color.r) << 16) | (channel(color.g) << 8) | channel(color.b);
}
} // namespace

// Creates the state on first use, so the run loop, the window procedure and the countdowns share
// one object whichever of them comes first.
CD3DApplication::FrameLoopState& CD3DApplication::LoopState()
{
    if (!m_pLoopState)
        m_pLoopState = std::make_shared<FrameLoopState>();
    return *m_pLoopState;
}

// Handles one message per pass and draws only when the queue is empty, so input goes before
// frames. A testing run takes its own loop instead.
int CD3DApplication::Run()
{
    if (m_bTesting)
        return RunTestingMode();

    FrameLoopState& state = LoopState();
    MSG msg = {};
    // Looks without removing: a WM_QUIT that is already waiting ends the loop before its first
    // pass.
    PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE);
    while (msg.message != WM_QUIT)
    {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        else
        {
            OnIdle();
            // Comes before the test of m_bActive, which a change of the monitor state found here
            // can switch.
            CheckMonitorPower();

            SendKeepAlive();

            if (m_bActive && m_bReady)
            {
                // A frame is rendered only after the last one was presented. While the limiter or
                // CanRender holds a frame back, later passes keep it and just wait, instead of
                // advancing the scene again for a picture nobody sees.
                if (state.presented)
                {
                    // The close is only posted, so the rest of this pass still runs and the
                    // clean-up waits until the loop dispatches WM_CLOSE.
                    HRESULT hr = Render3DEnvironment();
                    if (FAILED(hr))
                        PostOwnClose();
                }
                const D3DPRESENT_PARAMETERS& parameters = m_pd3dppInUse ? *m_pd3dppInUse : m_d3dpp;
                // The cap is left out only with vertical sync on and an interval other than ONE.
                // IsFrameDue takes time off the limiter when it says yes, so it must be asked no
                // more than once a pass.
                const bool limiterApplies = !(m_bVSync && parameters.PresentationInterval != D3DPRESENT_INTERVAL_ONE);
                if ((!limiterApplies || IsFrameDue()) && CanRender())
                {
                    Present3DEnvironment();
                    state.presented = true;
                }
                else
                {
                    PreciseSleep(1);
                    state.presented = false;
                }
                // Runs on active passes only. Switching the monitor off clears m_bActive, so this
                // countdown then rests until input wakes the display, while the sleep countdown
                // below goes on.
                RunMonitorPowerOffCountdown();
            }
            else
            {
                PreciseSleep(100);
            }
            RunSleepCountdown();
        }
        // Input that wakes the display clears the flag during its dispatch above, so that pass
        // skips the wait.
        if (m_bMonitorSwitchedOff)
            PreciseSleep(500);
    }
    return static_cast<int>(msg.wParam);
}

// Says whether a frame period has gone by and, if so, starts the next one. At a cap of 50 the
// period is 0.02 s: a reading of 0.027 is due and leaves 0.007, so the next frame comes 0.013 s
// later. After a long stall, 0.065 leaves 0.005: whole missed periods are dropped and no burst of
// frames follows.
bool CD3DApplication::IsFrameDue()
{
    FrameLoopState& state = LoopState();
    const double period = 1.0 / m_fFrameCap;
    const double t = state.limiter.GetTime();
    if (t < period)
        return false;
    // The overshoot counts towards the next frame, so the average rate stays at the cap.
    state.limiter.SetTime(static_cast<float>(std::fmod(t, period)));
    return true;
}

// Holds back the wallpaper alone, while the monitor is off or a screen saver covers it. When the
// screen saver state cannot be read, drawing goes on.
bool CD3DApplication::CanRender()
{
    if (!m_bWallpaperMode)
        return true;
    if (!m_bMonitorOn)
        return false;
    bool running = false;
    if (!GetPowerControl().GetScreenSaverRunning(running))
        return true;
    return !running;
}

// Renders one frame without presenting it. S_OK does not mean that something was drawn: a lost or
// just reset device also returns it, so that Run carries on. In Run a failure closes the window.
HRESULT CD3DApplication::Render3DEnvironment()
{
    FrameLoopState& state = LoopState();
    if (!m_pd3dDevice)
        return E_FAIL;

    HRESULT hr = TestDeviceLevel();
    // A refusal counts only while every render tries the reset again.
    if (hr != D3DERR_DEVICENOTRESET)
        CDeviceStateCache::GetInstance()->EndResetSpell();
    if (hr == D3DERR_DEVICELOST)
    {
        // A lost device cannot be reset yet, so this only waits. The pause keeps the scene from
        // jumping ahead by the time the device was away.
        if (m_pFrameTimer)
            m_pFrameTimer->Pause();
        PreciseSleep(100);
        return S_OK;
    }
    if (hr == D3DERR_DEVICENOTRESET)
    {
        // The shell resets the device and resumes the clock; a failed reset is tried again on a later pass. A device
        // the shell gives up on fails this render, which ends the run as any failed render does.
        hr = RestoreDeviceObjects();
        return FAILED(hr) ? hr : S_OK;
    }
    if (FAILED(hr))
    {
        LogPrintf(&g_MainLog, "TestCooperativeLevel FAILED: %s\n", DXGetErrorString(hr));
        return hr;
    }

    // The clock moves on before UpdateScene, so the scene is updated for this frame's time.
    if (m_pFrameTimer)
        m_pFrameTimer->Update();

    // A single step updates the scene once while animation is off; the request is cleared only
    // after the update succeeded.
    if (m_bAnimate || m_bSingleStep)
    {
        hr = UpdateScene();
        if (FAILED(hr))
            return hr;
        m_bSingleStep = false;
    }

    // Comes right before RenderScene so that the scene lands in the wallpaper texture. If binding
    // fails, the flag is cleared and the frame is presented through the device instead.
    if (m_bWallpaperMode && m_bWallpaperTargetInUse && m_pDesktopRenderer)
        BindWallpaperTarget();

    hr = RenderScene();
    if (FAILED(hr))
        return hr;

    if (m_fFadeLevel < kFadeDoneLevel)
    {
        // The overlay thins out as the scene appears: at a fade level of 0.25 its alpha is 0.75,
        // which the splash screen path passes as 191 of 255.
        m_FadeColor.a = 1.0f - m_fFadeLevel;
        if (m_pSplashScreen && m_pSplashScreen->IsValid())
        {
            // Fade from the last loading frame rather than from black.
            D3DVIEWPORT9 viewport = {};
            m_pd3dDevice->GetViewport(&viewport);
            const RECT rect = {0, 0, static_cast<LONG>(viewport.Width) - static_cast<LONG>(viewport.X),
                               static_cast<LONG>(viewport.Height) - static_cast<LONG>(viewport.Y)};
            // DrawFadeQuad opens a scene of its own; this path has to do so around its draw call.
            m_pd3dDevice->BeginScene();
            // GetTexture creates the target again when a device reset took it.
            IDirect3DTexture9* texture = m_pSplashScreen->GetTexture();
            DrawScreenRectAlpha(m_pd3dDevice, rect, texture,
                                static_cast<BYTE>(static_cast<int>((1.0f - m_fFadeLevel) * 255.0f)), true, 0xFFFFFFFF);
            m_pd3dDevice->EndScene();
        }
        else
        {
            DrawFadeQuad(m_pd3dDevice, m_FadeColor, static_cast<float>(m_d3dsdBackBuffer.Width),
                         static_cast<float>(m_d3dsdBackBuffer.Height));
        }
    }
    else if (m_pSplashScreen)
    {
        LogPrintf(&g_MainLog, "Deleting splash screen\n");
        // The splash screen is owned here and no longer needed once the fade is done. Clearing the
        // pointer keeps later frames from deleting it again.
        delete m_pSplashScreen;
        m_pSplashScreen = nullptr;
    }

    OnFrameRendered();

    ++m_RenderedFrames;
    ++state.rateFrames;
    const double t = state.rateClock.GetTime();
    // The rate is the average over a little more than a second: 61 frames in 1.02 s give 59.8.
    if (t - state.rateTime > 1.0)
    {
        m_fFPS = static_cast<float>(state.rateFrames / (t - state.rateTime));
        state.rateTime = t;
        state.rateFrames = 0;
    }

    // The time spent before the first picture must not count: only now does the frame timer run on
    // and the application clock start at zero.
    if (state.firstFrame)
    {
        state.firstFrame = false;
        if (m_pFrameTimer)
            m_pFrameTimer->Resume();
        if (m_pAppTimer)
            m_pAppTimer->SetTime(0.0f);
    }
    else if (m_pAppTimer)
    {
        // The application clock adds up the tick count's steps between its reads; read every frame, no two reads
        // lie a wrap of the count (49.7 days) apart, and the frame statistics at exit measure a run of months whole.
        m_pAppTimer->GetTime();
    }
    return S_OK;
}

// Directs drawing into the top level of the wallpaper texture while keeping the device's depth
// buffer. Each step runs only if the one before succeeded, so the first error is the one logged.
// The ComPtrs release the references the getters added, which would otherwise block a device
// reset.
void CD3DApplication::BindWallpaperTarget()
{
    ComPtr<IDirect3DSurface9> surface;
    ComPtr<IDirect3DSurface9> depth;
    IDirect3DTexture9* texture = m_pWallpaperRenderTarget ? m_pWallpaperRenderTarget->GetTexture() : nullptr;
    HRESULT hr = texture ? texture->GetSurfaceLevel(0, surface.GetAddressOf()) : E_FAIL;
    if (SUCCEEDED(hr))
        hr = m_pd3dDevice->GetDepthStencilSurface(depth.GetAddressOf());
    if (SUCCEEDED(hr))
        hr = m_pd3dDevice->SetRenderTarget(0, surface.Get());
    if (SUCCEEDED(hr))
        hr = m_pd3dDevice->SetDepthStencilSurface(depth.Get());
    if (FAILED(hr))
    {
        m_bWallpaperTargetInUse = false;
        LogPrintf(&g_MainLog, "Failed to set render target: %s\n", DXGetErrorString(hr));
    }
}

// Blends one colour over the whole target. Render and stage states go through the cache between
// PushStates and PopStates; the viewport, texture, vertex format and shaders go straight to the
// device and are not put back here, so later drawing has to set its own.
void CD3DApplication::DrawFadeQuad(IDirect3DDevice9* device, const D3DXCOLOR& color, float width, float height)
{
    if (!device)
        return;
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    cache->PushStates();
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);

    struct Vertex
    {
        float x, y, z, rhw;
        DWORD color;
    };
    static_assert(sizeof(Vertex) == 20, "XYZRHW and DIFFUSE");
    const DWORD diffuse = ToColor(color);
    // XYZRHW positions are already in pixels and skip the transforms. Starting at -1 covers the
    // first row and column for certain, and the viewport cuts off the excess.
    const Vertex vertices[4] = {{-1.0f, -1.0f, 0.0f, 1.0f, diffuse},
                                {width, -1.0f, 0.0f, 1.0f, diffuse},
                                {width, height, 0.0f, 1.0f, diffuse},
                                {-1.0f, height, 0.0f, 1.0f, diffuse}};
    const WORD indices[6] = {0, 1, 2, 0, 2, 3};

    D3DVIEWPORT9 viewport = {0, 0, static_cast<DWORD>(width), static_cast<DWORD>(height), 0.0f, 1.0f};
    device->SetViewport(&viewport);
    cache->SetRenderState(D3DRS_ZENABLE, FALSE);
    cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
    cache->SetRenderState(D3DRS_COLORVERTEX, TRUE);

    device->BeginScene();
    device->SetTexture(0, nullptr);
    // Stage 0 passes on the vertex colour and alpha alone, so the missing texture has no effect on
    // the result.
    cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    for (DWORD stage = 1; stage <= 2; ++stage)
    {
        cache->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        cache->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    // Null shaders select the fixed pipeline, which the stage states above are meant for; a shader
    // left bound would ignore them.
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    // The UP call reads the arrays from the stack, so no buffers are needed. Direct3D unbinds
    // stream 0 and the index buffer afterwards, so later buffered drawing must bind them again.
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, vertices, sizeof(Vertex));
    device->EndScene();

    cache->PopStates();
}

// Shows the last rendered frame. The result of the device's Present is not passed on; a device
// lost there is noticed by the test at the start of the next render.
HRESULT CD3DApplication::Present3DEnvironment()
{
    if (m_bWallpaperMode && m_bWallpaperTargetInUse && m_pDesktopRenderer)
    {
        PresentToDesktop();
        return S_OK;
    }
    if (!m_pd3dDevice)
        return S_OK;
    // The other heads copy from the main back buffer, whose content may be gone after Present, so
    // they go first.
    if (m_bMultiHead)
        PresentToSwapChains();
    // The finer timer resolution affects more than this call, so it is held only around Present.
    // Each begin needs an end with the same value.
    if (m_TimerResolution)
        timeBeginPeriod(m_TimerResolution);
    m_pd3dDevice->Present(nullptr, nullptr, nullptr, nullptr);
    if (m_TimerResolution)
        timeEndPeriod(m_TimerResolution);
    return S_OK;
}

// Copies the main picture to the other heads in one of two set-ups. Additional swap chains are
// presented here one by one; the heads of an adapter group only get their back buffers filled, and
// the device's own Present shows them.
HRESULT CD3DApplication::PresentToSwapChains()
{
    if (!m_pd3dDevice)
        return E_FAIL;
    // Until a reset has made the other heads' chains again there is nothing to copy to; the frame resets again.
    if (m_bMultiHeadObjectsReleased)
        return D3DERR_DEVICENOTRESET;
    const bool additional = m_AdditionalSwapChainCount > 0;
    ComPtr<IDirect3DSwapChain9> mainChain;
    // With additional chains the main picture is in the device's chain 0; in an adapter group the
    // chains are numbered by head.
    HRESULT hr = m_pd3dDevice->GetSwapChain(additional ? 0 : m_SelectedAdapter, mainChain.GetAddressOf());
    if (FAILED(hr))
    {
        LogPrintf(&g_MainLog, "m_pd3dDevice->GetSwapChain FAILED: \n");
        return hr;
    }
    ComPtr<IDirect3DSurface9> mainBuffer;
    hr = mainChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, mainBuffer.GetAddressOf());
    if (FAILED(hr))
    {
        LogPrintf(&g_MainLog, "pMainSwapChain->GetBackBuffer FAILED: \n");
        return hr;
    }
    D3DSURFACE_DESC source = {};
    mainBuffer->GetDesc(&source);

    const D3DTEXTUREFILTERTYPE filter =
        (m_d3dCaps.StretchRectFilterCaps & (D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MAGFLINEAR)) ? D3DTEXF_LINEAR
                                                                                                      : D3DTEXF_POINT;
    const UINT heads = additional ? (m_pD3D ? m_pD3D->GetAdapterCount() : 0) : m_d3dCaps.NumberOfAdaptersInGroup;
    // Counts the heads other than the main one, including those that fail, so that entries and
    // heads stay matched: with head 1 of three selected, heads 0 and 2 use entries 0 and 1.
    uint32_t nextAdditional = 0;
    hr = S_OK;
    for (UINT k = 0; k < heads; ++k)
    {
        if (k == m_SelectedAdapter)
            continue;
        ComPtr<IDirect3DSwapChain9> chain;
        if (additional && nextAdditional < kMaxSwapChains && nextAdditional < m_AdditionalSwapChainCount &&
            m_pAdditionalSwapChains[nextAdditional])
        {
            chain = m_pAdditionalSwapChains[nextAdditional];
        }
        else if (FAILED(m_pd3dDevice->GetSwapChain(k, chain.GetAddressOf())))
        {
            LogPrintf(&g_MainLog, "m_pd3dDevice->GetSwapChain FAILED: \n");
            ++nextAdditional;
            continue;
        }
        ++nextAdditional;

        ComPtr<IDirect3DSurface9> headBuffer;
        if (FAILED(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, headBuffer.GetAddressOf())))
        {
            // A head that fails is skipped and the others still get their picture.
            LogPrintf(&g_MainLog, "pSwapChain->GetBackBuffer FAILED: \n");
            continue;
        }
        D3DSURFACE_DESC target = {};
        headBuffer->GetDesc(&target);
        const RECT rect = CenteredSourceRect(source.Width, source.Height, target.Width, target.Height);
        hr = m_pd3dDevice->StretchRect(mainBuffer.Get(), &rect, headBuffer.Get(), nullptr, filter);
        if (additional)
            chain->Present(nullptr, nullptr, nullptr, nullptr, 0);
        if (FAILED(hr))
            LogPrintf(&g_MainLog, "m_pd3dDevice->StretchRect FAILED: \n");
    }
    return hr;
}

// Finds the largest centred part of the source with the head's proportions, so the copy is cropped
// rather than distorted. For 1920x1080 on a 1280x1024 head, w = 1080 / 1024 * 1280 = 1350 and left
// = 285, so columns 285 to 1635 are used. For 1280x1024 on 1920x1080 the height is cut instead: h
// = 720, top = 152, rows 152 to 872.
RECT CD3DApplication::CenteredSourceRect(UINT sourceWidth, UINT sourceHeight, UINT headWidth, UINT headHeight)
{
    RECT rect = {0, 0, static_cast<LONG>(sourceWidth), static_cast<LONG>(sourceHeight)};
    // A head without a size would divide by zero; it gets the whole source.
    if (headWidth == 0 || headHeight == 0)
        return rect;
    const float sw = static_cast<float>(sourceWidth), sh = static_cast<float>(sourceHeight);
    const float dw = static_cast<float>(headWidth), dh = static_cast<float>(headHeight);
    const float w = sh / dh * dw;
    if (sw > w)
    {
        const int left = static_cast<int>((sw - w) * 0.5f);
        rect = {left, 0, static_cast<int>(static_cast<float>(left) + w), static_cast<LONG>(sourceHeight)};
    }
    else
    {
        const float h = sw / dw * dh;
        const int top = static_cast<int>((sh - h) * 0.5f);
        rect = {0, top, static_cast<LONG>(sourceWidth), static_cast<int>(static_cast<float>(top) + h)};
    }
    return rect;
}
