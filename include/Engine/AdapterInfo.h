#pragma once
// What the display hardware behind a monitor is: its plug-and-play id and its video memory.
#include <windows.h>

#include <cstdint>

// The plug-and-play device id of the display device that shows the monitor (buffer of 512 wide characters).
HRESULT GetMonitorDeviceId(HMONITOR monitor, wchar_t* deviceId);
// Video memory through WMI's Win32_VideoController; out is 0 unless S_OK.
HRESULT GetAdapterRamWmi(HMONITOR monitor, uint32_t* bytes);
// Video memory through the DirectX diagnostics provider; out is 0 unless S_OK.
HRESULT GetAdapterRamDxDiag(HMONITOR monitor, uint32_t* bytes);
// The diagnostics provider's memory text ("4096 MB") in bytes, at most 0xFFFFFFFF; 0 when it holds no number.
uint32_t DisplayMemoryTextToBytes(const wchar_t* text);
