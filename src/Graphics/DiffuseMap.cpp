#include "Engine/DiffuseMap.h"

namespace
{
UINT g_DiffuseMipLevels = 1;
} // namespace

void DiffuseMap::SetMipLevels(UINT levels)
{
    g_DiffuseMipLevels = levels;
}

UINT DiffuseMap::GetMipLevels()
{
    return g_DiffuseMipLevels;
}

IDirect3DBaseTexture9* DiffuseMap::Load(IDirect3DDevice9* device, const TextureFileData& fileData,
                                        const TextureLoadParams& params)
{
    const std::string extension = GetTextureExtension(params.name);
    D3DFORMAT format = D3DFMT_UNKNOWN;
    if (extension == ".png" || extension == ".tga")
        format = ChooseAlphaTextureFormat(device);
    else if (extension != ".dds")
        format = ChooseOpaqueTextureFormat(device);
    return LoadTextureFile(fileData, params, g_DiffuseMipLevels, format);
}
