#pragma once
// One window and device for the whole test program, installed in the device state cache; kept to the end so that
// process-wide objects holding pooled buffers never outlive their device.
#include "Engine/CDeviceStateCache.h"
#include "Support/TestWindow.h"

#include <cstdint>
#include <vector>

constexpr int kTargetWidth = 128;
constexpr int kTargetHeight = 64;

inline IDirect3DDevice9* GetGraphicsTestDevice()
{
    static TestWindow* window = nullptr;
    static TestDevice* device = nullptr;
    if (!device)
    {
        window = new TestWindow(kTargetWidth, kTargetHeight);
        device = new TestDevice;
        if (!CreateTestDevice(window->GetHwnd(), kTargetWidth, kTargetHeight, *device))
            return nullptr;
    }
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    // Other suites of this program use devices of their own: pooled buffers made on them must go, as in a reset.
    if (cache->GetDevice() != device->device.Get())
        cache->InvalidateDeviceObjects();
    cache->SetDevice(device->device.Get());
    return device->device.Get();
}

// The back buffer as X8R8G8B8 rows, alpha masked off.
inline std::vector<uint32_t> ReadBackBuffer(IDirect3DDevice9* device)
{
    std::vector<uint32_t> pixels(size_t(kTargetWidth * kTargetHeight), 0);
    Microsoft::WRL::ComPtr<IDirect3DSurface9> back;
    if (FAILED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.GetAddressOf())) ||
        !ReadBackRenderTarget(device, back.Get(), pixels.data(), kTargetWidth, kTargetHeight))
        return {};
    for (uint32_t& pixel : pixels)
        pixel &= 0xFFFFFF;
    return pixels;
}

// Columns of one row whose pixels are not black, as [first, last] runs.
inline std::vector<std::pair<int, int>> LitRuns(const std::vector<uint32_t>& pixels, int row)
{
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < kTargetWidth; ++x)
    {
        bool lit = pixels[size_t(row * kTargetWidth + x)] != 0;
        if (!lit)
            continue;
        if (!runs.empty() && runs.back().second == x - 1)
            runs.back().second = x;
        else
            runs.push_back({x, x});
    }
    return runs;
}
