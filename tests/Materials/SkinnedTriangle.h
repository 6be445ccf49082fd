#pragma once
// A package record of one skinned triangle for the material and mesh tests.
#include "Support/SkinnedMeshRecord.h"

#include <string>

// One skinned triangle: two corners on the bone "Shoulder", the third on "Hand", in the material "Skin".
inline ScenePack::GeomObject SkinnedTriangle(const std::string& name = "Arm01")
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    return SkinnedMeshRecord(name, identity,
                             {{{0, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}},
                              {{1, 0, 0}, {1, 0, 0}, {0, 255, 255, 255}},
                              {{0, 1, 0}, {1, 0, 0}, {1, 255, 255, 255}}},
                             {{"Shoulder", 0}, {"Hand", 1}}, D3DXVECTOR3(0, 0, -1), 0.5f, 0.5f);
}
