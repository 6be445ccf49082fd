// Named custom paths that scripts build from pending points, and node collections of the surface net.
#include "Engine/UnitManager.h"

#include "Engine/CPath.h"
#include "Engine/CSurface.h"
#include "Engine/FloatToInt.h"
#include "Engine/Log.h"
#include "Engine/MathUtils.h"
#include "Engine/NetNode.h"
#include "Engine/NodeCollection.h"
#include "Engine/RegularNet.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// Turns the pending points in m_PathPoints into named paths kept in m_CustomPaths, and picks
// random node positions from collections of the surface net. BuildCustomPath and RebuildCustomPath
// check the name and the points, then choose a builder by type. The builders pass their points to
// BuildNamedPath, which creates or reuses the CPath and stores it. The map owns its paths, and an
// entry may be null after a failed rebuild. Points must be added before a build, and a builder
// that gets as far as BuildNamedPath empties the list whether it succeeds or not.
void UnitManager::ReversePathPoints()
{
    std::reverse(m_PathPoints.begin(), m_PathPoints.end());
}

// Uses find, because operator[] would add an entry for each unknown name. Null means no entry or
// one left empty by a failed rebuild. The map keeps ownership, so callers must not delete the
// result.
CPath* UnitManager::GetCustomPath(const std::string& name) const
{
    auto found = m_CustomPaths.find(name);
    return found != m_CustomPaths.end() ? found->second : nullptr;
}

// Stores a copy and replaces a path of the same name, so pointers to the old one become invalid.
// The argument must not be the stored path itself, since that is deleted before the copy is made.
void UnitManager::AddCustomPath(const std::string& name, const CPath& path)
{
    CPath*& entry = m_CustomPaths[name];
    delete entry;
    entry = new CPath(path);
}

void UnitManager::ClearCustomPaths()
{
    for (auto& entry : m_CustomPaths)
        delete entry.second;
    m_CustomPaths.clear();
}

void UnitManager::SetPathLoop(const std::string& name, bool loop)
{
    if (CPath* path = GetCustomPath(name))
        path->SetLoop(loop);
}

float UnitManager::GetCustomPathLength(const std::string& name)
{
    CPath* path = GetCustomPath(name);
    if (!path)
    {
        LogPrintf(&g_MainLog, "Error at function UnitManager::GetCustomPathLength no path with name %s\n",
                  name.c_str());
        return 0.0f;
    }
    return path->GetLength();
}

// Returns the origin when there is no surface, no such collection, no nodes in it or a null node;
// a caller cannot tell this from a node at the origin.
D3DXVECTOR3 UnitManager::GetRandomCollectionNodePosition(const std::string& name) const
{
    if (!m_pSurface)
        return D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    NodeCollection* collection = m_pSurface->GetNet().FindNodeCollection(name);
    if (!collection || collection->GetNodeCount() == 0)
        return D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    // The empty collection was ruled out above, as a remainder by 0 is undefined. With 4 nodes, a
    // random value of 10 picks index 2.
    NetNode* node = collection->GetNode(static_cast<size_t>(std::rand()) % collection->GetNodeCount());
    return node ? node->GetPosition() : D3DXVECTOR3(0.0f, 0.0f, 0.0f);
}

// Refuses a name already in the map, even one whose entry is null; such a name can only be filled
// by RebuildCustomPath or AddCustomPath. A refused name also discards the pending points, so they
// don't run into the next path, while an unknown type leaves them pending.
void UnitManager::BuildCustomPath(const std::string& name, const std::string& type)
{
    if (name.empty())
    {
        LogPrintf(&g_MainLog, "Error at function UnitManager::BuildCustomPath failed to build new path, path name is "
                              "empty string.\n");
        m_PathPoints.clear();
        return;
    }
    if (m_CustomPaths.count(name))
    {
        LogPrintf(&g_MainLog,
                  "Error at function UnitManager::BuildCustomPath failed to build new path, path with name %s already "
                  "exist.\n",
                  name.c_str());
        m_PathPoints.clear();
        return;
    }
    if (m_PathPoints.empty())
    {
        LogPrintf(&g_MainLog,
                  "Error at function UnitManager::BuildCustomPath failed to build new path, no added path points.\n");
        return;
    }
    if (type == "Points")
        BuildCustomPathPoints(name, false);
    else if (type == "Polyline")
        BuildCustomPathPolyline(name, false);
    else if (type == "PointsSurface")
        BuildCustomPathPointsSurface(name, false);
    else if (type == "FilletRect")
        BuildCustomPathFilletRect(name, false);
    else
        LogPrintf(&g_MainLog,
                  "Error at function UnitManager::BuildCustomPath failed to build new path, bad path type.\n");
}

