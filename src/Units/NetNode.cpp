/*
 * Holds a grid node's position and its weighted one-way links to other nodes; a link in both
 * directions takes an AddNeighbour call on each of the two.
 */
#include "Engine/NetNode.h"

#include <algorithm>
#include <cfloat>

NetNode::NetNode(float nodeX, float nodeY, float nodeZ) : x(nodeX), y(nodeY), z(nodeZ), m_nWave(0), m_fMark(FLT_MAX)
{
    m_Neighbours.reserve(8);
}

NetNeighbour NetNode::GetNeighbour(std::size_t index) const
{
    if (index >= m_Neighbours.size())
        return NetNeighbour{0.0f, nullptr};
    return m_Neighbours[index];
}

void NetNode::SetNeighbourWeight(std::size_t index, float weight)
{
    if (index < m_Neighbours.size())
        m_Neighbours[index].m_fWeight = weight;
}

void NetNode::AddNeighbour(NetNode* node)
{
    if (!node)
        return;
    const D3DXVECTOR3 d = node->GetPosition() - GetPosition();
    // The first weight is the distance, height included. A node already linked is not looked for,
    // so it can be added twice.
    m_Neighbours.push_back(NetNeighbour{D3DXVec3Length(&d), node});
}

std::size_t NetNode::RemoveNeighbour(const NetNode* node)
{
    const std::size_t before = m_Neighbours.size();
    // Takes out all links to the node, repeated ones included.
    m_Neighbours.erase(std::remove_if(m_Neighbours.begin(), m_Neighbours.end(),
                                      [node](const NetNeighbour& link) { return link.m_pNode == node; }),
                       m_Neighbours.end());
    return before - m_Neighbours.size();
}
