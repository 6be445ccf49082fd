/*
 * Describes and creates DirectDraw surfaces, works out channel layouts from pixel masks, and
 * adjusts overlay colours. Creation runs in layers: CreateYuvOverlaySurface tries its formats
 * through CreateDirectDrawSurface, which has DescribeDirectDrawSurface turn the option bits into a
 * surface description. A created surface belongs to the caller, who must release it. The functions
 * keep no state between calls.
 */
#include "Engine/DirectDrawUtils.h"

#include "Engine/DesktopRendererUtils.h"
#include "Engine/Log.h"

#include <cstdint>

namespace
{
// Gives the shift that brings a channel down to bit 0: 0xF800 gives 11. A zero mask must return
// early, because the loop would never find a set bit.
BYTE LowestBit(DWORD mask)
{
    if (!mask)
        return 0;
    BYTE bit = 0;
    while (!(mask & 1u))
    {
        mask >>= 1;
        ++bit;
    }
    return bit;
}

// ClampToRange takes an int reference, which cannot bind to a LONG, so the value goes through a
// copy.
void ClampLong(LONG& value, int maximum)
{
    int clamped = static_cast<int>(value);
    ClampToRange(clamped, maximum);
    value = clamped;
}

BYTE BitCount(DWORD mask)
{
    BYTE count = 0;
    for (; mask; mask >>= 1)
        count = static_cast<BYTE>(count + (mask & 1u));
    return count;
}
} // namespace

// Channels are indexed in the order red, green, blue, alpha. A green mask of 0x07E0 has 6 bits and
// gives shift 5, maximum 63 and 2 lost bits; an absent channel gives maximum 0 and 8 lost bits.
// The format may be info.format itself, as in GetSurfacePixelFormat, so info must not be cleared
// here.
void FillPixelFormatInfo(const DDPIXELFORMAT& format, PixelFormatInfo& info)
{
    info.format = format;
    const DWORD masks[4] = {format.dwRBitMask, format.dwGBitMask, format.dwBBitMask, format.dwRGBAlphaBitMask};
    for (int channel = 0; channel < 4; ++channel)
    {
        const BYTE bits = BitCount(masks[channel]);
        info.shift[channel] = LowestBit(masks[channel]);
        // A mask of all 32 bits (a D32 depth format) must not shift a 32-bit one out of range.
        info.maximum[channel] = static_cast<BYTE>((std::uint64_t{1} << bits) - 1u);
        info.lostBits[channel] = static_cast<BYTE>(8 - bits);
    }
    info.bytesPerPixel = static_cast<BYTE>(format.dwRGBBitCount / 8);
}

// The info is reset before the null test, so after a failure it holds no values of an earlier
// surface. DirectDraw needs dwSize filled in before GetPixelFormat.
HRESULT GetSurfacePixelFormat(IDirectDrawSurface7* surface, PixelFormatInfo& info)
{
    info = {};
    info.format.dwSize = sizeof(DDPIXELFORMAT);
    if (!surface)
        return E_POINTER;
    const HRESULT hr = surface->GetPixelFormat(&info.format);
    if (SUCCEEDED(hr))
        FillPixelFormatInfo(info.format, info);
    return hr;
}

// Null rectangles make the fill cover the whole surface. The surface pointer itself must not be
// null.
HRESULT ClearSurface(IDirectDrawSurface7* surface)
{
    DDBLTFX fx = {};
    fx.dwSize = sizeof(fx);
    fx.dwFillColor = 0;
    return surface->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx);
}

