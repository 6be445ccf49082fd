#pragma once
// Records of the adapters, their display modes and the monitors, as the application frame enumerates them.
#include <windows.h>

#include <d3d9.h>

#include <cstdint>

struct D3DModeInfo
{
    uint32_t Width;
    uint32_t Height;
    D3DFORMAT Format;
    DWORD dwBehavior;
    D3DFORMAT DepthStencilFormat;
};

struct D3DDeviceInfo
{
    static constexpr uint32_t kMaxModes = 150;

    D3DDEVTYPE DeviceType;
    D3DCAPS9 d3dCaps;
    const char* strDesc;
    bool bCanDoWindowed;
    uint32_t dwNumModes;
    D3DModeInfo modes[kMaxModes];
    uint32_t dwCurrentMode;
    bool bWindowed;
};

struct D3DAdapterInfo
{
    static constexpr uint32_t kMaxDevices = 5;

    D3DADAPTER_IDENTIFIER9 d3dAdapterIdentifier;
    D3DDISPLAYMODE d3ddmDesktop;
    uint32_t dwNumDevices;
    D3DDeviceInfo devices[kMaxDevices];
    uint32_t dwCurrentDevice;
};

struct D3DMonitorInfo
{
    char strAdapterText[128];
    char strMonitorText[128];
    HMONITOR hMonitor;
    RECT rcScreen;
    int32_t iAdapter;
    HWND hWnd;
    uint32_t dwRefreshRate;
};

// Sort order of the collected modes: width, then height ascending, then format descending. A qsort comparator.
int CompareEnumeratedModes(const void* arg1, const void* arg2);
