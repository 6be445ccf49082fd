/*
 * Loads textures from file data in memory, picks texture formats the device supports, and edits
 * the pixels of loaded textures. Loading may first cut the largest mip levels out of a
 * DXT-compressed DDS image, then creates the texture through the device state cache, retries large
 * ones at half size, and registers the result with the resource manager. The format choosers walk
 * preference lists that depend on the display depth, sharing one cached Direct3D object and
 * display mode. The pixel editors rely on a table of channel masks and refuse formats it does not
 * describe.
 */
#include "Engine/CResourceManager.h"
#include "Engine/TextureLoading.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/D3DErrorNames.h"
#include "Engine/Log.h"
#include "Engine/Map.h"
#include "Engine/StartupProfile.h"

#include <wrl/client.h>

#include <cstring>

using Microsoft::WRL::ComPtr;

namespace
{
constexpr std::uint32_t kDdsHeaderSize = 128;

// Copying the bytes avoids an unaligned or wrongly typed read, since p may point anywhere in a
// byte buffer.
std::uint32_t ReadU32(const unsigned char* p)
{
    std::uint32_t value;
    memcpy(&value, p, 4);
    return value;
}

void WriteU32(unsigned char* p, std::uint32_t value)
{
    memcpy(p, &value, 4);
}

HRESULT CreateFromMemory(const void* data, std::uint32_t length, UINT width, UINT height, UINT mipLevels,
                         D3DFORMAT format, IDirect3DTexture9** out)
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    // Without a device this reports an ordinary failure code, so LoadTextureFile logs it like any
    // other failed load.
    if (!cache->GetDevice())
        return D3DERR_INVALIDCALL;
    // The cache adds the texture to its loaded-texture memory.
    return cache->CreateTextureFromFileInMemoryEx(data, length, width, height, mipLevels, 0, format, D3DPOOL_MANAGED,
                                                  Map::GetLoadFilter(), D3DX_DEFAULT, 0, nullptr, nullptr, out);
}

// Returns the first supported candidate, so the order of the list is the order of preference.
// D3DFMT_UNKNOWN means that none was supported.
D3DFORMAT FirstSupported(IDirect3DDevice9* device, std::initializer_list<D3DFORMAT> candidates, bool refreshFirst)
{
    bool refresh = refreshFirst;
    for (D3DFORMAT format : candidates)
    {
        if (IsTextureFormatSupported(device, format, refresh))
            return format;
        // One refresh of the cached display mode serves the whole list; the remaining candidates
        // are tested against the same mode.
        refresh = false;
    }
    return D3DFMT_UNKNOWN;
}

// R5G6B5 is the one mode that counts here. A null device or a failed query gives false, which
// sends the choosers to their other list.
bool IsSixteenBitDisplay(IDirect3DDevice9* device)
{
    D3DDISPLAYMODE mode = {};
    return device && SUCCEEDED(device->GetDisplayMode(0, &mode)) && mode.Format == D3DFMT_R5G6B5;
}
} // namespace

// Shifts are left out because they follow from the masks. A8R8G8B8 and X8R8G8B8 share a table
// entry and therefore compare equal.
bool PixelFormatMasks::operator==(const PixelFormatMasks& other) const
{
    return bitsPerPixel == other.bitsPerPixel && alphaMask == other.alphaMask && redMask == other.redMask &&
           greenMask == other.greenMask && blueMask == other.blueMask;
}

// Counts how many halvings lead from the authored width to the wanted one, rounding down: 2048 to
// 512 gives quotient 4, then 2, then 1, so 2 levels. A wanted width above the authored one gives
// quotient 0 and no levels.
std::int32_t GetSkippedMipLevels(std::uint32_t authoredWidth, std::uint32_t width)
{
    if (width == 0 || authoredWidth == 0)
        return 0;
    std::uint32_t quotient = authoredWidth / width;
    std::int32_t levels = 0;
    while (quotient > 1)
    {
        quotient >>= 1;
        ++levels;
    }
    return levels;
}

