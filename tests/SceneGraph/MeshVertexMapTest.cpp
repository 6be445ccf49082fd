// A vertex-map file read on its own is taken only when it fits the vertices the mesh holds: its count, its map
// entries and its triangles.
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>
#include "Support/LogWatch.h"

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Two triangles sharing an edge whose texture u runs the other way in the second one: tangent generation splits
// the two shared vertices, 4 vertices becoming 6.
ScenePack::Mesh Seam()
{
    // Each row is position, normal, then u and v: eight floats, the layout the D3DFVF flags below
    // describe. From x=0 to x=1 u climbs from 0 to 1, and from x=1 to x=2 it falls back to 0.
    const float vertices[4][8] = {
        {0, 0, 0, 0, 0, 1, 0, 0}, {1, 0, 0, 0, 0, 1, 1, 0}, {1, 1, 0, 0, 0, 1, 1, 1}, {2, 0, 0, 0, 0, 1, 0, 0}};
    const std::uint16_t indices[6] = {0, 1, 2, 1, 3, 2};
    ScenePack::Mesh record;
    record.set_materialname("Rock");
    record.set_vertexformat(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1);
    record.set_numvertices(4);
    // The length is passed explicitly because the raw data is full of zero bytes, which would end
    // a plain C string early.
    record.set_vertices(std::string(reinterpret_cast<const char*>(vertices), sizeof(vertices)));
    record.set_numindices(6);
    record.set_indices(std::string(reinterpret_cast<const char*>(indices), sizeof(indices)));
    return record;
}

std::string Bytes(const std::vector<std::uint32_t>& words)
{
    return std::string(reinterpret_cast<const char*>(words.data()), words.size() * 4);
}

std::vector<std::uint32_t> Words(std::uint32_t count, std::uint32_t value)
{
    return std::vector<std::uint32_t>(count, value);
}

// The identity matrix keeps the corner in the mesh's own space, so the seam's far corner reads (2,
// 1, 0).
D3DXVECTOR3 BoxMax(const Mesh& mesh)
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    D3DXVECTOR3 corner;
    mesh.GetBoundingBoxMax(&corner, &identity);
    return corner;
}
} // namespace

TEST(MeshVertexMap, AMapThatFitsTheMeshsVerticesIsTaken)
{
    TestPackages packages;
    GeomObject owner("Seam");

    Mesh plain(Seam(), nullptr, &owner, 0, false);
    // The words are a vertex count, that many map entries, an index count and then the indices:
    // here 4 entries and 6 indices.
    packages.files["Plain.mend"] = Bytes({4, 0, 1, 2, 3, 6, 0, 1, 2, 1, 3, 2});
    ASSERT_TRUE(plain.LoadVertexMap("Plain.mend"));
    EXPECT_EQ(plain.GetFullVertexCount(), 4u);
    EXPECT_EQ(plain.GetNewToOldMap(), (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(plain.GetIndexList32(), (std::vector<std::uint32_t>{0, 1, 2, 1, 3, 2}));
    EXPECT_EQ(BoxMax(plain), D3DXVECTOR3(2, 1, 0));

    // After tangent generation the mesh holds its split vertices, and the map it saved reads back into it.
    Mesh split(Seam(), nullptr, &owner, 0, false);
    ASSERT_TRUE(split.GenerateTangents(false, false));
    ASSERT_EQ(split.GetFullVertexCount(), 6u);
    const std::string saved = "MeshVertexMapTest.mend";
    split.SaveVertexMap(saved);
    std::ifstream file(saved, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    // The stream is closed before the file is removed, since Windows normally refuses to delete a
    // file that is still open.
    file.close();
    std::remove(saved.c_str());
    packages.files["Split.mend"] = text.str();
    // This copy is taken before the load, so the map read back is compared with the one tangent
    // generation made and not with itself.
    const std::vector<std::uint32_t> map = split.GetNewToOldMap();
    ASSERT_TRUE(split.LoadVertexMap("Split.mend"));
    EXPECT_EQ(split.GetFullVertexCount(), 6u);
    EXPECT_EQ(split.GetNewToOldMap(), map);
    EXPECT_EQ(BoxMax(split), D3DXVECTOR3(2, 1, 0));
}

TEST(MeshVertexMap, AMapPastTheMeshsVerticesIsRefusedAndChangesNothing)
{
    struct Case
    {
        const char* what;
        std::vector<std::uint32_t> words;
    };
    // A count, 100000 map entries of 0 and an index count of 0: the file is complete in itself,
    // and only its size disagrees with the mesh's 4 vertices.
    std::vector<std::uint32_t> many = {100000};
    const std::vector<std::uint32_t> zeros = Words(100000, 0);
    many.insert(many.end(), zeros.begin(), zeros.end());
    many.push_back(0);
    // Each row breaks one rule. In the second, five entries meet four vertices although the index
    // 4 is inside its own map. In the third, entry 9 lies past vertex 3. In the last, index 4 lies
    // past a map of four.
    const Case cases[] = {
        {"more vertices than the mesh holds", many},
        {"one vertex more than the mesh holds", {5, 0, 1, 2, 3, 3, 3, 0, 1, 4}},
        {"a map entry past the vertices", {4, 0, 1, 2, 9, 6, 0, 1, 2, 1, 3, 2}},
        {"a triangle past the map", {4, 0, 1, 2, 3, 6, 0, 1, 2, 1, 3, 4}},
    };
    TestPackages packages;
    GeomObject owner("Seam");
    for (const Case& c : cases)
    {
        packages.files["Seam0.mend"] = Bytes(c.words);
        // A fresh mesh for each case starts without a map or index list, so the empty checks below
        // show that a refused file left nothing half stored.
        Mesh mesh(Seam(), nullptr, &owner, 0, false);
        LogWatch log;
        EXPECT_FALSE(mesh.LoadVertexMap("Seam0.mend")) << c.what;
        EXPECT_NE(log.Added().find("Error: vertex map file Seam0.mend does not fit mesh Seam_mesh00"),
                  std::string::npos)
            << c.what << ": " << log.Added();
        EXPECT_EQ(mesh.GetFullVertexCount(), 4u) << c.what;
        EXPECT_TRUE(mesh.GetNewToOldMap().empty()) << c.what;
        EXPECT_TRUE(mesh.GetIndexList32().empty()) << c.what;
    }
}
