/*
 * Keeps a rectangular grid of nodes and answers spatial questions about it. Init sizes the grid,
 * AddNode fills its cells, BuildNeighbours links and weights them, and a flat node list is
 * gathered on first need. GetCell turns a point into row and column, on which the range, inside,
 * nearest and towards queries rest. The rows own the nodes; the list, the links, the collections
 * and the two fronts merely point at them, so DestroyNode takes a node out of all these before
 * deleting it.
 */
#include "Engine/RegularNet.h"

#include "Engine/CDebugInfo.h"
#include "Engine/Log.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

bool g_bNetDebugMode = false;

bool IsNetDebugMode()
{
    return g_bNetDebugMode;
}

// The limit itself does not count as close: with distance 0 even equal points give false.
bool ArePointsClose(const D3DXVECTOR3& a, const D3DXVECTOR3& b, float distance)
{
    const D3DXVECTOR3 d = a - b;
    return D3DXVec3Length(&d) < distance;
}

namespace
{
// Truncation toward zero that stays defined for points far off the grid (and NaN, which lies nowhere).
int TruncateToCell(float value)
{
    // Converting a float beyond the range of int is undefined, so values stop at a billion either
    // way, which leaves room for the small additions callers make. Within the limits 2.9 gives 2
    // and -0.9 gives 0.
    constexpr float kFar = 1.0e9f;
    // Only NaN differs from itself; it is sent to the far negative side, where no cell can match.
    if (value != value)
        return -static_cast<int>(kFar);
    if (value >= kFar)
        return static_cast<int>(kFar);
    if (value <= -kFar)
        return -static_cast<int>(kFar);
    return static_cast<int>(value);
}
} // namespace

// The height range starts inside out, so the first node added sets both of its ends.
RegularNet::RegularNet()
    : m_bNodeListBuilt(false), m_fWidth(0.0f), m_fDepth(0.0f), m_fCellSizeY(0.0f), m_fCellSizeX(0.0f), m_fOriginX(0.0f),
      m_fOriginY(0.0f), m_nLastRow(0), m_nLastColumn(0), m_fMinHeight(FLT_MAX), m_fMaxHeight(-FLT_MAX),
      m_pFront(new std::vector<NetNode*>), m_pNextFront(new std::vector<NetNode*>), m_bPathFound(false)
{
}

RegularNet::~RegularNet()
{
    // The rows hold raw pointers, so destroying the vectors alone would not free the nodes.
    Clear();
}

void RegularNet::Clear()
{
    m_Collections.clear();
    for (auto& row : m_Rows)
    {
        if (!row)
            continue;
        // Nodes are deleted through the rows alone, where each stands in one cell; the other
        // containers repeat the same pointers.
        for (NetNode* node : *row)
            delete node;
    }
    m_Rows.clear();
    m_Nodes.clear();
    m_bNodeListBuilt = false;
    m_pFront->clear();
    m_pNextFront->clear();
    m_bPathFound = false;
    m_bLinked = false;
    m_fMinHeight = FLT_MAX;
    m_fMaxHeight = -FLT_MAX;
}

bool RegularNet::Init(float originX, float originY, float width, float depth, int columns, int rows)
{
    // A net is sized once; a second call starts over instead of dropping the old rows.
    Clear();
    // The product is taken in 64 bits, so large counts cannot overflow before they are compared.
    if (columns >= 2 && rows >= 2 && static_cast<std::int64_t>(columns) * rows > kMaxGridPoints)
    {
        LogPrintf(&g_MainLog, "Error: a surface net of %d x %d points is too large (at most %lld).\n", columns, rows,
                  static_cast<long long>(kMaxGridPoints));
        // The measures go back to zero along with the rows, so nothing of a refused net remains.
        m_fWidth = m_fDepth = m_fCellSizeX = m_fCellSizeY = m_fOriginX = m_fOriginY = 0.0f;
        m_nLastColumn = m_nLastRow = 0;
        return false;
    }
    m_nLastColumn = columns - 1;
    m_nLastRow = rows - 1;
    m_fOriginX = originX;
    m_fOriginY = originY;
    m_fWidth = width;
    m_fDepth = depth;
    // A number of points spans one cell fewer: width 100 with 11 columns gives cells of 10 and a
    // last column of 10.
    m_fCellSizeX = width / static_cast<float>(columns - 1);
    m_fCellSizeY = depth / static_cast<float>(rows - 1);
    // Fewer than two points in either direction leave the net without rows, which still counts as
    // success; GetNodeAt then finds nothing.
    if (columns < 2 || rows < 2)
        return true;
    m_Rows.resize(static_cast<std::size_t>(rows));
    for (auto& row : m_Rows)
        row.reset(new std::vector<NetNode*>(static_cast<std::size_t>(columns), nullptr));
    return true;
}

