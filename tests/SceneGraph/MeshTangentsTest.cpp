// The tangent generator's edge cases, the tangents a mesh builds from them, and the tangent cache files.
#include "Engine/CMainStorage.h"
#include "Engine/CManagedBuffer.h"
#include "Engine/GeomObject.h"
#include "Engine/Mesh.h"
#include "Engine/MeshMender.h"

#include "SceneGraphTestSupport.h"

#include <gtest/gtest.h>
#include "Support/LogWatch.h"

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Vertices lie in the plane z = 0 with the normal along +z, and the tangent and binormal start at
// zero. Tests that need another normal overwrite it afterwards.
MeshMender::Vertex V(float x, float y, float u, float v)
{
    MeshMender::Vertex vertex = {};
    vertex.pos[0] = x;
    vertex.pos[1] = y;
    vertex.normal[2] = 1.0f;
    vertex.s = u;
    vertex.t = v;
    return vertex;
}

void ExpectVector(const float* actual, float x, float y, float z, const std::string& what)
{
    EXPECT_NEAR(actual[0], x, 1e-5f) << what;
    EXPECT_NEAR(actual[1], y, 1e-5f) << what;
    EXPECT_NEAR(actual[2], z, 1e-5f) << what;
}
} // namespace

TEST(MeshMender, AFlatQuadKeepsItsVerticesAndOneFrame)
{
    // Here u equals x and v equals y, so both triangles have the tangent (1, 0, 0) and the
    // binormal (0, 1, 0). The faces agree at the shared diagonal 0-2, and nothing has to be split.
    std::vector<MeshMender::Vertex> vertices = {V(0, 0, 0, 0), V(1, 0, 1, 0), V(1, 1, 1, 1), V(0, 1, 0, 1)};
    std::vector<std::uint32_t> indices = {0, 1, 2, 0, 2, 3};
    std::vector<std::uint32_t> mapping;
    MeshMender mender;
    // Mend works in place: it rewrites the vertices and indices it is given and fills the mapping
    // with one source index for each vertex.
    ASSERT_TRUE(mender.Mend(vertices, indices, mapping));
    ASSERT_EQ(vertices.size(), 4u);
    EXPECT_EQ(mapping, (std::vector<std::uint32_t>{0, 1, 2, 3}));
    EXPECT_EQ(indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}));
    for (const MeshMender::Vertex& v : vertices)
    {
        ExpectVector(v.tangent, 1, 0, 0, "tangent along u");
        ExpectVector(v.binormal, 0, 1, 0, "binormal along v");
        EXPECT_EQ(v.binormal[3], 1.0f);
    }
}

TEST(MeshMender, AMirroredSeamSplitsTheSharedVertices)
{
    // The right triangle's u runs backwards: its tangent points the other way.
    std::vector<MeshMender::Vertex> vertices = {V(0, 0, 0, 0), V(1, 0, 1, 0), V(1, 1, 1, 1), V(2, 0, 0, 0)};
    std::vector<std::uint32_t> indices = {0, 1, 2, 1, 3, 2};
    std::vector<std::uint32_t> mapping;
    // In the second triangle u falls from 1 to 0 while x rises from 1 to 2, so its tangent is (-1,
    // 0, 0). The cosine between the two face tangents is -1, and the faces may not share a tangent
    // at vertices 1 and 2.
    MeshMender().Mend(vertices, indices, mapping);
    ASSERT_EQ(vertices.size(), 6u) << "both seam vertices split once";
    ASSERT_EQ(mapping.size(), 6u);
    EXPECT_EQ(std::vector<std::uint32_t>(mapping.begin(), mapping.begin() + 4),
              (std::vector<std::uint32_t>{0, 1, 2, 3}));
    // The later triangle points at the copies, whose sources are the seam vertices.
    EXPECT_EQ(std::vector<std::uint32_t>(indices.begin(), indices.begin() + 3), (std::vector<std::uint32_t>{0, 1, 2}));
    // Places 3 and 5 of the index list are where the second triangle used the seam vertices 1 and
    // 2. Place 4 is its own corner 3, which no other triangle uses and which keeps its index.
    for (int k : {3, 5})
    {
        const std::uint32_t copy = indices[size_t(k)];
        ASSERT_GE(copy, 4u);
        EXPECT_EQ(mapping[copy], k == 3 ? 1u : 2u);
        ExpectVector(vertices[copy].tangent, -1, 0, 0, "the copy follows its own triangle");
        ExpectVector(vertices[copy].pos, vertices[mapping[copy]].pos[0], vertices[mapping[copy]].pos[1], 0,
                     "same place");
    }
    EXPECT_EQ(indices[4], 3u);
    ExpectVector(vertices[1].tangent, 1, 0, 0, "the original keeps the first triangle's");
    for (const MeshMender::Vertex& v : vertices)
        ExpectVector(v.binormal, 0, 1, 0, "binormals agree: no split for them");
}

