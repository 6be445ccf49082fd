/*
 * Exercises CSurface and its RegularNet on small ground meshes whose heights are known from a
 * formula. Grounds are drawn as rows of characters and turned into objects that the fixture owns;
 * a surface is then generated from them by casting rays, or loaded from cache bytes that FileSpec
 * puts together. The answers are compared with the formula, with rays cast at the mesh, or with
 * the net that was saved. Hand-made files mostly go with an object of two meshes, because its hash
 * of (0, 0, 0) is also the one FileSpec writes by default. The later tests fix what a refused load
 * leaves behind and when a path search may run.
 */
#include "Engine/CDiskStorage.h"
#include "Engine/CMainStorage.h"
#include "Engine/CSurface.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/Scene.h"
#include "Engine/SurfaceHash.h"

#include "SceneGraph/SceneGraphTestSupport.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>

namespace
{
// A ground mesh over a grid of quads (columns x rows cells of the given size from the origin), each split along
// the diagonal from its low corner to its high corner as the net splits its cells; quads marked '.' are left out.
ScenePack::GeomObject GroundRecord(const std::string& name, const std::vector<std::string>& quads, float cell,
                                   D3DXVECTOR2 origin, const std::function<float(float, float)>& height)
{
    // The first string is the row of lowest y. There must be at least one string, and the others
    // must be as long as the first: three strings of four give 4 * 5 = 20 vertices.
    const int rows = static_cast<int>(quads.size());
    const int columns = static_cast<int>(quads.front().size());
    std::vector<D3DXVECTOR3> positions;
    for (int r = 0; r <= rows; ++r)
    {
        for (int c = 0; c <= columns; ++c)
        {
            const float x = origin.x + cell * static_cast<float>(c);
            const float y = origin.y + cell * static_cast<float>(r);
            // Vertices are made for left-out quads too, so that an index follows from row and
            // column alone.
            positions.push_back(D3DXVECTOR3(x, y, height(x, y)));
        }
    }
    std::vector<std::uint16_t> indices;
    for (int r = 0; r < rows; ++r)
    {
        for (int c = 0; c < columns; ++c)
        {
            // Anything other than '#' leaves the quad out, not just '.'.
            if (quads[static_cast<size_t>(r)][static_cast<size_t>(c)] != '#')
                continue;
            // With 4 columns, quad (1, 2) has a = 1 * 5 + 2 = 7, b = 8, d = 12 and cc = 13, giving
            // triangles (7, 8, 13) and (7, 13, 12) that share the diagonal 7-13. Indices are 16
            // bits wide, so a grid may not have more than 65,536 vertices.
            const std::uint16_t a = static_cast<std::uint16_t>(r * (columns + 1) + c);
            const std::uint16_t b = static_cast<std::uint16_t>(a + 1);
            const std::uint16_t d = static_cast<std::uint16_t>(a + columns + 1);
            const std::uint16_t cc = static_cast<std::uint16_t>(d + 1);
            indices.insert(indices.end(), {a, b, cc, a, cc, d});
        }
    }
    ScenePack::GeomObject record;
    FillObject(record.mutable_object(), name, "", Translation(0, 0, 0));
    ScenePack::MeshFrame* frame = record.add_meshframe();
    frame->set_time(0);
    FillMesh(frame->add_mesh(), positions, indices);
    return record;
}

// A plane, so interpolating between nodes reproduces it at any net spacing, up to rounding. It
// rises with x and falls with y: the lowest point of a ground is at its smallest x and largest y.
float Slope(float x, float y)
{
    return 2.0f + 0.5f * x - 0.25f * y;
}

// Bumpy, but flat within each triangle of a 10-unit grid, since the mesh is only sampled at its vertices.
float Bumps(float x, float y)
{
    return 10.0f * std::sin(x * 0.37f) + 4.0f * std::cos(y * 0.21f);
}

// Owns the objects a test makes. The pointers handed out stay valid until the test ends, since the
// vector may move its unique_ptrs as it grows but not the objects behind them.
class SurfaceTest : public testing::Test
{
  protected:
    GeomObject* MakeGround(const std::vector<std::string>& quads, float cell = 10.0f,
                           D3DXVECTOR2 origin = D3DXVECTOR2(100.0f, -50.0f),
                           const std::function<float(float, float)>& height = Slope, const char* name = "Ground")
    {
        m_Objects.emplace_back(new GeomObject(GroundRecord(name, quads, cell, origin, height), &m_Scene));
        // The matrix carries no shift, so the world positions that rays meet are the vertex
        // positions of the record.
        m_Objects.back()->SetWorldMatrix(Translation(0, 0, 0));
        return m_Objects.back().get();
    }
    // Two meshes: hash (0, 0, 0).
    GeomObject* MakeTwoMeshObject()
    {
        // Because the hash is zero whatever the vertices are, a FileSpec with its default hash
        // counts as a file of this object. The tests use it for loading only and cast no rays at
        // it.
        ScenePack::GeomObject record;
        FillObject(record.mutable_object(), "Pair", "", Translation(0, 0, 0));
        ScenePack::MeshFrame* frame = record.add_meshframe();
        frame->set_time(0);
        FillMesh(frame->add_mesh(), {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
        FillMesh(frame->add_mesh(), {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}}, {0, 1, 2});
        m_Objects.emplace_back(new GeomObject(record, &m_Scene));
        return m_Objects.back().get();
    }

    // Declared before the objects, which are given its address, so that it is destroyed after
    // them.
    Scene m_Scene{nullptr};
    std::vector<std::unique_ptr<GeomObject>> m_Objects;
};

// Four quads along x and three along y: 40 x 30 units at the default cell size.
const std::vector<std::string> kFullGround = {"####", "####", "####"};

std::string Bytes(const void* data, size_t size)
{
    // The length is passed explicitly, so zero bytes inside a number do not end the string.
    return std::string(static_cast<const char*>(data), size);
}

// A cache file made by hand: header, grid values and (row, column, z) records.
struct FileSpec
{
    // The defaults describe a consistent grid: 4 x 3 points, 30 / 3 = 10 and 20 / 2 = 10 units
    // apart. Each case then spoils one thing.
    std::uint32_t format = 0;
    std::uint32_t version = 1;
    SurfaceHash hash = SurfaceHash(0, 0, 0);
    float width = 30.0f;
    float depth = 20.0f;
    float cellX = 10.0f;
    float cellY = 10.0f;
    float originX = 0.0f;
    float originY = 0.0f;
    // These are the indices of the last column and row, so the number of points along each side is
    // one more.
    std::int32_t lastColumn = 3;
    std::int32_t lastRow = 2;
    // Row and column are held as floats only to share one array with z; Make casts them back, so
    // they must be whole numbers.
    std::vector<std::array<float, 3>> records; // row, column, z
    size_t extraBytes = 0;