// Takes the measures as given and allocates no rows, so right after this call IsValidCell refuses
// every cell.
void RegularNet::SetGridValues(float width, float depth, float cellSizeX, float cellSizeY, float originX, float originY,
                               std::int32_t lastColumn, std::int32_t lastRow)
{
    // Rows sized for the old grid must not stay under the new counts.
    Clear();
    m_fWidth = width;
    m_fDepth = depth;
    m_fCellSizeX = cellSizeX;
    m_fCellSizeY = cellSizeY;
    m_fOriginX = originX;
    m_fOriginY = originY;
    m_nLastColumn = lastColumn;
    m_nLastRow = lastRow;
}

// Tests against the rows really held, not against the stored counts: a row taken out by DeleteRow
// is null, and its cells are invalid.
bool RegularNet::IsValidCell(int row, int column) const
{
    if (row < 0 || column < 0 || static_cast<std::size_t>(row) >= m_Rows.size())
        return false;
    const auto& cells = m_Rows[static_cast<std::size_t>(row)];
    return cells && static_cast<std::size_t>(column) < cells->size();
}

// Unchecked, so IsValidCell must have agreed first. The reference lets callers fill or empty the
// cell.
NetNode*& RegularNet::Cell(int row, int column)
{
    return (*m_Rows[static_cast<std::size_t>(row)])[static_cast<std::size_t>(column)];
}

NetNode* RegularNet::GetNodeAt(int row, int column) const
{
    if (!IsValidCell(row, column))
        return nullptr;
    return (*m_Rows[static_cast<std::size_t>(row)])[static_cast<std::size_t>(column)];
}

// y selects the row and x the column: with origin 0 and cells of 2, the point (5, 3) gives column
// 2 and row 1. The result may lie outside the grid, so callers check it or go through GetNodeAt.
void RegularNet::GetCell(float x, float y, int* row, int* column) const
{
    *row = TruncateToCell((y - m_fOriginY) / m_fCellSizeY);
    *column = TruncateToCell((x - m_fOriginX) / m_fCellSizeX);
}

NetNode* RegularNet::AddNode(int row, int column, float z)
{
    if (!IsValidCell(row, column))
        return nullptr;
    if (NetNode* old = Cell(row, column))
    {
        // A file that repeats a record replaces the node again and again: while nothing can hold the node (no
        // links, node list, collection or front yet), it is taken over in place instead of swept out of the grid.
        if (!m_bLinked && !m_bNodeListBuilt && m_Collections.empty() && m_pFront->empty() && m_pNextFront->empty())
        {
            // x and y stay, because the cell is the same.
            old->z = z;
            old->m_nWave = 0;
            old->m_fMark = FLT_MAX;
            old->ClearNeighbours();
            // The range only widens; a height that is replaced is not taken out of it.
            m_fMinHeight = std::min(m_fMinHeight, z);
            m_fMaxHeight = std::max(m_fMaxHeight, z);
            return old;
        }
        RemoveNode(row, column);
    }
    // The position follows from the cell: column 3 with origin 10 and cells of 2 stands at x = 16.
    NetNode* node = new NetNode(m_fOriginX + static_cast<float>(column) * m_fCellSizeX,
                                m_fOriginY + static_cast<float>(row) * m_fCellSizeY, z);
    Cell(row, column) = node;
    m_fMinHeight = std::min(m_fMinHeight, z);
    m_fMaxHeight = std::max(m_fMaxHeight, z);
    return node;
}

