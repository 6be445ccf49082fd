/*
 * Builds small grids of nodes and checks their links, lookups, random choices, named collections
 * and changes to the grid. The tests rely on a fixed order: Init sizes the grid, AddNode fills it,
 * BuildNeighbours links the nodes and PrepareNodes lists them, which MakeNet does in one call. The
 * grid and the node list are separate, so a node can be found by row and column and still be
 * missing from the list. Cells are (row, column) while points are (x, y).
 */
#include "Engine/CDebugInfo.h"
#include "Engine/RegularNet.h"

#include "NetTestSupport.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <set>

namespace
{
const std::vector<std::string> kFull3 = {"###", "###", "###"};

// Compares addresses and never reads through node, so it can be asked about a node that has been
// removed.
bool Contains(const std::vector<NetNode*>& nodes, const NetNode* node)
{
    return std::find(nodes.begin(), nodes.end(), node) != nodes.end();
}

// Walks the grid instead of the node list, so it also sees nodes that were not listed. The node is
// only compared by address.
bool AnyLinkTo(const RegularNet& net, const NetNode* node)
{
    // GetLastRow and GetLastColumn are indices, not counts, hence the inclusive limits.
    for (int r = 0; r <= net.GetLastRow(); ++r)
    {
        for (int c = 0; c <= net.GetLastColumn(); ++c)
        {
            const NetNode* other = net.GetNodeAt(r, c);
            // Holes and deleted rows give null here.
            if (!other)
                continue;
            for (const NetNeighbour& link : other->m_Neighbours)
            {
                if (link.m_pNode == node)
                    return true;
            }
        }
    }
    return false;
}
} // namespace

TEST(NetNodeLinks, WeightsStartAsDistancesAndOutOfRangeIndicesAreHarmless)
{
    NetNode a(0, 0, 0);
    NetNode b(3, 4, 12);
    EXPECT_EQ(a.GetWave(), 0);
    // A new node carries the largest float as its mark until ClearMark or PrepareNodes sets it to
    // 0.
    EXPECT_EQ(a.GetMark(), FLT_MAX);
    // A null neighbour is ignored, so the count below is 1.
    a.AddNeighbour(nullptr);
    a.AddNeighbour(&b);
    ASSERT_EQ(a.GetNeighbourCount(), 1u);
    // The distance is taken in 3D: the root of 3 x 3 + 4 x 4 + 12 x 12 = 169 is 13.
    EXPECT_FLOAT_EQ(a.GetNeighbour(0).m_fWeight, 13.0f);
    EXPECT_EQ(a.GetNeighbour(0).m_pNode, &b);

    // An index past the end gives an empty link, weight 0 and no node, so callers must check the
    // pointer.
    const NetNeighbour none = a.GetNeighbour(1);
    EXPECT_EQ(none.m_fWeight, 0.0f);
    EXPECT_EQ(none.m_pNode, nullptr);
    // Writing past the end changes nothing; the next line shows a valid index being set.
    a.SetNeighbourWeight(5, 7.0f);
    a.SetNeighbourWeight(0, 2.5f);
    EXPECT_EQ(a.GetNeighbour(0).m_fWeight, 2.5f);
    a.ClearMark();
    EXPECT_EQ(a.GetMark(), 0.0f);
}

TEST(RegularNetBuild, ConstructionAndInitSetTheGridValues)
{
    RegularNet net;
    // The limits start the wrong way round, so that the first node added sets them both.
    EXPECT_EQ(net.GetMinHeight(), FLT_MAX);
    EXPECT_EQ(net.GetMaxHeight(), -FLT_MAX);
    // The arguments are origin, size, columns and rows. Four columns leave three gaps, so a cell
    // is 30 / 3 = 10 wide; five rows give 8 / 4 = 2.
    ASSERT_TRUE(net.Init(10, 20, 30, 8, 4, 5));
    EXPECT_EQ(net.GetLastColumn(), 3);
    EXPECT_EQ(net.GetLastRow(), 4);
    EXPECT_EQ(net.GetCellSizeX(), 10.0f);
    EXPECT_EQ(net.GetCellSizeY(), 2.0f);
    EXPECT_EQ(net.GetMinX(), 10.0f);
    EXPECT_EQ(net.GetMaxX(), 40.0f);
    EXPECT_EQ(net.GetMinY(), 20.0f);
    EXPECT_EQ(net.GetMaxY(), 28.0f);
    NetNode* node = net.AddNode(4, 3, 7.5f);
    ASSERT_NE(node, nullptr);
    // Column 3 gives x = 10 + 3 x 10 = 40 and row 4 gives y = 20 + 4 x 2 = 28.
    EXPECT_EQ(node->GetPosition(), D3DXVECTOR3(40, 28, 7.5f));
    net.AddNode(0, 0, -2.0f);
    EXPECT_EQ(net.GetMinHeight(), -2.0f);
    EXPECT_EQ(net.GetMaxHeight(), 7.5f);
    // Five rows end at index 4, so row 5 is refused, as is column -1 below.
    EXPECT_EQ(net.AddNode(5, 0, 1.0f), nullptr);
    EXPECT_EQ(net.AddNode(0, -1, 1.0f), nullptr);
}

