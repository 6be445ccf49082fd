#pragma once
// One grid point of a surface net: its position (z is the ground height) and its links to the neighbouring grid
// points, each with the cost of stepping there. Links point into the same net and own nothing.
#include <d3dx9math.h>

#include <cstddef>
#include <cstdint>
#include <vector>

class NetNode;

struct NetNeighbour
{
    float m_fWeight;
    NetNode* m_pNode;
};

class NetNode
{
  public:
    // Wave numbers of the path search.
    static constexpr std::int32_t kUnreached = 0x7FFFFFFF;
    static constexpr std::int32_t kStartWave = -1;

    NetNode(float x, float y, float z);
    NetNode(const NetNode&) = delete;
    NetNode& operator=(const NetNode&) = delete;

    D3DXVECTOR3 GetPosition() const { return D3DXVECTOR3(x, y, z); }
    float GetZ() const { return z; }
    std::int32_t GetWave() const { return m_nWave; }
    void SetWave(std::int32_t wave) { m_nWave = wave; }
    float GetMark() const { return m_fMark; }
    void ClearMark() { m_fMark = 0.0f; }

    std::size_t GetNeighbourCount() const { return m_Neighbours.size(); }
    // {0, null} out of range.
    NetNeighbour GetNeighbour(std::size_t index) const;
    // Ignored out of range.
    void SetNeighbourWeight(std::size_t index, float weight);
    // Appends the node with its 3D distance as the weight; null is ignored.
    void AddNeighbour(NetNode* node);
    // Drops every link to the node; returns how many there were.
    std::size_t RemoveNeighbour(const NetNode* node);
    void ClearNeighbours() { m_Neighbours.clear(); }

    float x;
    float y;
    float z;
    std::int32_t m_nWave;
    std::vector<NetNeighbour> m_Neighbours;
    float m_fMark;
};