// Callers empty the node's cell first, because it is not touched here and would be left pointing
// at freed memory.
void RegularNet::DestroyNode(NetNode* node)
{
    // The list is mended in place, so m_bNodeListBuilt can stay as it is.
    m_Nodes.erase(std::remove(m_Nodes.begin(), m_Nodes.end(), node), m_Nodes.end());
    // Links may have been added by hand in one direction only, so every node is asked.
    for (auto& row : m_Rows)
    {
        if (!row)
            continue;
        for (NetNode* other : *row)
        {
            if (other && !other->m_Neighbours.empty())
                other->RemoveNeighbour(node);
        }
    }
    for (auto& collection : m_Collections)
        collection->RemoveNode(node);
    m_pFront->erase(std::remove(m_pFront->begin(), m_pFront->end(), node), m_pFront->end());
    m_pNextFront->erase(std::remove(m_pNextFront->begin(), m_pNextFront->end(), node), m_pNextFront->end());
    delete node;
}

void RegularNet::RemoveNode(int row, int column)
{
    if (!IsValidCell(row, column))
        return;
    NetNode* node = Cell(row, column);
    if (!node)
        return;
    Cell(row, column) = nullptr;
    DestroyNode(node);
}

void RegularNet::DeleteRow(int row)
{
    if (row < 0 || static_cast<std::size_t>(row) >= m_Rows.size() || !m_Rows[static_cast<std::size_t>(row)])
        return;
    std::vector<NetNode*>& cells = *m_Rows[static_cast<std::size_t>(row)];
    for (NetNode*& node : cells)
    {
        NetNode* gone = node;
        // Emptied before the call, since DestroyNode walks this row too and must not meet a node
        // that is already deleted.
        node = nullptr;
        if (gone)
            DestroyNode(gone);
    }
    // The row becomes null but keeps its place, so the indices of the rows after it do not shift.
    m_Rows[static_cast<std::size_t>(row)].reset();
}

// Works in three passes. Clearing first lets a repeated call start afresh instead of doubling the
// links, and the weights come last because they read the finished link count of each target.
void RegularNet::BuildNeighbours()
{
    // From now on nodes may point at each other, so AddNode no longer takes one over in place.
    m_bLinked = true;
    for (int r = 0; r < RowCount(); ++r)
    {
        for (int c = 0; c < ColumnCount(); ++c)
        {
            if (NetNode* node = GetNodeAt(r, c))
                node->ClearNeighbours();
        }
    }
    for (int r = 0; r < RowCount(); ++r)
    {
        for (int c = 0; c < ColumnCount(); ++c)
        {
            NetNode* node = GetNodeAt(r, c);
            if (!node)
                continue;
            NetNode* up = GetNodeAt(r - 1, c);
            NetNode* right = GetNodeAt(r, c + 1);
            NetNode* down = GetNodeAt(r + 1, c);
            NetNode* left = GetNodeAt(r, c - 1);
            // AddNeighbour ignores null, so cells on the border or beside a hole need no test
            // here.
            node->AddNeighbour(up);
            node->AddNeighbour(right);
            node->AddNeighbour(down);
            node->AddNeighbour(left);
            // A diagonal step needs both cells beside it, so that no route cuts a corner of the net.
            if (up)
            {
                if (left)
                    node->AddNeighbour(GetNodeAt(r - 1, c - 1));
                if (right)
                    node->AddNeighbour(GetNodeAt(r - 1, c + 1));
            }
            if (down)
            {
                if (left)
                    node->AddNeighbour(GetNodeAt(r + 1, c - 1));
                if (right)
                    node->AddNeighbour(GetNodeAt(r + 1, c + 1));
            }
        }
    }
    // Nodes with fewer neighbours lie on the edge of the net; entering them costs more.
    for (int r = 0; r < RowCount(); ++r)
    {
        for (int c = 0; c < ColumnCount(); ++c)
        {
            NetNode* node = GetNodeAt(r, c);
            if (!node)
                continue;
            // The weight depends on the node being entered: an inner node with eight links costs
            // 1, one on a straight edge with five costs 4, a corner with three costs 6. It
            // replaces the distance stored by AddNeighbour.
            for (NetNeighbour& link : node->m_Neighbours)
                link.m_fWeight = 9.0f - static_cast<float>(link.m_pNode->m_Neighbours.size());
        }
    }
}

