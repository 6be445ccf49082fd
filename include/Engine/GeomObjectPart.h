#pragma once
// The render-queue entry of one mesh of a geometry object. Opaque parts gather by the pooled vertex buffer their
// mesh lives in (fewer stream changes), nearest first; transparent parts come after all of them, farthest first.
#include "Engine/RenderQueueObjectPart.h"

#include <windows.h>

#include <d3d9.h>

#include <cstddef>
#include <cstdint>
#include <map>

class GeomObject;
class Mesh;

class GeomObjectPart : public RenderQueueObjectPart
{
  public:
    GeomObjectPart(GeomObject* owner, std::size_t meshIndex);

    bool Render() override;
    void UpdateSortKey() override;

    std::uint32_t GetGroup() const { return static_cast<std::uint32_t>(m_RenderOrder); }
    // A group set here is kept for good: the sort-key update never replaces it.
    void SetGroup(std::uint32_t group);
    void SetTransparent(bool transparent) { m_bTransparent = transparent; }
    bool IsTransparent() const { return m_bTransparent; }
    bool IsGroupAssigned() const { return m_bGroupAssigned; }
    // Takes the transparency of the mesh now at its index; a part finds its group again unless one was set.
    void Refresh();
    // Null when the owner no longer has a mesh at this index.
    Mesh* GetMesh() const;
    GeomObject* GetOwner() const { return m_pOwner; }
    std::size_t GetMeshIndex() const { return m_MeshIndex; }

  private:
    GeomObject* m_pOwner;
    std::size_t m_MeshIndex;
    bool m_bGroupAssigned = false;
    // Set by SetGroup: neither the sort-key update nor a refresh replaces the group.
    bool m_bGroupPinned = false;
    bool m_bTransparent;
};

// Sequence numbers of the pooled Direct3D vertex buffers in the order they were first seen; never cleared, so a
// group stays what it was for the life of the process.
extern std::map<std::uintptr_t, std::uint32_t> g_VertexBufferGroups;
