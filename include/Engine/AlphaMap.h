#pragma once
// An alpha texture: alpha from the file, or from brightness for formats without it.
#include "Engine/Map.h"

class AlphaMap : public Map
{
  public:
    explicit AlphaMap(std::int32_t typeId = 5) : m_TypeId(typeId) {}

    IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const TextureFileData& fileData,
                                const TextureLoadParams& params) override;
    std::int32_t GetType() override { return m_TypeId; }

    static void SetMipLevels(UINT levels);
    static UINT GetMipLevels();

  private:
    std::int32_t m_TypeId;
};
