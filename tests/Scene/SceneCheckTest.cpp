/*
 * Checks the tests that scene data must pass before use: the vertex size for a format, the
 * consistency of a mesh's counts with its bytes, and the number of values in object and camera
 * matrices. The mesh cases form a table that one parameterised test turns into messages and hands
 * to CheckMesh. Rejections are also judged by the log text, which must name the object and the
 * reason.
 */
#include "Engine/Log.h"
#include "Engine/ScenePackage.h"

#include "Scene.pb.h"

#include <gtest/gtest.h>
#include "Support/LogWatch.h"

namespace
{
// Packs each value as 16 bits, low byte first, so three indices give six bytes.
std::string Indices(std::initializer_list<unsigned> values)
{
    std::string bytes;
    for (unsigned v : values)
    {
        bytes += static_cast<char>(v & 0xFF);
        bytes += static_cast<char>(v >> 8);
    }
    return bytes;
}

struct MeshCase
{
    const char* what;
    int vertexFormat;
    int numVertices;
    size_t vertexBytes;
    int numIndices;
    // Kept apart from numIndices, so a case can make the count and the bytes disagree.
    std::string indices;
    bool accepted;
    const char* logPart; // expected in the log when rejected
};

class MeshChecks : public testing::TestWithParam<MeshCase>
{
};
} // namespace

TEST(MeshVertexSize, ShippedFormats)
{
    EXPECT_EQ(GetMeshVertexSize(0x112), 32u);
    EXPECT_EQ(GetMeshVertexSize(0x212), 40u);
    EXPECT_EQ(GetMeshVertexSize(0x100C | 0x110), 12u + 16u + 12u + 8u);
}

TEST_P(MeshChecks, RejectOnlyWhatCannotBeReadSafely)
{
    const MeshCase& c = GetParam();
    ScenePack::Mesh mesh;
    mesh.set_vertexformat(c.vertexFormat);
    mesh.set_numvertices(c.numVertices);
    mesh.set_vertices(std::string(c.vertexBytes, '\0'));
    mesh.set_numindices(c.numIndices);
    mesh.set_indices(c.indices);
    // Created after the mesh is built, right before the check whose log lines it is to collect.
    LogWatch log;
    EXPECT_EQ(CheckMesh(mesh, "Rock", 2), c.accepted) << c.what;
    if (c.accepted)
    {
        EXPECT_EQ(log.Added(), "") << c.what;
    }
    else
    {
        EXPECT_NE(log.Added().find("Error: object Rock, mesh 2"), std::string::npos) << c.what << log.Added();
        EXPECT_NE(log.Added().find(c.logPart), std::string::npos) << c.what << log.Added();
    }
}

// At 32 bytes a vertex, three vertices need exactly 96, so 95 and 128 both fail; format 0x212
// needs 3 * 40 = 120. Index bytes may be too many (8 for three indices) but not too few (6 where
// six indices need 12). "index 3 at 2" is value 3 at zero-based position 2, one beyond the last
// vertex, 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, MeshChecks,
    testing::Values(MeshCase{"valid", 0x112, 3, 96, 3, Indices({0, 1, 2}), true, ""},
                    MeshCase{"light-map format", 0x212, 3, 120, 3, Indices({2, 1, 0}), true, ""},
                    MeshCase{"extra index bytes", 0x112, 3, 96, 3, Indices({0, 1, 2, 9}), true, ""},
                    MeshCase{"no vertices", 0x112, 0, 0, 0, "", true, ""},
                    MeshCase{"vertex data short", 0x112, 3, 95, 3, Indices({0, 1, 2}), false, "vertex data"},
                    MeshCase{"vertex data long", 0x112, 3, 128, 3, Indices({0, 1, 2}), false, "vertex data"},
                    MeshCase{"stride of another format", 0x212, 3, 96, 3, Indices({0, 1, 2}), false, "vertex data"},
                    MeshCase{"index beyond vertices", 0x112, 3, 96, 3, Indices({0, 1, 3}), false, "index 3 at 2"},
                    MeshCase{"index data short", 0x112, 3, 96, 6, Indices({0, 1, 2}), false, "index data"},
                    MeshCase{"negative vertex count", 0x112, -1, 0, 0, "", false, "negative"},
                    MeshCase{"negative index count", 0x112, 3, 96, -3, "", false, "negative"}));

TEST(MatrixChecks, FewerThanSixteenValuesSkipTheObject)
{
    ScenePack::ObjectProperties object;
    object.set_name("Box01");
    ScenePack::MatrixFrame* first = object.add_matrixframe();
    for (int i = 0; i < 16; ++i)
        first->mutable_matrix()->add_values(1.0f);
    EXPECT_TRUE(CheckObjectProperties(object));

    // The first frame stays valid, so one short matrix among good ones is enough to reject the
    // object.
    ScenePack::MatrixFrame* second = object.add_matrixframe();
    for (int i = 0; i < 15; ++i)
        second->mutable_matrix()->add_values(1.0f);
    LogWatch log;
    EXPECT_FALSE(CheckObjectProperties(object));
    EXPECT_NE(log.Added().find("Error: object Box01 has a matrix of 15 values instead of 16"), std::string::npos)
        << log.Added();

    // With no projection matrix set the camera has zero values and fails. Sixteen zeros pass, so
    // the count is checked and not the content.
    ScenePack::Camera camera;
    camera.mutable_object()->set_name("Camera01");
    EXPECT_FALSE(CheckCamera(camera));
    for (int i = 0; i < 16; ++i)
        camera.mutable_projectionmatrix()->add_values(0.0f);
    EXPECT_TRUE(CheckCamera(camera));
}
