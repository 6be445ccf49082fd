// The path search of the surface net: breadth-first waves from the start, then a walk back from the goal that
// prefers nodes with many neighbours (away from the edges), then optional thinning.
#include "Engine/FloatToInt.h"
#include "Engine/Log.h"
#include "Engine/RegularNet.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

// Appends the nodes from start to goal, both included, without clearing path; on failure path
// stays as it was. The search state lives in the net itself (wave numbers, both fronts,
// m_bPathFound), so two searches on one net must not overlap.
bool RegularNet::FindPath(NetNode* start, NetNode* goal, std::vector<NetNode*>& path, bool thin)
{
    if (!start || !goal || start == goal)
        return false;
    m_bPathFound = false;
    // A wave number left by an earlier search would make its node count as reached, and the new
    // waves would stop there.
    ResetWaves();
    m_pFront->clear();
    m_pNextFront->clear();
    m_pFront->push_back(start);
    start->m_nWave = NetNode::kStartWave;
    std::int32_t k = 0;
    // Ends when a wave reaches no new node, or when ExpandWave empties both lists on meeting the
    // goal; m_bPathFound tells the two apart.
    while (!m_pFront->empty())
    {
        ++k;
        ExpandWave(k, goal);
    }
    if (!m_bPathFound)
        return false;
    std::vector<NetNode*> found;
    if (!TracePath(start, goal, found))
        return false;
    if (thin)
    {
        if (g_bNetDebugMode)
            StraightenPath(found);
        else
            PrunePath(found);
    }
    path.insert(path.end(), found.begin(), found.end());
    return true;
}

bool RegularNet::FindPathFromPoint(const D3DXVECTOR3& point, NetNode* goal, std::vector<NetNode*>& path, bool thin)
{
    NetNode* first = GetNodeTowards(point, goal);
    if (!first)
        return false;
    // FindPath refuses equal ends, so the one-node path is made here.
    if (first == goal)
    {
        path.push_back(goal);
        return true;
    }
    return FindPath(first, goal, path, thin);
}

bool RegularNet::AllNodeReachable()
{
    if (m_Nodes.empty())
    {
        LogPrintf(&g_MainLog, "Error at RegularNet::AllNodeReachable nodes list is empty.\n");
        return false;
    }
    std::vector<NetNode*> scratch;
    for (std::size_t i = 1; i < m_Nodes.size(); ++i)
    {
        scratch.clear();
        if (!FindPath(m_Nodes[0], m_Nodes[i], scratch, false))
        {
            LogPrintf(&g_MainLog, "Warning not all nodes are reachable.\n");
            return false;
        }
    }
    return true;
}

void RegularNet::ExpandWave(std::int32_t k, NetNode* goal)
{
    for (NetNode* node : *m_pFront)
    {
        for (const NetNeighbour& link : node->m_Neighbours)
        {
            NetNode* next = link.m_pNode;
            // The first wave to touch a node keeps it, so no node enters a front twice and its
            // number stays the lowest possible.
            if (next->m_nWave != NetNode::kUnreached)
                continue;
            next->m_nWave = k;
            m_pNextFront->push_back(next);
            if (next == goal)
            {
                // Clearing the front invalidates the outer loop's iterator, so the return has to
                // follow at once.
                m_pFront->clear();
                m_pNextFront->clear();
                m_bPathFound = true;
                return;
            }
        }
    }
    std::swap(m_pFront, m_pNextFront);
    m_pNextFront->clear();
}

// Example: a node of wave 5 has neighbours of wave 4 at weights 2.0 and 1.5 and one of wave 3 at
// 9.0. Normal mode takes the 1.5 link; debug mode takes wave 3 whatever its weight and lowers
// target to 3, so later wave 4 links no longer count.
NetNode* RegularNet::ChooseBackNeighbour(NetNode* node, NetNode* start)
{
    if (!node)
        return nullptr;
    std::int32_t target = node->m_nWave - 1;
    float best = FLT_MAX;
    NetNode* chosen = nullptr;
    for (const NetNeighbour& link : node->m_Neighbours)
    {
        NetNode* next = link.m_pNode;
        if (next == start)
            return start;
        const std::int32_t wave = next->m_nWave;
        if (!g_bNetDebugMode)
        {
            if (wave == target && link.m_fWeight < best)
            {
                chosen = next;
                best = link.m_fWeight;
            }
        }
        else if (wave < target || (wave == target && link.m_fWeight < best))
        {
            chosen = next;
            best = link.m_fWeight;
            target = wave;
        }
    }
    return chosen;
}

bool RegularNet::TracePath(NetNode* start, NetNode* goal, std::vector<NetNode*>& path)
{
    const std::size_t first = path.size();
    path.push_back(goal);
    NetNode* current = goal;
    for (;;)
    {
        NetNode* back = ChooseBackNeighbour(current, start);
        if (back == start)
            break;
        // Only links made by hand in one direction can leave the walk without a way back.
        if (!back)
        {
            path.resize(first);
            return false;
        }
        path.push_back(back);
        current = back;
    }
    path.push_back(start);
    // The walk gathered goal, B, A, start; only the part from first on is turned round, so nodes
    // already in path keep their order.
    std::reverse(path.begin() + static_cast<std::ptrdiff_t>(first), path.end());
    return true;
}

