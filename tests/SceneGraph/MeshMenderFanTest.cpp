// Tangent grouping around positions shared by many triangles: the same groups and splits as recorded from the
// straightforward walk, and a fan of tens of thousands of triangles in shuffled order mended quickly, without a deep
// call chain.
#include "Engine/MeshMender.h"

#include "MeshFanCases.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

namespace
{
struct Recorded
{
    const char* kind;
    std::uint32_t seed;
    std::uint32_t size;
    std::uint32_t changePercent;
    bool mirrors;
    bool extra;
    std::uint32_t vertices;
    std::uint32_t triangles;
    std::uint32_t mended;
    std::uint32_t groups;
};

// Vertex counts and fingerprints of (mapping, indices) after Mend and of every triangle's group after each pass at
// each position, as the recursive walk over the whole position list gave them.
const Recorded kRecorded[] = {
    {"fan", 1, 12, 30, true, false, 29, 12, 0x40249171u, 0xc1b785a6u},
    {"fan", 2, 40, 30, true, true, 108, 50, 0xc86076b8u, 0x3eacbc94u},
    {"fan", 3, 64, 10, false, false, 133, 64, 0x6aae3cb3u, 0xf44e55e5u},
    {"fan", 4, 200, 20, true, true, 515, 239, 0x964b0a42u, 0x39233f5fu},
    {"fan", 5, 997, 5, true, true, 2577, 1203, 0x490e0d82u, 0x6b698f7au},
    {"fan", 6, 2000, 2, true, false, 4543, 2000, 0x4a1a9641u, 0x410916c5u},
    {"grid", 7, 6, 0, false, false, 227, 72, 0xea1556c6u, 0x55002f85u},
    {"grid", 8, 20, 0, false, false, 2473, 800, 0x2f832c9au, 0xdc75a034u},
};

MeshFanCases::Mesh Make(const Recorded& c)
{
    return std::string(c.kind) == "fan" ? MeshFanCases::Fan(c.seed, c.size, c.changePercent, c.mirrors, c.extra)
                                        : MeshFanCases::Grid(c.seed, c.size);
}

std::uint32_t GroupFingerprint(const MeshFanCases::Mesh& mesh)
{
    MeshMender mender;
    std::vector<MeshMender::Vertex> vertices = mesh.vertices;
    std::vector<std::uint32_t> mapping;
    mender.BuildTriangles(vertices, mesh.indices, mapping);
    std::vector<std::uint32_t> groups;
    for (const auto& [position, list] : mender.GetNeighbours())
    {
        mender.SmoothTangents(position, list, vertices, mapping);
        for (std::int32_t t : list)
            groups.push_back(std::uint32_t(mender.GetTriangles()[size_t(t)].group));
        mender.SmoothBinormals(position, list, vertices, mapping);
        for (std::int32_t t : list)
            groups.push_back(std::uint32_t(mender.GetTriangles()[size_t(t)].group));
    }
    return MeshFanCases::Fingerprint(groups);
}

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}
} // namespace

TEST(MeshMenderFan, GroupsAndSplitsMatchTheRecordedWalk)
{
    for (const Recorded& c : kRecorded)
    {
        SCOPED_TRACE(std::string(c.kind) + " seed " + std::to_string(c.seed));
        MeshFanCases::Mesh mesh = Make(c);
        ASSERT_EQ(mesh.indices.size(), size_t(c.triangles) * 3);
        EXPECT_EQ(GroupFingerprint(mesh), c.groups);
        std::vector<std::uint32_t> mapping;
        MeshMender().Mend(mesh.vertices, mesh.indices, mapping);
        EXPECT_EQ(mesh.vertices.size(), c.vertices);
        EXPECT_EQ(MeshFanCases::Fingerprint(mesh.indices, MeshFanCases::Fingerprint(mapping)), c.mended);
    }
}

TEST(MeshMenderFan, AShuffledFanOfThirtyTwoThousandTrianglesIsMendedQuickly)
{
    // One texture direction all round: one group at the apex, so nothing is split, and every vertex's tangent lies
    // along u on the plane of its normal.
    MeshFanCases::Mesh mesh = MeshFanCases::Fan(10, 32000, 0, false, false);
    const size_t count = mesh.vertices.size();
    std::vector<std::uint32_t> mapping;
    const auto started = std::chrono::steady_clock::now();
    ASSERT_TRUE(MeshMender().Mend(mesh.vertices, mesh.indices, mapping));
    const double seconds = Seconds(started);
    ASSERT_EQ(mesh.vertices.size(), count);
    ASSERT_EQ(mapping.size(), count);
    for (size_t i = 0; i < count; ++i)
    {
        ASSERT_EQ(mapping[i], i);
        ASSERT_NEAR(mesh.vertices[i].tangent[0], 1.0f, 1e-4f) << i;
        ASSERT_NEAR(mesh.vertices[i].tangent[1], 0.0f, 1e-4f) << i;
        ASSERT_NEAR(mesh.vertices[i].binormal[1], 1.0f, 1e-4f) << i;
    }
    // A walk over the whole list for every triangle takes half a minute and more here.
    EXPECT_LT(seconds, 10.0);
}

TEST(MeshMenderFan, AShuffledFanWithCreasesIsGroupedAsRecorded)
{
    // Texture directions that turn now and then, mirrored triangles, degenerate and doubled ones: many groups
    // around the apex, grown through tens of thousands of triangles.
    const Recorded cases[] = {
        {"fan", 9, 32000, 1, true, true, 82313, 38324, 0x4b78a255u, 0xff51ec60u},
        {"fan", 10, 32000, 0, false, false, 64001, 32000, 0xd893a2d1u, 0xcb55fdc5u},
    };
    for (const Recorded& c : cases)
    {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        MeshFanCases::Mesh mesh = Make(c);
        ASSERT_EQ(mesh.indices.size(), size_t(c.triangles) * 3);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(GroupFingerprint(mesh), c.groups);
        std::vector<std::uint32_t> mapping;
        MeshMender().Mend(mesh.vertices, mesh.indices, mapping);
        const double seconds = Seconds(started);
        EXPECT_EQ(mesh.vertices.size(), c.vertices);
        EXPECT_EQ(MeshFanCases::Fingerprint(mesh.indices, MeshFanCases::Fingerprint(mapping)), c.mended);
        EXPECT_LT(seconds, 20.0);
    }
}
