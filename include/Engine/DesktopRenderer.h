#pragma once
// Something that shows one rendered wallpaper frame on the desktop. Frames are 32-bit pixels, top row first;
// in RGB mode the bytes are blue, green, red and an ignored fourth, in YUV mode U, V, Y and an ignored fourth.
#include <windows.h>

class DesktopRenderer
{
  public:
    enum Mode : BYTE
    {
        ModeRgb = 0,
        ModeYuv = 1,
    };

    virtual ~DesktopRenderer() = default;

    // `pitch` is the distance in bytes between the starts of two source rows.
    virtual HRESULT Render(const BYTE* pixels, UINT pitch) = 0;
    virtual HRESULT SetColorKey(DWORD) { return S_OK; }
    virtual bool IsReady() const { return m_bReady; }
    virtual void SetMode(BYTE mode) { m_Mode = mode; }

    BYTE GetMode() const { return m_Mode; }

  protected:
    bool m_bReady = false;
    BYTE m_Mode = ModeRgb;
};
