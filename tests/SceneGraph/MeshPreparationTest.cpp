// Vertex-cache order of loaded meshes and the reordering layer under it, buffer usage changes, copies of prepared
// meshes, and the order of meshes by vertex buffer.
#include "Engine/CManagedBuffer.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/MeshOptimization.h"
#include "Engine/Scene.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>
#include "Support/ContentStorage.h"
#include "Support/CornerTriangles.h"
#include "Support/LogWatch.h"
#include "Support/SuiteDeviceTest.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <map>
#include <numeric>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace
{
// A grid of cells x cells quads in the X-Y plane; the triangles and the vertices are shuffled, as an exporter
// that knows nothing of caches leaves them. Every vertex is told apart by its texture coordinates.
struct Grid
{
    std::vector<float> vertices; // position, normal, u, v: 8 floats a vertex
    // Three entries a triangle, each the number of a vertex in the shuffled order.
    std::vector<std::uint16_t> indices;
    std::uint32_t vertexCount = 0;
};

// Builds side * side vertices, where side is cells + 1, and two triangles a cell: 24 cells give
// 625 vertices and 1152 triangles. Vertex numbers are 16 bits wide, so cells must be from 1 to
// 255.
Grid ShuffledGrid(int cells)
{
    const int side = cells + 1;
    Grid grid;
    grid.vertexCount = static_cast<std::uint32_t>(side * side);
    // Maps a grid position, y * side + x, to the shuffled slot its vertex is stored in. Vertices
    // and triangles both go through this table, so the shuffle changes the numbering but not the
    // shape.
    std::vector<std::uint16_t> place(grid.vertexCount);
    std::iota(place.begin(), place.end(), std::uint16_t(0));
    // The fixed seed gives the same shuffle on every run, which the cache miss limits in the tests
    // depend on.
    std::mt19937 random(7);
    std::shuffle(place.begin(), place.end(), random);
    grid.vertices.resize(size_t(grid.vertexCount) * 8);
    for (int y = 0; y < side; ++y)
    {
        for (int x = 0; x < side; ++x)
        {
            float* v = &grid.vertices[size_t(place[size_t(y * side + x)]) * 8];
            const float vertex[8] = {float(x), float(y), 0, 0, 0, 1, float(x) / cells, float(y) / cells};
            std::memcpy(v, vertex, sizeof(vertex));
        }
    }
    // Kept as groups of three so that the shuffle below moves whole triangles and never mixes
    // their corners.
    std::vector<std::array<std::uint16_t, 3>> triangles;
    for (int y = 0; y < cells; ++y)
    {
        for (int x = 0; x < cells; ++x)
        {
            const std::uint16_t a = place[size_t(y * side + x)];
            const std::uint16_t b = place[size_t(y * side + x + 1)];
            const std::uint16_t c = place[size_t((y + 1) * side + x)];
            const std::uint16_t d = place[size_t((y + 1) * side + x + 1)];
            // Both triangles share the diagonal from a to d and go round in the same direction.
            triangles.push_back({a, b, d});
            triangles.push_back({a, d, c});
        }
    }
    std::shuffle(triangles.begin(), triangles.end(), random);
    for (const auto& t : triangles)
        grid.indices.insert(grid.indices.end(), t.begin(), t.end());
    return grid;
}

void FillRecord(ScenePack::Mesh* record, const Grid& grid)
{
    record->set_materialname("Rock");
    // Position, normal and one texture coordinate pair take 12 + 12 + 8 = 32 bytes, which matches
    // the 8 floats a vertex in Grid.
    record->set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    record->set_numvertices(static_cast<int>(grid.vertexCount));
    record->set_vertices(std::string(reinterpret_cast<const char*>(grid.vertices.data()), grid.vertices.size() * 4));
    record->set_numindices(static_cast<int>(grid.indices.size()));
    record->set_indices(std::string(reinterpret_cast<const char*>(grid.indices.data()), grid.indices.size() * 2));
}

// The same grid with three blend weights and four bone bytes after each position.
void FillSkinnedRecord(ScenePack::Mesh* record, const Grid& grid)
{
    // Sets the material, counts and indices; only the format and the vertex bytes are replaced
    // below.
    FillRecord(record, grid);
    record->set_vertexformat(D3DFVF_XYZB4 | D3DFVF_LASTBETA_UBYTE4 | D3DFVF_NORMAL | D3DFVF_TEX1);
    std::string bytes;
    for (std::uint32_t i = 0; i < grid.vertexCount; ++i)
    {
        const float* v = &grid.vertices[size_t(i) * 8];
        // The format stores three weights as floats and leaves the fourth as the remainder, here 1
        // - 1 = 0. Each vertex thus hangs entirely on the first bone entry.
        const float weights[3] = {1, 0, 0};
        const std::uint8_t bones[4] = {0, 255, 255, 255};
        // The pieces have to follow the order of the vertex format: 12 bytes of position, 12 of
        // weights, 4 of bones, then 20 of normal and texture coordinates, 48 in all.
        bytes.append(reinterpret_cast<const char*>(v), 12);
        bytes.append(reinterpret_cast<const char*>(weights), 12);
        bytes.append(reinterpret_cast<const char*>(bones), 4);
        bytes.append(reinterpret_cast<const char*>(v + 3), 20);
    }
    record->set_vertices(bytes);
}

// Vertices a 16-entry FIFO post-transform cache must transform, per triangle.
double CacheMissesPerTriangle(const std::vector<std::uint32_t>& indices)
{
    std::deque<std::uint32_t> cache;
    size_t misses = 0;
    for (std::uint32_t index : indices)
    {
        // A hit leaves the entry where it is, because a FIFO cache drops the oldest entry however
        // recently it was used.
        if (std::find(cache.begin(), cache.end(), index) != cache.end())
            continue;
        ++misses;
        cache.push_back(index);
        if (cache.size() > 16)
            cache.pop_front();
    }
    // The result lies between 0 and 3. The indices 0, 1, 2, 2, 1, 3 miss four times over two
    // triangles, which gives 2.0. The check for an empty list avoids a division by zero.
    return indices.empty() ? 0.0 : double(misses) / double(indices.size() / 3);
}

std::vector<std::uint32_t> Widen(const std::vector<std::uint16_t>& indices)
{
    return std::vector<std::uint32_t>(indices.begin(), indices.end());
}

// Sorted, a permutation of n entries must read 0, 1, 2 and so on up to n - 1. A duplicate or an
// entry out of range breaks this: {0, 0, 2} fails at position 1. An empty remap passes.
bool IsPermutation(const std::vector<DWORD>& remap)
{
    std::vector<DWORD> sorted = remap;
    std::sort(sorted.begin(), sorted.end());
    for (size_t i = 0; i < sorted.size(); ++i)
    {
        if (sorted[i] != i)
            return false;
    }
    return true;
}

// A mesh owned the way a geometry object owns its meshes.
struct OwnedMesh
{
    // The owner is declared before the mesh and so is fully built when its address is handed to
    // the Mesh. AddRef() takes the one reference that this struct holds.
    OwnedMesh(const ScenePack::Mesh& record, bool optimiseAllowed, const std::string& name = "Grid")
        : owner(name), mesh(new Mesh(record, nullptr, &owner, 0, optimiseAllowed))
    {
        mesh->AddRef();
    }
    // The body runs before the members are destroyed, so the reference is given up while the owner
    // still exists. The struct must not be copied, as each copy would release the same reference.
    ~OwnedMesh() { mesh->Release(); }
    GeomObject owner;
    Mesh* mesh;
};
} // namespace

