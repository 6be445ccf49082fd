/*
 * Works out from a Direct3D FVF code where the normal, colours and texture coordinates lie within
 * a vertex, adding up sizes in the fixed order in which FVF stores them.
 */
#include "Engine/FvfVertexLayout.h"

#include <d3d9.h>
#include <d3dx9mesh.h>

FvfVertexLayout::FvfVertexLayout(std::uint8_t* data, DWORD fvf)
    : m_pData(data), m_Fvf(fvf), m_VertexSize(D3DXGetFVFVertexSize(fvf)), m_bHasPosition((fvf & D3DFVF_XYZ) != 0),
      m_bHasNormal((fvf & D3DFVF_NORMAL) != 0), m_bHasDiffuse((fvf & D3DFVF_DIFFUSE) != 0),
      m_bHasSpecular((fvf & D3DFVF_SPECULAR) != 0), m_TextureSetCount(static_cast<int>((fvf >> 8) & 0xF))
{
    if (m_TextureSetCount > kMaxTextureSets)
        m_TextureSetCount = kMaxTextureSets;
    std::uint32_t offset = m_bHasPosition ? 12 : 0;
    if (m_bHasNormal)
    {
        m_NormalOffset = offset;
        offset += 12;
    }
    if (m_bHasDiffuse)
    {
        m_DiffuseOffset = offset;
        offset += 4;
    }
    if (m_bHasSpecular)
    {
        m_SpecularOffset = offset;
        offset += 4;
    }
    // FVF codes two coordinates as 0 and one as 3, hence this order. A set with code 1 has three
    // floats and moves the offset by 12.
    static const int kFloatsByCode[4] = {2, 3, 4, 1};
    for (int set = 0; set < m_TextureSetCount; ++set)
    {
        m_TextureFloats[set] = kFloatsByCode[(fvf >> (16 + 2 * set)) & 3];
        m_TextureOffsets[set] = offset;
        offset += 4 * static_cast<std::uint32_t>(m_TextureFloats[set]);
    }
}
