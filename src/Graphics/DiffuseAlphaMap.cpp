/*
 * Loads a diffuse texture with one mip count shared by all instances, then derives alpha from
 * colour unless the extension is .png, .tga or .dds.
 */
#include "Engine/DiffuseAlphaMap.h"

// Read at each load, so a change affects only textures loaded afterwards.
UINT g_nDiffuseAlphaMipLevels = 1;

void DiffuseAlphaMap::SetMipLevels(UINT levels)
{
    g_nDiffuseAlphaMipLevels = levels;
}

UINT DiffuseAlphaMap::GetMipLevels()
{
    return g_nDiffuseAlphaMipLevels;
}

IDirect3DBaseTexture9* DiffuseAlphaMap::Load(IDirect3DDevice9* device, const TextureFileData& fileData,
                                             const TextureLoadParams& params)
{
    // A DDS name passes D3DFMT_UNKNOWN, so no format is chosen from the device.
    const D3DFORMAT format = HasDdsSuffix(params.name) ? D3DFMT_UNKNOWN : ChooseDiffuseAlphaTextureFormat(device);
    IDirect3DTexture9* texture = LoadTextureFile(fileData, params, g_nDiffuseAlphaMipLevels, format);
    const std::string extension = GetTextureExtension(params.name);
    // Formats that carry alpha keep it; the others get it from brightness, black-keyed on request.
    if (extension != ".png" && extension != ".tga" && extension != ".dds")
        AlphaFromColour(texture, (m_AddressModes & 1) != 0);
    return texture;
}