TEST(MeshMender, FaceTangentsAtNinetyDegreesStillSmooth)
{
    // The first triangle has its tangent along x. In the second, v = 1 - x, so walking along u
    // with v held fixed means moving along y, and the tangent is (0, 1, 0). The cosine between
    // them is exactly 0.
    std::vector<MeshMender::Vertex> vertices = {V(0, 0, 0, 0), V(1, 0, 1, 0), V(0, 1, 0, 1), V(1, 1, 2, 0)};
    std::vector<std::uint32_t> indices = {0, 1, 2, 1, 3, 2};
    std::vector<std::uint32_t> mapping;
    MeshMender().Mend(vertices, indices, mapping);
    ASSERT_EQ(vertices.size(), 4u) << "a cosine of exactly 0 passes the threshold";
    // The mean of (1, 0, 0) and (0, 1, 0), brought to length 1, has the square root of 0.5, about
    // 0.707, on both axes.
    const float half = std::sqrt(0.5f);
    ExpectVector(vertices[1].tangent, half, half, 0, "the shared vertex takes the mean direction");
    ExpectVector(vertices[0].tangent, 1, 0, 0, "a vertex of one triangle keeps its own");
    ExpectVector(vertices[3].tangent, 0, 1, 0, "a vertex of one triangle keeps its own");
}

TEST(MeshMender, RepeatedTextureCoordinatesFallBackToAFrameFromTheNormal)
{
    // All three corners have the same texture coordinates, so the triangle gives no direction for
    // u or v, and solving for one would divide by zero.
    std::vector<MeshMender::Vertex> vertices = {V(0, 0, 0.5f, 0.5f), V(1, 0, 0.5f, 0.5f), V(0, 1, 0.5f, 0.5f)};
    std::vector<std::uint32_t> indices = {0, 1, 2};
    std::vector<std::uint32_t> mapping;
    MeshMender().Mend(vertices, indices, mapping);
    ASSERT_EQ(vertices.size(), 3u);
    for (const MeshMender::Vertex& v : vertices)
    {
        for (int k = 0; k < 3; ++k)
        {
            EXPECT_TRUE(std::isfinite(v.tangent[k]));
            EXPECT_TRUE(std::isfinite(v.binormal[k]));
        }
        // With the normal (0, 0, 1), the cross product with (0, 1, 0) is (-1, 0, 0), and the
        // normal crossed with that is (0, -1, 0). The result is the same at each corner, so there
        // is no split.
        ExpectVector(v.tangent, -1, 0, 0, "normal x the Y axis");
        ExpectVector(v.binormal, 0, -1, 0, "normal x tangent");
    }
}

TEST(MeshMender, TrianglesAloneKeepTheirVerticesAndOrthogonalFrames)
{
    std::vector<MeshMender::Vertex> vertices = {V(0, 0, 0, 0), V(1, 0, 1, 0), V(0, 1, 0, 1),
                                                V(5, 5, 0, 0), V(6, 5, 0, 1), V(5, 6, 1, 0)};
    // A normal tilted off the triangle's plane: the tangent is made orthogonal to it.
    vertices[0].normal[0] = 0.6f;
    // Together with the x part of 0.6 this keeps the normal at length 1. The face tangent (1, 0,
    // 0) has a part of 0.6 along it; taking that out leaves (0.64, 0, -0.48), or (0.8, 0, -0.6) at
    // length 1, a tangent that meets both checks below.
    vertices[0].normal[2] = 0.8f;
    std::vector<std::uint32_t> indices = {0, 1, 2, 3, 4, 5};
    std::vector<std::uint32_t> mapping;
    MeshMender().Mend(vertices, indices, mapping);
    ASSERT_EQ(vertices.size(), 6u);
    for (const MeshMender::Vertex& v : vertices)
    {
        const float dot = v.tangent[0] * v.normal[0] + v.tangent[1] * v.normal[1] + v.tangent[2] * v.normal[2];
        EXPECT_NEAR(dot, 0.0f, 1e-5f);
        EXPECT_NEAR(std::sqrt(v.tangent[0] * v.tangent[0] + v.tangent[1] * v.tangent[1] + v.tangent[2] * v.tangent[2]),
                    1.0f, 1e-5f);
    }
    // Vertex 5 lies one step up in y from vertex 3 and has u = 1, while vertex 4 lies one step
    // along x and changes only v. The tangent is therefore (0, 1, 0).
    ExpectVector(vertices[3].tangent, 0, 1, 0, "u runs along y in the second triangle");
}

TEST(MeshMender, CheckersCompareOneFaceVectorEach)
{
    // Each checker reads its own vector: the other two are set to disagree, so a checker that read them would fail.
    struct Case
    {
        const char* what;
        float a[3];
        float b[3];
        float threshold;
        bool smooth;
    };
    // The vectors are compared by the cosine of their angle, so length does not count, and a
    // cosine equal to the threshold passes. A single zero vector counts as cosine 0: it passes
    // threshold 0 and fails 0.5. Two zero vectors are taken as equal even at 0.99.
    const Case cases[] = {{"the same direction, any length", {2, 0, 0}, {0.5f, 0, 0}, 0.99f, true},
                          {"at right angles against threshold 0", {1, 0, 0}, {0, 3, 0}, 0.0f, true},
                          {"at right angles against threshold 0.3", {1, 0, 0}, {0, 3, 0}, 0.3f, false},
                          {"opposite", {1, 0, 0}, {-1, 0, 0}, 0.0f, false},
                          {"both exactly zero", {0, 0, 0}, {0, 0, 0}, 0.99f, true},
                          {"one zero", {0, 0, 0}, {1, 0, 0}, 0.0f, true},
                          {"one zero against threshold 0.5", {0, 0, 0}, {1, 0, 0}, 0.5f, false}};
    const MeshMender::CanSmoothNormalsChecker normals;
    const MeshMender::CanSmoothTangentsChecker tangents;
    const MeshMender::CanSmoothBinormalsChecker binormals;
    using FaceVector = float(MeshMender::Triangle::*)[3];
    // Pointers to the three array members let one loop fill a triangle for any checker. The order
    // must match that of the checkers below, since the same number picks from both lists.
    const FaceVector members[] = {&MeshMender::Triangle::normal, &MeshMender::Triangle::tangent,
                                  &MeshMender::Triangle::binormal};
    const MeshMender::CanSmoothChecker* checkers[] = {&normals, &tangents, &binormals};
    for (int which = 0; which < 3; ++which)
    {
        for (const Case& c : cases)
        {
            MeshMender::Triangle a = {};
            MeshMender::Triangle b = {};
            for (int other = 0; other < 3; ++other)
            {
                float(&va)[3] = a.*members[other];
                float(&vb)[3] = b.*members[other];
                for (int k = 0; k < 3; ++k)
                {
                    va[k] = other == which ? c.a[k] : (k == 0 ? 1.0f : 0.0f);
                    // When the case expects true, the vectors the checker should ignore are
                    // opposite; when it expects false, they are equal. Reading the wrong one
                    // therefore turns the answer round.
                    vb[k] = other == which ? c.b[k] : (k == 0 ? (c.smooth ? -1.0f : 1.0f) : 0.0f);
                }
            }
            EXPECT_EQ(checkers[which]->CanSmooth(a, b, c.threshold), c.smooth) << c.what << ", checker " << which;
        }
    }
}

