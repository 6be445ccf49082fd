#include "Engine/SoftwareMesh.h"

#include "Scene.pb.h"

#include <algorithm>
#include <cstring>

SoftwareMesh::SoftwareMesh(const ScenePack::Mesh& record)
{
    const size_t stride = D3DXGetFVFVertexSize(static_cast<DWORD>(record.vertexformat()));
    const size_t count = static_cast<size_t>(std::max(record.numvertices(), 0));
    const std::string& bytes = record.vertices();
    // A vertex shorter than position and normal gives what it has; nothing is read past its record.
    const size_t taken = std::min<size_t>(stride, sizeof(Vertex));
    m_Vertices.assign(count, Vertex{D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0)});
    for (size_t i = 0; i < count && (i + 1) * stride <= bytes.size(); ++i)
        std::memcpy(&m_Vertices[i], bytes.data() + i * stride, taken);
}
