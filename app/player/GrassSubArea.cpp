/*
 * Keeps the grass instances of one rectangle of ground and the world-space box used to cull, sort
 * and outline them. Adding instances widens the height range, and UpdateBox turns that range plus
 * the sample's size into eight corners. Distance, visibility and debug drawing all read those
 * corners, so the box has to be updated after the last instance is added and before any of them
 * run.
 */
#include "GrassSubArea.h"

#include "Engine/CDebugInfo.h"
#include "Engine/Camera.h"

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

// Both ends are inclusive, so a point on an edge shared by two rectangles is contained in both.
bool GrassSubArea::Contains(const D3DXVECTOR3& point) const
{
    return m_fMinX <= point.x && point.x <= m_fMaxX && m_fMinY <= point.y && point.y <= m_fMaxY;
}

void GrassSubArea::UpdateBox(const D3DXVECTOR3& sampleMin, const D3DXVECTOR3& sampleMax)
{
    const D3DXVECTOR3 size = sampleMax - sampleMin;
    // Instances may stand right on the border, so the box grows by half the sample's wider side. A
    // 2 by 1 by 3 sample on x 0 to 10 with ground z 5 to 6 gives x -1 to 11 and z 5 to 9.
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
    // Only the list and its memory go; the instance count, height range and corners keep their
    // values.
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

bool GrassSubArea::UpdateVisibility()
{
    m_bVisible = !CornersOutsideFrustum(m_Corners);
    return m_bVisible;
}

void GrassSubArea::DrawBox()
{
    DrawBoxEdges(m_Corners);
}

bool CompareSubAreaDistance(const GrassSubArea* a, const GrassSubArea* b)
{
    // Farthest first; the strict comparison gives std::sort the ordering it requires for equal
    // distances.
    return a->m_fDistance > b->m_fDistance;
}

std::vector<D3DXVECTOR3> MakeBoxCorners(const D3DXVECTOR3& low, const D3DXVECTOR3& high)
{
    // Corners 0 to 3 circle the bottom and 4 to 7 lie directly above them; the edge table in
    // DrawBoxEdges relies on this order.
    return {D3DXVECTOR3(low.x, low.y, low.z),    D3DXVECTOR3(high.x, low.y, low.z), D3DXVECTOR3(high.x, high.y, low.z),
            D3DXVECTOR3(low.x, high.y, low.z),   D3DXVECTOR3(low.x, low.y, high.z), D3DXVECTOR3(high.x, low.y, high.z),
            D3DXVECTOR3(high.x, high.y, high.z), D3DXVECTOR3(low.x, high.y, high.z)};
}

bool CornersOutsideFrustum(const std::vector<D3DXVECTOR3>& corners)
{
    if (corners.empty())
        return true;
    const FrustumPlanes& frustum = GetCurrentFrustumPlanes();
    for (const D3DXPLANE& plane : frustum.planes)
    {
        bool inFront = false;
        for (const D3DXVECTOR3& corner : corners)
        {
            if (plane.a * corner.x + plane.b * corner.y + plane.c * corner.z + plane.d > 0.0f)
            {
                inFront = true;
                break;
            }
        }
        // One plane with no corner in front is enough to reject the box.
        if (!inFront)
            return true;
    }
    return false;
}

void DrawBoxEdges(const std::vector<D3DXVECTOR3>& corners)
{
    if (corners.size() < 8)
        return;
    static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                      {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    CDebugInfo* debug = CDebugInfo::GetInstance();
    const D3DXCOLOR white(1.0f, 1.0f, 1.0f, 1.0f);
    for (const auto& edge : kEdges)
        debug->DrawLine(corners[size_t(edge[0])], corners[size_t(edge[1])], white);
}
