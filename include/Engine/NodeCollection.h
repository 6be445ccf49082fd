#pragma once
// A named group of nodes of one surface net (scripts keep places there). It owns only its name and its list;
// the same node may be in it more than once.
#include <d3dx9math.h>

#include <cstddef>
#include <string>
#include <vector>

class GeomObject;
class NetNode;
class RegularNet;

class NodeCollection
{
  public:
    NodeCollection(const std::string& name, RegularNet* net);

    std::string GetName() const { return m_Name; }
    void AddNode(NetNode* node);
    // Every node of the net's node list within the radius (3D) of the point, in list order.
    void AddNodesInRadius(float radius, const D3DXVECTOR3& point);
    // Not implemented: logs so and adds nothing.
    void AddNodes(GeomObject* object);
    // Null when empty.
    NetNode* GetRandomNode() const;

    std::size_t GetNodeCount() const { return m_Nodes.size(); }
    // Null out of range.
    NetNode* GetNode(std::size_t index) const { return index < m_Nodes.size() ? m_Nodes[index] : nullptr; }
    // Drops every entry of the node (the net calls this when the node goes).
    void RemoveNode(const NetNode* node);

    RegularNet* m_pNet;
    std::string m_Name;
    std::vector<NetNode*> m_Nodes;
};