void RegularNet::BuildNodeList()
{
    // The list is gathered once; after that DestroyNode takes nodes out of it, and Clear makes the
    // next call gather it anew.
    if (m_bNodeListBuilt)
        return;
    m_Nodes.clear();
    for (auto& row : m_Rows)
    {
        if (!row)
            continue;
        for (NetNode* node : *row)
        {
            if (node)
                m_Nodes.push_back(node);
        }
    }
    m_bNodeListBuilt = true;
}

void RegularNet::PrepareNodes()
{
    // The marks are cleared through the list, so it has to exist first.
    BuildNodeList();
    for (NetNode* node : m_Nodes)
        node->ClearMark();
}

NetNode* RegularNet::GetRandomNode()
{
    BuildNodeList();
    if (m_Nodes.empty())
        return nullptr;
    return m_Nodes[static_cast<std::size_t>(std::rand()) % m_Nodes.size()];
}

NetNode* RegularNet::GetRandomNodeInRange(float minDistance, float maxDistance, const D3DXVECTOR3& point)
{
    int r0 = 0;
    int c0 = 0;
    GetCell(point.x, point.y, &r0, &c0);
    // The search box in cells, cut to the grid. With c0 = 10, cells of 2 and maxDistance 5, the
    // columns run from 7 (7.5 truncated) to 12 (12.5 truncated).
    const int firstColumn = std::max(0, TruncateToCell(static_cast<float>(c0) - maxDistance / m_fCellSizeX));
    const int lastColumn =
        std::min(TruncateToCell(static_cast<float>(c0) + maxDistance / m_fCellSizeX), m_nLastColumn - 1);
    const int firstRow = std::max(0, TruncateToCell(static_cast<float>(r0) - maxDistance / m_fCellSizeY));
    const int lastRow = std::min(TruncateToCell(static_cast<float>(r0) + maxDistance / m_fCellSizeY), m_nLastRow - 1);
    std::vector<NetNode*> found;
    for (int c = firstColumn; c <= lastColumn; ++c)
    {
        for (int r = firstRow; r <= lastRow; ++r)
        {
            NetNode* node = GetNodeAt(r, c);
            if (!node)
                continue;
            // From the cell offsets, not from the node positions.
            const float dy = static_cast<float>(r0 - r) * m_fCellSizeY;
            const float dx = static_cast<float>(c0 - c) * m_fCellSizeX;
            const float d = std::sqrt(dy * dy + dx * dx);
            // The box reaches further than the range: column 7 in that example is three cells, or
            // 6, away and drops out here. Both limits are inclusive, and height plays no part.
            if (minDistance <= d && d <= maxDistance)
                found.push_back(node);
        }
    }
    if (found.empty())
        return nullptr;
    return found[static_cast<std::size_t>(std::rand()) % found.size()];
}

bool RegularNet::IsCellInside(const D3DXVECTOR3& point) const
{
    int r = 0;
    int c = 0;
    GetCell(point.x, point.y, &r, &c);
    // A cell needs a row and a column after it, so a point on the last row or column is not
    // inside.
    if (r < 0 || c < 0 || r + 1 > m_nLastRow || c + 1 > m_nLastColumn)
        return false;
    // A hole at any of the four corners makes the cell count as outside.
    return GetNodeAt(r, c) && GetNodeAt(r, c + 1) && GetNodeAt(r + 1, c + 1) && GetNodeAt(r + 1, c);
}

