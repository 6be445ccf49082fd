/*
 * Runs route searches over small nets drawn as text and compares the nodes found with lists worked
 * out by hand. A search numbers the nodes in waves from the start, and the route then follows
 * falling waves back from the goal, with lighter nodes preferred. Further tests thin or straighten
 * such routes, start them from a free point, check segments against complete cells and hand a
 * route to a spline. Cells are written (row, column) but points (x, y), so a column goes with x.
 */
#include "Engine/CSpline.h"
#include "Engine/CSurface.h"
#include "Engine/GeomObject.h"
#include "Engine/RegularNet.h"
#include "Engine/Scene.h"

#include "NetTestSupport.h"
#include "SceneGraph/SceneGraphTestSupport.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

namespace
{
const std::vector<std::string> kFull3 = {"###", "###", "###"};

// Restores the process-wide switch whatever a test does.
class DebugModeScope
{
  public:
    // Declare it before the calls that depend on the switch. The destructor runs even when a
    // failed ASSERT leaves the test early, so later tests see the old value.
    explicit DebugModeScope(bool on) : m_bWas(g_bNetDebugMode) { g_bNetDebugMode = on; }
    ~DebugModeScope() { g_bNetDebugMode = m_bWas; }

  private:
    bool m_bWas;
};
} // namespace

TEST(NetPathSearch, ThreeByThreeRoutes)
{
    struct Case
    {
        std::vector<std::string> rows;
        Cell start;
        Cell goal;
        // The expected route includes both ends.
        std::vector<Cell> path;
    };
    // In the ring without a centre, (0, 1) and (1, 2) are not linked, because that diagonal needs
    // (1, 1). The route therefore passes the corner (0, 2). Going round the other side takes four
    // steps too, so the case also fixes which side is chosen.
    const Case cases[] = {
        // The centre (weight 1) beats the edge node (0, 1) (weight 4); both are one wave from the start.
        {kFull3, {0, 0}, {0, 2}, {{0, 0}, {1, 1}, {0, 2}}},
        {kFull3, {0, 0}, {2, 2}, {{0, 0}, {1, 1}, {2, 2}}},
        // Neighbours: no walk back at all.
        {kFull3, {0, 0}, {0, 1}, {{0, 0}, {0, 1}}},
        {kFull3, {1, 1}, {2, 0}, {{1, 1}, {2, 0}}},
        {kFull3, {2, 0}, {0, 1}, {{2, 0}, {1, 1}, {0, 1}}},
        // Without the centre the route goes round the edge.
        {{"###", "#.#", "###"}, {0, 0}, {2, 2}, {{0, 0}, {0, 1}, {0, 2}, {1, 2}, {2, 2}}},
        {{"###", ".##", "###"}, {2, 0}, {0, 0}, {{2, 0}, {2, 1}, {1, 1}, {0, 1}, {0, 0}}},
    };
    for (const Case& c : cases)
    {
        auto net = MakeNet(c.rows);
        std::vector<NetNode*> path;
        ASSERT_TRUE(net->FindPath(net->GetNodeAt(c.start.first, c.start.second),
                                  net->GetNodeAt(c.goal.first, c.goal.second), path, false))
            << c.rows[1];
        EXPECT_EQ(CellsOf(path), c.path) << c.rows[1] << " " << c.start.first << "," << c.start.second;
        EXPECT_TRUE(net->IsPathFound());
    }
}

// A diagonal step counts as one wave like a straight one, which puts (1, 3) three waves from (0,
// 0).
TEST(NetPathSearch, WavesCountStepsFromTheStart)
{
    auto net = MakeNet({"####", "####"});
    std::vector<NetNode*> path;
    ASSERT_TRUE(net->FindPath(net->GetNodeAt(0, 0), net->GetNodeAt(1, 3), path, false));
    EXPECT_EQ(net->GetNodeAt(0, 0)->GetWave(), NetNode::kStartWave);
    EXPECT_EQ(net->GetNodeAt(1, 1)->GetWave(), 1);
    EXPECT_EQ(net->GetNodeAt(0, 2)->GetWave(), 2);
    EXPECT_EQ(net->GetNodeAt(1, 3)->GetWave(), 3);
    // Beside the goal, (1, 2) and (0, 2) are both at wave 2 with weight 9 - 5 = 4. The straight
    // neighbour stands before the diagonal one in the goal's list, and the route goes through it.
    EXPECT_EQ(CellsOf(path), (std::vector<Cell>{{0, 0}, {1, 1}, {1, 2}, {1, 3}}));
}

