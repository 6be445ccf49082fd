/*
 * Callers build a shape with AddVertex and AddIndex, and Render then takes it to the device:
 * UpdateBuffers has Reserve find room for both lists and copies them, after which the ranges are
 * updated, bound and drawn. The two vectors hold the geometry and are copied whole on each such
 * pass. Clear must come before the next frame's shape, or the new vertices are appended to the old
 * ones.
 */
#pragma once
// A per-frame list of vertices and 32-bit indices, copied into pooled dynamic buffers and drawn with one call.
#include <windows.h>

#include <d3d9.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "Engine/CManagedBuffer.h"
#include "Engine/CDeviceStateCache.h"

// Vertex is copied byte by byte and its size is the stream stride, so its layout must match FVF
// exactly. Primitive must be a line list or a triangle list, the two kinds the primitive count in
// Render fits.
template <typename Vertex, DWORD FVF, D3DPRIMITIVETYPE Primitive> class SimpleMesh
{
  public:
    static constexpr UINT kStride = sizeof(Vertex);

    // The result is what AddIndex expects: it counts from 0 after each Clear, so the fourth vertex
    // gets 3. An index kept across Clear would point at a different vertex.
    uint32_t AddVertex(const Vertex& vertex)
    {
        m_Vertices.push_back(vertex);
        return uint32_t(m_Vertices.size() - 1);
    }
    void AddIndex(uint32_t index) { m_Indices.push_back(index); }
    // Keeps buffers and capacities for the next frame.
    void Clear()
    {
        m_Vertices.clear();
        m_Indices.clear();
    }

    // Grows only: a count within the capacity keeps the present range. A replaced range's contents
    // are not carried over, which is harmless because UpdateBuffers rewrites everything.
    void Reserve(int vertexCount, int indexCount)
    {
        if (!m_pStateCache)
            m_pStateCache = CDeviceStateCache::GetInstance();
        // Ranges of a pool that was deleted meanwhile are replaced as if nothing had been reserved.
        if (m_pVertexBuffer && !m_pVertexBuffer->IsPlaced())
            m_VertexCapacity = 0;
        if (m_pIndexBuffer && !m_pIndexBuffer->IsPlaced())
            m_IndexCapacity = 0;
        if (m_VertexCapacity < vertexCount)
        {
            // A fifth of headroom spares a new allocation for each small growth: 100 vertices
            // reserve 120. The fraction is cut, so 4 reserve just 4.
            m_VertexCapacity = int(float(vertexCount) * 1.2f);
            m_pVertexBuffer = GetVertexBufferManager()->Allocate(uint32_t(m_VertexCapacity) * kStride, FVF,
                                                                 D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
                                                                 true, "SimpleMesh");
        }
        if (m_IndexCapacity < indexCount)
        {
            // Capacity counts entries, and each 32-bit index takes 4 bytes: 10 indices give 12
            // entries, 48 bytes.
            m_IndexCapacity = int(float(indexCount) * 1.2f);
            m_pIndexBuffer = GetIndexBufferManager()->Allocate(uint32_t(m_IndexCapacity) * 4, D3DFMT_INDEX32,
                                                               D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
                                                               false, "SimpleMesh");
        }
    }

    void UpdateBuffers()
    {
        if (m_Vertices.empty() || m_Indices.empty())
            return;
        Reserve(int(m_Vertices.size()), int(m_Indices.size()));
        if (!m_pVertexBuffer || !m_pIndexBuffer)
            return;
        std::memcpy(m_pVertexBuffer->GetData(true), m_Vertices.data(), m_Vertices.size() * sizeof(Vertex));
        std::memcpy(m_pIndexBuffer->GetData(true), m_Indices.data(), m_Indices.size() * sizeof(uint32_t));
    }

    // Returns whether a draw call was issued.
    bool Render()
    {
        if (m_Vertices.empty() || m_Indices.empty())
            return false;
        if (!m_pDevice)
        {
            if (!m_pStateCache)
                m_pStateCache = CDeviceStateCache::GetInstance();
            m_pDevice = m_pStateCache->GetDevice();
        }
        if (!m_pDevice)
            return false;
        UpdateBuffers();
        if (!m_pVertexBuffer || !m_pIndexBuffer)
            return false;
        m_pVertexBuffer->Update();
        m_pIndexBuffer->Update();
        if (!m_pVertexBuffer->GetBuffer() || !m_pIndexBuffer->GetBuffer())
            return false;
        // The vertex range's position goes in here as a byte offset, so the draw call's base
        // vertex stays 0 and the indices can count from this mesh's first vertex.
        m_pDevice->SetStreamSource(0, m_pVertexBuffer->GetBuffer(), m_pVertexBuffer->GetOffset(), kStride);
        m_pDevice->SetIndices(m_pIndexBuffer->GetBuffer());
        // Without a vertex shader the fixed-function pipeline reads the vertices as FVF describes.
        // Pixel shader, textures and render states stay as the caller set them.
        m_pDevice->SetVertexShader(nullptr);
        m_pDevice->SetFVF(FVF);
        // 36 indices make 18 lines or 12 triangles; an incomplete last primitive is dropped by the
        // division.
        UINT primitives = Primitive == D3DPT_LINELIST ? UINT(m_Indices.size() / 2) : UINT(m_Indices.size() / 3);
        m_pDevice->DrawIndexedPrimitive(Primitive, 0, 0, UINT(m_Vertices.size()), m_pIndexBuffer->GetStartIndex(),
                                        primitives);
        return true;
    }

    const std::vector<Vertex>& GetVertices() const { return m_Vertices; }
    const std::vector<uint32_t>& GetIndices() const { return m_Indices; }
    int GetVertexCapacity() const { return m_VertexCapacity; }
    int GetIndexCapacity() const { return m_IndexCapacity; }

  private:
    std::vector<Vertex> m_Vertices;
    std::vector<uint32_t> m_Indices;
    IDirect3DDevice9* m_pDevice = nullptr;
    std::shared_ptr<CManagedVertexBuffer> m_pVertexBuffer;
    std::shared_ptr<CManagedIndexBuffer> m_pIndexBuffer;
    CDeviceStateCache* m_pStateCache = nullptr;
    // In elements, not bytes; 0 makes the next Reserve with a positive count allocate.
    int m_VertexCapacity = 0;
    int m_IndexCapacity = 0;
};
