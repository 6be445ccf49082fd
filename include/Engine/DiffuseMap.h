#pragma once
// Colour textures; also the extra diffuse layers and the bump texture.
#include "Engine/Map.h"

class DiffuseMap : public Map
{
  public:
    IDirect3DBaseTexture9* Load(IDirect3DDevice9* device, const TextureFileData& fileData,
                                const TextureLoadParams& params) override;
    std::int32_t GetType() override { return 0; }
    virtual void SetAlpha(std::uint8_t alpha) { m_Alpha = alpha; }
    virtual std::uint8_t GetAlpha() { return m_Alpha; }

    // The D3DX MipLevels argument of every diffuse load; 0 asks for a full chain.
    static void SetMipLevels(UINT levels);
    static UINT GetMipLevels();

  private:
    std::uint8_t m_Alpha = 255;
};

// The D3DX MipLevels argument of the diffuse loads (0: a full chain). The shell sets it with the texture filtering;
// a caller may change it around a load of its own and put it back.
extern UINT g_nDiffuseMipLevels;