TEST(MeshOptimization, TheReorderingLayerKeepsEveryFaceAndVertexAndCutsCacheMisses)
{
    const Grid grid = ShuffledGrid(24);
    const UINT faces = static_cast<UINT>(grid.indices.size() / 3);
    std::vector<DWORD> faceRemap(faces);
    // faceRemap gives, for each new position, the old triangle that goes there. The 16-bit and
    // 32-bit calls differ only in the FALSE or TRUE that tells the index width.
    ASSERT_EQ(OptimizeFaces(grid.indices.data(), faces, grid.vertexCount, FALSE, faceRemap.data()), D3D_OK);
    ASSERT_TRUE(IsPermutation(faceRemap));
    std::vector<std::uint32_t> wide = Widen(grid.indices);
    std::vector<DWORD> wideRemap(faces);
    ASSERT_EQ(OptimizeFaces(wide.data(), faces, grid.vertexCount, TRUE, wideRemap.data()), D3D_OK);
    EXPECT_EQ(wideRemap, faceRemap) << "32-bit indices give the same order";

    std::vector<std::uint16_t> reordered;
    // Applies the face remap by copying the three indices of each old triangle in the new order.
    // The vertex numbers stay unchanged at this point.
    for (DWORD old : faceRemap)
        reordered.insert(reordered.end(), grid.indices.begin() + old * 3, grid.indices.begin() + old * 3 + 3);
    const double before = CacheMissesPerTriangle(Widen(grid.indices));
    const double after = CacheMissesPerTriangle(Widen(reordered));
    EXPECT_GT(before, 1.5) << "shuffled triangles miss the cache almost every corner";
    // If each vertex were transformed just once, the figure would be 625 / 1152, about 0.54. The
    // limit of 1.0 leaves room above that.
    EXPECT_LT(after, 1.0) << "a grid in cache order transforms not many more vertices than it has";

    std::vector<DWORD> vertexRemap(grid.vertexCount);
    // This remap runs the other way from the face remap: it is indexed by the old vertex and gives
    // the new number. It is worked out from the reordered triangles, since their order decides
    // which vertex is used first.
    ASSERT_EQ(OptimizeVertices(reordered.data(), faces, grid.vertexCount, FALSE, vertexRemap.data()), D3D_OK);
    ASSERT_TRUE(IsPermutation(vertexRemap));
    // next is the number that the next unseen vertex must receive. A vertex met again has a
    // smaller number, and anything larger would mean that a number was skipped.
    DWORD next = 0;
    for (std::uint16_t index : reordered)
    {
        if (vertexRemap[index] == next)
            ++next;
        else
            ASSERT_LT(vertexRemap[index], next) << "vertices go in the order the triangles first use them";
    }
    // Every grid vertex belongs to some triangle, so the walk has to end with all numbers given
    // out.
    EXPECT_EQ(next, grid.vertexCount);

    // Equal triangles are each handed out once, in their old order.
    const std::uint16_t repeated[12] = {0, 1, 2, 2, 1, 3, 0, 1, 2, 0, 1, 2};
    // Triangles 0, 2 and 3 are equal and triangle 1 differs. Once 1 is taken out, the rest must
    // read 0, 2, 3, wherever 1 was placed.
    std::vector<DWORD> repeatedRemap(4);
    ASSERT_EQ(OptimizeFaces(repeated, 4, 4, FALSE, repeatedRemap.data()), D3D_OK);
    ASSERT_TRUE(IsPermutation(repeatedRemap));
    std::vector<DWORD> equalOnes;
    for (DWORD old : repeatedRemap)
    {
        if (old != 1)
            equalOnes.push_back(old);
    }
    EXPECT_EQ(equalOnes, (std::vector<DWORD>{0, 2, 3}));

    // Input the layer refuses, and the edges of what it takes.
    const std::uint16_t oneTriangle[3] = {0, 1, 4};
    DWORD remap[5];
    // The highest index is 4, so five vertices are just enough and four are one too few.
    EXPECT_EQ(OptimizeFaces(oneTriangle, 1, 5, FALSE, remap), D3D_OK);
    EXPECT_EQ(OptimizeFaces(oneTriangle, 1, 4, FALSE, remap), D3DERR_INVALIDCALL) << "an index past the vertices";
    EXPECT_EQ(OptimizeVertices(oneTriangle, 1, 4, FALSE, remap), D3DERR_INVALIDCALL) << "an index past the vertices";
    EXPECT_EQ(OptimizeFaces(oneTriangle, 1, 5, FALSE, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(OptimizeVertices(nullptr, 1, 5, FALSE, remap), D3DERR_INVALIDCALL);
    ASSERT_EQ(OptimizeVertices(oneTriangle, 1, 5, FALSE, remap), D3D_OK);
    // Vertices 0, 1 and 4 are used and become 0, 1 and 2. The unused 2 and 3 follow as 3 and 4, so
    // the table by old number reads 0, 1, 3, 4, 2.
    EXPECT_EQ(std::vector<DWORD>(remap, remap + 5), (std::vector<DWORD>{0, 1, 3, 4, 2}))
        << "vertices no triangle uses follow the used ones in their old order";
    ASSERT_EQ(OptimizeVertices(oneTriangle, 0, 3, FALSE, remap), D3D_OK);
    EXPECT_EQ(std::vector<DWORD>(remap, remap + 3), (std::vector<DWORD>{0, 1, 2})) << "no faces: nothing moves";
    // Two equal triangles are both kept.
    const std::uint16_t twice[6] = {0, 1, 2, 0, 1, 2};
    ASSERT_EQ(OptimizeFaces(twice, 2, 3, FALSE, remap), D3D_OK);
    EXPECT_TRUE(IsPermutation(std::vector<DWORD>(remap, remap + 2)));
}

TEST(MeshOptimization, ALoadedMeshDrawsTheSameCornersInCacheOrder)
{
    // 16 cells give 17 * 17 = 289 vertices and 512 triangles.
    const Grid grid = ShuffledGrid(16);
    ScenePack::Mesh record;
    FillRecord(&record, grid);
    OwnedMesh owned(record, true);
    Mesh* mesh = owned.mesh;
    ASSERT_EQ(mesh->GetFullVertexCount(), grid.vertexCount);
    ASSERT_EQ(mesh->GetIndexData().size(), grid.indices.size());
    EXPECT_NE(mesh->GetIndexData(), grid.indices) << "reordered";

    // The same triangles of the same corners, only in another order and through other vertex numbers.
    const size_t triangles = grid.indices.size() / 3;
    // The triangles are compared by the bytes of their corners, 32 a vertex, so neither their
    // order nor the vertex numbers affect the result.
    EXPECT_EQ(CornerTriangles(mesh->GetVertexData().data(), 32, mesh->GetIndexData().data(), triangles),
              CornerTriangles(reinterpret_cast<const std::uint8_t*>(grid.vertices.data()), 32, grid.indices.data(),
                              triangles));
    // The render buffers hold exactly the mesh's data.
    ASSERT_EQ(mesh->GetVertexBuffer()->GetSize(), mesh->GetVertexData().size());
    EXPECT_EQ(std::memcmp(mesh->GetVertexBuffer()->GetData(false), mesh->GetVertexData().data(),
                          mesh->GetVertexData().size()),
              0);
    ASSERT_EQ(mesh->GetIndexBuffer()->GetSize(), grid.indices.size() * 2);
    EXPECT_EQ(std::memcmp(mesh->GetIndexBuffer()->GetData(false), mesh->GetIndexData().data(), grid.indices.size() * 2),
              0);
    std::uint32_t next = 0;
    for (std::uint16_t index : mesh->GetIndexData())
    {
        // An index may name a vertex already seen or exactly the next new one. With next at 5, an
        // index of 6 would mean that vertex 5 had been passed over.
        ASSERT_LE(index, next) << "vertices in the order of first use";
        next = std::max<std::uint32_t>(next, index + 1u);
    }
    EXPECT_LT(CacheMissesPerTriangle(Widen(mesh->GetIndexData())), 1.0);
    // The box does not depend on the order.
    EXPECT_EQ(mesh->GetCorners()[0], D3DXVECTOR3(0, 0, 0));
    // The grid runs from 0 to 16 in x and y and is flat in z, so these are the lowest and the
    // highest corner.
    EXPECT_EQ(mesh->GetCorners()[1], D3DXVECTOR3(16, 16, 0));

    // Every mesh of the shipped valley and sky box, loaded as exported and in cache order, draws the same triangles
    // of the same corners from its render buffers.
    ContentStorage content;
    size_t meshes = 0;
    size_t reorderedMeshes = 0;
    for (const char* package : {"Tarnwick.SSS", "Skybox2048.sss"})
    {
        SCOPED_TRACE(package);
        // The switch is static and takes effect while meshes are loaded, so each scene is loaded
        // under its own setting. It is on again before any assertion could leave the test early.
        Mesh::SetOptimisationEnabled(false);
        Scene exported(nullptr);
        exported.Load(package, nullptr);
        Mesh::SetOptimisationEnabled(true);
        Scene reordered(nullptr);
        reordered.Load(package, nullptr);
        // Remembered for each package, so that a package without a single mesh to compare fails
        // the test instead of passing unnoticed.
        const size_t meshesBefore = meshes;
        for (const auto& [name, object] : exported.GetObjects())
        {
            if (object->GetType() != ObjectTypeGeomObject)
                continue;
            const GeomObject* before = static_cast<const GeomObject*>(object);
            const GeomObject* after = reordered.FindGeomObject(name);
            ASSERT_NE(after, nullptr) << name;
            ASSERT_EQ(after->GetMeshCount(), before->GetMeshCount()) << name;
            for (size_t i = 0; i < before->GetMeshCount(); ++i)
            {
                const Mesh* was = before->GetMesh(i);
                const Mesh* now = after->GetMesh(i);
                ASSERT_EQ(now->GetStride(), was->GetStride()) << name << " mesh " << i;
                ASSERT_EQ(now->GetTriangleCount(), was->GetTriangleCount()) << name << " mesh " << i;
                ASSERT_EQ(now->GetFullVertexCount(), was->GetFullVertexCount()) << name << " mesh " << i;
                const std::vector<std::string> triangles = CornerTriangles(*was);
                // A negative triangle count is clamped to 0 first; cast straight to size_t it
                // would become a huge number.
                EXPECT_EQ(triangles.size(), size_t(std::max(was->GetTriangleCount(), 0))) << name << " mesh " << i;
                // Comparing inside EXPECT_TRUE keeps a failure message down to the object and
                // mesh, where EXPECT_EQ would also print the raw corner bytes.
                EXPECT_TRUE(CornerTriangles(*now) == triangles) << name << " mesh " << i;
                ++meshes;
                // Some meshes may come out in the order they already had, so the test asks only
                // that more than half of them changed.
                reorderedMeshes += now->GetIndexData() != was->GetIndexData() ? 1 : 0;
            }
        }
        EXPECT_GT(meshes, meshesBefore);
    }
    EXPECT_GT(reorderedMeshes * 2, meshes) << "most shipped meshes are drawn in cache order";
}

TEST(MeshOptimization, MeshesThatMustKeepTheirOrderAreNotReordered)
{
    const Grid grid = ShuffledGrid(6);
    struct Case
    {
        const char* what;
        bool skinned;
        bool switchOn;
        int meshFrames;
    };
    // Each case has exactly one reason to keep its order; the other settings are those under which
    // a mesh may be reordered.
    for (const Case& c : {Case{"an object with two mesh frames", false, true, 2}, Case{"a skinned mesh", true, true, 1},
                          Case{"the global switch off", false, false, 1}})
    {
        ScenePack::GeomObject record;
        FillObject(record.mutable_object(), "Grid", "", Translation(0, 0, 0));
        for (int frame = 0; frame < c.meshFrames; ++frame)
        {
            ScenePack::MeshFrame* meshFrame = record.add_meshframe();
            meshFrame->set_time(frame * 100);
            if (c.skinned)
                FillSkinnedRecord(meshFrame->add_mesh(), grid);
            else
                FillRecord(meshFrame->add_mesh(), grid);
        }
        // The switch matters only while the object is being built. It is turned back on at once,
        // so that a failing ASSERT below cannot leave it off for later tests.
        Mesh::SetOptimisationEnabled(c.switchOn);
        GeomObject object(record, nullptr);
        Mesh::SetOptimisationEnabled(true);
        // The second mesh frame does not add a second mesh to the count.
        ASSERT_EQ(object.GetMeshCount(), 1u) << c.what;
        const Mesh* mesh = object.GetMesh(0);
        EXPECT_EQ(mesh->GetIndexData(), grid.indices) << c.what;
        EXPECT_EQ(std::memcmp(mesh->GetIndexBuffer()->GetData(false), grid.indices.data(), grid.indices.size() * 2), 0)
            << c.what;
        // This holds for the skinned case too: its record has 48 bytes a vertex, but the vertex
        // data has 32. The weights and bones are thus not part of it, and what remains equals the
        // plain grid.
        ASSERT_EQ(mesh->GetVertexData().size(), grid.vertices.size() * 4) << c.what;
        EXPECT_EQ(std::memcmp(mesh->GetVertexData().data(), grid.vertices.data(), grid.vertices.size() * 4), 0)
            << c.what;
        EXPECT_EQ(std::memcmp(mesh->GetVertexBuffer()->GetData(false), grid.vertices.data(), grid.vertices.size() * 4),
                  0)
            << c.what;
    }
    EXPECT_TRUE(Mesh::IsOptimisationEnabled());
}

TEST(MeshOptimization, AMeshTheLayerRefusesIsLoggedAndKeptAsLoaded)
{
    ScenePack::Mesh record;
    // The second triangle names vertex 7 of four.
    FillMesh(&record, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 1, 2, 2, 1, 7});
    // Has to exist before the mesh is built, because the message is logged during the load.
    LogWatch log;
    OwnedMesh owned(record, true, "Broken");
    EXPECT_NE(log.Added().find("FAILED to optimize mesh (parent object Broken) index buffer: D3DERR_INVALIDCALL"),
              std::string::npos)
        << log.Added();
    // The index 7 is still there: refused input is neither repaired nor cut short.
    EXPECT_EQ(owned.mesh->GetIndexData(), (std::vector<std::uint16_t>{0, 1, 2, 2, 1, 7}));
    // Six indices of 2 bytes each make 12 bytes.
    EXPECT_EQ(std::memcmp(owned.mesh->GetIndexBuffer()->GetData(false), owned.mesh->GetIndexData().data(), 12), 0);
}

namespace
{
// Two triangles whose texture is mirrored across the shared edge: tangents split two vertices.
ScenePack::Mesh SeamRecord()
{
    ScenePack::Mesh record;
    record.set_materialname("Rock");
    record.set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    // Along x, u runs from 0 to 1 in the first triangle and back from 1 to 0 in the second, so
    // their tangents point in opposite directions. Vertices 1 and 2 belong to both triangles and
    // need one copy for each side, which turns 4 vertices into 6.
    const float vertices[4][8] = {
        {0, 0, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 1, 0}, {1, 1, 0, 0, 0, 1, 1, 1}, {2, 0, 0, 0, 0, 1, 0, 0}};
    record.set_numvertices(4);
    record.set_vertices(std::string(reinterpret_cast<const char*>(vertices), sizeof(vertices)));
    const std::uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
    record.set_numindices(6);
    record.set_indices(std::string(reinterpret_cast<const char*>(indices), sizeof(indices)));
    return record;
}
} // namespace

TEST(MeshBufferUsage, SetBufferUsageRebuildsTheVertexAndTangentBuffersOnlyWhenTheUsageDiffers)
{
    OwnedMesh owned(SeamRecord(), false);
    Mesh* mesh = owned.mesh;
    ASSERT_TRUE(mesh->GenerateTangents(false, false));
    // Holding the old buffers keeps them alive, so a new buffer cannot reuse their address and
    // pass for the same one in the comparisons below.
    const std::shared_ptr<CManagedVertexBuffer> vertices = mesh->GetVertexBuffer();
    const std::shared_ptr<CManagedVertexBuffer> tangents = mesh->GetTangentBuffer(false);
    // The buffer reports D3DUSAGE_WRITEONLY although the mesh's own usage is 0. The flag is added
    // when a buffer is made and does not show in GetBufferUsage().
    ASSERT_EQ(vertices->GetUsage(), static_cast<DWORD>(D3DUSAGE_WRITEONLY));
    // The contents are copied out as plain bytes, for comparison with the rebuilt buffers.
    const std::vector<std::uint8_t> vertexBytes(vertices->GetData(false),
                                                vertices->GetData(false) + vertices->GetSize());
    const std::vector<std::uint8_t> tangentBytes(tangents->GetData(false),
                                                 tangents->GetData(false) + tangents->GetSize());

    mesh->SetBufferUsage(0);
    EXPECT_EQ(mesh->GetVertexBuffer(), vertices) << "the same usage changes no buffer";
    EXPECT_EQ(mesh->GetTangentBuffer(false), tangents);

    mesh->SetBufferUsage(mesh->GetBufferUsage() | D3DUSAGE_DYNAMIC);
    EXPECT_EQ(mesh->GetBufferUsage(), static_cast<DWORD>(D3DUSAGE_DYNAMIC));
    // The byte vectors go into the tuples as pointers, which saves copying them. Both buffers pass
    // the same checks.
    for (const auto& [what, buffer, old, bytes] :
         {std::make_tuple("vertices", mesh->GetVertexBuffer(), vertices, &vertexBytes),
          std::make_tuple("tangents", mesh->GetTangentBuffer(false), tangents, &tangentBytes)})
    {
        ASSERT_TRUE(buffer) << what;
        EXPECT_NE(buffer, old) << what;
        EXPECT_EQ(buffer->GetUsage(), static_cast<DWORD>(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY)) << what;
        EXPECT_EQ(buffer->GetFormat(), old->GetFormat()) << what;
        // Made up of the owner's name, which is "Grid" by default in OwnedMesh, and the mesh
        // number 0 as two digits.
        EXPECT_EQ(buffer->GetName(), "Grid_mesh00") << what;
        ASSERT_EQ(buffer->GetSize(), bytes->size()) << what;
        EXPECT_EQ(std::memcmp(buffer->GetData(false), bytes->data(), bytes->size()), 0) << what << " keep their data";
    }

    // Set before the tangents exist, the usage reaches the buffers made later.
    OwnedMesh later(SeamRecord(), false);
    later.mesh->SetBufferUsage(D3DUSAGE_DYNAMIC);
    ASSERT_TRUE(later.mesh->GenerateTangents(false, false));
    EXPECT_EQ(later.mesh->GetTangentBuffer(false)->GetUsage(),
              static_cast<DWORD>(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
    // The tangents split vertices here as well, and the vertex buffer must still have the
    // requested usage afterwards.
    EXPECT_EQ(later.mesh->GetVertexBuffer()->GetUsage(), static_cast<DWORD>(D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
}

TEST(MeshCopies, ACopyOfAPreparedMeshKeepsItsTangentsMapsAndPickingTree)
{
    OwnedMesh owned(SeamRecord(), false);
    Mesh* mesh = owned.mesh;
    ASSERT_TRUE(mesh->GenerateTangents(false, false));
    mesh->BuildPickingTree();
    // An arbitrary entry that differs from the default, where a key maps to itself, so that a lost
    // table would show in the copy.
    mesh->SetLookupValue(3, 9);
    Mesh* copy = new Mesh(*mesh);
    // The test takes its own reference to the copy, and later to the clone, and gives each back
    // with Release() at the end.
    copy->AddRef();
    EXPECT_TRUE(copy->AreTangentsPrepared());
    // Comparing the pointers shows that the copy shares the tangent buffer and does not merely
    // hold equal contents.
    EXPECT_EQ(copy->GetTangentBuffer(false), mesh->GetTangentBuffer(false));
    EXPECT_EQ(copy->GetNewToOldMap(), mesh->GetNewToOldMap());
    EXPECT_EQ(copy->GetIndexList32(), mesh->GetIndexList32());
    EXPECT_EQ(copy->LookupValue(3), 9u);
    EXPECT_EQ(copy->LookupValue(4), 4u) << "absent keys map to themselves";
    EXPECT_FALSE(copy->GetPickingTree().IsEmpty());
    // The copy already has the split vertices: preparing it again must not split them a second time.
    EXPECT_TRUE(copy->GenerateTangents(false, false));
    // The four loaded vertices plus the two split at the seam.
    EXPECT_EQ(copy->GetFullVertexCount(), 6u);

    Mesh* clone = mesh->Clone();
    clone->AddRef();
    // The clone comes from a mesh that already has tangents, so this call must leave the count at
    // 6, just as GenerateTangents() did for the copy.
    clone->PrepareTangents();
    EXPECT_EQ(clone->GetFullVertexCount(), 6u);
    EXPECT_EQ(clone->GetVertexBuffer()->GetSize(), 6u * 32u);
    EXPECT_EQ(clone->GetTangentBuffer(false), mesh->GetTangentBuffer(false)) << "tangent records stay shared";
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXVECTOR3 hit;
    // The ray starts at z = 5 and runs straight down. At (0.9, 0.1) it lies inside the first
    // triangle, with corners (0, 0), (1, 0) and (1, 1), and so meets the mesh at z = 0.
    EXPECT_TRUE(clone->IntersectRay(&hit, nullptr, D3DXVECTOR3(0.9f, 0.1f, 5), D3DXVECTOR3(0, 0, -1), identity));
    EXPECT_NEAR(hit.z, 0.0f, 1e-5f);
    clone->Release();
    copy->Release();
}

namespace
{
using MeshOrderTest = SuiteDeviceTest<64, 64>;
} // namespace

TEST_F(MeshOrderTest, MeshesOrderByTheVertexBufferTheyDrawFrom)
{
    // Two vertex formats live in two pooled buffers; meshes of one format share theirs.
    ScenePack::Mesh plain;
    FillMesh(&plain, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    ScenePack::Mesh bare = plain;
    bare.set_vertexformat(D3DFVF_XYZ);
    // Three vertices with only a position take 3 * 12 = 36 bytes. All of them lie at the origin,
    // which does no harm because only the format matters here.
    bare.set_vertices(std::string(36, '\0'));
    std::vector<std::unique_ptr<OwnedMesh>> owned;
    // The formats alternate, so before sorting the buffer changes at each of the four steps from
    // one mesh to the next.
    for (const ScenePack::Mesh* record : {&plain, &bare, &plain, &bare, &plain})
        owned.push_back(std::make_unique<OwnedMesh>(*record, false));
    std::vector<Mesh*> meshes;
    for (const auto& o : owned)
        meshes.push_back(o->mesh);
    // Without real device buffers, the comparisons that follow would prove nothing.
    ASSERT_NE(meshes[0]->GetD3DVertexBuffer(), nullptr);
    ASSERT_NE(meshes[0]->GetD3DVertexBuffer(), meshes[1]->GetD3DVertexBuffer());
    EXPECT_EQ(meshes[0]->GetD3DVertexBuffer(), meshes[2]->GetD3DVertexBuffer());
    // Only the pointer list is sorted. owned keeps the order of creation, so owned[0] and owned[2]
    // below still name two plain meshes.
    std::sort(meshes.begin(), meshes.end(), Mesh::LessByVertexBuffer);
    int changes = 0;
    for (size_t i = 1; i < meshes.size(); ++i)
    {
        // Holds whichever buffer sorts first; the test does not assume an order between the two.
        EXPECT_FALSE(Mesh::LessByVertexBuffer(meshes[i], meshes[i - 1]));
        changes += meshes[i]->GetD3DVertexBuffer() != meshes[i - 1]->GetD3DVertexBuffer();
    }
    EXPECT_EQ(changes, 1) << "each buffer's meshes side by side";
    // For two meshes on the same buffer neither may come before the other, as std::sort requires
    // of its comparison.
    EXPECT_FALSE(Mesh::LessByVertexBuffer(owned[0]->mesh, owned[2]->mesh));
    EXPECT_FALSE(Mesh::LessByVertexBuffer(owned[2]->mesh, owned[0]->mesh));
}
