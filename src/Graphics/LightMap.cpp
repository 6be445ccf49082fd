/*
 * Loads light map textures with one mip level count shared by the whole process; .dds files are
 * loaded with D3DFMT_UNKNOWN, others with a format chosen for the device.
 */
#include "Engine/LightMap.h"

namespace
{
// A change applies to later loads only.
UINT g_LightMipLevels = 1;
} // namespace

void LightMap::SetMipLevels(UINT levels)
{
    g_LightMipLevels = levels;
}

UINT LightMap::GetMipLevels()
{
    return g_LightMipLevels;
}

IDirect3DBaseTexture9* LightMap::Load(IDirect3DDevice9* device, const TextureFileData& fileData,
                                      const TextureLoadParams& params)
{
    const D3DFORMAT format =
        GetTextureExtension(params.name) == ".dds" ? D3DFMT_UNKNOWN : ChooseLightMapTextureFormat(device);
    return LoadTextureFile(fileData, params, g_LightMipLevels, format);
}
