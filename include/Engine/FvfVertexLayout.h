#pragma once
// Decodes a Direct3D 9 flexible vertex format: where position, normal, colours and texture sets lie in a vertex.
// Other elements are not decoded.
#include <windows.h>

#include <cstdint>

class FvfVertexLayout
{
  public:
    static constexpr int kMaxTextureSets = 8;

    FvfVertexLayout(std::uint8_t* data, DWORD fvf);

    std::uint8_t* GetVertex(std::uint32_t i) const { return m_pData + i * m_VertexSize; }
    std::uint8_t* GetNormal(std::uint32_t i) const { return GetVertex(i) + m_NormalOffset; }
    std::uint8_t* GetTextureSet(std::uint32_t i, int set) const { return GetVertex(i) + m_TextureOffsets[set]; }

    std::uint8_t* m_pData;
    DWORD m_Fvf;
    std::uint32_t m_VertexSize;
    bool m_bHasPosition;
    bool m_bHasNormal;
    std::uint32_t m_NormalOffset = 0;
    bool m_bHasDiffuse;
    std::uint32_t m_DiffuseOffset = 0;
    bool m_bHasSpecular;
    std::uint32_t m_SpecularOffset = 0;
    int m_TextureSetCount;
    int m_TextureFloats[kMaxTextureSets] = {};
    std::uint32_t m_TextureOffsets[kMaxTextureSets] = {};
};