TEST(NetPathSearch, NoPathLeavesThePathAlone)
{
    auto net = MakeNet({"##.##", "##.##"});
    NetNode* marker = net->GetNodeAt(0, 0);
    // The path starts with an entry so that a failed search can be seen neither to clear it nor to
    // add to it.
    std::vector<NetNode*> path = {marker};
    EXPECT_FALSE(net->FindPath(net->GetNodeAt(0, 0), net->GetNodeAt(1, 4), path, true));
    EXPECT_EQ(path, std::vector<NetNode*>{marker});
    EXPECT_FALSE(net->IsPathFound());
    // The part connected to the start was explored; the other part never reached.
    EXPECT_EQ(net->GetNodeAt(1, 1)->GetWave(), 1);
    // Column 2 is empty, so no link leads from the left part to this node.
    EXPECT_EQ(net->GetNodeAt(0, 4)->GetWave(), NetNode::kUnreached);

    EXPECT_FALSE(net->FindPath(nullptr, net->GetNodeAt(0, 0), path, false));
    EXPECT_FALSE(net->FindPath(net->GetNodeAt(0, 0), nullptr, path, false));
    // Equal ends count as a failure, not as a route of one node.
    EXPECT_FALSE(net->FindPath(net->GetNodeAt(0, 0), net->GetNodeAt(0, 0), path, false));
    EXPECT_EQ(path.size(), 1u);
}

// The links run only from start to island to goal. The waves can reach the goal, but it has no
// neighbour to go back through, so the search must give up and leave the path empty.
TEST(NetPathSearch, ALinkWithoutAWayBackFailsInsteadOfCrashing)
{
    auto net = MakeNet({"#.#", "..."});
    NetNode* start = net->GetNodeAt(0, 0);
    NetNode* goal = net->GetNodeAt(0, 2);
    NetNode island(5, 5, 0);
    start->AddNeighbour(&island);
    island.AddNeighbour(goal);
    std::vector<NetNode*> path;
    // The island was never added to the net, so its wave is set by hand before the search.
    island.SetWave(NetNode::kUnreached);
    EXPECT_FALSE(net->FindPath(start, goal, path, false));
    EXPECT_TRUE(path.empty());
}

TEST(NetPathThinning, AStraightRowKeepsEveryOtherNode)
{
    auto net = MakeNet({"######", "######"});
    std::vector<NetNode*> path;
    for (int c = 0; c < 6; ++c)
        path.push_back(net->GetNodeAt(0, c));
    net->PrunePath(path);
    // Each kept node drops its direct follower: (0, 1) and (0, 3) go. The last node stays although
    // it is only 1 away from (0, 4), since a route must still end at its goal.
    EXPECT_EQ(CellsOf(path), (std::vector<Cell>{{0, 0}, {0, 2}, {0, 4}, {0, 5}}));

    // Two nodes or fewer stay as they are.
    std::vector<NetNode*> shortPath = {net->GetNodeAt(0, 0), net->GetNodeAt(0, 1)};
    net->PrunePath(shortPath);
    EXPECT_EQ(shortPath.size(), 2u);
}

TEST(NetPathThinning, ThinnedSearchesKeepTheEnds)
{
    auto net = MakeNet({"########", "########", "########"});
    std::vector<NetNode*> plain;
    std::vector<NetNode*> thinned;
    // Inner nodes of the middle row have eight neighbours and so weight 1, against 4 in the outer
    // rows. That keeps the plain route straight along row 1.
    ASSERT_TRUE(net->FindPath(net->GetNodeAt(1, 0), net->GetNodeAt(1, 7), plain, false));
    ASSERT_TRUE(net->FindPath(net->GetNodeAt(1, 0), net->GetNodeAt(1, 7), thinned, true));
    EXPECT_EQ(plain.size(), 8u);
    EXPECT_EQ(CellsOf(thinned), (std::vector<Cell>{{1, 0}, {1, 2}, {1, 4}, {1, 6}, {1, 7}}));
}