TEST(MeshMender, FindTwoNeighboursTakesTheFirstTwoEdgeSharingCandidates)
{
    // A fan around the origin: triangles 0, 1, 2 share edges in a row; triangle 3 touches 0 at one corner only;
    // triangle 4 repeats triangle 1 (an edge with 0 and with 2).
    std::vector<MeshMender::Vertex> vertices = {V(0, 0, 0, 0),  V(1, 0, 1, 0),   V(1, 1, 1, 1), V(0, 1, 0, 1),
                                                V(-1, 1, 0, 0), V(-1, -1, 1, 1), V(0, -1, 0, 1)};
    // Triangle 0 shares edge 0-2 with triangles 1 and 4, and triangle 2 shares edge 0-3 with the
    // same two. Triangle 3 has only the centre vertex in common with the rest.
    std::vector<std::uint32_t> indices = {0, 1, 2, 0, 2, 3, 0, 3, 4, 0, 5, 6, 0, 2, 3};
    std::vector<std::uint32_t> mapping;
    MeshMender mender;
    // The triangles have to be built before the search, which is then asked by triangle number.
    mender.BuildTriangles(vertices, indices, mapping);
    const MeshMender::TriangleList all = {0, 1, 2, 3, 4};
    struct Case
    {
        std::int32_t triangle;
        MeshMender::TriangleList candidates;
        std::int32_t first;
        std::int32_t second;
    };
    // The result follows the order of the candidates: {4, 1} gives 4 first. Triangle 1 has three
    // neighbours in the full list, and 4 is left out because 0 and 2 come before it. The triangle
    // itself is passed over, a repeated candidate counts once, and -1 stands for a neighbour not
    // found.
    const Case cases[] = {{0, all, 1, 4},    {1, all, 0, 2},      {3, all, -1, -1},    {2, all, 1, 4},
                          {0, {4, 1}, 4, 1}, {0, {0, 3}, -1, -1}, {0, {1, 1, 4}, 1, 4}};
    for (const Case& c : cases)
    {
        const auto found = mender.FindTwoNeighbours(c.triangle, c.candidates, vertices);
        EXPECT_EQ(found.first, c.first) << "triangle " << c.triangle;
        EXPECT_EQ(found.second, c.second) << "triangle " << c.triangle;
    }
}