// Accepts both known and new names, so it can also make a first path. On success an existing CPath
// object keeps its address; on failure it is deleted, and pointers to it become invalid.
void UnitManager::RebuildCustomPath(const std::string& name, const std::string& type)
{
    if (name.empty())
    {
        LogPrintf(&g_MainLog, "Error at function UnitManager::RebuildCustomPath failed to build new path, path name "
                              "is empty string.\n");
        m_PathPoints.clear();
        return;
    }
    if (m_PathPoints.empty())
    {
        LogPrintf(&g_MainLog,
                  "Error at function UnitManager::RebuildCustomPath failed to build new path, no added path points.\n");
        return;
    }
    if (type == "Points")
        BuildCustomPathPoints(name, true);
    else if (type == "Polyline")
        BuildCustomPathPolyline(name, true);
    else if (type == "PointsSurface")
        BuildCustomPathPointsSurface(name, true);
    else if (type == "FilletRect")
        BuildCustomPathFilletRect(name, true);
    else
        LogPrintf(&g_MainLog,
                  "Error at function UnitManager::RebuildCustomPath failed to build new path, bad path type.\n");
}

namespace
{
// The shared frame of the builders: reuses the named path on a rebuild, stores a built path, discards a failed one
// (leaving the name's entry empty when it was the reused one).
template <class Build>
bool BuildNamedPath(std::map<std::string, CPath*>& paths, const std::string& name, bool rebuild, CSurface* surface,
                    Build build)
{
    CPath* path = nullptr;
    bool reused = false;
    if (rebuild)
    {
        // operator[] creates a null entry for a new name, and that entry remains if the build
        // fails.
        CPath*& entry = paths[name];
        if (entry)
        {
            path = entry;
            reused = true;
        }
    }
    if (!path)
        path = new CPath;
    path->SetSurface(surface);
    if (build(*path))
    {
        // Without rebuild the name must have no path yet, because the old pointer would be
        // overwritten without a delete; BuildCustomPath makes sure of that.
        paths[name] = path;
        return true;
    }
    delete path;
    // The reused path was just deleted, so its entry must be nulled or ClearCustomPaths would
    // delete it a second time.
    if (reused)
        paths[name] = nullptr;
    return false;
}
} // namespace

bool UnitManager::BuildCustomPathPoints(const std::string& name, bool rebuild)
{
    const bool built = BuildNamedPath(m_CustomPaths, name, rebuild, m_pSurface,
                                      [this](CPath& path) { return path.BuildCustomPath(m_PathPoints); });
    if (!built)
        LogPrintf(&g_MainLog, "Error at function UnitManager::BuildCustomPathPoints failed to build new path.\n");
    m_PathPoints.clear();
    return built;
}

bool UnitManager::BuildCustomPathPolyline(const std::string& name, bool rebuild)
{
    const bool built = BuildNamedPath(m_CustomPaths, name, rebuild, m_pSurface,
                                      [this](CPath& path) { return path.BuildCustomPathPolyline(m_PathPoints); });
    if (!built)
        LogPrintf(&g_MainLog, "Error at function UnitManager::BuildCustomPathPolyline failed to build new path.\n");
    m_PathPoints.clear();
    return built;
}

// Joins the net paths between neighbouring pending points into one list of node positions and
// builds the path from that. A leg whose end has no node is skipped with a warning, but a failed
// search gives up the whole path. With fewer than 2 points it returns and keeps them pending.
bool UnitManager::BuildCustomPathPointsSurface(const std::string& name, bool rebuild)
{
    if (m_PathPoints.size() < 2)
    {
        LogPrintf(&g_MainLog, "Error at function UnitManager::BuildCustomPathPointsSurface not enough points.\n");
        return false;
    }
    if (!m_pSurface)
    {
        LogPrintf(&g_MainLog, "Error at function UnitManager::BuildCustomPathPointsSurface, no surface.\n");
        m_PathPoints.clear();
        return false;
    }
    std::vector<D3DXVECTOR3> collected;
    for (size_t i = 0; i + 1 < m_PathPoints.size(); ++i)
    {
        const D3DXVECTOR3& p = m_PathPoints[i];
        const D3DXVECTOR3& q = m_PathPoints[i + 1];
        NetNode* goal = m_pSurface->FindNodeAt(q.x, q.y);
        if (!goal)
        {
            LogPrintf(&g_MainLog,
                      "Warning at function UnitManager::BuildCustomPathPointsSurface destination node not found\n");
            continue;
        }
        std::vector<NetNode*> nodes;
        if (!m_pSurface->FindPathFromPoint(p, goal, nodes, true))
        {
            LogPrintf(&g_MainLog,
                      "Error at function UnitManager::BuildCustomPathPointsSurface failed to build one of paths.\n");
            m_PathPoints.clear();
            return false;
        }
        for (NetNode* node : nodes)
            collected.push_back(node->GetPosition());
    }
    // Pending points A, B, A ask for a closed path, but the nodes found may start and end at
    // different places; repeating the first position closes the ring.
    if (!collected.empty() && m_PathPoints.front() == m_PathPoints.back() && collected.front() != collected.back())
        collected.push_back(collected.front());
    const bool built = BuildNamedPath(m_CustomPaths, name, rebuild, m_pSurface,
                                      [&collected](CPath& path) { return path.BuildCustomPath(collected); });
    if (!built)
        LogPrintf(&g_MainLog,
                  "Error at function UnitManager::BuildCustomPathPointsSurface failed to build new path.\n");
    m_PathPoints.clear();
    return built;
}

