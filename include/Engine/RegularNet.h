#pragma once
// A surface net: a regular grid over a ground mesh whose points over the mesh carry nodes with the ground height,
// each linked to its up to eight grid neighbours. The grass reads heights from it, scripted units walk it, ask it
// for random places, keep named node groups in it and search paths over its links (breadth-first waves, then a
// walk back that keeps away from the net's edges). Main thread only: every search writes the wave numbers of all
// nodes and the net's fronts.
#include "Engine/NetNode.h"
#include "Engine/NodeCollection.h"

#include <d3dx9math.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CDebugInfo;
class GeomObject;

// Switches the path search to its experimental walk back and straightening; nothing sets it in the programs.
extern bool g_bNetDebugMode;
bool IsNetDebugMode();

// True when the 3D distance between the points is below the distance.
bool ArePointsClose(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float distance);

class RegularNet
{
  public:
    // The most grid points a net takes; beyond it Init refuses the sizes (they come from files and tuning values).
    static constexpr std::int64_t kMaxGridPoints = 1 << 20;

    RegularNet();
    ~RegularNet();
    RegularNet(const RegularNet&) = delete;
    RegularNet& operator=(const RegularNet&) = delete;

    // Sizes the grid; a net that already has rows, nodes or collections is emptied first. Fewer than 2 columns or
    // rows leave the grid without rows; more than kMaxGridPoints points are refused with a log line (false).
    bool Init(float originX, float originY, float width, float depth, int columns, int rows);
    // Empties the net and takes the grid values as given, cell sizes included, without allocating rows: a net
    // described by a file it will not be built from.
    void SetGridValues(float width, float depth, float cellSizeX, float cellSizeY, float originX, float originY,
                       std::int32_t lastColumn, std::int32_t lastRow);
    // The node of the grid point with the given height, or null for a cell outside the grid. A node already there
    // is removed first (as by RemoveNode); before the net is linked it is reused in place at once.
    NetNode* AddNode(int row, int column, float z);
    // Deletes the node and every reference to it: its cell, the node list, the neighbours' links, the collections.
    void RemoveNode(int row, int column);
    // Removes the row's nodes (as RemoveNode) and frees the row; its cells read as empty from then on.
    void DeleteRow(int row);
    // Links every node to its grid neighbours (diagonals only where both orthogonal cells beside them have nodes)
    // with the cost 9 - the neighbour count of the target. Links of an earlier build are replaced.
    void BuildNeighbours();
    // Builds the node list and clears every node's mark.
    void PrepareNodes();
    // Every node in row-major order, collected once; nodes added later are not in it.
    void BuildNodeList();

    // Null for indices outside the grid.
    NetNode* GetNodeAt(int row, int column) const;
    NetNode* GetRandomNode();
    // A random node whose grid distance from the point's cell lies within the range; never one of the last row or
    // the last column.
    NetNode* GetRandomNodeInRange(float minDistance, float maxDistance, const D3DXVECTOR3& point);
    NetNode* GetNearestNode(const D3DXVECTOR3& point);
    // The work of the last GetNearestNode: every ring and every cell index its walk stepped through (far off the
    // grid: the nodes it compared).
    std::int64_t GetNearestNodeVisits() const { return m_NearestNodeVisits; }
    // The corner of the point's cell that points most towards the target, else the nearest node.
    NetNode* GetNodeTowards(const D3DXVECTOR3& point, const NetNode* target);
    // True when all four corners of the point's cell have nodes.
    bool IsCellInside(const D3DXVECTOR3& point) const;

    NodeCollection* FindNodeCollection(const std::string& name);
    NodeCollection* AddNodeCollection(const std::string& name);
    void AddNodeToCollection(const std::string& name, NetNode* node);
    void AddNodesInRadiusToCollection(const std::string& name, float radius, const D3DXVECTOR3& point);
    void AddNodesByBoxToCollection(const std::string& name, GeomObject* object);
    NetNode* GetRandomNodeFromCollection(const std::string& name);
    void ClearNodeCollections();
    std::size_t GetNodeCollectionCount() const { return m_Collections.size(); }

    // Every link as a white line of the debug overlay.
    void DrawDebug(CDebugInfo* debugInfo);

