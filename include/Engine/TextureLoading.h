#pragma once
// From image file bytes to managed-pool textures: format choice, size reduction, DDS level trimming, derived alpha.
#include <d3d9.h>

#include <cstdint>
#include <string>
#include <vector>

struct TextureFileData
{
    const void* data = nullptr;
    std::uint32_t length = 0;
};

struct TextureLoadParams
{
    // 0 takes the file's size.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // As the record spells it, without a name prefix; used in messages.
    std::string name;
    std::int32_t count = 1;
    std::int32_t index = 0;
    // Top levels of a DXT-compressed DDS file to drop before the texture is created.
    std::int32_t skipLevels = 0;
};

struct PixelFormatMasks
{
    std::uint32_t bitsPerPixel = 0;
    std::uint32_t alphaMask = 0;
    std::uint32_t alphaShift = 0;
    std::uint32_t redMask = 0;
    std::uint32_t redShift = 0;
    std::uint32_t greenMask = 0;
    std::uint32_t greenShift = 0;
    std::uint32_t blueMask = 0;
    std::uint32_t blueShift = 0;

    // Same size and the same four masks.
    bool operator==(const PixelFormatMasks& other) const;
};

// How many top mip levels to skip when an authored width was lowered to width: the exact log2 of the reduction,
// 0 when nothing was lowered or either width is 0.
std::int32_t GetSkippedMipLevels(std::uint32_t authoredWidth, std::uint32_t width);

// A new managed-pool texture, or null with the reason in the log. Images of 2048 pixels or more that fail are
// tried once more at half size. format D3DFMT_UNKNOWN keeps the file's format.
IDirect3DTexture9* LoadTextureFile(const TextureFileData& fileData, const TextureLoadParams& params, UINT mipLevels,
                                   D3DFORMAT format);

// Fills trimmed with the DXT-compressed DDS file minus its levels largest mip levels and returns true; returns false
// (and leaves trimmed alone) when the data is no such file or nothing would be left.
bool SkipTopMipLevels(const void* data, std::uint32_t length, std::int32_t levels, std::vector<unsigned char>& trimmed);

// Whether a texture of format can be made on the default adapter in the display format seen last (refreshed on
// first use and when asked).
bool IsTextureFormatSupported(IDirect3DDevice9* device, D3DFORMAT format, bool refresh);
D3DFORMAT ChooseAlphaTextureFormat(IDirect3DDevice9* device);
D3DFORMAT ChooseDiffuseAlphaTextureFormat(IDirect3DDevice9* device);
D3DFORMAT ChooseOpaqueTextureFormat(IDirect3DDevice9* device);
D3DFORMAT ChooseLightMapTextureFormat(IDirect3DDevice9* device);

PixelFormatMasks GetPixelFormatMasks(D3DFORMAT format);

// Alpha of every level from the mean of the raw colour fields; with keyBlack near-black texels become transparent
// and all others opaque.
void AlphaFromColour(IDirect3DTexture9* texture, bool keyBlack);

// Copies the colour of source into destination level by level, keeping the destination's alpha.
void MergeColourKeepAlpha(const char* diffuseName, const char* alphaName, IDirect3DTexture9* destination,
                          IDirect3DTexture9* source);

// The part of a texture name from its last '.' on ("" without one).
std::string GetTextureExtension(const std::string& name);
// Whether the last four characters are ".dds" in any case.
bool HasDdsSuffix(const std::string& name);
