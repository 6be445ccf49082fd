#pragma once
// A box of the static-object tree: the entries wholly inside it, and 8 (octree), 4 (quadtree in X and Y) or no
// children. Culling stops at nodes wholly inside or wholly outside the view.
#include <windows.h>

#include <d3dx9math.h>

#include <memory>
#include <vector>

class StaticEntry;
struct FrustumPlanes;

class OctreeNode
{
  public:
    static constexpr int kOctree = 1;
    static constexpr int kQuadtree = 2;

    OctreeNode() = default;
    OctreeNode(const OctreeNode&) = delete;
    OctreeNode& operator=(const OctreeNode&) = delete;

    // The root (no parent) takes every entry and their union box; a child keeps the parent's entries that lie
    // wholly inside the box the parent gave it.
    void Build(const std::vector<StaticEntry*>& entries, int type, OctreeNode* parent, int depth);
    void Cull(const FrustumPlanes& planes);
    // Visible and fully-inside of this node alone, also without entries.
    void TestFrustum(const FrustumPlanes& planes);
    void RemoveEntry(StaticEntry* entry);
    void DebugDraw() const;

    static int GetChildCount(int type);
    void GetChildBox(int type, int index, D3DXVECTOR3* boxMin, D3DXVECTOR3* boxMax) const;

    const D3DXVECTOR3& GetMax() const { return m_Max; }
    const D3DXVECTOR3& GetMin() const { return m_Min; }
    void SetMax(const D3DXVECTOR3& value) { m_Max = value; }
    void SetMin(const D3DXVECTOR3& value) { m_Min = value; }
    bool IsVisible() const { return m_bVisible; }
    bool IsFullyInside() const { return m_bFullyInside; }
    const std::vector<std::unique_ptr<OctreeNode>>& GetChildren() const { return m_Children; }
    const std::vector<StaticEntry*>& GetEntries() const { return m_Entries; }
    void Clear();

  private:
    void ComputeCorners();

    std::vector<std::unique_ptr<OctreeNode>> m_Children;
    std::vector<StaticEntry*> m_Entries;
    // D3DXVECTOR3's own default constructor leaves its floats unset, so each corner is given its zero.
    D3DXVECTOR3 m_Corners[8] = {D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 0.0f),
                                D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 0.0f),
                                D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 0.0f),
                                D3DXVECTOR3(0.0f, 0.0f, 0.0f), D3DXVECTOR3(0.0f, 0.0f, 0.0f)};
    D3DXVECTOR3 m_Max = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    D3DXVECTOR3 m_Min = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    bool m_bVisible = true;
    bool m_bFullyInside = false;
};