TEST(RegularNetBuild, NeighboursInOrderWithTheirWeights)
{
    // Weights are 9 - the neighbour count of the target: corners 6, edges 4, the centre 1.
    struct Case
    {
        Cell cell;
        std::vector<Cell> neighbours;
        std::vector<float> weights;
    };
    // The order is row above, next column, row below, previous column, and then the four diagonals
    // starting with those above. Route searches depend on it when weights are equal, so changing
    // it can change routes.
    const Case cases[] = {
        {{0, 0}, {{0, 1}, {1, 0}, {1, 1}}, {4, 4, 1}},
        {{0, 1}, {{0, 2}, {1, 1}, {0, 0}, {1, 0}, {1, 2}}, {6, 1, 6, 4, 4}},
        {{1, 1}, {{0, 1}, {1, 2}, {2, 1}, {1, 0}, {0, 0}, {0, 2}, {2, 0}, {2, 2}}, {4, 4, 4, 4, 6, 6, 6, 6}},
        {{2, 2}, {{1, 2}, {2, 1}, {1, 1}}, {4, 4, 1}},
        {{1, 0}, {{0, 0}, {1, 1}, {2, 0}, {0, 1}, {2, 1}}, {6, 1, 6, 4, 4}},
    };
    auto net = MakeNet(kFull3);
    for (const Case& c : cases)
    {
        const NetNode* node = net->GetNodeAt(c.cell.first, c.cell.second);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(NeighbourCells(node), c.neighbours) << c.cell.first << "," << c.cell.second;
        // Bounded by both sizes, so a missing neighbour shows up as a failed comparison above and
        // not as a read past the expected weights.
        for (size_t i = 0; i < c.weights.size() && i < node->GetNeighbourCount(); ++i)
            EXPECT_EQ(node->GetNeighbour(i).m_fWeight, c.weights[i]) << c.cell.first << "," << c.cell.second;
    }
}

TEST(RegularNetBuild, DiagonalsNeedBothCellsBesideThem)
{
    struct Case
    {
        std::vector<std::string> rows;
        Cell cell;
        std::vector<Cell> neighbours;
    };
    // For (1, 1) without (0, 1), both upper diagonals go because each would pass that gap, while
    // the lower two stay. In the last drawing (1, 2) has neither (0, 2) nor (1, 1) beside it, so
    // only the node below is left.
    const Case cases[] = {
        // (0, 1) removed: (0, 0) keeps only (1, 0); the diagonal (1, 1) would cut the corner.
        {{"#.#", "###", "###"}, {0, 0}, {{1, 0}}},
        {{"#.#", "###", "###"}, {1, 1}, {{1, 2}, {2, 1}, {1, 0}, {2, 0}, {2, 2}}},
        {{"##.", "#.#", ".##"}, {0, 0}, {{0, 1}, {1, 0}}},
        {{"##.", "#.#", ".##"}, {1, 2}, {{2, 2}}},
    };
    for (const Case& c : cases)
    {
        auto net = MakeNet(c.rows);
        const NetNode* node = net->GetNodeAt(c.cell.first, c.cell.second);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ(NeighbourCells(node), c.neighbours) << c.rows[0] << "/" << c.rows[1];
    }
}

// The route search goes back from the goal through the goal's own links, so a link in one
// direction only would make a reachable goal fail. The uneven drawing mixes holes, edges and full
// cells.
TEST(RegularNetBuild, EveryLinkExistsInBothDirections)
{
    auto net = MakeNet({"##.##", "#####", ".#.##", "####."});
    for (NetNode* node : net->GetNodes())
    {
        for (const NetNeighbour& link : node->m_Neighbours)
        {
            const auto& back = link.m_pNode->m_Neighbours;
            EXPECT_TRUE(
                std::any_of(back.begin(), back.end(), [&](const NetNeighbour& l) { return l.m_pNode == node; }));
        }
    }
}

