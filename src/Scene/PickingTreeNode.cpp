/*
 * Builds a tree of cubes over a mesh's triangles so that a ray needs to be tested against few of
 * them. BuildPickingTreeNode passes each child the triangles that touch its parent, and only the
 * nodes where splitting stops store them. IntersectRay skips cubes the ray misses, orders the
 * children by distance and ends at the first hit. Triangles are held as indices, so a query needs
 * the same positions the tree was built from.
 */
#include "Engine/PickingTreeNode.h"

#include "Engine/CDebugInfo.h"
#include "Engine/MathUtils.h"
#include "Engine/MeshGeometry.h"

#include <algorithm>
#include <numeric>

namespace
{
constexpr int kMaximumDepth = 6;
} // namespace

PickingTreeNode* BuildPickingTreeNode(PickingTreeNode* out, float size, const D3DXVECTOR3& centre,
                                      const std::vector<PickingTreeNode::Triangle>& triangles,
                                      const std::vector<D3DXVECTOR3>& positions, int depth)
{
    out->centre = centre;
    out->size = size;
    out->triangles.clear();
    out->children.clear();
    std::vector<PickingTreeNode::Triangle> kept;
    // Maps the cube to one of side 1 around the origin: with size 4 and centre 10, a coordinate of
    // 12 becomes 0.5. A size of 0 gives scale 0 instead of a division by zero.
    const float scale = size > 0.0f ? 1.0f / size : 0.0f;
    for (const PickingTreeNode::Triangle& triangle : triangles)
    {
        const std::uint32_t corners[3] = {triangle.a, triangle.b, triangle.c};
        float mapped[9];
        bool valid = true;
        for (int k = 0; k < 3 && valid; ++k)
        {
            // A triangle with an index beyond the positions is dropped here and reaches no child.
            valid = corners[k] < positions.size();
            if (!valid)
                break;
            const D3DXVECTOR3 p = (positions[corners[k]] - centre) * scale;
            mapped[k * 3] = p.x;
            mapped[k * 3 + 1] = p.y;
            mapped[k * 3 + 2] = p.z;
        }
        if (valid && TriangleCubeIntersection(mapped) == 0)
            kept.push_back(triangle);
    }
    // The depth limit is needed because triangles that share a vertex may never be separated. At
    // depth 6 a cube has 1/64 of the root's side.
    if (kept.size() <= 1 || depth >= kMaximumDepth)
    {
        // Inner nodes keep an empty list, and IntersectRay and Draw tell leaves from them by that.
        out->triangles = std::move(kept);
        return out;
    }
    static const float signs[8][3] = {{1, 1, 1},  {1, 1, -1},  {-1, 1, -1},  {-1, 1, 1},
                                      {1, -1, 1}, {1, -1, -1}, {-1, -1, -1}, {-1, -1, 1}};
    out->children.resize(8);
    // Children have half the side, so their centres lie a quarter of it away: size 8 around 0
    // gives cubes of side 4 centred at 2 and -2.
    const float quarter = size * 0.25f;
    for (int i = 0; i < 8; ++i)
    {
        const D3DXVECTOR3 childCentre =
            centre + D3DXVECTOR3(signs[i][0] * quarter, signs[i][1] * quarter, signs[i][2] * quarter);
        // A triangle that crosses several child cubes is stored under each of them.
        BuildPickingTreeNode(&out->children[static_cast<size_t>(i)], size * 0.5f, childCentre, kept, positions,
                             depth + 1);
    }
    return out;
}

bool PickingTreeNode::IntersectRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                                   const std::vector<D3DXVECTOR3>& positions, D3DXVECTOR3* out) const
{
    const D3DXVECTOR3 half(size * 0.5f, size * 0.5f, size * 0.5f);
    if (!RayIntersectsAabb(direction, origin, centre - half, centre + half))
        return false;
    if (!triangles.empty())
    {
        for (const Triangle& triangle : triangles)
        {
            // The indices are checked again because the caller may pass other positions than at
            // build time.
            if (triangle.a < positions.size() && triangle.b < positions.size() && triangle.c < positions.size() &&
                IntersectRayTriangle(out, positions[triangle.a], positions[triangle.b], positions[triangle.c], origin,
                                     direction))
                return true;
        }
        return false;
    }
    // A leaf without triangles also comes here: it has no children, so the loops do nothing and
    // the result is false.
    std::vector<size_t> order(children.size());
    std::iota(order.begin(), order.end(), size_t(0));
    std::vector<float> distances(children.size());
    for (size_t i = 0; i < children.size(); ++i)
    {
        const D3DXVECTOR3 d = children[i].centre - origin;
        distances[i] = D3DXVec3Length(&d);
    }
    // Indices are sorted because the method is const and the children must stay in place. The
    // stable sort keeps children at equal distances in index order.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return DistanceBefore(distances[a], distances[b], false); });
    for (size_t i : order)
    {
        if (children[i].IntersectRay(origin, direction, positions, out))
            return true;
    }
    return false;
}

void PickingTreeNode::Draw(const D3DXMATRIX& world) const
{
    if (!triangles.empty())
    {
        const float h = size * 0.5f;
        const D3DXVECTOR3 local[8] = {{-h, -h, h},  {-h, h, h},  {h, h, h},  {h, -h, h},
                                      {-h, -h, -h}, {-h, h, -h}, {h, h, -h}, {h, -h, -h}};
        D3DXVECTOR3 corners[8];
        for (int i = 0; i < 8; ++i)
        {
            // Each corner is transformed on its own, so a rotating world matrix turns the drawn
            // box instead of widening it.
            const D3DXVECTOR3 p = centre + local[i];
            D3DXVec3TransformCoord(&corners[i], &p, &world);
        }
        CDebugInfo::GetInstance()->DrawBoxCorners(corners, D3DXCOLOR(1, 1, 0, 1));
    }
    for (const PickingTreeNode& child : children)
        child.Draw(world);
}