// Primary wins over overlay, and anything else is an off-screen surface of the given size. A
// primary surface gets no width or height, since these follow the display mode. An explicit format
// takes precedence over SurfacePalette8.
DDSURFACEDESC2 DescribeDirectDrawSurface(DWORD width, DWORD height, DWORD options, BYTE backBufferCount,
                                         const DDPIXELFORMAT* format)
{
    DDSURFACEDESC2 desc = {};
    desc.dwSize = sizeof(desc);
    desc.dwFlags = DDSD_CAPS;
    if (options & SurfacePrimary)
    {
        desc.ddsCaps.dwCaps |= DDSCAPS_PRIMARYSURFACE;
        // A flip chain needs at least one back buffer; with a count of 0 a plain primary surface
        // is described.
        if ((options & SurfaceFlipChain) && backBufferCount > 0)
        {
            desc.ddsCaps.dwCaps |= DDSCAPS_FLIP | DDSCAPS_COMPLEX;
            desc.dwFlags |= DDSD_BACKBUFFERCOUNT;
            desc.dwBackBufferCount = backBufferCount;
        }
    }
    else if (options & SurfaceOverlay)
    {
        desc.dwFlags |= DDSD_WIDTH | DDSD_HEIGHT | DDSD_BACKBUFFERCOUNT;
        desc.dwWidth = width;
        desc.dwHeight = height;
        desc.dwBackBufferCount = backBufferCount;
        desc.ddsCaps.dwCaps |= DDSCAPS_OVERLAY | DDSCAPS_FLIP | DDSCAPS_COMPLEX | DDSCAPS_VIDEOMEMORY;
    }
    else
    {
        desc.dwFlags |= DDSD_WIDTH | DDSD_HEIGHT;
        desc.dwWidth = width;
        desc.dwHeight = height;
    }
    if (format)
    {
        desc.dwFlags |= DDSD_PIXELFORMAT;
        desc.ddpfPixelFormat = *format;
    }
    else if (options & SurfacePalette8)
    {
        desc.dwFlags |= DDSD_PIXELFORMAT;
        desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
        desc.ddpfPixelFormat.dwFlags = DDPF_RGB | DDPF_PALETTEINDEXED8;
        desc.ddpfPixelFormat.dwRGBBitCount = 8;
    }
    if (options & SurfaceTexture)
    {
        desc.ddsCaps.dwCaps |= DDSCAPS_TEXTURE;
        if (options & SurfaceMipMaps)
        {
            desc.ddsCaps.dwCaps |= DDSCAPS_MIPMAP | DDSCAPS_COMPLEX;
            desc.dwFlags |= DDSD_MIPMAPCOUNT;
            DWORD levels = 1;
            // The shorter side sets the number of levels: 256 x 64 passes 64, 32, 16, 8 and 4,
            // which gives 6 levels, the last with a shorter side of 2.
            for (DWORD size = width < height ? width : height; size > 2; size >>= 1)
                ++levels;
            desc.dwMipMapCount = levels;
        }
    }
    if (options & Surface3DDevice)
        desc.ddsCaps.dwCaps |= DDSCAPS_3DDEVICE;
    if (options & SurfaceSystemMemory)
        desc.ddsCaps.dwCaps |= DDSCAPS_SYSTEMMEMORY;
    return desc;
}

// The result is that of the creation alone: a failed clear still returns success, and the caller
// still owns the surface.
HRESULT CreateDirectDrawSurface(IDirectDraw7* directDraw, DWORD width, DWORD height, DWORD options,
                                BYTE backBufferCount, const DDPIXELFORMAT* format, IDirectDrawSurface7** surface)
{
    if (!directDraw || !surface)
        return E_POINTER;
    DDSURFACEDESC2 desc = DescribeDirectDrawSurface(width, height, options, backBufferCount, format);
    const HRESULT hr = directDraw->CreateSurface(&desc, surface, nullptr);
    if (SUCCEEDED(hr) && (options & SurfaceCleared))
        ClearSurface(*surface);
    return hr;
}

