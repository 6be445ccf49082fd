#pragma once
// Pre-computed lighting, usually on the second texture-coordinate set.
#include "Engine/Map.h"

class LightMap : public Map
{
  public:
    IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const TextureFileData& fileData,
                                const TextureLoadParams& params) override;
    std::int32_t GetType() override { return 6; }

    static void SetMipLevels(UINT levels);
    static UINT GetMipLevels();
};
