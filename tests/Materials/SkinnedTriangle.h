#pragma once
// A package record of one skinned triangle for the material and mesh tests.
#include "Scene.pb.h"

#include <d3d9.h>

#include <cstdint>
#include <string>

// One skinned triangle: two corners on the bone "Shoulder", the third on "Hand", in the material "Skin".
inline ScenePack::GeomObject SkinnedTriangle(const std::string& name = "Arm01")
{
    ScenePack::GeomObject record;
    record.mutable_object()->set_name(name);
    ScenePack::MatrixFrame* frame = record.mutable_object()->add_matrixframe();
    frame->set_time(0);
    for (int i = 0; i < 16; ++i)
        frame->mutable_matrix()->add_values(i % 5 == 0 ? 1.0f : 0.0f);
    ScenePack::Mesh* mesh = record.add_meshframe()->add_mesh();
    mesh->set_materialname("Skin");
    mesh->set_vertexformat(D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1);
    std::string bytes;
    for (int i = 0; i < 3; ++i)
    {
        const float position[3] = {float(i == 1), float(i == 2), 0};
        const float weights[3] = {1, 0, 0};
        const std::uint8_t bones[4] = {static_cast<std::uint8_t>(i == 2), 255, 255, 255};
        const float rest[5] = {0, 0, -1, 0.5f, 0.5f};
        bytes.append(reinterpret_cast<const char*>(position), 12);
        bytes.append(reinterpret_cast<const char*>(weights), 12);
        bytes.append(reinterpret_cast<const char*>(bones), 4);
        bytes.append(reinterpret_cast<const char*>(rest), 20);
    }
    mesh->set_numvertices(3);
    mesh->set_vertices(bytes);
    const std::uint16_t indices[3] = {0, 1, 2};
    mesh->set_numindices(3);
    mesh->set_indices(std::string(reinterpret_cast<const char*>(indices), sizeof(indices)));
    for (const char* bone : {"Shoulder", "Hand"})
    {
        ScenePack::Bone* added = mesh->add_bone();
        added->set_name(bone);
        added->set_index(mesh->bone_size() - 1);
    }
    return record;
}
