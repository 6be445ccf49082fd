#pragma once
// The fingerprint a surface cache file carries of the geometry it was made from: vertex positions folded by XOR
// into three words, starting from fixed seeds.
#include <d3dx9math.h>

#include <cstddef>
#include <cstdint>

class GeomObject;
class Mesh;

struct SurfaceHash
{
    static constexpr std::uint32_t kSeed0 = 0xAAAAAAAAu;
    static constexpr std::uint32_t kSeed1 = 0xBBBBBBBBu;
    static constexpr std::uint32_t kSeed2 = 0xCCCCCCCCu;

    SurfaceHash() : h0(kSeed0), h1(kSeed1), h2(kSeed2) {}
    SurfaceHash(std::uint32_t a, std::uint32_t b, std::uint32_t c) : h0(a), h1(b), h2(c) {}

    // The raw bit patterns of x, y and z into h0, h1 and h2.
    void Add(const D3DXVECTOR3& position);
    SurfaceHash& operator^=(const SurfaceHash& other);
    bool operator==(const SurfaceHash& other) const { return h0 == other.h0 && h1 == other.h1 && h2 == other.h2; }
    bool operator!=(const SurfaceHash& other) const { return !(*this == other); }

    std::uint32_t h0;
    std::uint32_t h1;
    std::uint32_t h2;
};
static_assert(sizeof(SurfaceHash) == 12, "the hash is three words of the cache file");

// The seeds with every vertex position of the mesh in vertex order; the seeds for null.
SurfaceHash ComputeMeshHash(const Mesh* mesh);
// The hash of the object's mesh with that index; the seeds for a null object or an index out of range.
SurfaceHash ComputeMeshHash(const GeomObject* object, std::size_t meshIndex);
// What the cache file carries: the first mesh's hash for one mesh, (0, 0, 0) for two or more, the seeds for none.
SurfaceHash ComputeMeshListHash(const GeomObject* object);
