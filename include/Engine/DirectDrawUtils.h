#pragma once
// DirectDraw helpers of the desktop renderers: surface pixel formats, surface creation from option flags, the YUV
// overlay formats, colour controls and write locks.
#include <windows.h>

#include <ddraw.h>

// A surface's pixel format and, per channel (red, green, blue, alpha), the lowest bit of its mask, the largest
// value and the bits lost against 8.
struct PixelFormatInfo
{
    DDPIXELFORMAT format;
    BYTE shift[4];
    BYTE maximum[4];
    BYTE lostBits[4];
    BYTE bytesPerPixel;
};

// Option flags of CreateDirectDrawSurface.
enum DirectDrawSurfaceOption : DWORD
{
    SurfaceTexture = 0x01,
    Surface3DDevice = 0x02,
    SurfacePalette8 = 0x04,
    SurfaceSystemMemory = 0x08,
    SurfacePrimary = 0x10,
    SurfaceOverlay = 0x20,
    SurfaceFlipChain = 0x40,
    SurfaceCleared = 0x80,
    SurfaceMipMaps = 0x200,
};

// Fills the derived fields from the format's masks.
void FillPixelFormatInfo(const DDPIXELFORMAT& format, PixelFormatInfo& info);
HRESULT GetSurfacePixelFormat(IDirectDrawSurface7* surface, PixelFormatInfo& info);
// Fills the whole surface with colour 0.
HRESULT ClearSurface(IDirectDrawSurface7* surface);
// The surface description the option flags ask for; `format` may be null.
DDSURFACEDESC2 DescribeDirectDrawSurface(DWORD width, DWORD height, DWORD options, BYTE backBufferCount,
                                         const DDPIXELFORMAT* format);
HRESULT CreateDirectDrawSurface(IDirectDraw7* directDraw, DWORD width, DWORD height, DWORD options,
                                BYTE backBufferCount, const DDPIXELFORMAT* format, IDirectDrawSurface7** surface);
// An overlay with one back buffer in UYVY, else YUY2: 0 for UYVY, 1 for YUY2, -1 when neither can be made.
int CreateYuvOverlaySurface(IDirectDraw7* directDraw, DWORD width, DWORD height, IDirectDrawSurface7** surface,
                            DDPIXELFORMAT* format);
// Negative values become 0, values above the maximum the maximum.
void ClampToRange(int& value, int maximum);
// Moves one colour control (a DDCOLOR_ flag) by a step; returns the flags the device reported before.
DWORD AdjustColorControl(DWORD flag, IDirectDrawColorControl* control, int step);
// The whole surface locked for writing; null when the lock fails.
BYTE* LockSurfaceForWrite(IDirectDrawSurface7* surface, LONG& pitch);
