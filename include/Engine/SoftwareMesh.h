#pragma once
// One frame of vertex animation: positions and normals of a mesh record, blended into the drawn mesh.
#include "Engine/RefCounter.h"

#include <d3dx9math.h>

#include <vector>

namespace ScenePack
{
class Mesh;
} // namespace ScenePack

class SoftwareMesh : public RefCounter
{
  public:
    struct Vertex
    {
        D3DXVECTOR3 position;
        D3DXVECTOR3 normal;
    };

    // The record must have passed CheckMesh; a format without a normal leaves the normals zero.
    explicit SoftwareMesh(const ScenePack::Mesh& record);

    const std::vector<Vertex>& GetVertices() const { return m_Vertices; }

  private:
    std::vector<Vertex> m_Vertices;
};
