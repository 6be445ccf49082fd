/*
 * Reduces a mesh to three 32-bit values by combining the raw bits of its vertex positions with
 * exclusive or, one value per axis. Vertex order therefore does not matter, and two equal
 * positions cancel out.
 */
#include "Engine/SurfaceHash.h"

#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"

#include <cstring>
#include <vector>

namespace
{
// Compares by bits, not by value: 0.0 and -0.0 give different results.
std::uint32_t Bits(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}
} // namespace

void SurfaceHash::Add(const D3DXVECTOR3& position)
{
    h0 ^= Bits(position.x);
    h1 ^= Bits(position.y);
    h2 ^= Bits(position.z);
}

SurfaceHash& SurfaceHash::operator^=(const SurfaceHash& other)
{
    h0 ^= other.h0;
    h1 ^= other.h1;
    h2 ^= other.h2;
    return *this;
}

SurfaceHash ComputeMeshHash(const Mesh* mesh)
{
    SurfaceHash hash;
    if (!mesh)
        return hash;
    // Sized before the copy, since CopyVertices gets the array's byte size; asking for D3DFVF_XYZ
    // matches the 12 bytes of a D3DXVECTOR3.
    std::vector<D3DXVECTOR3> positions(mesh->GetFullVertexCount());
    if (positions.empty())
        return hash;
    mesh->CopyVertices(positions.data(), static_cast<std::uint32_t>(positions.size() * sizeof(D3DXVECTOR3)),
                       D3DFVF_XYZ);
    for (const D3DXVECTOR3& position : positions)
        hash.Add(position);
    return hash;
}

SurfaceHash ComputeMeshHash(const GeomObject* object, std::size_t meshIndex)
{
    // A missing object or an index out of range gives the default hash, as a null mesh does.
    if (!object || meshIndex >= object->GetMeshCount())
        return SurfaceHash();
    return ComputeMeshHash(object->GetMesh(meshIndex));
}

SurfaceHash ComputeMeshListHash(const GeomObject* object)
{
    if (!object || object->GetMeshCount() == 0)
        return SurfaceHash();
    // Every mesh after the first one gives (0, 0, 0), and the last mesh's value is the result.
    if (object->GetMeshCount() > 1)
        return SurfaceHash(0, 0, 0);
    return ComputeMeshHash(object->GetMesh(0));
}
