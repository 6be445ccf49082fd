#pragma once
// Package records of an object with one skinned mesh, for the mesh, material, skinning and animation tests.
#include "Scene.pb.h"

#include <d3d9.h>
#include <d3dx9math.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// A vertex of a skinned mesh: its position, three weights and four bone bytes (255: no bone).
struct SkinnedVertex
{
    D3DXVECTOR3 position;
    float weights[3];
    std::uint8_t bones[4];
};

// An object of that name placed by `local`, with one mesh in the material "Skin" of position, three weights and
// four bone bytes, normal and one texture set (every vertex with the same normal and texture coordinates), a
// triangle for every three vertices, and the bones by name and index.
inline ScenePack::GeomObject SkinnedMeshRecord(const std::string& name, const D3DXMATRIX& local,
                                               const std::vector<SkinnedVertex>& vertices,
                                               const std::vector<std::pair<std::string, int>>& bones,
                                               const D3DXVECTOR3& normal, float u, float v)
{
    ScenePack::GeomObject record;
    ScenePack::ObjectProperties* object = record.mutable_object();
    object->set_name(name);
    ScenePack::MatrixFrame* frame = object->add_matrixframe();
    frame->set_time(0);
    for (int i = 0; i < 16; ++i)
        frame->mutable_matrix()->add_values(local.m[i / 4][i % 4]);
    ScenePack::Mesh* mesh = record.add_meshframe()->add_mesh();
    mesh->set_materialname("Skin");
    mesh->set_vertexformat(D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1);
    std::string bytes;
    for (const SkinnedVertex& vertex : vertices)
    {
        const float rest[5] = {normal.x, normal.y, normal.z, u, v};
        bytes.append(reinterpret_cast<const char*>(&vertex.position), 12);
        bytes.append(reinterpret_cast<const char*>(vertex.weights), 12);
        bytes.append(reinterpret_cast<const char*>(vertex.bones), 4);
        bytes.append(reinterpret_cast<const char*>(rest), 20);
    }
    mesh->set_numvertices(static_cast<int>(vertices.size()));
    mesh->set_vertices(bytes);
    std::vector<std::uint16_t> indices;
    for (size_t i = 0; i + 2 < vertices.size(); i += 3)
        indices.insert(indices.end(), {std::uint16_t(i), std::uint16_t(i + 1), std::uint16_t(i + 2)});
    mesh->set_numindices(static_cast<int>(indices.size()));
    mesh->set_indices(std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 2));
    for (const auto& bone : bones)
    {
        ScenePack::Bone* added = mesh->add_bone();
        added->set_name(bone.first);
        added->set_index(bone.second);
    }
    return record;
}
