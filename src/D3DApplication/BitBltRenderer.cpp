/*
 * Draws wallpaper frames beneath the desktop icons with GDI. Init finds the icon list view, makes
 * two bitmaps of its size and a 24-bit bitmap for the frame. For each frame, Render fills the
 * frame bitmap, has the list view draw itself into the icon bitmap, joins both in the compose
 * bitmap and copies the result to the window. Init must succeed before Render can draw, and
 * Release frees everything.
 */
#include "Engine/BitBltRenderer.h"

#include "Engine/DesktopRendererUtils.h"
#include "Engine/Log.h"

#include <cstring>
#include <vector>

namespace
{
// GDI does not delete a bitmap that is still selected into a DC, so the old object goes back in
// first. All three handles end up null, which makes a second call harmless.
void DeleteSelected(HDC& dc, HBITMAP& bitmap, HGDIOBJ& old)
{
    if (dc && old)
        SelectObject(dc, old);
    old = nullptr;
    if (bitmap)
        DeleteObject(bitmap);
    bitmap = nullptr;
    if (dc)
        DeleteDC(dc);
    dc = nullptr;
}

BITMAPINFO FrameInfo(int width, int height, WORD bits)
{
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    // The sign sets the row order: a positive height means bottom row first, a negative one top
    // row first.
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = bits;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = static_cast<DWORD>(width) * static_cast<DWORD>(height) * (bits / 8u);
    return info;
}
} // namespace

BitBltRenderer::~BitBltRenderer()
{
    Release();
}

// Detaches first, so a repeated call does not leak the earlier bitmaps. If any window in the chain
// from ProgMan down to the list view is missing, the handle stays null and the call fails.
HRESULT BitBltRenderer::Attach()
{
    Detach();
    HWND progman = FindWindowA("ProgMan", nullptr);
    HWND view = progman ? FindWindowExA(progman, nullptr, "SHELLDLL_DefView", nullptr) : nullptr;
    m_hListView = view ? FindWindowExA(view, nullptr, "SysListView32", nullptr) : nullptr;
    if (!m_hListView)
    {
        LogPrintf(&g_MainLog, "Error: no desktop icon view to draw the wallpaper under\n");
        return E_FAIL;
    }
    HDC window = GetDC(m_hListView);
    if (!window)
    {
        Detach();
        return E_FAIL;
    }
    GetClientRect(m_hListView, &m_Client);
    const int width = m_Client.right - m_Client.left;
    const int height = m_Client.bottom - m_Client.top;
    bool made = false;
    m_hIconDC = CreateCompatibleDC(window);
    // Made from the window's DC, because a new memory DC holds a monochrome bitmap and would yield
    // a monochrome one.
    m_hIconBitmap = m_hIconDC ? CreateCompatibleBitmap(window, width, height) : nullptr;
    if (m_hIconBitmap)
    {
        m_hIconOld = SelectObject(m_hIconDC, m_hIconBitmap);
        m_hComposeDC = CreateCompatibleDC(window);
        m_hComposeBitmap = m_hComposeDC ? CreateCompatibleBitmap(window, width, height) : nullptr;
        if (m_hComposeBitmap)
        {
            m_hComposeOld = SelectObject(m_hComposeDC, m_hComposeBitmap);
            made = true;
        }
    }
    // Released before made is tested, so success and failure both give the window DC back.
    ReleaseDC(m_hListView, window);
    if (!made)
    {
        LogPrintf(&g_MainLog, "FAILED to make the desktop icon bitmaps\n");
        Detach();
        return E_FAIL;
    }
    return S_OK;
}

// Leaves the frame bitmap alone. With m_hListView null, Render refuses to draw until the next
// Attach.
HRESULT BitBltRenderer::Detach()
{
    DeleteSelected(m_hIconDC, m_hIconBitmap, m_hIconOld);
    DeleteSelected(m_hComposeDC, m_hComposeBitmap, m_hComposeOld);
    m_hListView = nullptr;
    m_Client = {};
    return S_OK;
}

// m_bReady turns true only after every step has worked. A view smaller than the frame in either
// direction is refused: a 1920x1080 frame does not fit a 1920x1040 view.
HRESULT BitBltRenderer::Init(int width, int height)
{
    m_bReady = false;
    m_Width = width;
    m_Height = height;
    HRESULT hr = Attach();
    if (FAILED(hr))
        return hr;
    if (m_Client.right - m_Client.left < width || m_Client.bottom - m_Client.top < height)
    {
        LogPrintf(&g_MainLog, "Error: the desktop icon view is smaller than the wallpaper frame\n");
        Detach();
        return E_FAIL;
    }
    hr = CreateFrameBitmap();
    if (FAILED(hr))
    {
        Detach();
        return hr;
    }
    m_bReady = true;
    return S_OK;
}

