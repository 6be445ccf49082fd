#include "Engine/RegularNet.h"

#include <gtest/gtest.h>

TEST(RegularNetBuild, AFullThreeByThreeNetLinksEveryNode)
{
    RegularNet net;
    ASSERT_TRUE(net.Init(0, 0, 2, 2, 3, 3));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            net.AddNode(r, c, 0);
    net.BuildNeighbours();
    net.PrepareNodes();
    EXPECT_EQ(net.GetNodeCount(), 9u);
    EXPECT_EQ(net.GetNodeAt(1, 1)->GetNeighbourCount(), 8u);
}