TEST(MeshMender, SmoothNormalsAveragesAgreeingFacesAndSplitsACrease)
{
    // Two triangles folded along the edge from (1, 0) to (1, 1): face normals tilted 30 degrees each way agree
    // (cosine 0.5 passes the mender's own normal threshold of 0.3); folded back on themselves they do not.
    for (bool crease : {false, true})
    {
        std::vector<MeshMender::Vertex> vertices = {V(0, 0, 0, 0), V(1, 0, 1, 0), V(1, 1, 1, 1), V(2, 0, 0, 0)};
        std::vector<std::uint32_t> indices = {0, 1, 2, 1, 3, 2};
        std::vector<std::uint32_t> mapping;
        MeshMender mender;
        mender.BuildTriangles(vertices, indices, mapping);
        // With 0.5 as the x part, the square root of 0.75 (about 0.866) makes the length 1.
        // Unfolded, the cosine is -0.25 + 0.75 = 0.5, above the threshold of 0.3; with the crease
        // it is 0.25 - 0.75 = -0.5, below it.
        const float c = std::sqrt(0.75f);
        const float first[3] = {-0.5f, 0, c};
        const float second[3] = {crease ? -0.5f : 0.5f, 0, crease ? -c : c};
        // The vertices themselves lie flat, so the fold exists only in these face normals. They
        // must be written after BuildTriangles has made the triangles and before SmoothNormals
        // reads them.
        std::memcpy(mender.GetTriangles()[0].normal, first, sizeof(first));
        std::memcpy(mender.GetTriangles()[1].normal, second, sizeof(second));
        // The keys are gathered first, so the map of neighbours is not being walked while
        // SmoothNormals works on the mender and splits vertices.
        std::vector<MeshMender::PositionKey> keys;
        for (const auto& [key, list] : mender.GetNeighbours())
            keys.push_back(key);
        for (const MeshMender::PositionKey& key : keys)
            mender.SmoothNormals(key, mender.GetNeighbours().at(key), vertices, mapping);
        // Splits change the corners held in the mender's triangles. The caller's index list shows
        // the copies only after this call, and the crease checks below read it.
        mender.WriteIndices(indices);
        if (!crease)
        {
            ASSERT_EQ(vertices.size(), 4u);
            ExpectVector(vertices[1].normal, 0, 0, 1, "the shared edge takes the mean");
            ExpectVector(vertices[2].normal, 0, 0, 1, "the shared edge takes the mean");
            ExpectVector(vertices[0].normal, -0.5f, 0, c, "a corner of one face keeps that face's");
            continue;
        }
        ASSERT_EQ(vertices.size(), 6u) << "both edge vertices split";
        // The entries past the four loaded vertices name the sources of the copies, here the edge
        // vertices 1 and 2, one copy each.
        EXPECT_EQ(std::vector<std::uint32_t>(mapping.begin() + 4, mapping.end()), (std::vector<std::uint32_t>{1, 2}));
        ExpectVector(vertices[1].normal, -0.5f, 0, c, "the first face keeps the originals");
        ExpectVector(vertices[indices[3]].normal, -0.5f, 0, -c, "the second face has copies of its own");
        ExpectVector(vertices[indices[5]].normal, -0.5f, 0, -c, "the second face has copies of its own");
        // A copy takes over the tangent of its source, which is still zero because no tangent step
        // has been run.
        ExpectVector(vertices[indices[5]].tangent, 0, 0, 0, "normals are the only thing smoothed");
    }
}

TEST(MeshMender, RepairTextureWrapMovesTheLowCornerOneTextureOn)
{
    // Triangle 0 runs from u = 0.9 to u = 0.1 (a jump of 0.8 across the seam) and from v = 0.05 to v = 0.95;
    // triangle 1 lies inside the texture; triangle 2 has coordinates outside 0..1, which are left alone.
    std::vector<MeshMender::Vertex> vertices = {V(0, 0, 0.9f, 0.05f), V(1, 0, 0.1f, 0.05f), V(1, 1, 0.9f, 0.95f),
                                                V(2, 0, 0.2f, 0.2f),  V(2, 1, 0.4f, 0.3f),  V(3, 0, 1.7f, 0.1f),
                                                V(3, 1, 0.2f, 0.1f)};
    // Triangle 1 uses vertex 1 as well, so the corner of triangle 0 cannot be moved on in place:
    // that would stretch the texture of triangle 1. Triangle 2 jumps from u = 1.7 to 0.2, but a
    // coordinate above 1 keeps it out of the repair.
    std::vector<std::uint32_t> indices = {0, 1, 2, 3, 4, 1, 5, 6, 3};
    std::vector<std::uint32_t> mapping;
    MeshMender mender;
    mender.BuildTriangles(vertices, indices, mapping);
    // This step works on the built triangles and appends to both the vertices and the mapping. As
    // with smoothing, the corners reach the index list only through WriteIndices.
    mender.RepairTextureWrap(vertices, mapping);
    mender.WriteIndices(indices);
    // Edge 0-1: corner 1 is low in u and is copied with u + 1. Edge 1-2: the same corner is low in v, so its copy
    // moves on in v too (its u, now past 1, no longer counts). Edge 2-0: corner 0 is low in v: a second copy.
    ASSERT_EQ(vertices.size(), 9u);
    EXPECT_EQ(mapping, (std::vector<std::uint32_t>{0, 1, 2, 3, 4, 5, 6, 1, 0}));
    // Corner 0 now uses copy 8, corner 1 uses copy 7, and corner 2 stays, as it is high in both
    // directions. With u at 0.9, 1.1, 0.9 and v at 1.05, 1.05, 0.95, no edge of the triangle jumps
    // across the texture any more.
    EXPECT_EQ(std::vector<std::uint32_t>(indices.begin(), indices.begin() + 3), (std::vector<std::uint32_t>{8, 7, 2}));
    EXPECT_FLOAT_EQ(vertices[7].s, 1.1f);
    EXPECT_FLOAT_EQ(vertices[7].t, 1.05f) << "one copy a corner, moved on in both directions";
    EXPECT_FLOAT_EQ(vertices[8].s, 0.9f);
    EXPECT_FLOAT_EQ(vertices[8].t, 1.05f);
    EXPECT_EQ(std::vector<std::uint32_t>(indices.begin() + 3, indices.end()),
              (std::vector<std::uint32_t>{3, 4, 1, 5, 6, 3}))
        << "the other triangles keep their corners (the original vertex 1 among them)";
    EXPECT_FLOAT_EQ(vertices[1].s, 0.1f);
}