void RegularNet::ResetWaves()
{
    for (auto& row : m_Rows)
    {
        if (!row)
            continue;
        for (NetNode* node : *row)
        {
            if (node)
                node->m_nWave = NetNode::kUnreached;
        }
    }
}

// Distances run from the last kept node. With 1 by 1 cells the threshold is 3: on a flat diagonal,
// nodes lie 1.41 apart, node 0 to node 2 is 2.83, so node 1 goes; node 0 to node 3 is 4.24, so
// node 2 stays and becomes the new base.
void RegularNet::PrunePath(std::vector<NetNode*>& path)
{
    if (path.size() < 3)
        return;
    const float threshold = (m_fCellSizeX + m_fCellSizeY) * 1.5f;
    std::size_t previous = 0;
    std::size_t i = 1;
    while (i + 1 < path.size())
    {
        if (ArePointsClose(path[previous]->GetPosition(), path[i + 1]->GetPosition(), threshold))
        {
            path.erase(path.begin() + static_cast<std::ptrdiff_t>(i));
        }
        else
        {
            previous = i;
            ++i;
        }
    }
}

// After a removal the loop steps past the node that moved into the gap, so one pass never removes
// two nodes in a row. The result lets a caller repeat until nothing goes. Factor 3 gives
// PrunePath's threshold.
bool RegularNet::PrunePathOnce(std::vector<NetNode*>& path, float factor)
{
    const float threshold = (m_fCellSizeX + m_fCellSizeY) * factor * 0.5f;
    bool removed = false;
    for (std::size_t i = 1; i + 1 < path.size(); ++i)
    {
        if (ArePointsClose(path[i - 1]->GetPosition(), path[i + 1]->GetPosition(), threshold))
        {
            path.erase(path.begin() + static_cast<std::ptrdiff_t>(i));
            removed = true;
        }
    }
    return removed;
}

void RegularNet::StraightenPath(std::vector<NetNode*>& path)
{
    if (path.size() < 3)
        return;
    const std::vector<NetNode*> copy = path;
    path.clear();
    path.push_back(copy.front());
    const float diagonal = std::sqrt(m_fCellSizeX * m_fCellSizeX + m_fCellSizeY * m_fCellSizeY);
    // Sine of 5 degrees; the z of a unit direction is the sine of its slope, so steeper stretches
    // keep their nodes.
    const float slopeLimit = std::sin(0.0872664675f);
    const std::ptrdiff_t count = static_cast<std::ptrdiff_t>(copy.size());
    std::ptrdiff_t last = 0;
    if (count >= 4)
    {
        std::ptrdiff_t s = 2;
        while (s < count - 1)
        {
            const D3DXVECTOR3 from = path.back()->GetPosition();
            const D3DXVECTOR3 d = copy[static_cast<std::size_t>(s)]->GetPosition() - from;
            const float length = D3DXVec3Length(&d);
            // This also keeps a zero length out of the division below.
            if (length <= diagonal)
            {
                ++s;
                continue;
            }
            const D3DXVECTOR3 direction = d / length;
            if (std::fabs(direction.z) > slopeLimit)
            {
                path.push_back(copy[static_cast<std::size_t>(s)]);
                last = s;
                ++s;
                continue;
            }
            // Samples lie at most one cell diagonal apart: with 3 by 4 cells the diagonal is 5, so
            // a length of 12 gives 3 steps of 4, tested at 4 and 8.
            const float steps = std::ceil(length / diagonal);
            const float step = length / steps;
            const int stepCount = FloatToInt(steps);
            bool overNet = true;
            for (int k = 1; k < stepCount; ++k)
            {
                if (!IsCellInside(from + direction * (step * static_cast<float>(k))))
                {
                    overNet = false;
                    break;
                }
            }
            if (overNet)
            {
                ++s;
                continue;
            }
            // Where the straight line leaves the net, the original nodes around s come back; the
            // test against last stops a node being added twice.
            for (std::ptrdiff_t keep = s - 2; keep <= s + 2; ++keep)
            {
                // The last node is added once, at the end.
                if (keep > last && keep < count - 1)
                    path.push_back(copy[static_cast<std::size_t>(keep)]);
            }
            last = s + 2;
            s += 3;
        }
    }
    path.push_back(copy.back());
}

// Tests count evenly spaced points, the far end included but not from itself; a count of 0 or less
// passes.
bool RegularNet::IsSegmentOnNet(const D3DXVECTOR3& from, const D3DXVECTOR3& to, int count) const
{
    if (count <= 0)
        return true;
    const D3DXVECTOR3 increment = (to - from) / static_cast<float>(count);
    D3DXVECTOR3 point = from;
    for (int i = 1; i <= count; ++i)
    {
        point += increment;
        if (!IsCellInside(point))
            return false;
    }
    return true;
}
