/*
 * Keeps a named list of a net's nodes for random picks without owning them, so RemoveNode must be
 * called before a listed node is deleted.
 */
#include "Engine/NodeCollection.h"

#include "Engine/Log.h"
#include "Engine/NetNode.h"
#include "Engine/RegularNet.h"

#include <algorithm>
#include <cstdlib>

NodeCollection::NodeCollection(const std::string& name, RegularNet* net) : m_pNet(net), m_Name(name)
{
}

void NodeCollection::AddNode(NetNode* node)
{
    // A node added twice is listed twice and is picked twice as often.
    m_Nodes.push_back(node);
}

void NodeCollection::AddNodesInRadius(float radius, const D3DXVECTOR3& point)
{
    if (!m_pNet)
        return;
    m_pNet->BuildNodeList();
    for (NetNode* node : m_pNet->GetNodes())
    {
        const D3DXVECTOR3 d = node->GetPosition() - point;
        // Height counts in the distance, and a node exactly at the radius is taken.
        if (D3DXVec3Length(&d) <= radius)
            m_Nodes.push_back(node);
    }
}

void NodeCollection::AddNodes(GeomObject*)
{
    LogPrintf(&g_MainLog, "NodeCollection::AddNodes(GeomObject* _pAreaBoundingBox) not implemented. \n");
}

NetNode* NodeCollection::GetRandomNode() const
{
    // An empty list would make the modulo below divide by zero.
    if (m_Nodes.empty())
        return nullptr;
    return m_Nodes[static_cast<std::size_t>(std::rand()) % m_Nodes.size()];
}

void NodeCollection::RemoveNode(const NetNode* node)
{
    m_Nodes.erase(std::remove(m_Nodes.begin(), m_Nodes.end(), node), m_Nodes.end());
}