// Builds a smaller DDS image in trimmed by dropping the data of the largest levels and patching
// the header to match. On false, trimmed is untouched and the caller should go on using the
// original data.
bool SkipTopMipLevels(const void* data, std::uint32_t length, std::int32_t levels, std::vector<unsigned char>& trimmed)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    // The header must be all there before any of it is read.
    if (!bytes || length <= kDdsHeaderSize || memcmp(bytes, "DDS ", 4) != 0 || memcmp(bytes + 84, "DXT", 3) != 0)
        return false;
    // The format code sits at byte 84, so byte 87 is the digit after "DXT". DXT1 stores half a
    // byte per texel, the other DXT formats a whole one.
    const bool dxt1 = bytes[87] == '1';
    std::uint32_t height = ReadU32(bytes + 12);
    std::uint32_t width = ReadU32(bytes + 16);
    std::uint32_t mipCount = ReadU32(bytes + 28);
    std::uint64_t sum = 0;
    // The chain ends at 1 x 1 whatever the header's count or the caller's levels say.
    for (std::int32_t i = 0; i < levels && mipCount > 1 && (width > 1 || height > 1); ++i)
    {
        // Widened to 64 bits before multiplying, so large header dimensions do not wrap at 32
        // bits. A 1024 x 1024 level adds 524288 bytes for DXT1 and 1048576 for the others.
        const std::uint64_t texels = static_cast<std::uint64_t>(width) * height;
        sum += dxt1 ? texels / 2 : texels;
        width >>= 1;
        height >>= 1;
        --mipCount;
    }
    // A zero sum means there was nothing to skip. The second test demands that at least one byte
    // of image data remains and keeps the copy below inside the input when the header promises
    // more than the file holds.
    if (sum == 0 || sum >= length - kDdsHeaderSize)
        return false;
    // The header is copied first and then patched in the copy, because the source bytes are const
    // and belong to the caller.
    trimmed.assign(bytes, bytes + kDdsHeaderSize);
    WriteU32(trimmed.data() + 12, height);
    WriteU32(trimmed.data() + 16, width);
    WriteU32(trimmed.data() + 28, mipCount);
    trimmed.insert(trimmed.end(), bytes + kDdsHeaderSize + sum, bytes + length);
    return true;
}

// Returns the texture after registering it under params.name, or null once every attempt has
// failed and been logged.
IDirect3DTexture9* LoadTextureFile(const TextureFileData& fileData, const TextureLoadParams& params, UINT mipLevels,
                                   D3DFORMAT format)
{
    StartupProfile::Scope timed(StartupProfile::Textures);
    const void* data = fileData.data;
    std::uint32_t length = fileData.length;
    // Declared out here because data may point into it, and both creation attempts below read from
    // data.
    std::vector<unsigned char> trimmed;
    if (params.skipLevels != 0 && SkipTopMipLevels(data, length, params.skipLevels, trimmed))
    {
        data = trimmed.data();
        length = static_cast<std::uint32_t>(trimmed.size());
    }
    IDirect3DTexture9* texture = nullptr;
    HRESULT hr = CreateFromMemory(data, length, params.width, params.height, mipLevels, format, &texture);
    if (SUCCEEDED(hr))
    {
        CResourceManager::GetInstance()->AddTexture(params.name.c_str(), texture);
        return texture;
    }
    LogPrintf(&g_MainLog, "Error loading texture %s: %s\n", params.name.c_str(), DXGetErrorString(hr));
    // The half-size retry needs at least one side of 2048 or more: 2048 x 512 is tried again as
    // 1024 x 256, while 1024 x 1024 gives up here.
    if (params.width < 2048 && params.height < 2048)
        return nullptr;
    hr = CreateFromMemory(data, length, params.width >> 1, params.height >> 1, mipLevels, format, &texture);
    if (SUCCEEDED(hr))
    {
        LogPrintf(&g_MainLog, "Trying to load half sized texture: %s\n", "SUCCEEDED");
        CResourceManager::GetInstance()->AddTexture(params.name.c_str(), texture);
        return texture;
    }
    LogPrintf(&g_MainLog, "Trying to load half sized texture: %s\n", "FAILED");
    LogPrintf(&g_MainLog, "Error: %s\n", DXGetErrorString(hr));
    return nullptr;
}

