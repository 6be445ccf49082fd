#pragma once
// Shows wallpaper frames with GDI under the desktop's icon view: the frame is drawn into the view with the icons
// blended over it wherever they are not in the key colour.
#include "Engine/DesktopRenderer.h"

#include <vector>

class BitBltRenderer : public DesktopRenderer
{
  public:
    ~BitBltRenderer() override;

    HRESULT Init(int width, int height);
    // Finds the icon view and makes the icon and compose bitmaps of its client size.
    HRESULT Attach();
    HRESULT Detach();
    HRESULT CreateFrameBitmap();
    HRESULT ReleaseFrameBitmap();
    HRESULT Release();
    HRESULT Render(const BYTE* pixels, UINT pitch) override;

    HWND GetListView() const { return m_hListView; }
    // The rows of a frame whose pitch is not four bytes a pixel, packed; kept from frame to frame.
    const std::vector<BYTE>& GetPackedFrame() const { return m_Packed; }

  private:
    int m_Width = 0;
    int m_Height = 0;
    HWND m_hListView = nullptr;
    RECT m_Client = {};
    HDC m_hIconDC = nullptr;
    HBITMAP m_hIconBitmap = nullptr;
    HGDIOBJ m_hIconOld = nullptr;
    HDC m_hComposeDC = nullptr;
    HBITMAP m_hComposeBitmap = nullptr;
    HGDIOBJ m_hComposeOld = nullptr;
    HDC m_hFrameDC = nullptr;
    HBITMAP m_hFrameBitmap = nullptr;
    HGDIOBJ m_hFrameOld = nullptr;
    std::vector<BYTE> m_Packed;
    bool m_bPitchReported = false;
};