namespace
{
// Position, normal and one texture set of each vertex.
ScenePack::Mesh Record(const std::vector<MeshMender::Vertex>& vertices, const std::vector<std::uint16_t>& indices,
                       DWORD format = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1)
{
    ScenePack::Mesh record;
    record.set_materialname("Rock");
    record.set_vertexformat(format);
    record.set_numvertices(static_cast<int>(vertices.size()));
    std::string bytes;
    for (const MeshMender::Vertex& v : vertices)
    {
        bytes.append(reinterpret_cast<const char*>(v.pos), 12);
        // A format without normals must leave the bytes out as well, or the size of a vertex would
        // not match the format: 32 bytes with a normal, 20 without.
        if (format & D3DFVF_NORMAL)
            bytes.append(reinterpret_cast<const char*>(v.normal), 12);
        // Eight bytes from s take in t too, which relies on t following s directly in the vertex.
        bytes.append(reinterpret_cast<const char*>(&v.s), 8);
    }
    record.set_vertices(bytes);
    record.set_numindices(static_cast<int>(indices.size()));
    record.set_indices(std::string(reinterpret_cast<const char*>(indices.data()), indices.size() * 2));
    return record;
}

// The mirrored strip from the mender tests: four vertices that become six, with the edge from
// vertex 1 to vertex 2 as the seam. The mesh tests use it wherever a split has to be seen.
const std::vector<MeshMender::Vertex> kSeam = {V(0, 0, 0, 0), V(1, 0, 1, 0), V(1, 1, 1, 1), V(2, 0, 0, 0)};
const std::vector<std::uint16_t> kSeamIndices = {0, 1, 2, 1, 3, 2};
} // namespace

TEST(MeshTangents, TheMeshIsRelaidOnTheSplitVerticesWithItsTangentRecords)
{
    GeomObject owner("Rock");
    Mesh mesh(Record(kSeam, kSeamIndices), nullptr, &owner, 0, false);
    ASSERT_TRUE(mesh.GenerateTangents(false, false));
    EXPECT_TRUE(mesh.AreTangentsPrepared());
    ASSERT_EQ(mesh.GetFullVertexCount(), 6u);
    EXPECT_EQ(mesh.GetNewToOldMap().size(), 6u);
    // A vertex of this format takes 32 bytes: position 12, normal 12 and one texture pair 8. The
    // tangent record happens to have the same size, but it is a layout of its own.
    EXPECT_EQ(mesh.GetVertexData().size(), 6u * 32u);
    ASSERT_TRUE(mesh.GetTangentBuffer(false));
    EXPECT_FALSE(mesh.GetTangentBuffer(true));
    ASSERT_EQ(mesh.GetTangentBuffer(false)->GetSize(), 6u * 32u);
    ASSERT_EQ(mesh.GetVertexBuffer()->GetSize(), 6u * 32u);
    const std::uint8_t* records = mesh.GetTangentBuffer(false)->GetData(false);
    const std::uint8_t* vertices = mesh.GetVertexBuffer()->GetData(false);
    for (std::uint32_t i = 0; i < 6; ++i)
    {
        // A tangent record is seven floats followed by the source vertex as a 32-bit number, 28 +
        // 4 bytes. The fourth float must be 1, and the source must agree with the mesh's own map.
        float record[7];
        std::uint32_t source;
        std::memcpy(record, records + i * 32, 28);
        std::memcpy(&source, records + i * 32 + 28, 4);
        EXPECT_EQ(record[3], 1.0f);
        EXPECT_EQ(source, mesh.GetNewToOldMap()[i]);
        // Each vertex is its source's copy.
        EXPECT_EQ(std::memcmp(vertices + i * 32, mesh.GetVertexData().data() + source * 32, 12), 0) << i;
    }
    // The index buffer points the later triangle at the copies.
    const std::uint16_t* indices = reinterpret_cast<const std::uint16_t*>(mesh.GetIndexBuffer()->GetData(false));
    EXPECT_GE(indices[3], 4u);
    EXPECT_GE(indices[5], 4u);
    // The split must not be applied to its own result: a repeated call reports success and leaves
    // the six vertices alone.
    EXPECT_TRUE(mesh.GenerateTangents(false, false)) << "a second run changes nothing";
    EXPECT_EQ(mesh.GetFullVertexCount(), 6u);
}

TEST(MeshTangents, FormatsWithoutNormalsOrTextureSetsGetNone)
{
    GeomObject owner("Flat");
    // Record writes no normals for this format. The mesh must then refuse the tangents and keep
    // its four vertices, without a half-made buffer.
    Mesh mesh(Record(kSeam, kSeamIndices, D3DFVF_XYZ | D3DFVF_TEX1), nullptr, &owner, 0, false);
    EXPECT_FALSE(mesh.GenerateTangents(false, false));
    EXPECT_FALSE(mesh.GetTangentBuffer(false));
    EXPECT_EQ(mesh.GetFullVertexCount(), 4u) << "left as it was";
}

