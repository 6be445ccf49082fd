/*
 * Sorts static entries into a tree of boxes and hides the objects whose boxes lie outside the
 * camera's frustum. Build gives the root every entry, and each child takes from its parent's list
 * the entries that fit wholly in its own box, while the parent keeps them too. Cull goes down from
 * the root and stops at the first node that is wholly inside or outside. TestFrustum reads the
 * stored corners, so they must be computed again whenever a box changes.
 */
#include "Engine/OctreeNode.h"

#include "Engine/COctreeManager.h"
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/MeshGeometry.h"
#include "Engine/StaticEntry.h"

#include <algorithm>
#include <cfloat>

// Any other type gives 0, so Build leaves such a node without children.
int OctreeNode::GetChildCount(int type)
{
    return type == kOctree ? 8 : type == kQuadtree ? 4 : 0;
}

void OctreeNode::GetChildBox(int type, int index, D3DXVECTOR3* boxMin, D3DXVECTOR3* boxMax) const
{
    // For a box from 0 to 8 on each axis, octree child 5 gets X 4 to 8, Y 4 to 8 and Z 0 to 4.
    const D3DXVECTOR3 c = (m_Min + m_Max) * 0.5f;
    // Octree children 0-3 take the upper half in Z, 4-7 the lower; inside each four: (low, high), (high, high),
    // (low, low), (high, low) in X and Y.
    const bool highX = (index & 1) != 0;
    const bool highY = (index & 2) == 0;
    boxMin->x = highX ? c.x : m_Min.x;
    boxMax->x = highX ? m_Max.x : c.x;
    boxMin->y = highY ? c.y : m_Min.y;
    boxMax->y = highY ? m_Max.y : c.y;
    if (type == kOctree)
    {
        const bool highZ = index < 4;
        boxMin->z = highZ ? c.z : m_Min.z;
        boxMax->z = highZ ? m_Max.z : c.z;
    }
    else
    {
        // A quadtree splits X and Y only; each child keeps the full height in Z.
        boxMin->z = m_Min.z;
        boxMax->z = m_Max.z;
    }
}

void OctreeNode::Clear()
{
    m_Children.clear();
    m_Entries.clear();
    m_Max = m_Min = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    m_bVisible = true;
    m_bFullyInside = false;
}

void OctreeNode::ComputeCorners()
{
    for (int i = 0; i < 8; ++i)
    {
        // The bits of i choose the maximum in X, Y and Z: corner 5 is (max, min, max).
        m_Corners[i] =
            D3DXVECTOR3((i & 1) ? m_Max.x : m_Min.x, (i & 2) ? m_Max.y : m_Min.y, (i & 4) ? m_Max.z : m_Min.z);
    }
}

void OctreeNode::Build(const std::vector<StaticEntry*>& entries, int type, OctreeNode* parent, int depth)
{
    m_Children.clear();
    m_Entries.clear();
    if (!parent)
    {
        m_Entries = entries;
        // The box starts inverted so that the first entry replaces both ends.
        m_Max = D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        m_Min = D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX);
        for (const StaticEntry* entry : entries)
        {
            D3DXVec3Maximize(&m_Max, &m_Max, &entry->GetMax());
            D3DXVec3Minimize(&m_Min, &m_Min, &entry->GetMin());
        }
        // Nothing to hold: a point box rather than an inverted one.
        if (entries.empty())
            m_Max = m_Min = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    }
    else
    {
        for (StaticEntry* entry : entries)
        {
            const D3DXVECTOR3& a = entry->GetMin();
            const D3DXVECTOR3& b = entry->GetMax();
            // The test includes the faces. An entry that crosses the middle fits no child and
            // stays in this node's list alone, while a flat one lying on the middle plane fits the
            // children on both sides.
            if (m_Max.x >= b.x && m_Max.y >= b.y && m_Max.z >= b.z && a.x >= m_Min.x && a.y >= m_Min.y &&
                a.z >= m_Min.z)
                m_Entries.push_back(entry);
        }
    }
    // This comes before the depth check because leaves are tested against the frustum too.
    ComputeCorners();
    if (depth <= 0)
        return;
    const int count = GetChildCount(type);
    for (int i = 0; i < count; ++i)
    {
        auto child = std::make_unique<OctreeNode>();
        D3DXVECTOR3 boxMin;
        D3DXVECTOR3 boxMax;
        GetChildBox(type, i, &boxMin, &boxMax);
        // The box must be set before Build is called: with a parent given, Build filters by the
        // box instead of computing it.
        child->m_Min = boxMin;
        child->m_Max = boxMax;
        child->Build(m_Entries, type, this, depth - 1);
        m_Children.push_back(std::move(child));
    }
}

void OctreeNode::TestFrustum(const FrustumPlanes& planes)
{
    m_bVisible = true;
    m_bFullyInside = false;
    int inFront = 0;
    int tested = 0;
    for (const D3DXPLANE& plane : planes.planes)
    {
        // An all-zero plane is none, as the meshes take it: before any camera is applied there is no frustum to
        // leave. A node on a real plane (every value 0) is still outside it.
        if (plane.a == 0.0f && plane.b == 0.0f && plane.c == 0.0f && plane.d == 0.0f)
            continue;
        ++tested;
        int count = 0;
        for (const D3DXVECTOR3& corner : m_Corners)
            count += PlaneValue(plane, corner) > 0.0f ? 1 : 0;
        inFront += count;
        if (count == 0)
        {
            m_bVisible = false;
            break;
        }
    }
    // With six real planes this needs 48 corners in front. With none it is 0 == 0, so the node
    // counts as fully inside. After the early break the plane just tested added nothing to the
    // sum, so the result is false.
    m_bFullyInside = inFront == 8 * tested;
}

void OctreeNode::Cull(const FrustumPlanes& planes)
{
    if (m_Entries.empty())
        return;
    TestFrustum(planes);
    if (m_bVisible && !m_bFullyInside)
    {
        // The box crosses a plane, so no flag is written here and the children decide for their
        // smaller boxes.
        for (auto& child : m_Children)
            child->Cull(planes);
        return;
    }
    // The list also covers what the children hold, so a node settled as a whole needs no further
    // descent.
    for (StaticEntry* entry : m_Entries)
    {
        if (m_bFullyInside)
            entry->GetObject()->SetHiddenByOctree(false);
        else if (!m_bVisible)
            entry->GetObject()->SetHiddenByOctree(true);
    }
}

void OctreeNode::RemoveEntry(StaticEntry* entry)
{
    auto found = std::find(m_Entries.begin(), m_Entries.end(), entry);
    if (found != m_Entries.end())
        m_Entries.erase(found);
    // The same entry is listed at several levels, so the search goes on after a find. The boxes
    // keep their size.
    for (auto& child : m_Children)
        child->RemoveEntry(entry);
}

void OctreeNode::DebugDraw() const
{
    // Only nodes with neither children nor entries are outlined.
    if (m_Children.empty() && m_Entries.empty())
        DrawDebugBox(D3DXCOLOR(1, 0, 0, 1), m_Min, m_Max);
    for (const auto& child : m_Children)
        child->DebugDraw();
}
