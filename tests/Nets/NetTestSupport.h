#pragma once
// Nets drawn as text: one string per row (row 0 first), '#' a node, '.' no node; cells of size 1 from (0, 0).
#include "Engine/RegularNet.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

using Cell = std::pair<int, int>;

inline std::unique_ptr<RegularNet> MakeNet(const std::vector<std::string>& rows, bool finish = true, float cellX = 1.0f,
                                           float cellY = 1.0f)
{
    std::unique_ptr<RegularNet> net(new RegularNet);
    const int columns = static_cast<int>(rows.front().size());
    const int count = static_cast<int>(rows.size());
    net->Init(0.0f, 0.0f, cellX * static_cast<float>(columns - 1), cellY * static_cast<float>(count - 1), columns,
              count);
    for (int r = 0; r < count; ++r)
    {
        for (int c = 0; c < columns; ++c)
        {
            if (rows[static_cast<size_t>(r)][static_cast<size_t>(c)] == '#')
                net->AddNode(r, c, 0.0f);
        }
    }
    if (finish)
    {
        net->BuildNeighbours();
        net->PrepareNodes();
    }
    return net;
}

// The grid cell of a node of a net made by MakeNet with cells of size 1.
inline Cell CellOf(const NetNode* node)
{
    if (!node)
        return Cell(-99, -99);
    return Cell(static_cast<int>(node->y + 0.5f), static_cast<int>(node->x + 0.5f));
}

inline std::vector<Cell> CellsOf(const std::vector<NetNode*>& nodes)
{
    std::vector<Cell> cells;
    for (const NetNode* node : nodes)
        cells.push_back(CellOf(node));
    return cells;
}

inline std::vector<Cell> NeighbourCells(const NetNode* node)
{
    std::vector<Cell> cells;
    for (size_t i = 0; i < node->GetNeighbourCount(); ++i)
        cells.push_back(CellOf(node->GetNeighbour(i).m_pNode));
    return cells;
}
