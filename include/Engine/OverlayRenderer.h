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
    // The frame in the renderer's mode: RGB pixels (mode 0) or pixels the overlay shader made YUV (mode 1).
    HRESULT Render(const BYTE* pixels, UINT pitch) override;
    // Converts 32-bit RGB pixels to YUV pairs with the integer coefficients and shows them.
    HRESULT RenderRgb(const BYTE* pixels, UINT pitch);
    // Packs pixels that already hold U, V and Y into YUV pairs and shows them.
    HRESULT RenderYuv(const BYTE* pixels, UINT pitch);
    HRESULT SetColorKey(DWORD key) override;
    HRESULT ReleaseSurfaces();
    // Converts with the float coefficients straight into the overlay surface, bottom row first; no flip.
    HRESULT RenderRgbFlipped(const BYTE* pixels, UINT pitch);
    const PixelFormatInfo& GetPixelFormat() const { return m_PixelFormat; }

    // Logs the overlay capabilities that are missing; true when all that the overlay needs are there.
    static bool CheckOverlayCaps(const DDCAPS& caps);

  protected:
    // Takes over surfaces made elsewhere (an overlay of the given format and its back buffer) with their references,
    // as Init would leave them.
    void UseSurfaces(IDirectDraw7* directDraw, IDirectDrawSurface7* primary, IDirectDrawSurface7* overlay,
                     IDirectDrawSurface7* backBuffer, DWORD fourCC, int width, int height);

  private:
    HRESULT RestoreLostSurfaces();
    // Restores lost surfaces and locks the back buffer; null when either fails.
    BYTE* BeginFrame(size_t& pitch);
    // Unlocks the back buffer and flips it to the front.
    void EndFrame();
    // The frame of either mode packed into the back buffer and shown.
    HRESULT PackAndShow(const BYTE* pixels, UINT pitch, bool sourceIsYuv);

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
