#include "GrassSubArea.h"

#include <algorithm>
#include <cfloat>

GrassSubArea::GrassSubArea(Scene* scene, GrassArea* area, float minX, float minY, float maxX, float maxY)
    : m_pScene(scene), m_pArea(area), m_fMinX(minX), m_fMinY(minY), m_fMaxX(maxX), m_fMaxY(maxY), m_Corners(8)
{
}

void GrassSubArea::AddInstance(const D3DXVECTOR3& point, float scale)
{
    m_Instances.push_back({point.x, point.y, point.z, scale});
    ++m_nInstanceCount;
    m_fMinZ = std::min(m_fMinZ, point.z);
    m_fMaxZ = std::max(m_fMaxZ, point.z);
}

bool GrassSubArea::Contains(const D3DXVECTOR3& point) const
{
    return m_fMinX <= point.x && point.x <= m_fMaxX && m_fMinY <= point.y && point.y <= m_fMaxY;
}

void GrassSubArea::UpdateBox(const D3DXVECTOR3& sampleMin, const D3DXVECTOR3& sampleMax)
{
    const D3DXVECTOR3 size = sampleMax - sampleMin;
    const float half = std::max(size.x, size.y) * 0.5f;
    m_Corners = MakeBoxCorners(D3DXVECTOR3(m_fMinX - half, m_fMinY - half, m_fMinZ),
                               D3DXVECTOR3(m_fMaxX + half, m_fMaxY + half, m_fMaxZ + size.z));
}

const GrassInstance* GrassSubArea::GetInstance(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_Instances.size()))
        return nullptr;
    return &m_Instances[static_cast<size_t>(index)];
}

void GrassSubArea::ClearInstances()
{
    m_Instances.clear();
    m_Instances.shrink_to_fit();
}

void GrassSubArea::UpdateDistance(const D3DXVECTOR3& camera)
{
    m_fDistance = FLT_MAX;
    for (const D3DXVECTOR3& corner : m_Corners)
    {
        const D3DXVECTOR3 d = corner - camera;
        m_fDistance = std::min(m_fDistance, D3DXVec3Length(&d));
    }
}

bool CompareSubAreaDistance(const GrassSubArea* a, const GrassSubArea* b)
{
    return a->m_fDistance > b->m_fDistance;
}

std::vector<D3DXVECTOR3> MakeBoxCorners(const D3DXVECTOR3& low, const D3DXVECTOR3& high)
{
    return {D3DXVECTOR3(low.x, low.y, low.z),    D3DXVECTOR3(high.x, low.y, low.z), D3DXVECTOR3(high.x, high.y, low.z),
            D3DXVECTOR3(low.x, high.y, low.z),   D3DXVECTOR3(low.x, low.y, high.z), D3DXVECTOR3(high.x, low.y, high.z),
            D3DXVECTOR3(high.x, high.y, high.z), D3DXVECTOR3(low.x, high.y, high.z)};
}
