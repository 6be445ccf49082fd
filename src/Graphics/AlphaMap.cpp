/*
 * Loads textures used for their alpha, with one shared mip level count that applies to later
 * loads.
 */
#include "Engine/AlphaMap.h"

namespace
{
UINT g_AlphaMipLevels = 1;
} // namespace

void AlphaMap::SetMipLevels(UINT levels)
{
    g_AlphaMipLevels = levels;
}

UINT AlphaMap::GetMipLevels()
{
    return g_AlphaMipLevels;
}

IDirect3DBaseTexture9* AlphaMap::Load(IDirect3DDevice9* device, const TextureFileData& fileData,
                                      const TextureLoadParams& params)
{
    const D3DFORMAT format = HasDdsSuffix(params.name) ? D3DFMT_UNKNOWN : ChooseAlphaTextureFormat(device);
    IDirect3DTexture9* texture = LoadTextureFile(fileData, params, g_AlphaMipLevels, format);
    const std::string extension = GetTextureExtension(params.name);
    // Files other than PNG, TGA and DDS get their alpha from AlphaFromColour after loading.
    if (extension != ".png" && extension != ".tga" && extension != ".dds")
        AlphaFromColour(texture, false);
    return texture;
}