namespace
{
// Points per side of a fillet rectangle: far more than a round path on the net can show.
constexpr int kMaxFilletPoints = 10000;
} // namespace

// Builds a closed outline of two straight sides joined by half circles around the first two
// points. The third point carries numbers instead of a place: x is the radius and y the point
// count. For centres (0,0) and (10,0), radius 2 and count 6, the outline starts at (5,2), runs
// clockwise and has 29 points.
bool UnitManager::BuildCustomPathFilletRect(const std::string& name, bool rebuild)
{
    if (m_PathPoints.size() < 3)
    {
        LogPrintf(&g_MainLog, "Error at function UnitManager::BuildCustomPathFilletRect, failed to build path, number "
                              "of points for fillet rect path must be 3.\n");
        return false;
    }
    const D3DXVECTOR3 a = m_PathPoints[0];
    const D3DXVECTOR3 b = m_PathPoints[1];
    const float r = m_PathPoints[2].x;
    // The count comes from a script: a huge or non-numeric one would build points without end.
    const float count = m_PathPoints[2].y;
    // Written as a negated <= because each comparison with NaN is false, so NaN is rejected too.
    if (!(count <= static_cast<float>(kMaxFilletPoints)))
    {
        LogPrintf(&g_MainLog,
                  "Error at function UnitManager::BuildCustomPathFilletRect, failed to build path, number of points "
                  "%g is not a number up to %d.\n",
                  count, kMaxFilletPoints);
        m_PathPoints.clear();
        return false;
    }
    // Small and negative counts are raised to 5, which also keeps h at 2 or more for the divisions
    // below.
    const int n = std::max(5, FloatToInt(count));
    // The list is reused for the outline, so the centres, radius and count had to be copied out
    // first.
    m_PathPoints.clear();

    D3DXVECTOR3 d = b - a;
    const float length = D3DXVec3Length(&d);
    D3DXVec3Normalize(&d, &d);
    const D3DXVECTOR3 up(0.0f, 0.0f, 1.0f);
    D3DXVECTOR3 s;
    // Points to the right of d seen from above: d = (1,0,0) gives s = (0,-1,0).
    D3DXVec3Cross(&s, &d, &up);
    const D3DXVECTOR3 m = (a + b) * 0.5f;
    const int h = n / 2;
    // Splits a half circle into n + 2 steps; for n = 6 that is 22.5 degrees each.
    const float delta = D3DX_PI / static_cast<float>(n + 2);

    // Half a side, from its middle to level with b: (5,2) to (10,2) in the example, in h steps.
    for (int i = 0; i <= h; ++i)
        m_PathPoints.push_back(m - s * r + d * (length / 2.0f / h) * static_cast<float>(i));
    float alpha0 = 0.0f;
    DirectionToAngles(-s, &alpha0, nullptr);
    // Both ends of this arc are left out, since step 0 is the last point of the side before it and
    // step n + 2 the first of the side after it. Repeating them would give double points.
    for (int j = 1; j <= n + 1; ++j)
        m_PathPoints.push_back(
            D3DXVECTOR3(b.x + r * std::cos(alpha0 - j * delta), b.y + r * std::sin(alpha0 - j * delta), b.z));
    // The whole opposite side, walked back from b to a in n steps: (10,-2) to (0,-2).
    for (int j = 0; j <= n; ++j)
        m_PathPoints.push_back(m + s * r + d * (length / 2.0f) - d * (length / n) * static_cast<float>(j));
    float alpha1 = 0.0f;
    DirectionToAngles(s, &alpha1, nullptr);
    // This arc includes its end at k = n + 2, here (0,2), because the last half side starts one
    // step further on.
    for (int k = 1; k <= n + 2; ++k)
        m_PathPoints.push_back(
            D3DXVECTOR3(a.x + r * std::cos(alpha1 - k * delta), a.y + r * std::sin(alpha1 - k * delta), a.z));
    // Stops at h - 1, as step h would be the starting point, which is added next to close the
    // outline exactly.
    for (int k = 1; k <= h - 1; ++k)
        m_PathPoints.push_back(a - s * r + d * (length / 2.0f / h) * static_cast<float>(k));
    m_PathPoints.push_back(m_PathPoints.front());
    return BuildCustomPathPoints(name, rebuild);
}
