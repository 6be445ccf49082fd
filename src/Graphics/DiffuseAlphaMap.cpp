#include "Engine/DiffuseAlphaMap.h"

namespace
{
UINT g_DiffuseAlphaMipLevels = 1;
} // namespace

void DiffuseAlphaMap::SetMipLevels(UINT levels)
{
    g_DiffuseAlphaMipLevels = levels;
}

UINT DiffuseAlphaMap::GetMipLevels()
{
    return g_DiffuseAlphaMipLevels;
}

IDirect3DBaseTexture9* DiffuseAlphaMap::Load(IDirect3DDevice9* device, const TextureFileData& fileData,
                                             const TextureLoadParams& params)
{
    const D3DFORMAT format = HasDdsSuffix(params.name) ? D3DFMT_UNKNOWN : ChooseDiffuseAlphaTextureFormat(device);
    IDirect3DTexture9* texture = LoadTextureFile(fileData, params, g_DiffuseAlphaMipLevels, format);
    const std::string extension = GetTextureExtension(params.name);
    // Formats that carry alpha keep it; the others get it from brightness, black-keyed on request.
    if (extension != ".png" && extension != ".tga" && extension != ".dds")
        AlphaFromColour(texture, (m_AddressModes & 1) != 0);
    return texture;
}
