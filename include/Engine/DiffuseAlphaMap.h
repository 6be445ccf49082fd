#pragma once
// A colour texture with alpha: from the file, from brightness, or merged with a diffuse map's colour.
#include "Engine/DiffuseMap.h"

class DiffuseAlphaMap : public DiffuseMap
{
  public:
    IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const TextureFileData& fileData,
                                const TextureLoadParams& params) override;
    std::int32_t GetType() override { return 7; }

    static void SetMipLevels(UINT levels);
    static UINT GetMipLevels();
};

// The same for the diffuse-alpha loads.
extern UINT g_nDiffuseAlphaMipLevels;