bool IsTextureFormatSupported(IDirect3DDevice9* device, D3DFORMAT format, bool refresh)
{
    // Kept between calls so that a format test need not fetch the Direct3D object and display mode
    // each time. The cached mode stays in use until a caller passes refresh.
    static ComPtr<IDirect3D9> s_D3D;
    static D3DDISPLAYMODE s_Mode = {};
    if (!device)
        return false;
    if (!s_D3D || refresh)
    {
        // Fetched into a local first, so a failed GetDirect3D leaves the previously cached object
        // in place.
        ComPtr<IDirect3D9> d3d;
        if (FAILED(device->GetDirect3D(d3d.GetAddressOf())))
            return false;
        s_D3D = d3d;
        s_D3D->GetAdapterDisplayMode(D3DADAPTER_DEFAULT, &s_Mode);
    }
    return SUCCEEDED(
        s_D3D->CheckDeviceFormat(D3DADAPTER_DEFAULT, D3DDEVTYPE_HAL, s_Mode.Format, 0, D3DRTYPE_TEXTURE, format));
}

// On a 16-bit display the 16-bit A4R4G4B4 comes first and the 32-bit format is the last resort;
// otherwise the order is reversed.
D3DFORMAT ChooseAlphaTextureFormat(IDirect3DDevice9* device)
{
    if (IsSixteenBitDisplay(device))
        return FirstSupported(device, {D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2, D3DFMT_A8R8G8B8}, false);
    return FirstSupported(device, {D3DFMT_A8R8G8B8, D3DFMT_A8R3G3B2, D3DFMT_A4R4G4B4}, false);
}

D3DFORMAT ChooseDiffuseAlphaTextureFormat(IDirect3DDevice9* device)
{
    if (IsSixteenBitDisplay(device))
        return FirstSupported(device, {D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2}, false);
    return FirstSupported(device, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_A8R3G3B2}, false);
}

// The 16-bit branch asks for a refresh, so the cached display mode is read again before its
// candidates are tested.
D3DFORMAT ChooseOpaqueTextureFormat(IDirect3DDevice9* device)
{
    if (IsSixteenBitDisplay(device))
        return FirstSupported(device, {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_R3G3B2}, true);
    return FirstSupported(device, {D3DFMT_X8R8G8B8, D3DFMT_R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_R3G3B2},
                          false);
}

D3DFORMAT ChooseLightMapTextureFormat(IDirect3DDevice9* device)
{
    if (IsSixteenBitDisplay(device))
        return FirstSupported(device, {D3DFMT_A8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_R3G3B2},
                              true);
    return FirstSupported(device, {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8}, false);
}

// Values run as bits per pixel, then mask and shift for alpha, red, green and blue. For any other
// format everything is zero, and callers test bitsPerPixel == 0 to detect that.
PixelFormatMasks GetPixelFormatMasks(D3DFORMAT format)
{
    switch (format)
    {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
        // X8R8G8B8 gets an alpha mask as well, so the pixel editors treat its unused top byte as
        // alpha.
        return {32, 0xFF000000, 24, 0x00FF0000, 16, 0x0000FF00, 8, 0x000000FF, 0};
    case D3DFMT_R5G6B5:
        return {16, 0, 0, 0xF800, 11, 0x07E0, 5, 0x001F, 0};
    case D3DFMT_X1R5G5B5:
        return {16, 0, 0, 0x7C00, 10, 0x03E0, 5, 0x001F, 0};
    case D3DFMT_A4R4G4B4:
        return {16, 0xF000, 12, 0x0F00, 8, 0x00F0, 4, 0x000F, 0};
    case D3DFMT_A8:
        return {8, 0xFF, 0, 0, 0, 0, 0, 0, 0};
    case D3DFMT_A8R3G3B2:
        return {16, 0xFF00, 8, 0x00E0, 5, 0x001C, 2, 0x0003, 0};
    default:
        return {};
    }
}

