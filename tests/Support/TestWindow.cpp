/*
 * Gives rendering tests a window, a Direct3D 9 device on it and a way to read the drawn pixels
 * back. The window is made first, since its handle goes into the device's present parameters. The
 * read-back copies a render target into a system memory surface and from there into the caller's
 * tightly packed array. Device failures are reported as test failures, while a failed read-back
 * only returns false.
 */
#include "Support/TestWindow.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
const char kTestWindowClass[] = "TarnwickTestWindow";

void RegisterTestClass()
{
    // A class name can be registered only once per process, so later windows reuse the first
    // registration.
    static bool registered = false;
    if (registered)
        return;
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kTestWindowClass;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    RegisterClassA(&wc);
    registered = true;
}
} // namespace

TestWindow::TestWindow(int width, int height)
{
    RegisterTestClass();
    RECT rc = {0, 0, width, height};
    // Grows the rectangle by frame and caption, so the client area, not the whole window, gets the
    // asked size. Left and top turn negative, hence the differences below.
    AdjustWindowRect(&rc, WS_OVERLAPPEDWINDOW, FALSE);
    m_hWnd = CreateWindowA(kTestWindowClass, "Test", WS_OVERLAPPEDWINDOW, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                           nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (m_hWnd)
        ShowWindow(m_hWnd, SW_SHOWNOACTIVATE);
}

TestWindow::~TestWindow()
{
    if (m_hWnd)
        DestroyWindow(m_hWnd);
}

bool CreateTestDevice(HWND hWnd, int width, int height, TestDevice& out)
{
    // Attach takes over the reference that Direct3DCreate9 returns; a plain assignment would add a
    // second one and leak the object.
    out.d3d.Attach(Direct3DCreate9(D3D_SDK_VERSION));
    if (!out.d3d)
    {
        ADD_FAILURE() << "Direct3DCreate9 failed";
        return false;
    }
    D3DPRESENT_PARAMETERS pp = {};
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D24S8;
    pp.hDeviceWindow = hWnd;
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    // Without D3DCREATE_FPU_PRESERVE Direct3D 9 may switch the calling thread's FPU to single
    // precision, which would change double arithmetic in the tests.
    HRESULT hr = out.d3d->CreateDevice(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, hWnd,
                                       D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_FPU_PRESERVE, &pp,
                                       out.device.GetAddressOf());
    if (FAILED(hr))
    {
        ADD_FAILURE() << "CreateDevice failed: 0x" << std::hex << static_cast<unsigned long>(hr);
        return false;
    }
    return true;
}

bool ReadBackRenderTarget(IDirect3DDevice9* device, IDirect3DSurface9* target, std::uint32_t* pixels, int width,
                          int height)
{
    Microsoft::WRL::ComPtr<IDirect3DSurface9> copy;
    // GetRenderTargetData needs a system memory surface of the target's own size and format, so
    // the target must be X8R8G8B8 of exactly width by height.
    if (FAILED(device->CreateOffscreenPlainSurface(width, height, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM,
                                                   copy.GetAddressOf(), nullptr)))
        return false;
    if (FAILED(device->GetRenderTargetData(target, copy.Get())))
        return false;
    D3DLOCKED_RECT lr;
    if (FAILED(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY)))
        return false;
    // Rows are copied one at a time because the pitch may exceed width * 4 bytes; the output has
    // no gaps and needs room for width * height pixels.
    for (int y = 0; y < height; ++y)
        std::memcpy(pixels + y * width, static_cast<const char*>(lr.pBits) + y * lr.Pitch, width * 4);
    copy->UnlockRect();
    return true;
}