TEST(NetPathThinning, OnePassDropsEveryCloseMiddleNodeOnce)
{
    auto net = MakeNet({"######", "######"});
    std::vector<NetNode*> path;
    for (int c = 0; c < 6; ++c)
        path.push_back(net->GetNodeAt(0, c));
    // Threshold (1 + 1) x 2.5 x 0.5 = 2.5: (0, 2) is close to (0, 0), so (0, 1) goes and (0, 2) stays untested.
    EXPECT_TRUE(net->PrunePathOnce(path, 2.5f));
    EXPECT_EQ(CellsOf(path), (std::vector<Cell>{{0, 0}, {0, 2}, {0, 4}, {0, 5}}));
    // False means that nothing was dropped. Nodes two places apart in the list are now 4 and 3
    // from each other, well beyond the threshold.
    EXPECT_FALSE(net->PrunePathOnce(path, 1.0f));
}

TEST(NetPathThinning, DebugStraighteningKeepsEndsOnly)
{
    // Held on for the whole test, since the straightening checked here is meant for debug mode.
    DebugModeScope debug(true);
    auto net = MakeNet({"#####", "#####", "#####"});
    std::vector<NetNode*> three = {net->GetNodeAt(0, 0), net->GetNodeAt(0, 1), net->GetNodeAt(0, 2)};
    net->StraightenPath(three);
    EXPECT_EQ(CellsOf(three), (std::vector<Cell>{{0, 0}, {0, 2}}));

    // Over complete cells a long straight row needs only its ends.
    std::vector<NetNode*> row;
    for (int c = 0; c < 5; ++c)
        row.push_back(net->GetNodeAt(1, c));
    net->StraightenPath(row);
    EXPECT_EQ(CellsOf(row), (std::vector<Cell>{{1, 0}, {1, 4}}));
}

TEST(NetPathFromPoint, StartsAtTheCornerTowardsTheGoal)
{
    auto net = MakeNet(kFull3);
    NetNode* goal = net->GetNodeAt(2, 2);
    std::vector<NetNode*> path;
    // The point lies in the cell between (0, 0) and (1, 1). Of its corners (1, 1) lies best in the
    // direction of the goal, and the path begins there, not at the point itself.
    ASSERT_TRUE(net->FindPathFromPoint(D3DXVECTOR3(0.2f, 0.1f, 0), goal, path, false));
    EXPECT_EQ(CellsOf(path), (std::vector<Cell>{{1, 1}, {2, 2}}));

    // The best corner is the goal itself.
    path.clear();
    // One node is a success here, whereas FindPath with equal ends returns false.
    ASSERT_TRUE(net->FindPathFromPoint(D3DXVECTOR3(1.5f, 1.5f, 0), goal, path, false));
    EXPECT_EQ(path, std::vector<NetNode*>{goal});

    // Standing on the goal there is no direction to it.
    path.clear();
    // The earlier result is cleared so that the final check shows that both failing calls left the
    // path empty.
    EXPECT_FALSE(net->FindPathFromPoint(goal->GetPosition(), goal, path, false));
    EXPECT_FALSE(net->FindPathFromPoint(D3DXVECTOR3(0.5f, 0.5f, 0), nullptr, path, false));
    EXPECT_TRUE(path.empty());
}

