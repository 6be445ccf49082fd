/*
 * Puts the static geometry of a scene into an octree and marks objects outside the current frustum
 * as hidden. Build collects entries from the scene and makes the tree; each UpdateVisibility
 * clears the marks and culls again with g_CurrentFrustumPlanes, so a camera has to publish its
 * planes before that. The manager owns the entries and the tree gets raw pointers to them. Objects
 * in turn refer back to the manager, and its destructor cuts those links.
 */
#include "Engine/COctreeManager.h"

#include "Engine/CDebugInfo.h"
#include "Engine/Camera.h"
#include "Engine/GeomObject.h"
#include "Engine/Log.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Engine/StaticEntry.h"

#include <algorithm>

void DrawDebugBox(const D3DXCOLOR& color, const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    const D3DXVECTOR3 c[8] = {{a.x, a.y, a.z}, {b.x, a.y, a.z}, {b.x, b.y, a.z}, {a.x, b.y, a.z},
                              {a.x, a.y, b.z}, {b.x, a.y, b.z}, {b.x, b.y, b.z}, {a.x, b.y, b.z}};
    // Corners 0 to 3 ring the face at a.z and 4 to 7 the face at b.z in the same order, so the
    // last four edges join corner i to i + 4.
    static const int edges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                     {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    for (const auto& edge : edges)
        CDebugInfo::GetInstance()->DrawLine(c[edge[0]], c[edge[1]], color);
}

// The empty root lets culling, removal and debug drawing call it before the first Build.
COctreeManager::COctreeManager(Scene* scene) : m_pScene(scene), m_pRoot(std::make_unique<OctreeNode>())
{
}

COctreeManager::~COctreeManager()
{
    for (const auto& entry : m_Entries)
    {
        // Another octree may have claimed the object since; only a link to this one is cut.
        if (entry->GetObject()->GetOctree() == this)
            entry->GetObject()->SetOctree(nullptr);
    }
    for (GeomObject* object : m_Excluded)
        object->RemoveExcludingOctree(this);
}

void COctreeManager::Build(int type, int depth)
{
    CollectStaticObjects();
    Rebuild(type, depth);
}

void COctreeManager::Rebuild(int type, int depth)
{
    std::vector<StaticEntry*> entries;
    for (const auto& entry : m_Entries)
    {
        // Objects may have moved since the last build, so their bounds are refreshed before the
        // tree is made from them.
        entry->UpdateBoundingPoints();
        entries.push_back(entry.get());
    }
    // The old tree goes whole; the new one is built from the root.
    m_pRoot = std::make_unique<OctreeNode>();
    m_pRoot->Build(entries, type, nullptr, depth);
}

// Adds an entry for each geometry object that has meshes and is neither billboard, skinned nor
// excluded. Earlier entries stay, so a repeated call only adds to the list.
void COctreeManager::CollectStaticObjects()
{
    std::vector<GeomObject*> boneObjects;
    // Only names that ".*" matches as a whole count: "." crosses no line break.
    for (const auto& [name, object] : m_pScene->GetObjects())
    {
        if (!object || object->GetType() != ObjectTypeGeomObject || name.find_first_of("\r\n") != std::string::npos)
            continue;
        GeomObject* geometry = static_cast<GeomObject*>(object);
        // Set ahead of the filters, so skinned objects and billboards also point to this octree
        // although they get no entry.
        geometry->SetOctree(this);
        if (geometry->GetMeshCount() == 0 || geometry->IsBillboard())
            continue;
        bool skinned = false;
        for (std::size_t i = 0; i < geometry->GetMeshCount(); ++i)
        {
            Mesh* mesh = geometry->GetMesh(i);
            for (std::size_t b = 0; b < mesh->GetBoneCount(); ++b)
            {
                // One bone in one mesh keeps the object out, even if the scene has no object of
                // that bone's name.
                skinned = true;
                GeomObject* bone = m_pScene->FindGeomObject(mesh->GetBone(b).name);
                if (bone && std::find(boneObjects.begin(), boneObjects.end(), bone) == boneObjects.end())
                    boneObjects.push_back(bone);
            }
        }
        if (skinned || std::find(m_Excluded.begin(), m_Excluded.end(), geometry) != m_Excluded.end())
            continue;
        // A second collection does not enter an object twice.
        const bool known = std::any_of(m_Entries.begin(), m_Entries.end(),
                                       [geometry](const auto& entry) { return entry->GetObject() == geometry; });
        if (known)
            continue;
        geometry->SetStatic(true);
        m_Entries.push_back(std::make_unique<StaticEntry>(geometry));
    }
    // Runs after the loop, when this collection has set its static flags.
    for (GeomObject* bone : boneObjects)
        bone->OnTransformChanged();
    if (GeomObject* root = m_pScene->GetRoot())
    {
        // A copy, so a callback that changes the root's children cannot upset the loop.
        const std::vector<Object*> children = root->GetChildren();
        for (Object* child : children)
        {
            if (!child->IsStatic())
                child->OnTransformChanged();
        }
    }
}

void COctreeManager::UpdateVisibility()
{
    if (m_Entries.empty() || !m_bEnabled)
        return;
    // Without this, an object back in view could keep the mark of the last pass.
    ClearCulledFlags();
    m_pRoot->Cull(g_CurrentFrustumPlanes);
}

void COctreeManager::RemoveStaticObject(GeomObject* object)
{
    auto found = std::find_if(m_Entries.begin(), m_Entries.end(),
                              [object](const auto& entry) { return entry->GetObject() == object; });
    if (found == m_Entries.end())
        return;
    // The tree has to let go of the entry before the erase frees it. The hidden mark is cleared
    // last, since no later pass here reaches the object.
    m_pRoot->RemoveEntry(found->get());
    m_Entries.erase(found);
    object->SetHiddenByOctree(false);
}

void COctreeManager::RemoveStaticObject(Object* object)
{
    if (object && object->GetType() == ObjectTypeGeomObject)
        RemoveStaticObject(static_cast<GeomObject*>(object));
}

void COctreeManager::AddExcludedStaticObject(const std::string& name)
{
    GeomObject* object = m_pScene->FindGeomObject(name);
    if (!object)
    {
        LogPrintf(&g_MainLog, "Error at function COctreeManager::AddExcludedStaticObject no object with name %s\n",
                  name.c_str());
        return;
    }
    AddExcludedObject(object);
}

// Exclusion acts at collection time: an object already entered is not taken out here. Adding an
// object twice lists it twice, and RemoveExcludedObject drops both.
void COctreeManager::AddExcludedObject(GeomObject* object)
{
    if (!object)
        return;
    m_Excluded.push_back(object);
    object->AddExcludingOctree(this);
}

void COctreeManager::RemoveExcludedObject(GeomObject* object)
{
    m_Excluded.erase(std::remove(m_Excluded.begin(), m_Excluded.end(), object), m_Excluded.end());
    if (object)
        object->RemoveExcludingOctree(this);
}

void COctreeManager::SetEnabled(bool enabled)
{
    // Once disabled, UpdateVisibility returns early, so marks left standing would keep their
    // objects hidden.
    if (m_bEnabled && !enabled)
        ClearCulledFlags();
    m_bEnabled = enabled;
}

void COctreeManager::ClearCulledFlags()
{
    for (const auto& entry : m_Entries)
        entry->GetObject()->SetHiddenByOctree(false);
}

int COctreeManager::GetCulledCount() const
{
    int count = 0;
    for (const auto& entry : m_Entries)
        count += entry->GetObject()->IsHiddenByOctree() ? 1 : 0;
    return count;
}

// Reaches the present entries only; objects collected later keep the setting their meshes have.
void COctreeManager::SetMeshCulling(bool on)
{
    for (const auto& entry : m_Entries)
    {
        GeomObject* object = entry->GetObject();
        for (std::size_t i = 0; i < object->GetMeshCount(); ++i)
            object->GetMesh(i)->SetFrustumTestOn(on);
    }
}

void COctreeManager::PrintStatistics() const
{
    CDebugInfo* debug = CDebugInfo::GetInstance();
    char line[96];
    std::snprintf(line, sizeof(line), "Total object count: %zu", m_Entries.size());
    debug->PrintText(200, 100, line, D3DXCOLOR(1, 1, 1, 1), false);
    std::snprintf(line, sizeof(line), "Cctree occluded count: %d", GetCulledCount());
    debug->PrintText(200, 120, line, D3DXCOLOR(1, 1, 1, 1), false);
}

void COctreeManager::DebugDraw() const
{
    PrintStatistics();
    m_pRoot->DebugDraw();
    for (const auto& entry : m_Entries)
        DrawDebugBox(D3DXCOLOR(1, 1, 1, 1), entry->GetMin(), entry->GetMax());
}

void COctreeManager::DumpStaticObjects() const
{
    const std::string rule(50, '=');
    LogPrintf(&g_MainLog, "%s\n", rule.c_str());
    LogPrintf(&g_MainLog, "= Scene static objects (%d)\n", static_cast<int>(m_Entries.size()));
    int position = 0;
    // The number is raised before it is printed, so the list starts at 1.
    for (const auto& entry : m_Entries)
        LogPrintf(&g_MainLog, "(% 4i) Static object: \"%s\"\n", ++position, entry->GetObject()->GetName().c_str());
    LogPrintf(&g_MainLog, "%s\n", rule.c_str());
}