// Overwrites alpha, level by level, with the mean of the colour channels, or with a black key when
// keyBlack is set. Colour bits are kept, and formats without an alpha mask come out unchanged.
void AlphaFromColour(IDirect3DTexture9* texture, bool keyBlack)
{
    if (!texture)
        return;
    for (DWORD level = 0; level < texture->GetLevelCount(); ++level)
    {
        D3DSURFACE_DESC desc;
        if (FAILED(texture->GetLevelDesc(level, &desc)))
            continue;
        const PixelFormatMasks m = GetPixelFormatMasks(desc.Format);
        // This comes before the lock, so returning leaves nothing to unlock.
        if (m.bitsPerPixel == 0)
        {
            LogPrintf(&g_MainLog, "Error in %s, line %u\n", __FILE_NAME__, static_cast<unsigned>(__LINE__));
            return;
        }
        D3DLOCKED_RECT locked;
        if (FAILED(texture->LockRect(level, &locked, nullptr, 0)))
        {
            LogPrintf(&g_MainLog, "Error in %s, line %u\n", __FILE_NAME__, static_cast<unsigned>(__LINE__));
            continue;
        }
        if (m.bitsPerPixel == 32 || m.bitsPerPixel == 16)
        {
            const unsigned size = m.bitsPerPixel / 8;
            for (unsigned y = 0; y < desc.Height; ++y)
            {
                // Rows are stepped by Pitch, which may be larger than the width times the pixel
                // size.
                unsigned char* row = static_cast<unsigned char*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
                for (unsigned x = 0; x < desc.Width; ++x)
                {
                    std::uint32_t p = 0;
                    memcpy(&p, row + size * x, size);
                    // For the A8R8G8B8 pixel 0xFF306090 the channels are 48, 96 and 144, their
                    // mean is 96, and without keyBlack the result is 0x60306090.
                    const std::uint32_t mean = (((p & m.redMask) >> m.redShift) + ((p & m.greenMask) >> m.greenShift) +
                                                ((p & m.blueMask) >> m.blueShift)) /
                                               3;
                    std::uint32_t a = mean;
                    // A mean of 0 to 4 becomes fully transparent and anything else fully opaque;
                    // the shifted mask is the largest alpha the format holds, 255 for 8 bits or 15
                    // for 4.
                    if (keyBlack)
                        a = mean < 5 ? 0 : m.alphaMask >> m.alphaShift;
                    p = (p & ~m.alphaMask) | ((a << m.alphaShift) & m.alphaMask);
                    memcpy(row + size * x, &p, size);
                }
            }
        }
        texture->UnlockRect(level);
    }
}