TEST(MeshTangents, AMeshThatWouldOutgrowSixteenBitIndicesIsDrawnWithoutTangents)
{
    // Mirrored pairs of triangles split two vertices each (4 become 6); flat quads and lone triangles split none.
    struct Case
    {
        int mirroredPairs;
        int flatQuads;
        int flatTriangles;
        std::uint32_t grown;
        bool fits;
    };
    // A mirrored pair grows to 6 vertices, a quad stays at 4 and a triangle at 3. So 10922 * 6 + 4
    // = 65536, whose last index is 65535, and 10921 * 6 + 2 * 4 + 3 = 65537. The third case loads
    // 16383 * 4 = 65532 vertices and would grow to 98298.
    const Case cases[] = {
        {10922, 1, 0, 65536, true},  // the last vertex a 16-bit index reaches
        {10921, 2, 1, 65537, false}, // one past it
        {16383, 0, 0, 98298, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.grown);
        std::vector<MeshMender::Vertex> vertices;
        std::vector<std::uint16_t> indices;
        int block = 0;
        auto add = [&](std::initializer_list<MeshMender::Vertex> corners, std::initializer_list<int> triangles) {
            // The cast loses nothing, since even the largest case loads only 65532 vertices. The
            // limit is crossed by the split and not by the mesh as loaded.
            const std::uint16_t base = static_cast<std::uint16_t>(vertices.size());
            vertices.insert(vertices.end(), corners);
            for (int k : triangles)
                indices.push_back(static_cast<std::uint16_t>(base + k));
            ++block;
        };
        for (int i = 0; i < c.mirroredPairs; ++i)
        {
            // Blocks stand 3 apart and are 1 high, so no two share a position. The mender finds
            // neighbours by position, and blocks that touched would be smoothed or split together
            // and upset the counts.
            const float y = 3.0f * block;
            add({V(0, y, 0, 0), V(1, y, 1, 0), V(1, y + 1, 1, 1), V(2, y, 0, 0)}, {0, 1, 2, 1, 3, 2});
        }
        for (int i = 0; i < c.flatQuads; ++i)
        {
            const float y = 3.0f * block;
            add({V(0, y, 0, 0), V(1, y, 1, 0), V(1, y + 1, 1, 1), V(0, y + 1, 0, 1)}, {0, 1, 2, 0, 2, 3});
        }
        for (int i = 0; i < c.flatTriangles; ++i)
        {
            const float y = 3.0f * block;
            add({V(0, y, 0, 0), V(1, y, 1, 0), V(0, y + 1, 0, 1)}, {0, 1, 2});
        }
        const std::uint32_t loaded = static_cast<std::uint32_t>(vertices.size());
        GeomObject owner("Big");
        Mesh mesh(Record(vertices, indices), nullptr, &owner, 0, false);
        // Holding the buffer from before makes it possible to tell afterwards that a refused mesh
        // still has the same one, not merely one with equal contents.
        const std::shared_ptr<CManagedIndexBuffer> before = mesh.GetIndexBuffer();
        LogWatch log;
        EXPECT_EQ(mesh.GenerateTangents(false, false), c.fits);
        if (c.fits)
        {
            EXPECT_EQ(mesh.GetFullVertexCount(), c.grown);
            EXPECT_EQ(mesh.GetNewToOldMap().size(), c.grown);
            ASSERT_TRUE(mesh.GetTangentBuffer(false));
            const std::uint16_t* drawn = reinterpret_cast<const std::uint16_t*>(mesh.GetIndexBuffer()->GetData(false));
            ASSERT_NE(drawn, nullptr);
            // The largest index being exactly 65535 shows that the last vertex is drawn and that
            // no index has wrapped round to a small number.
            EXPECT_EQ(*std::max_element(drawn, drawn + indices.size()), 65535u) << "every vertex is reached";
            EXPECT_EQ(log.Added().find("would grow"), std::string::npos) << log.Added();
        }
        else
        {
            EXPECT_NE(log.Added().find("would grow to " + std::to_string(c.grown) + " vertices"), std::string::npos)
                << log.Added();
            // A refusal must come before anything is changed: the vertex count, the index buffer
            // and the missing tangent buffer are all as they were after loading.
            EXPECT_EQ(mesh.GetFullVertexCount(), loaded);
            EXPECT_EQ(mesh.GetIndexBuffer(), before) << "the loaded triangles stay";
            EXPECT_FALSE(mesh.GetTangentBuffer(false));
        }
    }
}

