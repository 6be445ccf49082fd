#pragma once
// A cube of a mesh's triangle tree: leaves hold the triangles that touch them, inner nodes eight half-size cubes.
// Rays then test only the triangles of the cubes they pass through.
#include <windows.h>

#include <d3dx9math.h>

#include <cstdint>
#include <vector>

struct PickingTreeNode
{
    struct Triangle
    {
        std::uint32_t a, b, c;
    };

    std::vector<Triangle> triangles;
    std::vector<PickingTreeNode> children;
    D3DXVECTOR3 centre = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    float size = 0.0f;

    bool IsEmpty() const { return triangles.empty() && children.empty(); }
    // The first hit in the nearest cubes first; not necessarily the nearest hit.
    bool IntersectRay(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                      const std::vector<D3DXVECTOR3>& positions, D3DXVECTOR3* out) const;
    void Draw(const D3DXMATRIX& world) const;
};

// Leaves at one triangle or at depth 6.
PickingTreeNode* BuildPickingTreeNode(PickingTreeNode* out, float size, const D3DXVECTOR3& centre,
                                      const std::vector<PickingTreeNode::Triangle>& triangles,
                                      const std::vector<D3DXVECTOR3>& positions, int depth);
