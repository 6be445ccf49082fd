#include "Engine/MeshOptimization.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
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
    // Equal triangles are interchangeable, so they are taken in their old order: the old triangles sorted by
    // corners (then by place), and each group handed out from its front.
    auto corners = [](const unsigned int* triangle) {
        return std::array<unsigned int, 3>{triangle[0], triangle[1], triangle[2]};
    };
    std::vector<DWORD> sorted(faceCount);
    for (UINT t = 0; t < faceCount; ++t)
        sorted[t] = t;
    std::sort(sorted.begin(), sorted.end(), [&](DWORD a, DWORD b) {
        const auto ca = corners(&list[size_t(a) * 3]), cb = corners(&list[size_t(b) * 3]);
        return ca != cb ? ca < cb : a < b;
    });
    // How many of the group that starts at a position have been handed out.
    std::vector<UINT> handedOut(faceCount, 0);
    for (UINT j = 0; j < faceCount; ++j)
    {
        const auto wanted = corners(&ordered[size_t(j) * 3]);
        auto first = std::lower_bound(sorted.begin(), sorted.end(), wanted, [&](DWORD t, const auto& key) {
            return corners(&list[size_t(t) * 3]) < key;
        });
        const size_t group = size_t(first - sorted.begin());
        if (group >= faceCount)
            return E_FAIL;
        const size_t at = group + handedOut[group];
        if (at >= faceCount || corners(&list[size_t(sorted[at]) * 3]) != wanted)
            return E_FAIL;
        faceRemap[j] = sorted[at];
        ++handedOut[group];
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