// Tries UYVY, then YUY2, and returns the index of the one that worked (0 or 1), or -1. On failure
// neither output is touched. The format pointer may be null, the surface pointer may not.
int CreateYuvOverlaySurface(IDirectDraw7* directDraw, DWORD width, DWORD height, IDirectDrawSurface7** surface,
                            DDPIXELFORMAT* format)
{
    const DWORD formats[2] = {kFourCCUyvy, kFourCCYuy2};
    for (int index = 0; index < 2; ++index)
    {
        DDPIXELFORMAT yuv = {};
        yuv.dwSize = sizeof(yuv);
        yuv.dwFlags = DDPF_FOURCC;
        yuv.dwFourCC = formats[index];
        IDirectDrawSurface7* made = nullptr;
        // Only a plain success counts: the overlay must be exactly what was asked for.
        if (CreateDirectDrawSurface(directDraw, width, height, SurfaceOverlay, 1, &yuv, &made) == DD_OK && made)
        {
            ClearSurface(made);
            *surface = made;
            if (format)
                *format = yuv;
            return index;
        }
        // A success code other than DD_OK can still come with a surface, which must be released
        // before the next format is tried.
        if (made)
            made->Release();
    }
    LogPrintf(&g_MainLog, "Error while creating overlay no overlay formats support.\n");
    return -1;
}

void ClampToRange(int& value, int maximum)
{
    if (value < 0)
        value = 0;
    else if (value > maximum)
        value = maximum;
}

// Moves one colour control and returns the flags of the controls that the overlay reported, or 0
// if they cannot be read. A zero flag or step makes it a pure query. A failure to set the new
// value does not show in the result.
DWORD AdjustColorControl(DWORD flag, IDirectDrawColorControl* control, int step)
{
    if (!control)
        return 0;
    DDCOLORCONTROL colors = {};
    colors.dwSize = sizeof(colors);
    if (FAILED(control->GetColorControls(&colors)))
    {
        LogPrintf(&g_MainLog, "FAILED to read the overlay colour controls\n");
        return 0;
    }
    // Kept aside because dwFlags is later overwritten with the single control to change.
    const DWORD reported = colors.dwFlags;
    if (flag == 0 || step == 0)
        return reported;
    switch (flag)
    {
    case DDCOLOR_BRIGHTNESS:
        // A step is a hundredth of the control's maximum: step 5 adds 500 of 10000. Contrast,
        // saturation and gamma follow the same scale.
        colors.lBrightness += 100 * step;
        ClampLong(colors.lBrightness, 10000);
        break;
    case DDCOLOR_CONTRAST:
        colors.lContrast += 200 * step;
        ClampLong(colors.lContrast, 20000);
        break;
    case DDCOLOR_HUE:
        // The product is cut toward zero, so step 5 adds 9 and step 1 adds 1.
        colors.lHue += static_cast<LONG>(static_cast<double>(step) * 1.8);
        break;
    case DDCOLOR_SATURATION:
        colors.lSaturation += 200 * step;
        ClampLong(colors.lSaturation, 20000);
        break;
    case DDCOLOR_SHARPNESS:
        // Integer division: step 25 adds 2, and steps between -9 and 9 leave the value as it was.
        colors.lSharpness += step / 10;
        ClampLong(colors.lSharpness, 10);
        break;
    case DDCOLOR_GAMMA:
        colors.lGamma += 5 * step;
        ClampLong(colors.lGamma, 500);
        break;
    default:
        break;
    }
    colors.dwFlags = flag;
    control->SetColorControls(&colors);
    return reported;
}

// Locks the whole surface for writing only, so the old contents must not be read through the
// pointer. After a non-null result the caller must unlock the surface. Rows must be stepped by
// pitch, which may be larger than the visible row.
BYTE* LockSurfaceForWrite(IDirectDrawSurface7* surface, LONG& pitch)
{
    if (!surface)
        return nullptr;
    DDSURFACEDESC2 desc = {};
    desc.dwSize = sizeof(desc);
    if (FAILED(surface->Lock(nullptr, &desc, DDLOCK_WRITEONLY, nullptr)) || !desc.lpSurface)
        return nullptr;
    pitch = desc.lPitch;
    return static_cast<BYTE*>(desc.lpSurface);
}