// Copies colour from source into destination and leaves destination's alpha alone, for as many
// levels as both have. The names serve the log messages. An error stops the work, but levels
// already merged stay merged.
void MergeColourKeepAlpha(const char* diffuseName, const char* alphaName, IDirect3DTexture9* destination,
                          IDirect3DTexture9* source)
{
    if (!destination || !source)
        return;
    const DWORD levels = source->GetLevelCount();
    for (DWORD level = 0; level < levels && level < destination->GetLevelCount(); ++level)
    {
        D3DSURFACE_DESC dstDesc, srcDesc;
        if (FAILED(destination->GetLevelDesc(level, &dstDesc)) || FAILED(source->GetLevelDesc(level, &srcDesc)))
            return;
        if (dstDesc.Width != srcDesc.Width || dstDesc.Height != srcDesc.Height)
        {
            LogPrintf(&g_MainLog, "Error: Diffuse and alpha surfaces has not equal size!\n");
            LogPrintf(&g_MainLog, "\tAlpha: %s\n", alphaName);
            LogPrintf(&g_MainLog, "\tDiffuse: %s\n", diffuseName);
            return;
        }
        const PixelFormatMasks d = GetPixelFormatMasks(dstDesc.Format);
        const PixelFormatMasks s = GetPixelFormatMasks(srcDesc.Format);
        if (d.bitsPerPixel == 0 || s.bitsPerPixel == 0 || d.bitsPerPixel % 8 != 0 || s.bitsPerPixel % 8 != 0)
        {
            LogPrintf(&g_MainLog, "Error in %s, line %u\n", __FILE_NAME__, static_cast<unsigned>(__LINE__));
            return;
        }
        D3DLOCKED_RECT dst, src;
        if (FAILED(destination->LockRect(level, &dst, nullptr, 0)))
        {
            LogPrintf(&g_MainLog, "Error in %s, line %u\n", __FILE_NAME__, static_cast<unsigned>(__LINE__));
            return;
        }
        if (FAILED(source->LockRect(level, &src, nullptr, D3DLOCK_READONLY)))
        {
            LogPrintf(&g_MainLog, "Error in %s, line %u\n", __FILE_NAME__, static_cast<unsigned>(__LINE__));
            // Destination was locked just above, so it has to be released before leaving.
            destination->UnlockRect(level);
            return;
        }
        const unsigned dstSize = d.bitsPerPixel / 8, srcSize = s.bitsPerPixel / 8;
        auto rescale = [](std::uint32_t p, std::uint32_t srcMask, std::uint32_t srcShift, std::uint32_t dstMask,
                          std::uint32_t dstShift) -> std::uint32_t {
            const std::uint32_t srcMax = srcMask >> srcShift, dstMax = dstMask >> dstShift;
            // A source format without this channel, such as A8, would otherwise divide by zero;
            // the channel becomes 0 instead.
            if (srcMax == 0)
                return 0;
            // Scales through the channel maxima and truncates: a 5-bit 16 going to 8 bits is 16 /
            // 31 * 255 = 131.6, stored as 131, while 31 maps exactly to 255.
            const std::uint32_t value =
                static_cast<std::uint32_t>(static_cast<double>((p & srcMask) >> srcShift) / srcMax * dstMax);
            return (value << dstShift) & dstMask;
        };
        for (unsigned y = 0; y < dstDesc.Height; ++y)
        {
            unsigned char* dRow = static_cast<unsigned char*>(dst.pBits) + static_cast<size_t>(y) * dst.Pitch;
            const unsigned char* sRow =
                static_cast<const unsigned char*>(src.pBits) + static_cast<size_t>(y) * src.Pitch;
            for (unsigned x = 0; x < dstDesc.Width; ++x)
            {
                std::uint32_t dp = 0, sp = 0;
                memcpy(&dp, dRow + dstSize * x, dstSize);
                memcpy(&sp, sRow + srcSize * x, srcSize);
                // With equal layouts the colour bits can be copied without rescaling: destination
                // 0x80112233 and source 0xFF445566 give 0x80445566.
                if (d == s)
                    dp = (dp & d.alphaMask) | (sp & ~d.alphaMask);
                else
                    dp = (dp & d.alphaMask) | rescale(sp, s.redMask, s.redShift, d.redMask, d.redShift) |
                         rescale(sp, s.greenMask, s.greenShift, d.greenMask, d.greenShift) |
                         rescale(sp, s.blueMask, s.blueShift, d.blueMask, d.blueShift);
                memcpy(dRow + dstSize * x, &dp, dstSize);
            }
        }
        source->UnlockRect(level);
        destination->UnlockRect(level);
    }
}

// The dot is part of the result, and the last one counts: "a.b.dds" gives ".dds". A name without a
// dot gives an empty string.
std::string GetTextureExtension(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

bool HasDdsSuffix(const std::string& name)
{
    // For a shorter name, size() - 4 would wrap round to a huge position and substr would throw.
    if (name.size() < 4)
        return false;
    const std::string tail = name.substr(name.size() - 4);
    return _stricmp(tail.c_str(), ".dds") == 0;
}