// Looks in the point's own cell, then in square rings of cells around it, and returns the first
// node met. Within a ring the walk order decides, not the measured distance; only the plain search
// for far points compares distances. Null means that no node was found.
NetNode* RegularNet::GetNearestNode(const D3DXVECTOR3& point)
{
    BuildNodeList();
    m_NearestNodeVisits = 0;
    // The work is counted where it is done: every ring and every row or column index a ring's walk steps through.
    auto look = [this](std::int64_t row, std::int64_t column) { return GetNodeAt(int(row), int(column)); };
    int r = 0;
    int c = 0;
    GetCell(point.x, point.y, &r, &c);
    if (r < 0 || r >= m_nLastRow || c < 0 || c >= m_nLastColumn)
    {
        // The number of cells by which the point lies beyond the grid; an axis on which it is
        // inside gives zero or less and does not raise the maximum.
        const std::int64_t dr = r < 0 ? -static_cast<std::int64_t>(r) : static_cast<std::int64_t>(r) - m_nLastRow;
        const std::int64_t dc = c < 0 ? -static_cast<std::int64_t>(c) : static_cast<std::int64_t>(c) - m_nLastColumn;
        // With 100 nodes, a point 10 cells off is searched plainly (100 >= 100), one 3 cells off
        // by rings (9 < 100).
        const std::int64_t m = std::max(dr, dc);
        // Far off the net a plain search over the nodes is cheaper than the rings.
        if (m * m >= static_cast<std::int64_t>(m_Nodes.size()))
        {
            m_NearestNodeVisits = static_cast<std::int64_t>(m_Nodes.size());
            NetNode* nearest = nullptr;
            float best = FLT_MAX;
            for (NetNode* node : m_Nodes)
            {
                const D3DXVECTOR3 d = node->GetPosition() - point;
                const float distance = D3DXVec3Length(&d);
                // The first node is taken whatever its distance, so even a point with NaN in x
                // gets an answer.
                if (!nearest || distance < best)
                {
                    nearest = node;
                    best = distance;
                }
            }
            return nearest;
        }
    }
    ++m_NearestNodeVisits;
    if (NetNode* node = look(r, c))
        return node;
    if (m_Rows.empty())
        return nullptr;
    // Rings past the grid edge farthest from the point hold no cell, and only the part of a ring inside the grid
    // is walked: a net of few rows but many columns (or none at all) is searched in time of its size.
    const std::int64_t reach = std::max({static_cast<std::int64_t>(r), static_cast<std::int64_t>(m_nLastRow) - r,
                                         static_cast<std::int64_t>(c), static_cast<std::int64_t>(m_nLastColumn) - c});
    // With last row 10, last column 20 and a start at row 2, column 3, reach is 17, so the walk
    // ends at ring 17 instead of 21.
    const std::int64_t rings = std::min<std::int64_t>(std::max(m_nLastRow, m_nLastColumn) + 1, reach);
    // Ring 2 around row 4, column 6 is rows 2 and 6 over columns 4 to 8, then columns 4 and 8 over
    // rows 3 to 5.
    for (std::int64_t k = 1; k <= rings; ++k)
    {
        ++m_NearestNodeVisits;
        const std::int64_t top = r - k;
        const std::int64_t bottom = r + k;
        const std::int64_t left = c - k;
        const std::int64_t right = c + k;
        const bool topInside = top >= 0 && top <= m_nLastRow;
        const bool bottomInside = bottom >= 0 && bottom <= m_nLastRow;
        const bool leftInside = left >= 0 && left <= m_nLastColumn;
        const bool rightInside = right >= 0 && right <= m_nLastColumn;
        if (topInside || bottomInside)
        {
            // Top and bottom are walked together over their full width, corners included, cut to
            // the grid.
            for (std::int64_t column = std::max<std::int64_t>(left, 0),
                              last = std::min<std::int64_t>(right, m_nLastColumn);
                 column <= last; ++column)
            {
                ++m_NearestNodeVisits;
                if (topInside)
                    if (NetNode* node = look(top, column))
                        return node;
                if (bottomInside)
                    if (NetNode* node = look(bottom, column))
                        return node;
            }
        }
        if (!leftInside && !rightInside)
            continue;
        // The corners were covered above, so the sides start one row in and end one row early.
        for (std::int64_t row = std::max<std::int64_t>(top + 1, 0),
                          last = std::min<std::int64_t>(bottom - 1, m_nLastRow);
             row <= last; ++row)
        {
            ++m_NearestNodeVisits;
            if (leftInside)
                if (NetNode* node = look(row, left))
                    return node;
            if (rightInside)
                if (NetNode* node = look(row, right))
                    return node;
        }
    }
    return nullptr;
}

