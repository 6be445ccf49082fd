// The player in a testing run that also keeps a picture of its loading screen: the frame drawn at half of the
// loading, read back into "Loading50.png" in the current folder. "/MODE=WxH" sets the display mode.
// The loading screen's redraw clock steps 60 ms per call, so that every percentage is drawn and two runs draw the
// same frames.
#include "CTarnwickApp.h"

#include "Engine/CachedText.h"
#include "Engine/NodeValue.h"

#include <d3dx9.h>
#include <wrl/client.h>

#include <cstdio>
#include <memory>
#include <string>

namespace
{
class LoadingShotApp : public CTarnwickApp
{
  public:
    explicit LoadingShotApp(const std::string& commandLine) : CTarnwickApp(commandLine)
    {
        const size_t at = commandLine.find("/MODE=");
        if (at != std::string::npos)
            std::sscanf(commandLine.c_str() + at + 6, "%dx%d", &m_ModeWidth, &m_ModeHeight);
        m_LoadingClock = [this] { return m_Clock += 60; };
    }

    void SetDefaultSettings() override
    {
        CTarnwickApp::SetDefaultSettings();
        if (m_ModeWidth > 0 && m_ModeHeight > 0)
        {
            m_Settings.Get("UseDesktopRes") = NodeValue(0);
            m_Settings.Get("ModeWidth") = NodeValue(m_ModeWidth);
            m_Settings.Get("ModeHeight") = NodeValue(m_ModeHeight);
        }
    }

    // A window of the asked size at the screen's corner: a test display offers one mode only.
    HRESULT InitBeforeDevice() override
    {
        const HRESULT hr = CTarnwickApp::InitBeforeDevice();
        if (m_ModeWidth > 0 && m_ModeHeight > 0)
        {
            m_bWindowed = true;
            SetWindowPos(m_hWnd, nullptr, 0, 0, m_ModeWidth, m_ModeHeight, SWP_NOZORDER | SWP_NOACTIVATE);
            GetWindowRect(m_hWnd, &m_rcWindowBounds);
            GetClientRect(m_hWnd, &m_rcWindowClient);
        }
        return hr;
    }

    // Called with the frame drawn but for its texts: the texts are drawn here, so that the frame is complete when
    // it is read back before being presented, and cleared so that they are not drawn twice.
    void DrawLoadingScreenOverlay() override
    {
        if (m_bTaken || m_LoadingTotal == 0 || m_LoadingCounter * 100 < m_LoadingTotal * 50)
            return;
        m_bTaken = true;
        m_pOverlayText->Draw();
        m_pOverlayText->Clear();
        Microsoft::WRL::ComPtr<IDirect3DSurface9> back, copy;
        D3DSURFACE_DESC desc = {};
        if (FAILED(m_pd3dDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.GetAddressOf())) ||
            FAILED(back->GetDesc(&desc)) ||
            FAILED(m_pd3dDevice->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                             copy.GetAddressOf(), nullptr)) ||
            FAILED(m_pd3dDevice->GetRenderTargetData(back.Get(), copy.Get())) ||
            FAILED(D3DXSaveSurfaceToFileA("Loading50.png", D3DXIFF_PNG, copy.Get(), nullptr, nullptr)))
            std::fprintf(stderr, "FAILED to keep the loading screen\n");
    }

  private:
    int m_ModeWidth = 0;
    int m_ModeHeight = 0;
    DWORD m_Clock = 0;
    bool m_bTaken = false;
};
} // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int)
{
    auto app = std::make_unique<LoadingShotApp>(std::string(commandLine ? commandLine : ""));
    int exitCode = 0;
    if (app->Create(instance) >= 0)
        exitCode = app->Run();
    app->ReleaseDeviceAndDestroyWindow();
    app.reset();
    return exitCode;
}