    float GetMinX() const { return m_fOriginX; }
    float GetMinY() const { return m_fOriginY; }
    float GetMaxX() const { return m_fOriginX + m_fWidth; }
    float GetMaxY() const { return m_fOriginY + m_fDepth; }
    float GetWidth() const { return m_fWidth; }
    float GetDepth() const { return m_fDepth; }
    float GetCellSizeX() const { return m_fCellSizeX; }
    float GetCellSizeY() const { return m_fCellSizeY; }
    float GetOriginX() const { return m_fOriginX; }
    float GetOriginY() const { return m_fOriginY; }
    std::int32_t GetLastRow() const { return m_nLastRow; }
    std::int32_t GetLastColumn() const { return m_nLastColumn; }
    float GetMinHeight() const { return m_fMinHeight; }
    float GetMaxHeight() const { return m_fMaxHeight; }
    std::size_t GetNodeCount() const { return m_Nodes.size(); }
    // Null out of range.
    NetNode* GetNodeByIndex(std::size_t index) const { return index < m_Nodes.size() ? m_Nodes[index] : nullptr; }
    const std::vector<NetNode*>& GetNodes() const { return m_Nodes; }
    bool IsNodeListBuilt() const { return m_bNodeListBuilt; }
    // The cell (row, column) of a point, truncated toward zero; may lie outside the grid.
    void GetCell(float x, float y, int* row, int* column) const;

    // Path search. The path runs from start to goal, both included; it is appended to (callers pass it empty) and
    // left unchanged when there is no path.
    bool FindPath(NetNode* start, NetNode* goal, std::vector<NetNode*>& path, bool thin);
    // From the corner of the point's cell that leads towards the goal.
    bool FindPathFromPoint(const D3DXVECTOR3& point, NetNode* goal, std::vector<NetNode*>& path, bool thin);
    // Whether every node can be reached from the first one of the node list (one search per node).
    bool AllNodeReachable();
    // One wave step k from the current front; stops at once when it reaches the goal.
    void ExpandWave(std::int32_t k, NetNode* goal);
    // The walk back from the goal over the waves; false (path unchanged) when the waves do not lead back.
    bool TracePath(NetNode* start, NetNode* goal, std::vector<NetNode*>& path);
    void ResetWaves();
    // The start when it is a neighbour of the node, else the neighbour one wave back with the smallest weight.
    NetNode* ChooseBackNeighbour(NetNode* node, NetNode* start);
    // Drops the nodes whose neighbours on the path are close enough to do without them.
    void PrunePath(std::vector<NetNode*>& path);
    bool PrunePathOnce(std::vector<NetNode*>& path, float factor);
    // The debug-mode thinning: drops nodes where the straight line stays over complete cells.
    void StraightenPath(std::vector<NetNode*>& path);
    bool IsSegmentOnNet(const D3DXVECTOR3& from, const D3DXVECTOR3& to, int count) const;
    bool IsPathFound() const { return m_bPathFound; }

  private:
    NetNode*& Cell(int row, int column);
    bool IsValidCell(int row, int column) const;
    // Takes the node out of the node list, the links, the collections and the fronts, then deletes it.
    void DestroyNode(NetNode* node);
    void Clear();
    // The grid as allocated (a net of fewer than 2 columns or rows has none).
    int RowCount() const { return static_cast<int>(m_Rows.size()); }
    int ColumnCount() const { return m_Rows.empty() ? 0 : m_nLastColumn + 1; }

    std::vector<std::unique_ptr<std::vector<NetNode*>>> m_Rows;
    bool m_bNodeListBuilt;
    std::vector<NetNode*> m_Nodes;
    float m_fWidth;
    float m_fDepth;
    float m_fCellSizeY;
    float m_fCellSizeX;
    float m_fOriginX;
    float m_fOriginY;
    std::int32_t m_nLastRow;
    std::int32_t m_nLastColumn;
    float m_fMinHeight;
    float m_fMaxHeight;
    std::unique_ptr<std::vector<NetNode*>> m_pFront;
    std::unique_ptr<std::vector<NetNode*>> m_pNextFront;
    bool m_bPathFound;
    std::vector<std::unique_ptr<NodeCollection>> m_Collections;
    std::int64_t m_NearestNodeVisits = 0;
    // Set by BuildNeighbours: from then on other nodes may hold links to any node.
    bool m_bLinked = false;
};