// Picks the corner of the point's cell that lies most nearly in the direction of the target, a
// single step rather than a route. Null comes back for no target, for a point already at the
// target, or when the net has no node to fall back on.
NetNode* RegularNet::GetNodeTowards(const D3DXVECTOR3& point, const NetNode* target)
{
    if (!target)
        return nullptr;
    int r = 0;
    int c = 0;
    GetCell(point.x, point.y, &r, &c);
    NetNode* corners[4] = {GetNodeAt(r, c), GetNodeAt(r, c + 1), GetNodeAt(r + 1, c + 1), GetNodeAt(r + 1, c)};
    const D3DXVECTOR3 d = target->GetPosition() - point;
    // At the target there is no direction, and dLength would be a zero divisor below.
    if (d.x == 0.0f && d.y == 0.0f && d.z == 0.0f)
        return nullptr;
    const float dLength = D3DXVec3Length(&d);
    NetNode* choice = nullptr;
    float best = 0.0f;
    for (NetNode* corner : corners)
    {
        if (!corner)
            continue;
        const D3DXVECTOR3 v = corner->GetPosition() - point;
        // A point standing on a corner gets that node at once, wherever the target lies; its zero
        // length could not be divided by.
        if (v.x == 0.0f && v.y == 0.0f && v.z == 0.0f)
            return corner;
        // The cosine of the angle between the two directions: with the target straight along x, a
        // corner at offset (1, 1, 0) scores about 0.71 and one at (-1, 0, 0) scores -1.
        const float score = D3DXVec3Dot(&d, &v) / (dLength * D3DXVec3Length(&v));
        // The floor of 0 drops corners that lie behind the point. On a tie the later corner wins.
        if (score >= (choice ? best : 0.0f))
        {
            choice = corner;
            best = score;
        }
    }
    // Reached without a choice when the corners are missing or all lie behind.
    return choice ? choice : GetNearestNode(point);
}

// AddNodeCollection does not test for a name in use; of two collections with the same name the one
// added first is found.
NodeCollection* RegularNet::FindNodeCollection(const std::string& name)
{
    for (auto& collection : m_Collections)
    {
        if (collection->m_Name == name)
            return collection.get();
    }
    return nullptr;
}

NodeCollection* RegularNet::AddNodeCollection(const std::string& name)
{
    // The collection is an object of its own on the heap, so the returned pointer survives growth
    // of the vector. It ends with ClearNodeCollections or Clear.
    m_Collections.emplace_back(new NodeCollection(name, this));
    return m_Collections.back().get();
}

void RegularNet::AddNodeToCollection(const std::string& name, NetNode* node)
{
    // A collection comes into being with the first node added under its name.
    NodeCollection* collection = FindNodeCollection(name);
    if (!collection)
        collection = AddNodeCollection(name);
    collection->AddNode(node);
}

void RegularNet::AddNodesInRadiusToCollection(const std::string& name, float radius, const D3DXVECTOR3& point)
{
    NodeCollection* collection = FindNodeCollection(name);
    if (!collection)
        collection = AddNodeCollection(name);
    collection->AddNodesInRadius(radius, point);
}

void RegularNet::AddNodesByBoxToCollection(const std::string& name, GeomObject* object)
{
    NodeCollection* collection = FindNodeCollection(name);
    if (!collection)
        collection = AddNodeCollection(name);
    collection->AddNodes(object);
}

NetNode* RegularNet::GetRandomNodeFromCollection(const std::string& name)
{
    NodeCollection* collection = FindNodeCollection(name);
    // Asking does not create a collection: an unknown name gives null, as an empty collection
    // does.
    return collection ? collection->GetRandomNode() : nullptr;
}

void RegularNet::ClearNodeCollections()
{
    // Only the collections go; their nodes stay in the grid.
    m_Collections.clear();
}

void RegularNet::DrawDebug(CDebugInfo* debugInfo)
{
    if (!debugInfo)
        return;
    const D3DXCOLOR white(255.0f, 255.0f, 255.0f, 255.0f);
    for (int r = 0; r < RowCount(); ++r)
    {
        for (int c = 0; c < ColumnCount(); ++c)
        {
            NetNode* node = GetNodeAt(r, c);
            if (!node)
                continue;
            // A link held by both nodes is drawn twice, once from each end. The target needs no
            // null test, since AddNeighbour refuses null and DestroyNode removes links to a node
            // before deleting it.
            for (const NetNeighbour& link : node->m_Neighbours)
                debugInfo->DrawLine(node->GetPosition(), link.m_pNode->GetPosition(), white);
        }
    }
}