TEST(RegularNetBuild, BuildingTwiceGivesTheSameLinks)
{
    auto net = MakeNet(kFull3);
    const std::vector<Cell> before = NeighbourCells(net->GetNodeAt(1, 1));
    net->BuildNeighbours();
    EXPECT_EQ(NeighbourCells(net->GetNodeAt(1, 1)), before);
    // The links are replaced, not added to: otherwise the corner would now have six.
    EXPECT_EQ(net->GetNodeAt(0, 0)->GetNeighbourCount(), 3u);
}

TEST(RegularNetBuild, PreparingListsTheNodesRowByRowAndClearsTheirMarks)
{
    // The second argument leaves out both BuildNeighbours and PrepareNodes, so the nodes are in
    // the grid but not in the list.
    auto net = MakeNet({"#.#", ".##"}, false);
    EXPECT_EQ(net->GetNodeCount(), 0u);
    EXPECT_EQ(net->GetNodeAt(0, 0)->GetMark(), FLT_MAX);
    net->PrepareNodes();
    EXPECT_EQ(CellsOf(net->GetNodes()), (std::vector<Cell>{{0, 0}, {0, 2}, {1, 1}, {1, 2}}));
    for (NetNode* node : net->GetNodes())
        EXPECT_EQ(node->GetMark(), 0.0f);
    // Holes take no index: the four nodes are numbered 0 to 3 in row order.
    EXPECT_EQ(net->GetNodeByIndex(3), net->GetNodeAt(1, 2));
}

TEST(RegularNetLookups, GetNodeAtOutsideTheGridIsNull)
{
    auto net = MakeNet(kFull3);
    const Cell outside[] = {{-1, 0}, {0, -1}, {3, 0}, {0, 3}, {-1, -1}, {1000000, 1}};
    for (const Cell& cell : outside)
        EXPECT_EQ(net->GetNodeAt(cell.first, cell.second), nullptr) << cell.first << "," << cell.second;
    EXPECT_NE(net->GetNodeAt(2, 2), nullptr);
}

TEST(RegularNetLookups, GetNodeByIndexIsNullPastTheList)
{
    auto net = MakeNet(kFull3);
    // Nine nodes end at index 8.
    EXPECT_NE(net->GetNodeByIndex(8), nullptr);
    EXPECT_EQ(net->GetNodeByIndex(9), nullptr);
    // As an unsigned size, -1 becomes the largest index there is.
    EXPECT_EQ(net->GetNodeByIndex(static_cast<size_t>(-1)), nullptr);
    RegularNet empty;
    EXPECT_EQ(empty.GetNodeByIndex(0), nullptr);
}