    // Fields are appended one by one, which keeps struct padding out of the bytes. Two words,
    // three hash words, six floats and two integers make 8 + 12 + 24 + 8 = 52 bytes, and each
    // record adds 20.
    std::string Make() const
    {
        std::string out;
        out += Bytes(&format, 4) + Bytes(&version, 4) + Bytes(&hash.h0, 4) + Bytes(&hash.h1, 4) + Bytes(&hash.h2, 4);
        for (float v : {width, depth, cellX, cellY, originX, originY})
            out += Bytes(&v, 4);
        out += Bytes(&lastColumn, 4) + Bytes(&lastRow, 4);
        for (const auto& record : records)
        {
            const std::int32_t row = static_cast<std::int32_t>(record[0]);
            const std::int32_t column = static_cast<std::int32_t>(record[1]);
            // x and y follow the file's own cell size and origin, even when these disagree with
            // width and depth; the test of the loaded net relies on that disagreement.
            const float x = originX + cellX * record[1];
            const float y = originY + cellY * record[0];
            out += Bytes(&row, 4) + Bytes(&column, 4) + Bytes(&x, 4) + Bytes(&y, 4) + Bytes(&record[2], 4);
        }
        out += std::string(extraBytes, '\x7f');
        return out;
    }
};

// Save writes relative to the working folder while Load reads through the main storage, so the
// round trip needs a storage rooted here.
std::string CurrentFolder()
{
    char path[MAX_PATH] = {};
    GetCurrentDirectoryA(MAX_PATH, path);
    return path;
}
} // namespace

// Pins the geometry hash, which decides whether a cache file belongs to an object: the bits of the
// vertices' x, y and z are folded by XOR into h0, h1 and h2.
TEST(SurfaceHashes, MeshListHashTable)
{
    Scene scene(nullptr);
    EXPECT_EQ(ComputeMeshListHash(nullptr), SurfaceHash(0xAAAAAAAA, 0xBBBBBBBB, 0xCCCCCCCC));
    GeomObject empty("Empty");
    EXPECT_EQ(ComputeMeshListHash(&empty), SurfaceHash());

    ScenePack::GeomObject one;
    FillObject(one.mutable_object(), "One", "", Translation(0, 0, 0));
    one.add_meshframe()->set_time(0);
    // The index list names vertex 1 twice. Hashing by index would make it cancel itself out, so
    // the expected value shows that each vertex counts once.
    FillMesh(one.mutable_meshframe(0)->add_mesh(), {{1.0f, 2.0f, 3.0f}, {-1.0f, 0.5f, 0.0f}}, {0, 1, 1});
    GeomObject single(one, &scene);
    SurfaceHash expected;
    // These are the bit patterns of the floats: 1.0 is 0x3F800000 and -1.0 is 0xBF800000, which
    // together flip only the top bit of h0. XOR ignores order, so swapping the vertices would give
    // the same hash.
    expected.h0 ^= 0x3F800000u ^ 0xBF800000u;
    expected.h1 ^= 0x40000000u ^ 0x3F000000u;
    expected.h2 ^= 0x40400000u ^ 0x00000000u;
    EXPECT_EQ(ComputeMeshListHash(&single), expected);
    EXPECT_EQ(ComputeMeshHash(&single, 0), expected);
    // An index past the last mesh, like a null object, yields a default hash and not a failure.
    EXPECT_EQ(ComputeMeshHash(&single, 1), SurfaceHash());
    EXPECT_EQ(ComputeMeshHash(nullptr), SurfaceHash());

    FillMesh(one.mutable_meshframe(0)->add_mesh(), {{7, 7, 7}}, {0, 0, 0});
    GeomObject pair(one, &scene);
    // The list hash gives up on more than one mesh and returns zeros, while the hash of a single
    // mesh can still be asked for by index.
    EXPECT_EQ(ComputeMeshListHash(&pair), SurfaceHash(0, 0, 0));
    EXPECT_EQ(ComputeMeshHash(&pair, 0), expected);

    SurfaceHash a(1, 2, 3);
    a ^= SurfaceHash(3, 2, 1);
    // Word by word: 1 ^ 3 = 2, 2 ^ 2 = 0 and 3 ^ 1 = 2.
    EXPECT_EQ(a, SurfaceHash(2, 0, 2));
    EXPECT_NE(a, SurfaceHash(2, 0, 3));
}

// The arguments of Generate count cells, not points: 8 x 6 cells over 40 x 30 units are 5 units
// wide and have 9 * 7 = 63 corner points, each of which gets a node here because the ground has no
// holes.
TEST_F(SurfaceTest, GenerationCastsOneRayPerGridPoint)
{
    GeomObject* ground = MakeGround(kFullGround);
    CSurface surface;
    EXPECT_FALSE(surface.IsReady());
    ASSERT_TRUE(surface.Generate(ground, 8, 6));
    EXPECT_TRUE(surface.IsReady());
    EXPECT_EQ(surface.GetSourceObject(), ground);
    const RegularNet& net = surface.GetNet();
    EXPECT_EQ(net.GetNodeCount(), 9u * 7u);
    EXPECT_EQ(net.GetLastColumn(), 8);
    EXPECT_EQ(net.GetLastRow(), 6);
    EXPECT_FLOAT_EQ(net.GetCellSizeX(), 5.0f);
    EXPECT_FLOAT_EQ(net.GetCellSizeY(), 5.0f);
    EXPECT_FLOAT_EQ(surface.GetMinX(), 100.0f);
    EXPECT_FLOAT_EQ(surface.GetMaxX(), 140.0f);
    EXPECT_FLOAT_EQ(surface.GetMinY(), -50.0f);
    EXPECT_FLOAT_EQ(surface.GetMaxY(), -20.0f);
    for (const NetNode* node : net.GetNodes())
    {
        EXPECT_NEAR(node->z, Slope(node->x, node->y), 1e-3f) << node->x << "," << node->y;
        EXPECT_EQ(node->GetMark(), 0.0f);
    }
    // The plane's extremes lie at opposite corners: 2 + 50 + 5 = 57 at (100, -20) and 2 + 70 +
    // 12.5 = 84.5 at (140, -50).
    EXPECT_NEAR(surface.GetMinHeight(), Slope(100, -20), 1e-3f);
    EXPECT_NEAR(surface.GetMaxHeight(), Slope(140, -50), 1e-3f);
    EXPECT_EQ(net.GetNodeAt(3, 4)->GetNeighbourCount(), 8u);

    LogWatch log;
    CSurface none;
    EXPECT_FALSE(none.Generate(nullptr, 4, 4));
    EXPECT_NE(log.Added().find("Error while generating surface. Object to generate surface does not exist.\n"),
              std::string::npos);
    EXPECT_FALSE(none.IsReady());
    // 5,001 * 5,001 is over 25 million grid points, and such a net is refused even for a good
    // object.
    EXPECT_FALSE(none.Generate(ground, 5000, 5000));
}

TEST_F(SurfaceTest, HeightsOnTheNetTriangles)
{
    // The net has the mesh's own cells, so heights between nodes are the mesh's.
    GeomObject* ground = MakeGround(kFullGround, 10.0f, D3DXVECTOR2(0, 0), Bumps);
    CSurface surface;
    ASSERT_TRUE(surface.Generate(ground, 4, 3));
    struct Case
    {
        float x;
        float y;
    };
    // The points cover nodes, such as (10, 10), both sides of a cell's diagonal, (3, 7) and (7,
    // 3), the diagonal itself at (22, 22), and a spot just inside the far x edge. Picking the
    // wrong triangle would show on the bumpy ground.
    const Case cases[] = {{0, 0}, {10, 10}, {30, 20}, {3, 7}, {7, 3}, {15.5f, 24.9f}, {39.9f, 0.1f}, {22, 22}};
    for (const Case& c : cases)
    {
        // Starting from -1 shows that the query fills in x and y as well as z.
        D3DXVECTOR3 position(-1, -1, -1);
        ASSERT_TRUE(surface.GetHeight(c.x, c.y, &position)) << c.x << "," << c.y;
        D3DXVECTOR3 hit;
        // Bumps stays below 14, so a ray from z = 100 starts above the whole ground.
        ASSERT_TRUE(ground->IntersectRay(&hit, D3DXVECTOR3(c.x, c.y, 100), D3DXVECTOR3(0, 0, -1)));
        EXPECT_NEAR(position.z, hit.z, 1e-3f) << c.x << "," << c.y;
        EXPECT_EQ(position.x, c.x);
        EXPECT_EQ(position.y, c.y);
    }
    // At a node's own x and y: that node's z.
    const NetNode* node = surface.GetNodeAt(2, 3);
    D3DXVECTOR3 position;
    ASSERT_TRUE(surface.GetHeight(node->x, node->y, &position));
    EXPECT_FLOAT_EQ(position.z, node->z);
    // Outside the net.
    EXPECT_FALSE(surface.GetHeight(-15, 5, &position));
    // The net ends at x = 40, so 45 is past its last cell; on the low side -15 is used because a
    // point less than one cell out still counts as column 0.
    EXPECT_FALSE(surface.GetHeight(45, 5, &position));
}

TEST_F(SurfaceTest, HolesInTheMeshLeaveHolesInTheNet)
{
    // The quad (1, 1) is missing: rays through its inside miss, but its corners belong to other quads.
    GeomObject* ground = MakeGround({"####", "#.##", "####"}, 10.0f, D3DXVECTOR2(0, 0));
    // With 5-unit spacing, grid point (3, 3) is at (15, 15), the centre of the missing quad, and
    // is the only point strictly inside it. That is the one node lost out of 63.
    CSurface surface;
    ASSERT_TRUE(surface.Generate(ground, 8, 6));
    EXPECT_EQ(surface.GetNodeAt(3, 3), nullptr);
    EXPECT_NE(surface.GetNodeAt(2, 2), nullptr);
    EXPECT_EQ(surface.GetNet().GetNodeCount(), 63u - 1u);

    // A recognisable start value shows whether a failed query writes to the position.
    D3DXVECTOR3 position(1, 2, 3);
    // Cell (2, 2) lacks its corner (3, 3).
    EXPECT_FALSE(surface.GetHeight(12, 12, &position));
    EXPECT_EQ(position, D3DXVECTOR3(1, 2, 3));
    // FindNodeAt: the cell's own corner is missing, (r + 1, c) is the first that exists.
    EXPECT_EQ(surface.FindNodeAt(15.5f, 15.5f), surface.GetNodeAt(4, 3));
    // 11 / 5 truncates to 2 in both directions, and the node at that corner exists, so no other
    // corner is tried.
    EXPECT_EQ(surface.FindNodeAt(11, 11), surface.GetNodeAt(2, 2));
}

TEST_F(SurfaceTest, IsOnSurfaceAndFindNodeAtNearTheEdges)
{
    GeomObject* ground = MakeGround(kFullGround, 10.0f, D3DXVECTOR2(0, 0));
    CSurface surface;
    ASSERT_TRUE(surface.Generate(ground, 4, 3));
    // The z of 0 is wrong on purpose: a hit must replace it with the ground's 2 + 7.5 - 3.75 =
    // 5.75.
    D3DXVECTOR3 position(15, 15, 0);
    EXPECT_TRUE(surface.IsOnSurface(15, 15, position));
    EXPECT_NEAR(position.z, Slope(15, 15), 1e-3f);

    // A little outside, within a cell of a node: true, the position stays as it was.
    position = D3DXVECTOR3(-12, 12, Slope(0, 12));
    // The nearest node is (1, 0) at (0, 10), about 12.2 away in x and y. Its height of -0.5 is
    // close to the given z of -1, so height adds next to nothing to the distance.
    const D3DXVECTOR3 before = position;
    EXPECT_TRUE(surface.IsOnSurface(-12, 12, position));
    EXPECT_EQ(position, before);
    // Far outside.
    position = D3DXVECTOR3(-80, 12, 0);
    EXPECT_FALSE(surface.IsOnSurface(-80, 12, position));

    // Cells truncate toward zero: a point just west of the net still lies in column 0.
    EXPECT_EQ(surface.FindNodeAt(-3, 12), surface.GetNodeAt(1, 0));
    // -12 / 10 truncates to column -1, where there are no nodes, so the answer is a corner of that
    // cell that does exist, in column 0 of the next row.
    EXPECT_EQ(surface.FindNodeAt(-12, 12), surface.GetNodeAt(2, 0));
    EXPECT_EQ(surface.FindNodeAt(41, 31), surface.GetNodeAt(3, 4));
    // 200 / 10 gives row and column 20, so none of that cell's corners is on the 4 x 5 net.
    EXPECT_EQ(surface.FindNodeAt(200, 200), nullptr);
}

TEST_F(SurfaceTest, ObstaclesAreCutOutButNotFromTheLastRowAndColumn)
{
    GeomObject* ground = MakeGround(kFullGround, 10.0f, D3DXVECTOR2(0, 0));
    // A roof over x 15..40, y 5..30 (the whole far corner): grid points of spacing 10 under it.
    GeomObject* roof = MakeGround(
        {"#"}, 35.0f, D3DXVECTOR2(15, 5), [](float, float) { return 50.0f; }, "Roof");
    roof->SetWorldMatrix(Translation(0, 0, 0));
    CSurface surface;
    // A null obstacle is dropped, as the list size of 1 below shows. Obstacles have to be added
    // before Generate, which does the cutting.
    surface.AddObstacle(nullptr);
    surface.AddObstacle(roof);
    ASSERT_EQ(surface.GetObstacles().size(), 1u);
    ASSERT_TRUE(surface.Generate(ground, 4, 3));
    struct Case
    {
        int row;
        int column;
        bool kept;
    };
    // The roof covers columns 2 to 4 of rows 1 to 3, nine points in all. Only (1, 2), (1, 3), (2,
    // 2) and (2, 3) go, because row 3 and column 4 are exempt; this leaves 20 - 4 = 16 nodes.
    const Case cases[] = {
        {0, 0, true},  {0, 2, true}, {1, 1, true}, {1, 2, false}, {2, 3, false},
        {1, 3, false}, {3, 2, true}, {2, 4, true}, {3, 4, true}, // the last row and column stay
    };
    for (const Case& c : cases)
        EXPECT_EQ(surface.GetNodeAt(c.row, c.column) != nullptr, c.kept) << c.row << "," << c.column;
    EXPECT_EQ(surface.GetNet().GetNodeCount(), 20u - 4u);
    // The links were made after the cut.
    EXPECT_EQ(surface.GetNodeAt(1, 1)->GetNeighbourCount(), 5u);
}

// A surface without a net splits its answers in two: position checks say yes, so that nothing is
// held back, while lookups return null, heights return 0 and path searches fail.
TEST_F(SurfaceTest, NothingAnswersBeforeTheSurfaceIsReady)
{
    CSurface surface;
    D3DXVECTOR3 position(1, 2, 3);
    // No net constrains nothing: the height query agrees and leaves the position alone.
    EXPECT_TRUE(surface.GetHeight(0, 0, &position));
    EXPECT_EQ(position, D3DXVECTOR3(1, 2, 3));
    EXPECT_TRUE(surface.IsOnSurface(0, 0, position));
    EXPECT_EQ(surface.GetNodeAt(0, 0), nullptr);
    EXPECT_EQ(surface.FindNodeAt(0, 0), nullptr);
    EXPECT_EQ(surface.GetRandomNode(), nullptr);
    EXPECT_EQ(surface.GetRandomNodeInRange(0, 100, position), nullptr);
    EXPECT_EQ(surface.GetMinHeight(), 0.0f);
    EXPECT_EQ(surface.GetMaxHeight(), 0.0f);
    std::vector<NetNode*> path;
    EXPECT_FALSE(surface.FindPathFromPoint(position, nullptr, path, false));
    LogWatch log;
    EXPECT_FALSE(surface.Save("NeverWritten.bin"));
    EXPECT_NE(log.Added().find("Error while saving surface. Trying to save uninitialized surface.\n"),
              std::string::npos);
    // The failed save must not leave an empty file behind, so the name must not exist in the
    // working folder beforehand either.
    EXPECT_EQ(std::fopen("NeverWritten.bin", "rb"), nullptr);
}

TEST_F(SurfaceTest, SavedFilesLoadBackWithTheSameNodes)
{
    GeomObject* ground = MakeGround({"####", "#.##", "####"}, 10.0f, D3DXVECTOR2(-20, 30), Bumps);
    CSurface generated;
    ASSERT_TRUE(generated.Generate(ground, 8, 6));
    ASSERT_TRUE(generated.Save("RoundTrip.bin"));
    std::ifstream file("RoundTrip.bin", std::ios::binary | std::ios::ate);
    ASSERT_TRUE(file.good());
    // The hole at (3, 3) has no record, so 62 nodes make 52 + 20 * 62 = 1,292 bytes.
    EXPECT_EQ(static_cast<size_t>(file.tellg()), 52u + 20u * generated.GetNet().GetNodeCount());
    file.close();

    Storage::CDiskStorage folder;
    folder.SetRoot(CurrentFolder());
    Storage::GetMainStorage()->AddStorage(&folder, true);
    CSurface loaded;
    const bool ok = loaded.Load("RoundTrip.bin", ground, 8, 6);
    // Removed before the result is asserted: a failing ASSERT leaves the function, and the main
    // storage would then still know a folder object that is gone.
    Storage::GetMainStorage()->RemoveStorage(&folder);
    ASSERT_TRUE(ok);
    EXPECT_EQ(loaded.GetSourceObject(), ground);
    const RegularNet& a = generated.GetNet();
    const RegularNet& b = loaded.GetNet();
    ASSERT_EQ(a.GetNodeCount(), b.GetNodeCount());
    EXPECT_EQ(b.GetLastColumn(), 8);
    EXPECT_EQ(b.GetLastRow(), 6);
    // Compared exactly and not within a tolerance, because the file holds the floats bit for bit.
    EXPECT_EQ(b.GetCellSizeX(), a.GetCellSizeX());
    EXPECT_EQ(b.GetMinX(), a.GetMinX());
    for (int r = 0; r <= 6; ++r)
    {
        for (int c = 0; c <= 8; ++c)
        {
            const NetNode* x = a.GetNodeAt(r, c);
            const NetNode* y = b.GetNodeAt(r, c);
            ASSERT_EQ(x == nullptr, y == nullptr) << r << "," << c;
            if (x)
            {
                EXPECT_EQ(x->GetPosition(), y->GetPosition()) << r << "," << c;
                // A record holds row, column and position but no links, so equal counts show that
                // loading builds the neighbours again.
                EXPECT_EQ(x->GetNeighbourCount(), y->GetNeighbourCount()) << r << "," << c;
            }
        }
    }
    // The node written last (last column, last row) is there.
    ASSERT_NE(b.GetNodeAt(6, 8), nullptr);
    EXPECT_EQ(b.GetNodeAt(6, 8)->z, a.GetNodeAt(6, 8)->z);
    EXPECT_EQ(b.GetMinHeight(), a.GetMinHeight());
    EXPECT_EQ(b.GetMaxHeight(), a.GetMaxHeight());

    // Loading twice into one surface starts over.
    Storage::GetMainStorage()->AddStorage(&folder, true);
    // The surface already holds this net, and cell counts of 0 accept whatever grid the file has.
    // An unchanged node count means that nothing was added on top of the old nodes.
    EXPECT_TRUE(loaded.Load("RoundTrip.bin", ground, 0, 0));
    Storage::GetMainStorage()->RemoveStorage(&folder);
    EXPECT_EQ(loaded.GetNet().GetNodeCount(), a.GetNodeCount());
}

// The surface is ready, so the failure can only come from creating the file. It relies on the
// folder not existing, and Save does not make it.
TEST_F(SurfaceTest, SavingWhereNoFileCanBeMadeFails)
{
    GeomObject* ground = MakeGround(kFullGround);
    CSurface surface;
    ASSERT_TRUE(surface.Generate(ground, 2, 2));
    LogWatch log;
    EXPECT_FALSE(surface.Save("NoSuchFolder\\Surface.bin"));
    EXPECT_NE(log.Added().find("FAILED to create surface file NoSuchFolder\\Surface.bin"), std::string::npos);
}

TEST_F(SurfaceTest, CacheFilesAreCheckedBeforeTheyAreUsed)
{
    GeomObject* pair = MakeTwoMeshObject();
    GeomObject* single = MakeGround(kFullGround);
    const FileSpec good = [] {
        FileSpec spec;
        // Four nodes on the 4 x 3 grid: three around the low corner and one at the far corner (2,
        // 3), so the last row and column are covered too.
        spec.records = {{0, 0, 1.0f}, {1, 0, 2.0f}, {0, 1, 3.0f}, {2, 3, 4.0f}};
        return spec;
    }();
    struct Case
    {
        const char* what;
        std::string bytes;
        GeomObject* object;
        int cellsX;
        int cellsY;
        bool loads;
        size_t nodes;
        const char* message;
    };
    // Copies the good file, applies one change and returns the bytes, so a case differs from a
    // loadable file only in what its lambda does.
    auto with = [&](const std::function<void(FileSpec&)>& change) {
        FileSpec spec = good;
        change(spec);
        return spec.Make();
    };
    const std::string full = good.Make();
    // A null message means that the load must log nothing. The node count is checked for refused
    // files as well, where it is 0.
    const Case cases[] = {
        {"as made", full, pair, 3, 2, true, 4, nullptr},
        {"any cell counts", full, pair, 0, 0, true, 4, nullptr},
        {"one count given", full, pair, 3, 0, true, 4, nullptr},
        {"format 1", with([](FileSpec& s) { s.format = 1; }), pair, 3, 2, false, 0,
         "Error while loading surface, bad surface format. \n"},
        {"version 2", with([](FileSpec& s) { s.version = 2; }), pair, 3, 2, false, 0,
         "Error while loading surface, bad surface file header version. \n"},
        {"other cell counts", full, pair, 20, 20, false, 0,
         "Warning trying to load surface, while object (to generate surface from) is different from hashed. \n"},
        {"other geometry", full, single, 3, 2, false, 0,
         "Warning trying to load surface, while object (to generate surface from) is different from hashed. \n"},
        {"empty file", std::string(), pair, 0, 0, false, 0, "Error: surface file Cache.bin is shorter than its header"},
        {"header only", full.substr(0, 20), pair, 0, 0, false, 0, "is shorter than its header (20 bytes)"},
        {"one byte short", full.substr(0, 51), pair, 0, 0, false, 0, "is shorter than its header (51 bytes)"},
        {"no records", full.substr(0, 52), pair, 3, 2, true, 0, nullptr},
        {"a partial record", with([](FileSpec& s) { s.extraBytes = 19; }), pair, 3, 2, true, 4, nullptr},
        {"records off the grid", with([](FileSpec& s) {
             // Valid rows are 0 to 2, so rows 3 and -1 are both off the grid. Such records are
             // skipped one by one, and the load still succeeds with the four good nodes.
             s.records.push_back({3, 0, 9.0f});
             s.records.push_back({-1, 2, 9.0f});
         }),
         pair, 3, 2, true, 4, nullptr},
        {"a cell twice", with([](FileSpec& s) {
             // Cell (0, 0) is already taken, so this record replaces its node and the count stays
             // at 4.
             s.records.push_back({0, 0, 7.0f});
         }),
         pair, 3, 2, true, 4, nullptr},
        {"one column", with([](FileSpec& s) { s.lastColumn = 0; }), pair, 0, 0, false, 0, "has a bad grid"},
        {"negative rows", with([](FileSpec& s) { s.lastRow = -5; }), pair, 0, 0, false, 0, "has a bad grid"},
        {"huge grid", with([](FileSpec& s) { s.lastColumn = s.lastRow = 0x7FFFFFF0; }), pair, 0, 0, false, 0,
         "has a bad grid"},
        {"too many points", with([](FileSpec& s) {
             // 2,048 * 1,024 = 2,097,152 points. Neither side is extreme by itself; it is the
             // product that is refused.
             s.lastColumn = 2047;
             s.lastRow = 1023;
         }),
         pair, 0, 0, false, 0, "has a bad grid"},
        {"no width", with([](FileSpec& s) { s.width = 0.0f; }), pair, 0, 0, false, 0, "has a bad grid"},
        {"width not a number", with([](FileSpec& s) { s.width = NAN; }), pair, 0, 0, false, 0, "has a bad grid"},
        {"infinite origin", with([](FileSpec& s) { s.originY = INFINITY; }), pair, 0, 0, false, 0, "has a bad grid"},
        {"more nodes than grid points", with([](FileSpec& s) {
             // The number of records is compared with the 4 * 3 = 12 grid points before they are
             // placed, so 13 are too many even though they share one cell.
             s.records.assign(13, {1, 1, 5.0f});
         }),
         pair, 0, 0, false, 0, "Error: surface file Cache.bin holds 13 nodes, more than its 4 x 3 grid points."},
        {"as many nodes as grid points", with([](FileSpec& s) {
             // Exactly 12 records pass the size check, and since they name the same cell only one
             // node remains.
             s.records.assign(12, {1, 1, 5.0f});
         }),
         pair, 0, 0, true, 1, nullptr},
        {"a long thin grid without nodes", with([](FileSpec& s) {
             // 61,699 * 3 = 185,097 points pass the limit, but a search that walked whole square
             // rings of this length would step through billions of cells. With no nodes to find,
             // nothing ends the search early.
             s.lastColumn = 61698;
             s.lastRow = 2;
             s.width = 61698.0f;
             s.records.clear();
         }),
         pair, 0, 0, true, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        // Made anew for each case, so no case can read the bytes of the one before.
        TestPackages files;
        files.files["Cache.bin"] = c.bytes;
        LogWatch log;
        CSurface surface;
        EXPECT_EQ(surface.Load("Cache.bin", c.object, c.cellsX, c.cellsY), c.loads) << c.what;
        EXPECT_EQ(surface.IsReady(), c.loads) << c.what;
        EXPECT_EQ(surface.GetNet().GetNodeCount(), c.nodes) << c.what;
        if (c.message)
            EXPECT_NE(log.Added().find(c.message), std::string::npos) << c.what << ": " << log.Added();
        else
            EXPECT_EQ(log.Added(), "") << c.what;
        // Every query of a loaded net answers at once, whatever its shape: the nearest-node search the surface
        // query may make looks at each index of the grid at most once, with one step per ring (counted, not timed:
        // rings walked whole past the grid's edge look at billions of cells).
        D3DXVECTOR3 position(0, 0, 0);
        // 1.5 thirds is half the width: x = 15 on the 30-unit grid, in the middle of the net.
        // Refused files leave the extents at 0, and the queries must cope with that too.
        surface.IsOnSurface(surface.GetMinX() + 1.5f * (surface.GetMaxX() - surface.GetMinX()) / 3.0f,
                            surface.GetMinY() + 1.0f, position);
        surface.FindNodeAt(surface.GetMaxX() / 2.0f, surface.GetMinY() + 0.5f);
        const RegularNet& net = surface.GetNet();
        const std::int64_t columns = std::int64_t(net.GetLastColumn()) + 1;
        const std::int64_t rows = std::int64_t(net.GetLastRow()) + 1;
        // The bound is one visit per grid point plus one step per ring: 12 + 4 + 1 = 17 for the 4
        // x 3 grid, and 185,097 + 61,699 + 1 = 246,797 for the long thin one.
        EXPECT_LE(net.GetNearestNodeVisits(), columns * rows + std::max(columns, rows) + 1) << c.what;
        // Guards the bound above against passing for the wrong reason: a net without nodes cannot
        // answer from a cell, so the search must really have run.
        if (c.loads && c.nodes == 0)
            EXPECT_GT(net.GetNearestNodeVisits(), 0) << c.what << ": a net without nodes is searched";
    }

    // The loaded net: x and y come from the grid, z from the record; the cell sizes from width and depth.
    TestPackages files;
    // With these values the file's own record for (2, 3) claims x = 5 + 99 * 3 = 302, which no
    // correct load may return.
    files.files["Cache.bin"] = with([](FileSpec& s) {
        s.cellX = 99.0f;
        s.originX = 5.0f;
        s.records.push_back({0, 0, 7.0f});
    });
    CSurface surface;
    ASSERT_TRUE(surface.Load("Cache.bin", pair, 3, 2));
    EXPECT_EQ(surface.GetNet().GetCellSizeX(), 10.0f);
    // x = 5 + 3 * 10 = 35 and y = 0 + 2 * 10 = 20, using cells of 30 / 3 and 20 / 2. Only the 4 is
    // taken from the record.
    EXPECT_EQ(surface.GetNodeAt(2, 3)->GetPosition(), D3DXVECTOR3(35, 20, 4));
    EXPECT_EQ(surface.GetNodeAt(0, 0)->z, 7.0f) << "a later record replaces the earlier one";
    // The neighbours are (0, 1) and (1, 0); the diagonal cell (1, 1) has no record.
    EXPECT_EQ(surface.GetNodeAt(0, 0)->GetNeighbourCount(), 2u);

    // A missing file is the caller's to report.
    LogWatch log;
    CSurface missing;
    EXPECT_FALSE(missing.Load("NoSuchSurface.bin", pair, 0, 0));
    EXPECT_EQ(log.Added(), "");
}

// A file of this object sets the net's grid before the cell counts are compared; a file of other geometry or with
// a grid we refuse leaves the net as it was.
TEST_F(SurfaceTest, ACacheFileOfTheObjectSetsTheGridEvenForOtherCellCounts)
{
    // The pair matches the hash of the files made here, while the ground, with a single mesh,
    // serves as the other object and as something to generate from.
    GeomObject* pair = MakeTwoMeshObject();
    GeomObject* ground = MakeGround(kFullGround);
    FileSpec spec;
    spec.width = 30.0f;
    spec.depth = 20.0f;
    spec.cellX = 11.0f; // the file's own, which a load that goes on would compute again
    spec.cellY = 7.0f;
    spec.originX = -40.0f;
    spec.originY = 25.0f;
    spec.records = {{0, 0, 1.0f}, {1, 1, 2.0f}};
    TestPackages files;
    files.files["Cache.bin"] = spec.Make();

    struct Grid
    {
        float width, depth, cellX, cellY, originX, originY;
        std::int32_t lastColumn, lastRow;
    };
    // Takes a copy of the grid values, so they can still be compared after a later load has
    // changed the net.
    auto gridOf = [](const CSurface& surface) {
        const RegularNet& net = surface.GetNet();
        return Grid{net.GetWidth(),   net.GetDepth(),   net.GetCellSizeX(),  net.GetCellSizeY(),
                    net.GetOriginX(), net.GetOriginY(), net.GetLastColumn(), net.GetLastRow()};
    };
    auto expectGrid = [](const Grid& actual, const Grid& expected, const char* what) {
        EXPECT_EQ(actual.width, expected.width) << what;
        EXPECT_EQ(actual.depth, expected.depth) << what;
        EXPECT_EQ(actual.cellX, expected.cellX) << what;
        EXPECT_EQ(actual.cellY, expected.cellY) << what;
        EXPECT_EQ(actual.originX, expected.originX) << what;
        EXPECT_EQ(actual.originY, expected.originY) << what;
        EXPECT_EQ(actual.lastColumn, expected.lastColumn) << what;
        EXPECT_EQ(actual.lastRow, expected.lastRow) << what;
    };
    // The cell sizes are the file's 11 and 7. A load that goes through would hold 30 / 3 = 10 and
    // 20 / 2 = 10, so these values show that it stopped before computing them.
    const Grid fromFile = {30.0f, 20.0f, 11.0f, 7.0f, -40.0f, 25.0f, 3, 2};

    // Other cell counts: the warning and false, with the file's grid in the net, no rows and no nodes.
    const int counts[][2] = {{20, 20}, {3, 5}, {4, 0}};
    for (const auto& count : counts)
    {
        CSurface surface;
        LogWatch log;
        EXPECT_FALSE(surface.Load("Cache.bin", pair, count[0], count[1]));
        const std::string warning =
            "Warning trying to load surface, while object (to generate surface from) is different from hashed. \n";
        EXPECT_NE(log.Added().find(warning), std::string::npos) << log.Added();
        // A mismatch in cell counts is logged as a warning only; callers can go on and generate
        // the net.
        EXPECT_EQ(log.Added().find("Error"), std::string::npos) << log.Added();
        EXPECT_FALSE(surface.IsReady());
        expectGrid(gridOf(surface), fromFile, "other cell counts");
        EXPECT_EQ(surface.GetNet().GetNodeCount(), 0u);
        EXPECT_EQ(surface.GetNet().GetNodeAt(0, 0), nullptr) << "the grid values allocate no cells";
        EXPECT_EQ(surface.GetMinX(), -40.0f);
        // The upper bound is origin plus depth, 25 + 20 = 45, and is available although there are
        // no nodes.
        EXPECT_EQ(surface.GetMaxY(), 45.0f);
    }

    // A ready surface asked to load the file for other counts drops its net; a generation builds one again.
    {
        // Here the refused load is not harmless: the hash matches, so the old net is gone before
        // the cell counts turn out to differ.
        CSurface surface;
        ASSERT_TRUE(surface.Generate(ground, 4, 3));
        ASSERT_GT(surface.GetNet().GetNodeCount(), 0u);
        EXPECT_FALSE(surface.Load("Cache.bin", pair, 20, 20));
        EXPECT_FALSE(surface.IsReady());
        EXPECT_EQ(surface.GetNet().GetNodeCount(), 0u);
        expectGrid(gridOf(surface), fromFile, "after a ready net");
        D3DXVECTOR3 position(0, 0, 0);
        // The point lies within the file's extents, x -40 to -10 and y 25 to 45, so the negative
        // answer comes from the absence of cells and not from the position.
        EXPECT_FALSE(surface.GetNet().IsCellInside(D3DXVECTOR3(-35.0f, 30.0f, 0.0f)));
        EXPECT_EQ(surface.GetNet().GetNearestNode(D3DXVECTOR3(-35.0f, 30.0f, 0.0f)), nullptr);
        EXPECT_TRUE(surface.IsOnSurface(-35.0f, 30.0f, position)) << "a surface that is not ready bounds nothing";
        ASSERT_TRUE(surface.Generate(ground, 4, 3));
        EXPECT_EQ(surface.GetNet().GetLastColumn(), 4);
        // The ground starts at x = 100, so nothing of the file's origin of -40 has survived the
        // new generation.
        EXPECT_EQ(surface.GetNet().GetOriginX(), 100.0f);
    }

    // Refused before anything is taken: another object's file, and a grid that describes no net.
    FileSpec badGrid = spec;
    badGrid.lastColumn = 0;
    FileSpec crowded = spec;
    // 13 records for 12 grid points.
    crowded.records.assign(13, {1, 1, 5.0f});
    struct Refusal
    {
        const char* what;
        std::string bytes;
        GeomObject* object;
    };
    const Refusal refusals[] = {
        {"other geometry", spec.Make(), ground},
        {"a bad grid", badGrid.Make(), pair},
        {"more nodes than points", crowded.Make(), pair},
    };
    for (const Refusal& refusal : refusals)
    {
        // The same package is reused; only the bytes behind the name change.
        files.files["Cache.bin"] = refusal.bytes;
        CSurface fresh;
        // The counts of 20 differ from the file's as well. If they were compared first, the file's
        // grid would end up in the net, so a grid of zeros proves that the refusal came earlier.
        EXPECT_FALSE(fresh.Load("Cache.bin", refusal.object, 20, 20)) << refusal.what;
        expectGrid(gridOf(fresh), Grid{0, 0, 0, 0, 0, 0, 0, 0}, refusal.what);

        CSurface ready;
        ASSERT_TRUE(ready.Generate(ground, 4, 3));
        // Taken before the refused load, as the state that must come through it unchanged.
        const Grid generated = gridOf(ready);
        const size_t nodes = ready.GetNet().GetNodeCount();
        // Counts of 0 accept any grid, so only the hash, the grid values or the record count can
        // refuse the file here.
        EXPECT_FALSE(ready.Load("Cache.bin", refusal.object, 0, 0)) << refusal.what;
        EXPECT_TRUE(ready.IsReady()) << refusal.what;
        expectGrid(gridOf(ready), generated, refusal.what);
        EXPECT_EQ(ready.GetNet().GetNodeCount(), nodes) << refusal.what;
    }
}

TEST_F(SurfaceTest, SurfacePathSearchesNeedReadyDistinctNodes)
{
    GeomObject* ground = MakeGround(kFullGround, 10.0f, D3DXVECTOR2(0, 0));
    CSurface surface;
    // The one null entry is a marker: a refused search must leave the path alone, which the size
    // check further down confirms.
    std::vector<NetNode*> path = {nullptr};
    NetNode stray(0, 0, 0);
    // The surface has no net yet, so the search has to refuse before it makes use of the nodes.
    EXPECT_FALSE(surface.FindPath(&stray, &stray, path, false));
    ASSERT_TRUE(surface.Generate(ground, 4, 3));
    NetNode* a = surface.GetNodeAt(0, 0);
    NetNode* b = surface.GetNodeAt(3, 4);
    EXPECT_FALSE(surface.FindPath(a, a, path, false));
    EXPECT_FALSE(surface.FindPath(nullptr, b, path, false));
    EXPECT_EQ(path.size(), 1u);
    ASSERT_TRUE(surface.FindPath(a, b, path, false));
    EXPECT_EQ(path.front(), a);
    EXPECT_EQ(path.back(), b);
    // The far corner is 4 columns and 3 rows away. Diagonal steps cover both at once, so 4 steps
    // are enough, which makes 5 nodes with both ends counted.
    EXPECT_EQ(path.size(), 5u);
    // Starts from a point inside cell (0, 0) and not from a node. With the last argument true, the
    // path comes back with fewer than the 5 nodes of the plain search but still ends at the goal.
    ASSERT_TRUE(surface.FindPathFromPoint(D3DXVECTOR3(1, 1, 0), b, path, true));
    EXPECT_EQ(path.back(), b);
    EXPECT_LT(path.size(), 5u);
}
