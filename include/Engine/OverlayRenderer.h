#pragma once
// Shows wallpaper frames in a DirectDraw 7 YUV overlay that the display shows wherever the desktop has the key
// colour.
#include "Engine/DesktopRenderer.h"
#include "Engine/DirectDrawUtils.h"

#include <ddraw.h>

class OverlayRenderer : public DesktopRenderer
{
  public:
    ~OverlayRenderer() override;

    HRESULT Init(int width, int height);
    HRESULT CreateOverlay();
    HRESULT Render(const BYTE* pixels, UINT pitch) override;
    HRESULT SetColorKey(DWORD key) override;
    HRESULT ReleaseSurfaces();
    // Converts with the float coefficients straight into the overlay surface, bottom row first; no flip.
    HRESULT RenderRgbFlipped(const BYTE* pixels, UINT pitch);
    const PixelFormatInfo& GetPixelFormat() const { return m_PixelFormat; }

    // Logs the overlay capabilities that are missing; true when all that the overlay needs are there.
    static bool CheckOverlayCaps(const DDCAPS& caps);

  private:
    HRESULT RestoreLostSurfaces();

    int m_Width = 0;
    int m_Height = 0;
    DWORD m_FourCC = 0;
    // The primary surface's format, then the overlay's.
    PixelFormatInfo m_PixelFormat = {};
    DWORD m_ColorKey = 0;
    HMODULE m_hDirectDraw = nullptr;
    IDirectDraw7* m_pDirectDraw = nullptr;
    IDirectDrawSurface7* m_pPrimary = nullptr;
    IDirectDrawSurface7* m_pOverlay = nullptr;
    IDirectDrawSurface7* m_pBackBuffer = nullptr;
};
