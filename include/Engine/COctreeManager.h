#pragma once
// The scene's static geometry (objects whose transform can be frozen) sorted by world box into a tree that is
// culled against the view each frame; culled objects are skipped when they render. An object that moves leaves
// the tree again.
#include "Engine/OctreeNode.h"

#include <memory>
#include <string>
#include <vector>

class GeomObject;
class Object;
class Scene;
class StaticEntry;

class COctreeManager
{
  public:
    explicit COctreeManager(Scene* scene);
    ~COctreeManager();
    COctreeManager(const COctreeManager&) = delete;
    COctreeManager& operator=(const COctreeManager&) = delete;

    // Collects the static objects, then builds the tree of the type (1 octree, 2 quadtree, else one node) and
    // depth. A second build starts from a fresh tree.
    void Build(int type, int depth);
    void Rebuild(int type, int depth);
    void CollectStaticObjects();
    void UpdateVisibility();
    void RemoveStaticObject(GeomObject* object);
    void RemoveStaticObject(Object* object);
    void AddExcludedStaticObject(const std::string& name);
    void AddExcludedObject(GeomObject* object);
    // Takes a deleted object off the excluded list, which would otherwise keep its address for the next build.
    void RemoveExcludedObject(GeomObject* object);
    const std::vector<GeomObject*>& GetExcludedObjects() const { return m_Excluded; }
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_bEnabled; }
    void ClearCulledFlags();
    int GetCulledCount() const;
    void SetMeshCulling(bool on);
    void DebugDraw() const;
    void PrintStatistics() const;
    void DumpStaticObjects() const;

    std::size_t GetEntryCount() const { return m_Entries.size(); }
    const std::vector<std::unique_ptr<StaticEntry>>& GetEntries() const { return m_Entries; }
    const OctreeNode& GetRoot() const { return *m_pRoot; }

  private:
    Scene* m_pScene;
    std::vector<std::unique_ptr<StaticEntry>> m_Entries;
    std::vector<GeomObject*> m_Excluded;
    std::unique_ptr<OctreeNode> m_pRoot;
    bool m_bEnabled = true;
};

// The 12 edges of the box as debug lines.
void DrawDebugBox(const D3DXCOLOR& color, const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax);