TEST(NetPathSegments, SegmentsOverCompleteCells)
{
    auto net = MakeNet({"####", "##.#", "####"});
    struct Case
    {
        D3DXVECTOR3 from;
        D3DXVECTOR3 to;
        int count;
        bool onNet;
    };
    // Node (1, 2) is missing, so only the cells of column 0 have all four corners. Moving in y
    // from 0.5 to 1.5 stays inside them; moving in x to 2.5 does not, and a count of 1 is already
    // enough to notice it.
    const Case cases[] = {
        {{0.5f, 0.5f, 0}, {0.5f, 1.5f, 0}, 4, true},
        {{0.5f, 0.5f, 0}, {2.5f, 0.5f, 0}, 4, false},
        {{0.5f, 0.5f, 0}, {2.5f, 0.5f, 0}, 1, false},
        {{0.5f, 0.5f, 0}, {0.9f, 0.5f, 0}, 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(net->IsSegmentOnNet(c.from, c.to, c.count), c.onNet) << c.to.x << "," << c.to.y << " " << c.count;
}

TEST(NetReachability, AllNodesReachableOrNot)
{
    auto joined = MakeNet({"###", "#.#", "###"});
    EXPECT_TRUE(joined->AllNodeReachable());

    // Column 1 is empty, so the two sides have no link between them.
    auto split = MakeNet({"#.#", "#.#"});
    LogWatch log;
    EXPECT_FALSE(split->AllNodeReachable());
    EXPECT_NE(log.Added().find("Warning not all nodes are reachable.\n"), std::string::npos);

    // The grid holds nine nodes, but without PrepareNodes the node list is empty, and that is
    // reported as an error of its own.
    auto unprepared = MakeNet(kFull3, false);
    LogWatch emptyLog;
    EXPECT_FALSE(unprepared->AllNodeReachable());
    EXPECT_NE(emptyLog.Added().find("Error at RegularNet::AllNodeReachable nodes list is empty.\n"), std::string::npos);
}

TEST(NetSplinePath, TheNodePathBecomesTheSplinePoints)
{
    Scene scene(nullptr);
    ScenePack::GeomObject record;
    // The ground is a flat square of 20 x 20 at height 1, made of two triangles.
    FillObject(record.mutable_object(), "Ground", "", Translation(0, 0, 0));
    record.add_meshframe()->set_time(0);
    FillMesh(record.mutable_meshframe(0)->add_mesh(), {{0, 0, 1}, {20, 0, 1}, {20, 20, 1}, {0, 20, 1}},
             {0, 1, 2, 0, 2, 3});
    GeomObject ground(record, &scene);
    ground.SetWorldMatrix(Translation(0, 0, 0));

    CSurface surface;
    CSpline spline;
    // Two recognisable points, so that the failed calls below can be seen to leave the spline
    // alone.
    spline.AddPoint(D3DXVECTOR3(5, 5, 5));
    spline.AddPoint(D3DXVECTOR3(6, 6, 6));
    NetNode stray(0, 0, 0);
    // Not ready: the spline stays as it was.
    EXPECT_FALSE(surface.FindSplinePath(&stray, &stray, spline, false));
    ASSERT_TRUE(surface.Generate(&ground, 2, 2));
    NetNode* start = surface.GetNodeAt(0, 0);
    // The nodes are 10 apart, so column 2 of row 0 lies at (20, 0, 1).
    NetNode* goal = surface.GetNodeAt(0, 2);
    EXPECT_FALSE(surface.FindSplinePath(start, start, spline, false));
    EXPECT_FALSE(surface.FindSplinePath(start, nullptr, spline, false));
    ASSERT_EQ(spline.GetPointCount(), 2u);
    EXPECT_EQ(spline.GetPoint(1).position, D3DXVECTOR3(6, 6, 6));

    // Success replaces the old points instead of adding to them: two points become three, with the
    // centre node in the middle as on any full 3 x 3 net.
    ASSERT_TRUE(surface.FindSplinePath(start, goal, spline, false));
    ASSERT_EQ(spline.GetPointCount(), 3u);
    EXPECT_EQ(spline.GetPoint(0).position, D3DXVECTOR3(0, 0, 1));
    EXPECT_EQ(spline.GetPoint(1).position, D3DXVECTOR3(10, 10, 1));
    EXPECT_EQ(spline.GetPoint(2).position, D3DXVECTOR3(20, 0, 1));
    EXPECT_TRUE(spline.IsChanged());
    // The two diagonals alone measure 2 x 14.14 = 28.28, more than the direct 20.
    EXPECT_GT(spline.GetLength(), 20.0f);

    // A goal cut off from the start: false, and the spline keeps the last path.
    surface.GetNet().RemoveNode(0, 1);
    surface.GetNet().RemoveNode(1, 1);
    surface.GetNet().RemoveNode(1, 2);
    // The three removed nodes were all the neighbours of (0, 2), so the goal now stands alone.
    EXPECT_FALSE(surface.FindSplinePath(start, goal, spline, false));
    EXPECT_EQ(spline.GetPointCount(), 3u);
}
