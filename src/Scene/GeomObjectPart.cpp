#include "Engine/GeomObjectPart.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/CManagedBuffer.h"
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/ProcessObjectOrder.h"

#include <cmath>

// At its place among the process-wide objects.
std::map<std::uintptr_t, std::uint32_t> g_VertexBufferGroups TARNWICK_PROCESS_OBJECT(14);

GeomObjectPart::GeomObjectPart(GeomObject* owner, std::size_t meshIndex) : m_pOwner(owner), m_MeshIndex(meshIndex)
{
    Mesh* mesh = GetMesh();
    m_bTransparent = mesh && mesh->IsTransparent();
    m_RenderOrder = m_bTransparent ? kTransparentOrder : kOpaqueOrder;
}

void GeomObjectPart::Refresh()
{
    Mesh* mesh = GetMesh();
    m_bTransparent = mesh && mesh->IsTransparent();
    // A group set from outside is kept for good, whatever mesh now sits at this index.
    if (m_bGroupPinned)
        return;
    m_RenderOrder = m_bTransparent ? kTransparentOrder : kOpaqueOrder;
    m_bGroupAssigned = false;
}

Mesh* GeomObjectPart::GetMesh() const
{
    return m_MeshIndex < m_pOwner->GetMeshCount() ? m_pOwner->GetMesh(m_MeshIndex) : nullptr;
}

void GeomObjectPart::SetGroup(std::uint32_t group)
{
    m_RenderOrder = static_cast<std::int32_t>(group);
    m_bGroupAssigned = true;
    m_bGroupPinned = true;
}

void GeomObjectPart::UpdateSortKey()
{
    float distance = 0.0f;
    // Before any camera was applied every part sits at distance 0.
    if (g_CurrentCamera)
    {
        const D3DXVECTOR3 eye = g_CurrentCamera->GetPosition();
        const D3DXVECTOR3 d = eye - m_pOwner->GetPosition();
        distance = D3DXVec3Length(&d);
        if (std::isnan(distance))
            distance = 0.0f;
    }
    float key = distance + static_cast<float>(m_MeshIndex) * 0.0001f;
    if (m_bTransparent)
        key = -key;
    m_SortKey = key;
    if (m_bGroupAssigned || m_bTransparent)
        return;
    Mesh* mesh = GetMesh();
    // Without a device there is no pooled buffer yet; the group is found on a later frame.
    if (!mesh || !mesh->GetVertexBuffer() || !CDeviceStateCache::GetInstance()->GetDevice())
        return;
    mesh->GetVertexBuffer()->Update();
    const std::uintptr_t buffer = reinterpret_cast<std::uintptr_t>(mesh->GetVertexBuffer()->GetBuffer());
    // A failed upload has no pooled buffer to gather by: the group is looked for again on a later frame instead
    // of fixing the part to a number that the null buffer took.
    if (buffer == 0)
        return;
    m_bGroupAssigned = true;
    auto found = g_VertexBufferGroups.find(buffer);
    if (found == g_VertexBufferGroups.end())
        found = g_VertexBufferGroups.emplace(buffer, static_cast<std::uint32_t>(g_VertexBufferGroups.size())).first;
    m_RenderOrder = kOpaqueOrder + static_cast<std::int32_t>(found->second);
}

bool GeomObjectPart::Render()
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    if (m_bTransparent)
    {
        cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        cache->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    }
    else
    {
        cache->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        cache->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    }
    return m_pOwner->RenderMesh(cache->GetDevice(), m_MeshIndex);
}