TEST(MeshTangents, CacheFilesAreNamedPerMeshAndCheckedWhenRead)
{
    GeomObject owner("Rock");
    Mesh source(Record(kSeam, kSeamIndices), nullptr, &owner, 12, false);
    // The name is the owner's name followed by the mesh number, here 12, so the meshes of one
    // object do not share a file. The ending tells the vertex map from the tangents, and the last
    // argument puts the folder in front.
    EXPECT_EQ(source.GetTangentCacheName(false, true, false), "Rock12.mend");
    EXPECT_EQ(source.GetTangentCacheName(true, false, false), "Rock12.tbns");
    EXPECT_EQ(source.GetTangentCacheName(false, false, true), "Tangents\\Rock12.tbn");
    // Saving before anything has been generated must leave no file, since a later load would take
    // it for a result.
    source.SaveTangentCache(false);
    EXPECT_EQ(std::fopen("Tangents\\Rock12.mend", "rb"), nullptr) << "nothing generated, nothing written";
    ASSERT_TRUE(source.GenerateTangents(false, false));
    source.SaveTangentCache(false);

    // The switch is shared by all meshes, so it has to be turned off again at the end of the test.
    Mesh::SetTangentCacheEnabled(true);
    Mesh cached(Record(kSeam, kSeamIndices), nullptr, &owner, 12, false);
    cached.PrepareTangents();
    ASSERT_TRUE(cached.GetTangentBuffer(false));
    EXPECT_EQ(cached.GetFullVertexCount(), 6u);
    // The map, the triangles and the tangent records must equal those of the mesh that wrote the
    // files, so a mesh read from the cache draws the same as a generated one.
    EXPECT_EQ(cached.GetNewToOldMap(), source.GetNewToOldMap());
    EXPECT_EQ(cached.GetIndexList32(), source.GetIndexList32());
    EXPECT_EQ(std::memcmp(cached.GetTangentBuffer(false)->GetData(false),
                          source.GetTangentBuffer(false)->GetData(false), 6 * 32),
              0);

    // Files whose counts do not match their size or the mesh are refused, and the mesh is generated instead.
    struct Case
    {
        const char* what;
        std::vector<std::uint32_t> words;
    };
    // A map file is a row of 32-bit words: the number of map entries, the entries, the number of
    // indices, the indices. In the second case entry 9 goes past the mesh's 4 vertices; in the
    // third index 7 goes past the 4 map entries; the fourth has 3 indices where the mesh has 6.
    const Case cases[] = {{"a count past the file's end", {1000000, 0, 1, 2, 3}},
                          {"a map entry past the mesh's vertices", {4, 0, 1, 2, 9, 6, 0, 1, 2, 1, 3, 2}},
                          {"a triangle past the map", {4, 0, 1, 2, 3, 6, 0, 1, 2, 1, 3, 7}},
                          {"other triangles than the mesh's", {4, 0, 1, 2, 3, 3, 0, 1, 2}}};
    for (const Case& c : cases)
    {
        FILE* file = std::fopen("Tangents\\Rock12.mend", "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(c.words.data(), 4, c.words.size(), file);
        std::fclose(file);
        LogWatch log;
        // A new mesh for each case, because the one before has been given its tangents by the time
        // the case ends.
        Mesh mesh(Record(kSeam, kSeamIndices), nullptr, &owner, 12, false);
        EXPECT_FALSE(mesh.LoadTangentCache(false)) << c.what;
        EXPECT_NE(log.Added().find("Error: tangent cache file Rock12.mend"), std::string::npos) << c.what;
        EXPECT_EQ(mesh.GetFullVertexCount(), 4u) << c.what << ": the mesh is untouched";
        // The bad file is still in the folder at this point, so preparing the mesh has to get past
        // it and build the tangents itself.
        mesh.PrepareTangents();
        EXPECT_EQ(mesh.GetFullVertexCount(), 6u) << c.what << ": generated instead";
    }
    Mesh::SetTangentCacheEnabled(false);
    std::remove("Tangents\\Rock12.mend");
    std::remove("Tangents\\Rock12.tbn");
}

TEST(MeshTangents, AMeshLoadedAgainAndAgainLeavesNothingBehind)
{
    // A cache file present and missing by turns, each time read by a new copy of the mesh that is prepared and let
    // go, as a scene loaded again and again would: the pools' lists and the process's memory stay where they were.
    GeomObject owner("Again");
    Mesh source(Record(kSeam, kSeamIndices), nullptr, &owner, 7, false);
    ASSERT_TRUE(source.GenerateTangents(false, false));
    source.SaveTangentCache(false);
    FILE* file = std::fopen("Tangents\\Again7.mend", "rb");
    ASSERT_NE(file, nullptr);
    // The map file holds two counts, six map entries and six indices, 14 words or 56 bytes, so the
    // buffer is ample. It is then cut to the bytes actually read.
    std::vector<char> good(1024);
    good.resize(std::fread(good.data(), 1, good.size(), file));
    std::fclose(file);

    // Counts each buffer of both pools and each range within it, so a range that is not given back
    // shows even when no new buffer was needed.
    auto entries = [] {
        size_t count = 0;
        for (const auto& info : GetVertexBufferManager()->GetBufferInfos())
            count += 1 + info->ranges.size();
        for (const auto& info : GetIndexBufferManager()->GetBufferInfos())
            count += 1 + info->ranges.size();
        return count;
    };
    auto memory = [] {
        PROCESS_MEMORY_COUNTERS_EX counters = {};
        counters.cb = sizeof(counters);
        GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                             sizeof(counters));
        // Returned as a double so that the difference can go below zero. With the unsigned
        // counter, a process that had shrunk would appear to have grown enormously.
        return static_cast<double>(counters.PagefileUsage);
    };
    Mesh::SetTangentCacheEnabled(true);
    // Even turns write the good map file back and odd turns delete it, so loading and generating
    // alternate. The mesh is local to the turn and gives up its buffers before the next one
    // starts.
    auto load = [&](int times) {
        for (int i = 0; i < times; ++i)
        {
            if (i % 2)
                std::remove("Tangents\\Again7.mend");
            else
            {
                FILE* out = std::fopen("Tangents\\Again7.mend", "wb");
                std::fwrite(good.data(), 1, good.size(), out);
                std::fclose(out);
            }
            Mesh mesh(Record(kSeam, kSeamIndices), nullptr, &owner, 7, false);
            mesh.LoadTangentCache(false);
            mesh.PrepareTangents();
            // A failed ASSERT inside a lambda leaves only the lambda. The test goes on with the
            // measurements, but is still marked as failed.
            ASSERT_TRUE(mesh.GetTangentBuffer(false));
        }
    };
    // The first hundred loads let one-time allocations and the pools settle, so that the counts
    // taken next are a fair base.
    load(100);
    const size_t entriesBefore = entries();
    const double memoryBefore = memory();
    load(1500);
    Mesh::SetTangentCacheEnabled(false);
    std::printf("pool entries %u -> %u, committed bytes %.0f -> %.0f\n", unsigned(entriesBefore), unsigned(entries()),
                memoryBefore, memory());
    // Over 1500 loads, one range left behind each time would go far past the slack of 64. The
    // memory limit of 1 MB allows about 700 bytes a load, which leaves room for the heap's own
    // movement.
    EXPECT_LE(entries(), entriesBefore + 64);
    EXPECT_LT(memory() - memoryBefore, 1024.0 * 1024.0);
    std::remove("Tangents\\Again7.mend");
    std::remove("Tangents\\Again7.tbn");
}

