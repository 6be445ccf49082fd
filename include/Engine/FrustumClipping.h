#pragma once
// One indexed mesh clipped to a camera's view frustum into dynamic buffers: triangles inside stay, triangles that
// cross a plane are cut and fanned, their new vertices interpolated. Nothing is ever written past the buffers or
// past a vertex: a triangle whose pieces no longer fit is left out.
#include "Engine/CBufferManager.h"

#include <windows.h>

#include <d3dx9math.h>

#include <cstdint>
#include <memory>
#include <vector>

class Camera;
struct FrustumPlanes;

// Byte layout of a fixed-function format with an XYZ position, as the clipper reads it.
struct VertexLayout
{
    std::uint8_t hasNormal;
    std::uint8_t normalOffset;
    std::uint8_t hasDiffuse;
    std::uint8_t diffuseOffset;
    std::uint8_t texCoordSetCount;
    std::uint8_t texCoordOffset;
};
VertexLayout GetVertexLayout(DWORD fvf);

class FrustumClipping
{
  public:
    // At most 9 vertices arise from one triangle and six planes.
    static constexpr int kPolygonCapacity = 30;
    // New vertices are addressed by 16-bit indices.
    static constexpr std::uint32_t kIndexLimit = 65536;

    FrustumClipping() = default;
    FrustumClipping(const FrustumClipping&) = delete;
    FrustumClipping& operator=(const FrustumClipping&) = delete;

    // Output room for one and a half times the source.
    void Init(const std::shared_ptr<CManagedVertexBuffer>& vertices,
              const std::shared_ptr<CManagedIndexBuffer>& indices);
    void SetCamera(Camera* camera) { m_pCamera = camera; }
    // Rebuilds both outputs for the mesh placed by the world matrix.
    void Update(const D3DXMATRIX& world);
    // Clips one triangle in place in the vertex data (new vertices from the next-vertex index on); returns the
    // polygon's vertex count, 0 when it is gone or its new vertices would not fit.
    int ClipPolygon(std::uint16_t* out, const std::uint16_t* triangle, const D3DXPLANE* planes, std::uint8_t* vertices);

    const std::shared_ptr<CManagedVertexBuffer>& GetVertexBuffer() const { return m_pOutputVertices; }
    const std::shared_ptr<CManagedIndexBuffer>& GetIndexBuffer() const { return m_pOutputIndices; }
    std::uint32_t GetOutputIndexCount() const { return m_OutputIndexCount; }
    std::uint32_t GetNextVertex() const { return m_NextVertex; }
    std::uint32_t GetVertexCapacity() const { return m_VertexCapacity; }
    std::uint32_t GetIndexCapacity() const { return m_IndexCapacity; }
    // Planes of an explicit matrix, for tests and callers without a camera.
    void UpdateWithPlanes(const FrustumPlanes& planes);

  private:
    void Interpolate(std::uint8_t* vertices, std::uint16_t a, std::uint16_t b, float t, std::uint16_t target) const;

    Camera* m_pCamera = nullptr;
    std::uint32_t m_IndexCapacity = 0;
    std::uint32_t m_VertexCapacity = 0;
    std::uint32_t m_SourceVertexCount = 0;
    std::uint32_t m_SourceIndexCount = 0;
    std::shared_ptr<CManagedVertexBuffer> m_pSourceVertices;
    std::vector<std::uint16_t> m_SourceIndices;
    std::uint32_t m_NextVertex = 0;
    std::uint32_t m_OutputIndexCount = 0;
    std::shared_ptr<CManagedIndexBuffer> m_pOutputIndices;
    std::shared_ptr<CManagedVertexBuffer> m_pOutputVertices;
    VertexLayout m_Layout = {};
    std::uint32_t m_VertexSize = 0;
};

// In place, by one refinement of the reciprocal length estimate. A vector no longer than FLT_EPSILON, or one with a
// component that is no number or infinite, stays as it is.
void NormalizeApprox(D3DXVECTOR3* v);
