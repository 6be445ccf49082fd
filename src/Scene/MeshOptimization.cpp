#include "Engine/MeshOptimization.h"

#include <meshoptimizer.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace
{
// The triangle list widened to 32 bits; false when an index names no vertex (the library trusts its input).
bool ReadIndices(const void* indices, UINT faceCount, UINT vertexCount, BOOL indices32, std::vector<unsigned int>* out)
{
    const size_t count = size_t(faceCount) * 3;
    out->resize(count);
    for (size_t i = 0; i < count; ++i)
    {
        unsigned int index;
        if (indices32)
        {
            std::uint32_t value;
            std::memcpy(&value, static_cast<const std::uint8_t*>(indices) + i * 4, 4);
            index = value;
        }
        else
        {
            std::uint16_t value;
            std::memcpy(&value, static_cast<const std::uint8_t*>(indices) + i * 2, 2);
            index = value;
        }
        if (index >= vertexCount)
            return false;
        (*out)[i] = index;
    }
    return true;
}
} // namespace

HRESULT OptimizeFaces(const void* indices, UINT faceCount, UINT vertexCount, BOOL indices32, DWORD* faceRemap)
{
    if ((!indices && faceCount) || !faceRemap)
        return D3DERR_INVALIDCALL;
    std::vector<unsigned int> list;
    if (!ReadIndices(indices, faceCount, vertexCount, indices32, &list))
        return D3DERR_INVALIDCALL;
    if (faceCount == 0)
        return D3D_OK;
    std::vector<unsigned int> ordered(list.size());
    meshopt_optimizeVertexCache(ordered.data(), list.data(), list.size(), vertexCount);
    // The library hands back the triangles themselves, corners in their own order; find which one each is.
    // Equal triangles are interchangeable, so they are taken in their old order.
    std::map<std::array<unsigned int, 3>, std::vector<DWORD>> byCorners;
    for (UINT t = faceCount; t-- > 0;)
        byCorners[{list[t * 3], list[t * 3 + 1], list[t * 3 + 2]}].push_back(t);
    for (UINT j = 0; j < faceCount; ++j)
    {
        auto found = byCorners.find({ordered[j * 3], ordered[j * 3 + 1], ordered[j * 3 + 2]});
        if (found == byCorners.end() || found->second.empty())
            return E_FAIL;
        faceRemap[j] = found->second.back();
        found->second.pop_back();
    }
    return D3D_OK;
}

HRESULT OptimizeVertices(const void* indices, UINT faceCount, UINT vertexCount, BOOL indices32, DWORD* vertexRemap)
{
    if ((!indices && faceCount) || (!vertexRemap && vertexCount))
        return D3DERR_INVALIDCALL;
    std::vector<unsigned int> list;
    if (!ReadIndices(indices, faceCount, vertexCount, indices32, &list))
        return D3DERR_INVALIDCALL;
    std::vector<unsigned int> remap(vertexCount);
    size_t used =
        vertexCount ? meshopt_optimizeVertexFetchRemap(remap.data(), list.data(), list.size(), vertexCount) : 0;
    // Vertices no triangle names keep a place after the used ones, so that the vertex count stays.
    for (UINT i = 0; i < vertexCount; ++i)
        vertexRemap[i] = remap[i] == ~0u ? static_cast<DWORD>(used++) : remap[i];
    return D3D_OK;
}