// Needs m_hListView from Attach, since the memory DC is modelled on that window. The memory DC
// stays valid after the window DC is released.
HRESULT BitBltRenderer::CreateFrameBitmap()
{
    ReleaseFrameBitmap();
    HDC window = m_hListView ? GetDC(m_hListView) : nullptr;
    if (!window)
        return E_FAIL;
    m_hFrameDC = CreateCompatibleDC(window);
    ReleaseDC(m_hListView, window);
    BITMAPINFO info = FrameInfo(m_Width, m_Height, 24);
    void* bits = nullptr;
    m_hFrameBitmap = m_hFrameDC ? CreateDIBSection(m_hFrameDC, &info, DIB_RGB_COLORS, &bits, nullptr, 0) : nullptr;
    if (!m_hFrameBitmap)
    {
        LogPrintf(&g_MainLog, "FAILED to make the wallpaper frame bitmap\n");
        ReleaseFrameBitmap();
        return E_FAIL;
    }
    m_hFrameOld = SelectObject(m_hFrameDC, m_hFrameBitmap);
    return S_OK;
}

HRESULT BitBltRenderer::ReleaseFrameBitmap()
{
    DeleteSelected(m_hFrameDC, m_hFrameBitmap, m_hFrameOld);
    return S_OK;
}

HRESULT BitBltRenderer::Release()
{
    Detach();
    ReleaseFrameBitmap();
    // Swapping with an empty vector gives the memory back; clear() would keep the capacity.
    std::vector<BYTE>().swap(m_Packed);
    m_bReady = false;
    return S_OK;
}

// pixels must hold m_Height rows spaced pitch bytes apart. Null pixels, a missing bitmap or view,
// or an empty size gives E_FAIL.
HRESULT BitBltRenderer::Render(const BYTE* pixels, UINT pitch)
{
    if (!pixels || !m_hFrameBitmap || !m_hListView || m_Width <= 0 || m_Height <= 0)
        return E_FAIL;
    // The frames are 32-bit rows, top row first, at the read-back's pitch; GDI converts them to the 24-bit DIB.
    const size_t row = static_cast<size_t>(m_Width) * 4;
    if (pitch < row)
    {
        // Rows shorter than the frame: reading a whole row would run past the source.
        if (!m_bPitchReported)
            LogPrintf(&g_MainLog, "Error: wallpaper frame pitch %u is below %u bytes per row; frame not shown\n",
                      static_cast<unsigned>(pitch), static_cast<unsigned>(row));
        // Limits the message to one log line instead of one per frame.
        m_bPitchReported = true;
        return E_FAIL;
    }
    // GDI expects 32-bit rows without gaps, so padded rows are packed first. A width of 1366 needs
    // 5464 bytes per row; with a pitch of 5632, 168 bytes are dropped from each.
    if (pitch != row)
    {
        // One buffer for the whole run: the pitch of the read-back stays the same from frame to frame.
        m_Packed.resize(row * static_cast<size_t>(m_Height));
        for (int y = 0; y < m_Height; ++y)
            std::memcpy(m_Packed.data() + static_cast<size_t>(y) * row, pixels + static_cast<size_t>(y) * pitch, row);
        pixels = m_Packed.data();
    }
    // The negative height marks the source rows as top row first.
    BITMAPINFO source = FrameInfo(m_Width, -m_Height, 32);
    SetDIBits(m_hFrameDC, m_hFrameBitmap, 0, static_cast<UINT>(m_Height), pixels, &source, DIB_RGB_COLORS);

    RECT client = {};
    GetClientRect(m_hListView, &client);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    HDC window = GetDC(m_hListView);
    if (!window)
        return E_FAIL;
    // The view draws itself anew for each frame, so moved or renamed icons show up in the next
    // one.
    PrintWindow(m_hListView, m_hIconDC, 0);
    // The frame goes in first and covers the previous picture; the icons are laid over it next.
    BitBlt(m_hComposeDC, client.left, client.top, width, height, m_hFrameDC, 0, 0, SRCCOPY);
    // Everything of the icon view in the key colour lets the frame through.
    TransparentBlt(m_hComposeDC, client.left, client.top, width, height, m_hIconDC, client.left, client.top, width,
                   height, kDesktopKeyColor);
    // The window gets the finished picture in one copy, so the frame never shows there without its
    // icons.
    BitBlt(window, client.left, client.top, width, height, m_hComposeDC, 0, 0, SRCCOPY);
    ReleaseDC(m_hListView, window);
    return S_OK;
}
