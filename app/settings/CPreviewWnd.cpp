/*
 * Shows one picture, loaded from the program's resources, scaled to the window's client area.
 * LoadPicture keeps the picture and its size; painting and print requests both go through Draw,
 * which leaves the background alone while there is no picture. Destroying the window ends the
 * thread's message loop.
 */
#include "CPreviewWnd.h"

#include "Engine/Log.h"

#include <cstring>

CPreviewWnd::~CPreviewWnd()
{
    if (m_pPicture)
        m_pPicture->Release();
}

BOOL CPreviewWnd::ProcessWindowMessage(HWND, UINT message, WPARAM wParam, LPARAM, LRESULT& result, DWORD mapId)
{
    if (mapId != 0)
        return FALSE;
    switch (message)
    {
    case WM_PAINT:
        Paint();
        result = 0;
        return TRUE;
    case WM_PRINTCLIENT:
        // The same picture for whoever asks the window to draw into its own device context.
        Draw(reinterpret_cast<HDC>(wParam));
        result = 0;
        return TRUE;
    case WM_DESTROY:
        PostQuitMessage(0);
        result = 0;
        return TRUE;
    default:
        return FALSE;
    }
}

// BeginPaint also marks the window as painted; without that pair of calls the system would keep
// sending WM_PAINT.
void CPreviewWnd::Paint()
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(m_hWnd, &paint);
    if (dc)
        Draw(dc);
    EndPaint(m_hWnd, &paint);
}

void CPreviewWnd::Draw(HDC dc)
{
    RECT client = {};
    GetClientRect(m_hWnd, &client);
    // Stretched over the whole window; the source runs bottom-up in HIMETRIC, so it is drawn upright.
    if (m_pPicture)
        m_pPicture->Render(dc, 0, 0, client.right - client.left, client.bottom - client.top, 0, m_Height, m_Width,
                           -m_Height, nullptr);
}

bool CPreviewWnd::LoadPicture()
{
    HINSTANCE module = g_Module.GetResourceInstance();
    HRSRC info = FindResourceA(module, MAKEINTRESOURCEA(150), "JPEGFILE");
    HGLOBAL data = info ? LoadResource(module, info) : nullptr;
    const void* bytes = data ? LockResource(data) : nullptr;
    const DWORD size = info ? SizeofResource(module, info) : 0;
    if (!bytes || size == 0)
    {
        LogPrintf(&g_MainLog, "FAILED to find the preview picture\n");
        return false;
    }
    // The stream needs a movable global block, so the resource's read-only bytes are copied into
    // one.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block)
        return false;
    void* target = GlobalLock(block);
    if (!target)
    {
        GlobalFree(block);
        return false;
    }
    std::memcpy(target, bytes, size);
    GlobalUnlock(block);
    IStream* stream = nullptr;
    // TRUE hands the block over to the stream, which frees it on its last release. Only when no
    // stream was made is it freed here.
    if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)) || !stream)
    {
        GlobalFree(block);
        return false;
    }
    IPicture* picture = nullptr;
    HRESULT hr =
        OleLoadPicture(stream, static_cast<LONG>(size), FALSE, IID_IPicture, reinterpret_cast<void**>(&picture));
    stream->Release();
    if (FAILED(hr) || !picture)
    {
        LogPrintf(&g_MainLog, "FAILED to load the preview picture (0x%08lX)\n", static_cast<unsigned long>(hr));
        return false;
    }
    // The old picture is let go only after the new one has loaded, so a failed load leaves the
    // window as it was.
    if (m_pPicture)
        m_pPicture->Release();
    m_pPicture = picture;
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    m_pPicture->get_Width(&width);
    m_pPicture->get_Height(&height);
    m_Width = width;
    m_Height = height;
    return true;
}
