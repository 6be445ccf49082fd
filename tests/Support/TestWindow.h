#pragma once
#include <windows.h>

#include <d3d9.h>
#include <cstdint>
#include <wrl/client.h>

// A small visible window and a windowed Direct3D 9 device on it, for tests that render.
class TestWindow
{
  public:
    TestWindow(int width, int height);
    ~TestWindow();
    TestWindow(const TestWindow&) = delete;
    TestWindow& operator=(const TestWindow&) = delete;

    HWND GetHwnd() const { return m_hWnd; }

  private:
    HWND m_hWnd = nullptr;
};

struct TestDevice
{
    Microsoft::WRL::ComPtr<IDirect3D9> d3d;
    Microsoft::WRL::ComPtr<IDirect3DDevice9> device;
};

// Creates a HAL device with software vertex processing; false and a test failure when it cannot.
bool CreateTestDevice(HWND hWnd, int width, int height, TestDevice& out);

// Reads the render target back as X8R8G8B8 rows; returns false on any Direct3D failure.
bool ReadBackRenderTarget(IDirect3DDevice9* device, IDirect3DSurface9* target, std::uint32_t* pixels, int width,
                          int height);
