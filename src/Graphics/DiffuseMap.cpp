/*
 * Loads a diffuse texture in a format chosen by file extension, with one mip count shared by all
 * instances.
 */
#include "Engine/DiffuseMap.h"

UINT g_nDiffuseMipLevels = 1;

void DiffuseMap::SetMipLevels(UINT levels)
{
    g_nDiffuseMipLevels = levels;
}

UINT DiffuseMap::GetMipLevels()
{
    return g_nDiffuseMipLevels;
}

IDirect3DBaseTexture9* DiffuseMap::Load(IDirect3DDevice9* device, const TextureFileData& fileData,
                                        const TextureLoadParams& params)
{
    const std::string extension = GetTextureExtension(params.name);
    // Stays unknown only for .dds; an extension that is neither listed nor .dds gets an opaque
    // format.
    D3DFORMAT format = D3DFMT_UNKNOWN;
    if (extension == ".png" || extension == ".tga")
        format = ChooseAlphaTextureFormat(device);
    else if (extension != ".dds")
        format = ChooseOpaqueTextureFormat(device);
    return LoadTextureFile(fileData, params, g_nDiffuseMipLevels, format);
}