namespace
{
const char* const kTangentExitTraceVariable = "TARNWICK_TANGENT_EXIT_TRACE";
const char* const kTangentExitProbe = "TangentExitProbe.txt";

// Built just after the main storage, so destroyed just before it, and after everything built on first use: writes
// whether the main storage still finds a file through the "Tangents" folder.
class TangentExitSentinel
{
  public:
    ~TangentExitSentinel()
    {
        char path[MAX_PATH] = {};
        // The variable is set only for the child process. In an ordinary run the destructor ends
        // here and writes nothing.
        if (!GetEnvironmentVariableA(kTangentExitTraceVariable, path, sizeof(path)))
            return;
        Storage::CMainStorage* storage = Storage::GetMainStorage();
        Storage::IStorageFile* probe = storage->OpenFile(kTangentExitProbe);
        // Closed before the main storage itself goes, which happens right after this destructor.
        // The pointer is used below only to tell whether something was found.
        if (probe)
            storage->CloseFile(probe);
        // Opened for appending, so a second write would add a line rather than hide the first. The
        // parent deletes the file before it starts the child.
        if (FILE* file = std::fopen(path, "a"))
        {
            std::fprintf(file, "the main storage finds the probe: %d\n", probe != nullptr);
            std::fclose(file);
        }
    }
};

// The sum is 1255. Objects with lower numbers are built earlier and those without a number later,
// and destruction runs in reverse. The number must stay just above that of the main storage, or
// the destructor would run after it has gone or before the objects it is meant to outlive.
TangentExitSentinel g_TangentExitSentinel __attribute__((init_priority(1000 + 10 * 25 + 5)));
} // namespace

// Run only as the child of the test below: reads the cache once, which puts its folder in front of the main storage.
TEST(MeshTangentsChild, DISABLED_ReadsTheCacheAndExits)
{
    // The call simply fails when the folder is already there, so its result is not needed.
    CreateDirectoryA("Tangents", nullptr);
    {
        // The inner block closes the stream, so the probe is complete on disk before the storage
        // is asked for it.
        std::ofstream probe(std::string("Tangents\\") + kTangentExitProbe);
        probe << "probe";
    }
    ASSERT_EQ(Storage::GetMainStorage()->OpenFile(kTangentExitProbe), nullptr) << "not searched before the first read";
    GeomObject owner("ExitProbe");
    Mesh mesh(Record(kSeam, kSeamIndices), nullptr, &owner, 0, false);
    // No cache file exists for this owner, so the load fails. The attempt alone is enough to put
    // the folder among the places searched, which the next lines confirm.
    EXPECT_FALSE(mesh.LoadTangentCache(false));
    Storage::IStorageFile* found = Storage::GetMainStorage()->OpenFile(kTangentExitProbe);
    ASSERT_NE(found, nullptr) << "the folder is searched from the first read on";
    Storage::GetMainStorage()->CloseFile(found);
}

TEST(MeshTangents, TheCacheFolderLeavesTheMainStorageAtExit)
{
    char exe[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, exe, sizeof(exe));
    char temp[MAX_PATH] = {};
    GetTempPathA(sizeof(temp), temp);
    const std::string trace = std::string(temp) + "TangentExitTrace.txt";
    DeleteFileA(trace.c_str());
    // The path is quoted because it may contain spaces. The filter picks only the child test, so
    // the child does not come back to this test and start another process. The string is not
    // const, as CreateProcessA takes a writable buffer.
    std::string commandLine = std::string("\"") + exe +
                              "\" --gtest_also_run_disabled_tests "
                              "--gtest_filter=MeshTangentsChild.DISABLED_ReadsTheCacheAndExits";
    // The child gets a copy of this environment because no other is passed to CreateProcessA. The
    // variable must therefore be set before the start.
    SetEnvironmentVariableA(kTangentExitTraceVariable, trace.c_str());
    STARTUPINFOA startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION child = {};
    const BOOL started =
        CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child);
    // Cleared straight after the start, and before any ASSERT can leave the test, or this process
    // would write a line to the trace at its own exit too.
    SetEnvironmentVariableA(kTangentExitTraceVariable, nullptr);
    ASSERT_TRUE(started);
    // The trace is written while the child shuts down, so it can be read only once the process has
    // ended. The wait is limited to 60 seconds so that a child that hangs fails the test.
    ASSERT_EQ(WaitForSingleObject(child.hProcess, 60000), WAIT_OBJECT_0);
    // Starts as a failure, so if the exit code cannot be read the check below does not pass by
    // accident.
    DWORD code = 1;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hProcess);
    CloseHandle(child.hThread);
    EXPECT_EQ(code, 0u);
    // The child leaves the probe behind because its sentinel still looks for it at exit, so the
    // cleaning up falls to this process.
    std::remove((std::string("Tangents\\") + kTangentExitProbe).c_str());

    std::ifstream file(trace);
    std::stringstream text;
    text << file.rdbuf();
    // Windows does not delete a file that this stream still holds open, so it is closed first.
    file.close();
    DeleteFileA(trace.c_str());
    // The whole text is compared. An empty trace, from a child whose sentinel did not run, fails
    // just as a found probe does, and so does a line written twice.
    EXPECT_EQ(text.str(), "the main storage finds the probe: 0\n");
}
