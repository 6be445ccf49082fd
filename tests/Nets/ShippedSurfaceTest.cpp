/*
 * Compares a stored height net with the ground object it was made from. The scene is loaded
 * through the content storage and its ground is looked up, because both the expected hash and the
 * fresh net come from that object's mesh. The raw bytes of the file are checked first, then what
 * CSurface accepts for different cell counts, and last the loaded net against one cast anew, node
 * by node and between nodes.
 */
#include "Engine/CMainStorage.h"
#include "Engine/CSurface.h"
#include "Engine/GeomObject.h"
#include "Engine/Scene.h"
#include "Engine/SurfaceHash.h"

#include "SceneGraph/SceneGraphTestSupport.h"
#include "Support/ContentStorage.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>
#include "Support/SuiteDeviceTest.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{
using ShippedSurfaceTest = SuiteDeviceTest<64, 64>;

MaterialFactory PlainMaterials()
{
    MaterialFactory factory;
    // Only the record's name goes into the material; the texture table and cache are ignored,
    // since heights depend on geometry alone.
    factory.fromRecord = [](const ScenePack::Material& record, const TextureImageTable&, TextureCache&) {
        return static_cast<Material*>(new FakeMaterial(record.name()));
    };
    return factory;
}

std::vector<std::uint8_t> ReadContentFile(const std::string& name)
{
    std::vector<std::uint8_t> bytes;
    Storage::IStorageFile* file = Storage::GetMainStorage()->OpenFile(name);
    // An unopened file gives an empty vector, which the caller's header size check turns into a
    // failure before At reads anything.
    if (!file)
        return bytes;
    bytes.resize(static_cast<size_t>(file->GetSize()));
    file->Read(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    Storage::GetMainStorage()->CloseFile(file);
    return bytes;
}

template <typename T> T At(const std::vector<std::uint8_t>& bytes, size_t offset)
{
    // Copying with memcpy works at unaligned offsets. Nothing checks the range here, so offset +
    // sizeof(T) must lie within the bytes.
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}
} // namespace

