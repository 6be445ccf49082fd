// The rendering harness itself: a real Direct3D 9 device under Wine, cleared and read back, and
// D3DX9_43 assembling and compiling shaders. Every rendering test relies on this working.
#include "Support/TestWindow.h"

#include <d3dx9.h>
#include <gtest/gtest.h>

#include <vector>

using Microsoft::WRL::ComPtr;

// Two overlapping clears give each half its own colour, so one pixel read from each half shows
// that the full clear, the rectangle and the channel order all work.
TEST(Direct3DHarness, ClearedBackBufferReadsBackTheColour)
{
    const int w = 64, h = 48;
    TestWindow window(w, h);
    ASSERT_NE(window.GetHwnd(), nullptr);
    // Declared after the window, so it is destroyed before it.
    TestDevice dev;
    ASSERT_TRUE(CreateTestDevice(window.GetHwnd(), w, h, dev));

    ASSERT_EQ(dev.device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, D3DCOLOR_XRGB(30, 140, 220), 1.0f, 0),
              D3D_OK);
    // Corners are x1, y1, x2, y2 with the far edges excluded: columns 0 to 31 are overwritten.
    D3DRECT half = {0, 0, w / 2, h};
    ASSERT_EQ(dev.device->Clear(1, &half, D3DCLEAR_TARGET, D3DCOLOR_XRGB(250, 10, 0), 1.0f, 0), D3D_OK);

    ComPtr<IDirect3DSurface9> back;
    ASSERT_EQ(dev.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.GetAddressOf()), D3D_OK);
    std::vector<std::uint32_t> pixels(w * h);
    ASSERT_TRUE(ReadBackRenderTarget(dev.device.Get(), back.Get(), pixels.data(), w, h));
    // Alpha of X8R8G8B8 is undefined: compare RGB only.
    EXPECT_EQ(pixels[10 * w + 5] & 0xFFFFFF, 0xFA0A00u);
    // Row 40, column 60 is index 2620, right of the rectangle, so it keeps the first colour: 30,
    // 140, 220 is 1E, 8C, DC.
    EXPECT_EQ(pixels[40 * w + 60] & 0xFFFFFF, 0x1E8CDCu);
}

// Both calls work from source text alone, so no window or device is made.
TEST(Direct3DHarness, D3DXAssemblesAndCompilesShaders)
{
    const char vs[] = "vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\n";
    ComPtr<ID3DXBuffer> code, errors;
    // The length leaves out the terminating null.
    EXPECT_EQ(D3DXAssembleShader(vs, sizeof(vs) - 1, nullptr, nullptr, 0, code.GetAddressOf(), errors.GetAddressOf()),
              D3D_OK);
    ASSERT_NE(code, nullptr);
    EXPECT_GT(code->GetBufferSize(), 0u);

    const char ps[] = "float4 c; float4 main() : COLOR { return c * 0.5; }";
    ComPtr<ID3DXBuffer> psCode, psErrors;
    HRESULT hr = D3DXCompileShader(ps, sizeof(ps) - 1, nullptr, nullptr, "main", "ps_2_0", 0, psCode.GetAddressOf(),
                                   psErrors.GetAddressOf(), nullptr);
    // The error buffer can be null when there are no messages, so it is checked before printing.
    EXPECT_EQ(hr, D3D_OK) << (psErrors ? static_cast<const char*>(psErrors->GetBufferPointer()) : "");
}
