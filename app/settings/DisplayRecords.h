#pragma once
// The settings program's picture of the graphics hardware: adapters with their devices and full-screen modes,
// and the monitor on each kept adapter. Fixed tables; every index into them is bounded by its count.
#include <windows.h>

#include <d3d9.h>

#include <cstdint>

struct ModeRecord
{
    uint32_t width;
    uint32_t height;
    D3DFORMAT format;
    uint32_t behavior; // D3DCREATE_HARDWARE_VERTEXPROCESSING or D3DCREATE_SOFTWARE_VERTEXPROCESSING
    D3DFORMAT depthStencilFormat;
};

struct DeviceRecord
{
    static constexpr uint32_t kMaxModes = 150;

    D3DDEVTYPE deviceType;
    D3DCAPS9 caps;
    const char* description;
    BOOL canDoWindowed;
    uint32_t modeCount;
    ModeRecord modes[kMaxModes];
    uint32_t currentMode;
    BOOL windowed;
    D3DMULTISAMPLE_TYPE multisampleType;
};

struct AdapterRecord
{
    static constexpr uint32_t kMaxDevices = 5;

    D3DADAPTER_IDENTIFIER9 identifier;
    D3DDISPLAYMODE desktopMode;
    uint32_t deviceCount;
    DeviceRecord devices[kMaxDevices];
    uint32_t currentDevice;
    // The Direct3D adapter number, which differs from the record's index when an adapter was not kept.
    UINT ordinal;
};

struct MonitorRecord
{
    char adapterName[128];
    char monitorName[128];
    HMONITOR monitor;
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
    int adapterIndex;
};