// The player must never have to cast the meadow's net itself: the shipped cache file is what the loader accepts
// for the shipped ground, and it holds what casting would give.
TEST_F(ShippedSurfaceTest, TheShippedCacheFileFitsTheShippedGround)
{
    ContentStorage content;
    Scene scene(device);
    scene.SetMaterialFactory(PlainMaterials());
    ASSERT_GT(scene.ParseSceneFile("Tarnwick.SSS"), 0u);
    scene.Load("Tarnwick.SSS", nullptr);
    GeomObject* ground = scene.FindGeomObject("Grass_Surface01");
    ASSERT_NE(ground, nullptr);
    ground->UpdateHierarchy();
    ASSERT_EQ(ground->GetMeshCount(), 1u);

    // Size arithmetic and header: 52 bytes, then one 20-byte record per node of the 31 x 31 grid.
    const std::vector<std::uint8_t> bytes = ReadContentFile("Grass_Surface01.bin");
    ASSERT_GE(bytes.size(), CSurface::kFileHeaderSize);
    EXPECT_EQ((bytes.size() - 52) % 20, 0u);
    // A full grid would be 31 * 31 = 961 records, or 52 + 19,220 = 19,272 bytes. Grid points
    // without a node have no record, so the count is taken from the size.
    const size_t records = (bytes.size() - 52) / 20;
    EXPECT_EQ(At<std::uint32_t>(bytes, 0), 0u);
    EXPECT_EQ(At<std::uint32_t>(bytes, 4), 1u);
    const SurfaceHash hash = ComputeMeshListHash(ground);
    EXPECT_EQ(SurfaceHash(At<std::uint32_t>(bytes, 8), At<std::uint32_t>(bytes, 12), At<std::uint32_t>(bytes, 16)),
              hash);
    // An object with two meshes hashes to (0, 0, 0), which would say nothing about this ground's
    // shape.
    EXPECT_NE(hash, SurfaceHash(0, 0, 0));
    EXPECT_EQ(At<std::int32_t>(bytes, 44), 30);
    EXPECT_EQ(At<std::int32_t>(bytes, 48), 30);

    LogWatch log;
    CSurface loaded;
    ASSERT_TRUE(loaded.Load("Grass_Surface01.bin", ground, 30, 30));
    EXPECT_EQ(log.Added(), "");
    // Equal counts mean that no record fell off the grid or replaced an earlier one.
    EXPECT_EQ(loaded.GetNet().GetNodeCount(), records);
    EXPECT_EQ(loaded.GetNet().GetLastColumn(), 30);
    EXPECT_EQ(loaded.GetNet().GetLastRow(), 30);
    CSurface anyCells;
    EXPECT_TRUE(anyCells.Load("Grass_Surface01.bin", ground, 0, 0));
    CSurface otherCells;
    EXPECT_FALSE(otherCells.Load("Grass_Surface01.bin", ground, 20, 20));

    // What casting rays onto the ground gives.
    CSurface generated;
    ASSERT_TRUE(generated.Generate(ground, 30, 30));
    const RegularNet& a = loaded.GetNet();
    const RegularNet& b = generated.GetNet();
    EXPECT_EQ(a.GetNodeCount(), b.GetNodeCount());
    EXPECT_FLOAT_EQ(a.GetMinX(), b.GetMinX());
    EXPECT_FLOAT_EQ(a.GetMinY(), b.GetMinY());
    EXPECT_FLOAT_EQ(a.GetWidth(), b.GetWidth());
    EXPECT_FLOAT_EQ(a.GetDepth(), b.GetDepth());
    float worst = 0.0f;
    for (int r = 0; r <= 30; ++r)
    {
        for (int c = 0; c <= 30; ++c)
        {
            const NetNode* x = a.GetNodeAt(r, c);
            const NetNode* y = b.GetNodeAt(r, c);
            // A hole must be a hole in both nets; after this, testing x alone covers y as well.
            ASSERT_EQ(x == nullptr, y == nullptr) << r << "," << c;
            if (!x)
                continue;
            EXPECT_FLOAT_EQ(x->x, y->x);
            EXPECT_FLOAT_EQ(x->y, y->y);
            worst = std::max(worst, std::fabs(x->z - y->z));
        }
    }
    EXPECT_LT(worst, 0.01f);
    EXPECT_NEAR(loaded.GetMinHeight(), generated.GetMinHeight(), 0.01f);
    EXPECT_NEAR(loaded.GetMaxHeight(), generated.GetMaxHeight(), 0.01f);

    // Heights between the nodes agree too, and lie near the ground itself.
    int queries = 0;
    for (int i = 1; i < 40; ++i)
    {
        const float x = a.GetMinX() + a.GetWidth() * (static_cast<float>(i) + 0.37f) / 41.0f;
        // 7 and 40 share no factor, so i * 7 % 40 takes 39 different values and scatters the
        // points: i = 6 gives 42 % 40 = 2, thus y at 2.61 / 41 of the depth.
        const float y = a.GetMinY() + a.GetDepth() * (static_cast<float>(i * 7 % 40) + 0.61f) / 41.0f;
        D3DXVECTOR3 p;
        D3DXVECTOR3 q;
        ASSERT_TRUE(loaded.GetHeight(x, y, &p)) << x << "," << y;
        ASSERT_TRUE(generated.GetHeight(x, y, &q)) << x << "," << y;
        EXPECT_NEAR(p.z, q.z, 0.01f) << x << "," << y;
        D3DXVECTOR3 hit;
        // The ray starts far above the ground and points down. The wide tolerance of 5 allows for
        // relief between nodes that the net's flat triangles cannot follow.
        ASSERT_TRUE(ground->IntersectRay(&hit, D3DXVECTOR3(x, y, 100000.0f), D3DXVECTOR3(0, 0, -1)));
        EXPECT_NEAR(p.z, hit.z, 5.0f) << x << "," << y;
        ++queries;
    }
    EXPECT_EQ(queries, 39);
}