TEST(RegularNetLookups, IsCellInsideNeedsAllFourCorners)
{
    struct Case
    {
        D3DXVECTOR3 point;
        bool inside;
    };
    // The missing node (1, 2) is a corner of both cells in column 1. The last row and the last
    // column begin no cell, so y = 2.5 and x = 2.0 fail for want of corners beyond them.
    auto net = MakeNet({"###", "##.", "###"});
    // Cells truncate toward zero: a point just left of the net still lies in column 0.
    const Case cases[] = {
        {{0.5f, 0.5f, 0}, true},  {{1.5f, 0.5f, 0}, false},  {{0.5f, 1.5f, 0}, true},
        {{1.5f, 1.5f, 0}, false}, {{-1.5f, 0.5f, 0}, false}, {{-0.5f, 0.5f, 0}, true},
        {{0.5f, 2.5f, 0}, false}, {{2.0f, 0.5f, 0}, false},  {{0, 0, 0}, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(net->IsCellInside(c.point), c.inside) << c.point.x << "," << c.point.y;
}

TEST(RegularNetLookups, NearestNodeRingSearchOrder)
{
    // The point lies in cell (2, 2), which is empty; the 3 x 3 ring is scanned column by column (top, then
    // bottom), then the rows between (left, then right).
    struct Case
    {
        std::vector<std::string> rows;
        Cell expected;
    };
    // With (1, 2) and (3, 1) in the same ring, (3, 1) wins because column 1 is scanned first. With
    // (1, 2) and (2, 1), the first wins because the rows between come after all the columns. A
    // node in the outer ring is found only when the inner ring is empty.
    const Case cases[] = {
        {{"#####", "#...#", "#...#", "#...#", "#####"}, {0, 0}},
        {{".....", ".#...", ".....", ".....", "....."}, {1, 1}},
        {{".....", ".....", ".....", ".#...", "....."}, {3, 1}},
        {{".....", "..#..", ".....", ".#...", "....."}, {3, 1}},
        {{".....", "..#..", ".#...", ".....", "....."}, {1, 2}},
        {{".....", ".....", ".#.#.", ".....", "....."}, {2, 1}},
        {{".....", ".....", "...#.", ".....", "....."}, {2, 3}},
        {{".....", ".....", ".....", ".....", "....#"}, {4, 4}},
    };
    for (const Case& c : cases)
    {
        auto net = MakeNet(c.rows);
        EXPECT_EQ(CellOf(net->GetNearestNode(D3DXVECTOR3(2.5f, 2.5f, 0))), c.expected) << c.rows[1] << "/" << c.rows[3];
    }
}

TEST(RegularNetLookups, NearestNodeOwnCellFarAwayAndEmpty)
{
    auto net = MakeNet({"#####", "#####", "#####", "#####", "#####"});
    // The point lies in column 1, row 3, and that cell's own node is returned at once, although
    // (4, 1) at y = 4 would be nearer to y = 3.7.
    EXPECT_EQ(CellOf(net->GetNearestNode(D3DXVECTOR3(1.2f, 3.7f, 0))), Cell(3, 1));
    // Far off the net: the node of least 3D distance.
    EXPECT_EQ(CellOf(net->GetNearestNode(D3DXVECTOR3(100, 2.2f, 0))), Cell(2, 4));
    EXPECT_EQ(CellOf(net->GetNearestNode(D3DXVECTOR3(-50, -80, 0))), Cell(0, 0));
    // Just outside (m * m below the node count): the ring search from the outside cell.
    EXPECT_EQ(CellOf(net->GetNearestNode(D3DXVECTOR3(-1.5f, 2.5f, 0))), Cell(1, 0));
    // A coordinate that is not a number still gives a node of the net, here the first one.
    EXPECT_EQ(net->GetNearestNode(D3DXVECTOR3(NAN, 1, 0)), net->GetNodeAt(0, 0));

    auto empty = MakeNet({".....", ".....", "....."});
    EXPECT_EQ(empty->GetNearestNode(D3DXVECTOR3(1.5f, 1.5f, 0)), nullptr);
    EXPECT_EQ(empty->GetNearestNode(D3DXVECTOR3(100, 100, 0)), nullptr);
}

TEST(RegularNetLookups, NearestNodeRingsStopAtTheGrid)
{
    // Long thin grids walk only their own cells, each at most once, however many rings the longer side would need,
    // and find what the ring order finds. The work is counted, not timed: a search that walked whole rings past the
    // grid's edge would look at billions of cells, and a slow machine must not fail it.
    struct Case
    {
        const char* what;
        int columns;
        int rows;
        // An empty list expects (-99, -99), which is what CellOf makes of null.
        std::vector<Cell> nodes;
        D3DXVECTOR3 point;
        Cell expected;
    };
    // In the last case the point is in column 50: the node in column 100 is 50 rings away and the
    // one in column 61000 is 60950 away.
    const Case cases[] = {
        {"3 x 61,699 without a node", 61699, 3, {}, D3DXVECTOR3(30000.5f, 1.5f, 0), Cell(-99, -99)},
        {"3 x 61,699 with one node at the far end", 61699, 3, {{2, 61698}}, D3DXVECTOR3(0.5f, 0.5f, 0), Cell(2, 61698)},
        {"61,699 x 3 with one node at the far end", 3, 61699, {{61698, 0}}, D3DXVECTOR3(1.5f, 0.5f, 0), Cell(61698, 0)},
        {"1,024 x 1,024 with one node in a corner",
         1024,
         1024,
         {{0, 1023}},
         D3DXVECTOR3(0.5f, 1022.5f, 0),
         Cell(0, 1023)},
        {"the nearer ring wins", 61699, 3, {{0, 61000}, {2, 100}}, D3DXVECTOR3(50.5f, 1.5f, 0), Cell(2, 100)},
    };
    for (const Case& c : cases)
    {
        RegularNet net;
        // The size is one less than the count in each direction, which makes the cells 1 x 1 as
        // CellOf requires.
        ASSERT_TRUE(net.Init(0, 0, float(c.columns - 1), float(c.rows - 1), c.columns, c.rows)) << c.what;
        for (const Cell& cell : c.nodes)
            net.AddNode(cell.first, cell.second, 0.0f);
        net.BuildNeighbours();
        net.PrepareNodes();
        EXPECT_EQ(CellOf(net.GetNearestNode(c.point)), c.expected) << c.what;
        // A search that finds nothing must count its work as well, or the upper limit below would
        // prove nothing.
        EXPECT_GT(net.GetNearestNodeVisits(), 0) << c.what;
        // Each index of the grid at most once, and one step per ring.
        EXPECT_LE(net.GetNearestNodeVisits(), std::int64_t(c.columns) * c.rows + std::max(c.columns, c.rows) + 1)
            << c.what;
    }
}

TEST(RegularNetLookups, NodeTowardsATarget)
{
    auto net = MakeNet(kFull3);
    NetNode* target = net->GetNodeAt(2, 2);
    struct Case
    {
        D3DXVECTOR3 point;
        NetNode* target;
        Cell expected;
    };
    // The expected corner is the one whose direction from the point is closest to that of the
    // target. From (0.25, 0.5) the target (0, 2) lies about 16 degrees towards smaller y and
    // corner (0, 1) about 34 degrees the same way, while (1, 1) is 34 degrees to the other side.
    const Case cases[] = {
        {{0.5f, 0.5f, 0}, target, {1, 1}},
        {{0.25f, 0.5f, 0}, net->GetNodeAt(0, 2), {0, 1}},
        {{1, 1, 0}, target, {1, 1}}, // on a corner: that corner at once
        {{0.5f, 0.5f, 0}, net->GetNodeAt(0, 0), {0, 0}},
        {{0.9f, 0.1f, 0}, net->GetNodeAt(2, 0), {1, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CellOf(net->GetNodeTowards(c.point, c.target)), c.expected) << c.point.x << "," << c.point.y;
    // No direction to the target.
    EXPECT_EQ(net->GetNodeTowards(target->GetPosition(), target), nullptr);
    EXPECT_EQ(net->GetNodeTowards(D3DXVECTOR3(0.5f, 0.5f, 0), nullptr), nullptr);
    // Outside the net no corner exists: the nearest node.
    EXPECT_EQ(CellOf(net->GetNodeTowards(D3DXVECTOR3(-10, 1.2f, 0), target)), Cell(1, 0));
}

TEST(RegularNetRandom, RandomNodesInRangeNeverComeFromTheLastRowOrColumn)
{
    auto net = MakeNet({"####", "####", "####", "####"});
    std::set<Cell> seen;
    for (int i = 0; i < 400; ++i)
    {
        // A range of 0 to 100 covers the whole net, so distance rules out no node and only the
        // choice of cells is tested.
        NetNode* node = net->GetRandomNodeInRange(0.0f, 100.0f, D3DXVECTOR3(1.5f, 1.5f, 0));
        ASSERT_NE(node, nullptr);
        seen.insert(CellOf(node));
    }
    // Rows 0 to 2 and columns 0 to 2 make nine candidates out of sixteen nodes. With 400 draws,
    // missing one of them by chance is next to impossible as long as the draws are roughly even.
    EXPECT_EQ(seen.size(), 9u);
    for (const Cell& cell : seen)
    {
        EXPECT_LT(cell.first, 3);
        EXPECT_LT(cell.second, 3);
    }
}

TEST(RegularNetRandom, RandomNodesInRangeUseTheGridDistanceOfTheCells)
{
    // Cells are 2 wide and 1 high, so that mixing up the two sizes would give other distances.
    auto net = MakeNet({"####", "####", "####", "####"}, true, 2.0f, 1.0f);
    struct Case
    {
        // Both limits are inclusive: a range of 1.0 to 1.0 still finds the nodes at exactly 1.
        float minDistance;
        float maxDistance;
        std::set<Cell> expected;
    };
    // The point lies in cell (1, 1); distances are ((dr * 1)^2 + (dc * 2)^2)^0.5.
    const Case cases[] = {
        {0.0f, 0.0f, {{1, 1}}},
        {1.0f, 1.0f, {{0, 1}, {2, 1}}},
        {2.0f, 2.0f, {{1, 0}, {1, 2}}},
        {2.1f, 2.3f, {{0, 0}, {0, 2}, {2, 0}, {2, 2}}},
        {5.0f, 9.0f, {}},
    };
    // Distance is counted between cells, not from the exact point. A diagonal step is the root of
    // 1 + 4, about 2.24, and falls into 2.1 to 2.3. Node (3, 1) is also 2 away but lies in the
    // last row, so the range 2.0 to 2.0 expects only (1, 0) and (1, 2).
    for (const Case& c : cases)
    {
        std::set<Cell> seen;
        for (int i = 0; i < 200; ++i)
        {
            NetNode* node = net->GetRandomNodeInRange(c.minDistance, c.maxDistance, D3DXVECTOR3(3.1f, 1.7f, 0));
            // Null means that no node lies in the range; for 5 to 9 every draw must end here.
            if (node)
                seen.insert(CellOf(node));
        }
        std::set<Cell> expected;
        for (const Cell& cell : c.expected)
            expected.insert(Cell(cell.first, cell.second));
        // CellOf assumes cells of 1: map x back.
        std::set<Cell> seenCells;
        for (const Cell& cell : seen)
            seenCells.insert(Cell(cell.first, cell.second / 2));
        EXPECT_EQ(seenCells, expected) << c.minDistance << ".." << c.maxDistance;
    }
}

TEST(RegularNetRandom, NodesAddedAfterTheListWasBuiltAreNotChosen)
{
    auto net = MakeNet({"#..", "...", "..."});
    // The node goes into the grid, but the list was already made by MakeNet and is not extended.
    NetNode* late = net->AddNode(2, 2, 0.0f);
    ASSERT_NE(late, nullptr);
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(net->GetRandomNode(), net->GetNodeAt(0, 0));
    // The radius covers the late node as well, so it can be absent from the collection only
    // because it is not in the list.
    net->AddNodesInRadiusToCollection("All", 100.0f, D3DXVECTOR3(1, 1, 0));
    EXPECT_EQ(net->FindNodeCollection("All")->m_Nodes, std::vector<NetNode*>{net->GetNodeAt(0, 0)});
    EXPECT_EQ(net->GetNodeCount(), 1u);

    RegularNet empty;
    EXPECT_EQ(empty.GetRandomNode(), nullptr);
}

TEST(RegularNetCollections, NamesMatchExactlyAndCollectionsKeepTheirNodes)
{
    auto net = MakeNet(kFull3);
    NetNode* a = net->GetNodeAt(0, 0);
    NetNode* b = net->GetNodeAt(2, 2);
    net->AddNodeToCollection("Gate", a);
    net->AddNodeToCollection("gate", b);
    // Adding a node a second time stores it twice, so a collection is a list and not a set. Adding
    // to an unknown name creates the collection.
    net->AddNodeToCollection("Gate", a);
    ASSERT_EQ(net->GetNodeCollectionCount(), 2u);
    EXPECT_EQ(net->FindNodeCollection("Gate")->m_Nodes, (std::vector<NetNode*>{a, a}));
    EXPECT_EQ(net->FindNodeCollection("gate")->m_Nodes, std::vector<NetNode*>{b});
    EXPECT_EQ(net->FindNodeCollection("GATE"), nullptr);
    EXPECT_EQ(net->GetRandomNodeFromCollection("gate"), b);
    // An unknown name and an empty collection both give null.
    EXPECT_EQ(net->GetRandomNodeFromCollection("none"), nullptr);
    net->AddNodeCollection("Empty");
    EXPECT_EQ(net->GetRandomNodeFromCollection("Empty"), nullptr);
    EXPECT_EQ(net->FindNodeCollection("Empty")->GetName(), "Empty");

    // Within the radius in 3D, in list order.
    net->AddNodesInRadiusToCollection("Round", 1.0f, D3DXVECTOR3(1, 1, 0));
    // The limit is inclusive: the four edge nodes are exactly 1 from the centre, while the corners
    // at 1.41 stay out.
    EXPECT_EQ(CellsOf(net->FindNodeCollection("Round")->m_Nodes),
              (std::vector<Cell>{{0, 1}, {1, 0}, {1, 1}, {1, 2}, {2, 1}}));

    LogWatch log;
    net->AddNodesByBoxToCollection("Box", nullptr);
    // The logged text must match to the letter, including the blank before the line break.
    EXPECT_NE(log.Added().find("NodeCollection::AddNodes(GeomObject* _pAreaBoundingBox) not implemented. \n"),
              std::string::npos);
    // The collection is created even though no node goes into it.
    ASSERT_NE(net->FindNodeCollection("Box"), nullptr);
    EXPECT_TRUE(net->FindNodeCollection("Box")->m_Nodes.empty());

    net->ClearNodeCollections();
    EXPECT_EQ(net->GetNodeCollectionCount(), 0u);
    EXPECT_EQ(net->FindNodeCollection("Gate"), nullptr);
}

TEST(RegularNetChanges, RemovingALinkedNodeLeavesNoReferenceBehind)
{
    auto net = MakeNet(kFull3);
    // Kept only as an address to compare with; it must not be read after RemoveNode.
    NetNode* centre = net->GetNodeAt(1, 1);
    net->AddNodeToCollection("Middle", centre);
    net->AddNodeToCollection("Middle", net->GetNodeAt(0, 0));
    net->RemoveNode(1, 1);
    EXPECT_EQ(net->GetNodeAt(1, 1), nullptr);
    EXPECT_EQ(net->GetNodeCount(), 8u);
    EXPECT_FALSE(Contains(net->GetNodes(), centre));
    EXPECT_FALSE(AnyLinkTo(*net, centre));
    // Removal clears the node from the grid, the list, its neighbours' links and every collection.
    // The other member of the collection stays.
    EXPECT_EQ(net->FindNodeCollection("Middle")->m_Nodes, std::vector<NetNode*>{net->GetNodeAt(0, 0)});
    EXPECT_EQ(NeighbourCells(net->GetNodeAt(0, 0)), (std::vector<Cell>{{0, 1}, {1, 0}}));
    // Searches and random choices only meet live nodes.
    for (int i = 0; i < 50; ++i)
        EXPECT_NE(net->GetRandomNode(), centre);
    std::vector<NetNode*> path;
    // The direct way through the centre is gone, but the ring around it still joins the corners.
    EXPECT_TRUE(net->FindPath(net->GetNodeAt(0, 0), net->GetNodeAt(2, 2), path, false));
    EXPECT_FALSE(Contains(path, centre));

    // Removing an empty cell or one outside the grid does nothing, so the count stays at 8.
    net->RemoveNode(1, 1);
    net->RemoveNode(-1, 5);
    EXPECT_EQ(net->GetNodeCount(), 8u);
}

TEST(RegularNetChanges, AddingOverANodeReplacesItEverywhere)
{
    auto net = MakeNet(kFull3);
    NetNode* old = net->GetNodeAt(0, 1);
    net->AddNodeToCollection("Edge", old);
    // AddNode makes a new node and does not change the one in place, so pointers to the old node
    // must not be used afterwards.
    NetNode* fresh = net->AddNode(0, 1, 5.0f);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(net->GetNodeAt(0, 1), fresh);
    EXPECT_EQ(fresh->GetZ(), 5.0f);
    EXPECT_FALSE(Contains(net->GetNodes(), old));
    EXPECT_FALSE(AnyLinkTo(*net, old));
    // The collection loses the old node and does not receive the new one; callers have to add it
    // again.
    EXPECT_TRUE(net->FindNodeCollection("Edge")->m_Nodes.empty());
    EXPECT_EQ(net->GetMaxHeight(), 5.0f);
    // The old links were dropped with the old node, so the new one joins the net only when the
    // links are rebuilt.
    net->BuildNeighbours();
    EXPECT_EQ(net->GetNodeAt(0, 0)->GetNeighbour(0).m_pNode, fresh);
}

TEST(RegularNetChanges, ASecondInitStartsOver)
{
    auto net = MakeNet(kFull3);
    net->AddNodeToCollection("All", net->GetNodeAt(0, 0));
    // Two columns and two rows over a size of 10 make a single cell of 10 x 10 that starts at
    // (100, 100).
    ASSERT_TRUE(net->Init(100, 100, 10, 10, 2, 2));
    EXPECT_EQ(net->GetNodeCount(), 0u);
    EXPECT_EQ(net->GetNodeCollectionCount(), 0u);
    EXPECT_EQ(net->GetNodeAt(0, 0), nullptr);
    // This cell existed in the first grid and lies outside the second.
    EXPECT_EQ(net->GetNodeAt(2, 2), nullptr);
    EXPECT_EQ(net->GetMinHeight(), FLT_MAX);
    net->AddNode(1, 1, 3.0f);
    EXPECT_EQ(net->GetNodeAt(1, 1)->GetPosition(), D3DXVECTOR3(110, 110, 3));
    // PrepareNodes was not called after the second Init, yet the node is found. A list that
    // already has entries is not renewed in this way, as
    // NodesAddedAfterTheListWasBuiltAreNotChosen shows.
    EXPECT_EQ(net->GetRandomNode(), net->GetNodeAt(1, 1)) << "the node list is built anew";
}

TEST(RegularNetChanges, GridSizesAreBounded)
{
    struct Case
    {
        int columns;
        int rows;
        bool accepted;
        // Accepted does not mean usable: this tells whether the grid can hold nodes at all.
        bool hasRows;
    };
    // The limit is on the number of cells, not on one side: 1024 x 1024 passes and 1025 x 1024
    // does not, while other tests use 61,699 x 3. The product of the two huge sizes would not fit
    // into 32 bits. A single column, zero rows and negative sizes are accepted but leave an empty
    // grid.
    const Case cases[] = {
        {1024, 1024, true, true}, {1025, 1024, false, false}, {2000000000, 2000000000, false, false},
        {1, 5, true, false},      {5, 0, true, false},        {-3, -3, true, false},
    };
    for (const Case& c : cases)
    {
        LogWatch log;
        RegularNet net;
        EXPECT_EQ(net.Init(0, 0, 10, 10, c.columns, c.rows), c.accepted) << c.columns << " x " << c.rows;
        EXPECT_EQ(net.AddNode(0, 0, 1.0f) != nullptr, c.hasRows) << c.columns << " x " << c.rows;
        // An error is logged exactly when the size is refused.
        EXPECT_EQ(log.Added().find("Error:") != std::string::npos, !c.accepted);
        // Called for refused and empty grids too, which must get through building, listing and
        // searching without a node.
        net.BuildNeighbours();
        net.PrepareNodes();
        EXPECT_EQ(net.GetNearestNode(D3DXVECTOR3(3, 3, 0)) != nullptr, c.hasRows);
    }
}

TEST(RegularNetChanges, DeletingARowRemovesItsNodesSafely)
{
    auto net = MakeNet(kFull3);
    NetNode* gone = net->GetNodeAt(1, 0);
    net->DeleteRow(1);
    // Deleting the same row again, or one outside the grid, changes nothing.
    net->DeleteRow(1);
    net->DeleteRow(7);
    EXPECT_EQ(net->GetNodeAt(1, 0), nullptr);
    // A deleted row takes no new nodes, unlike a cell emptied by RemoveNode. The rows after it
    // keep their numbers.
    EXPECT_EQ(net->AddNode(1, 0, 0.0f), nullptr);
    EXPECT_EQ(net->GetNodeCount(), 6u);
    EXPECT_FALSE(AnyLinkTo(*net, gone));
    // Only the neighbour in the same row is left; the straight and diagonal links into row 1 are
    // gone.
    EXPECT_EQ(NeighbourCells(net->GetNodeAt(0, 0)), (std::vector<Cell>{{0, 1}}));
    EXPECT_FALSE(net->IsCellInside(D3DXVECTOR3(0.5f, 0.5f, 0)));
    std::vector<NetNode*> path;
    // Rows 0 and 2 no longer touch, so no route joins them.
    EXPECT_FALSE(net->FindPath(net->GetNodeAt(0, 0), net->GetNodeAt(2, 2), path, false));
}

TEST(RegularNetDebug, EveryLinkIsOneWhiteLine)
{
    auto net = MakeNet(kFull3);
    CDebugInfo info;
    net->DrawDebug(&info);
    // Each link is drawn from its own node, so a linked pair is drawn once in each direction. The
    // 12 + 20 + 8 = 40 links take two vertices each, 80 in all.
    const auto& vertices = info.GetLines().GetVertices();
    // 4 corners x 3 + 4 edges x 5 + 8 links.
    ASSERT_EQ(vertices.size(), 2u * 40u);
    EXPECT_EQ(D3DXVECTOR3(vertices[0].x, vertices[0].y, vertices[0].z), D3DXVECTOR3(0, 0, 0));
    // The first line runs from (0, 0) to its first neighbour, column 1 of the same row.
    EXPECT_EQ(D3DXVECTOR3(vertices[1].x, vertices[1].y, vertices[1].z), D3DXVECTOR3(1, 0, 0));
    EXPECT_EQ(vertices[0].color, 0xFFFFFFFFu);
    // A null target must simply be ignored.
    net->DrawDebug(nullptr);
}
