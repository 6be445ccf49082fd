// The texture coordinates of the vertices a clip makes: three pairs from the texture offset on are blended, cut at
// the vertex's end, whatever size the format gives its sets; the colours are not written.
#include "Engine/CManagedBuffer.h"
#include "Engine/FrustumClipping.h"
#include "Engine/Camera.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace
{
// Vertices of any format, filled float by float: position, normal (0, 0, 1) when the format has one, the colours
// given, and from the texture offset on `texture` times 1, 2, 3 ...
struct FormatSource
{
    FormatSource(DWORD fvf, const std::vector<D3DXVECTOR3>& positions, const std::vector<float>& texture,
                 D3DCOLOR diffuse)
        : fvf(fvf), size(D3DXGetFVFVertexSize(fvf))
    {
        const VertexLayout layout = GetVertexLayout(fvf);
        std::vector<std::uint8_t> bytes(positions.size() * size);
        for (size_t v = 0; v < positions.size(); ++v)
        {
            std::uint8_t* vertex = bytes.data() + v * size;
            std::memcpy(vertex, &positions[v], 12);
            if (layout.hasNormal)
            {
                const float normal[3] = {0, 0, 1};
                std::memcpy(vertex + layout.normalOffset, normal, 12);
            }
            if (fvf & D3DFVF_DIFFUSE)
                std::memcpy(vertex + (layout.hasNormal ? 24 : 12), &diffuse, 4);
            for (std::uint32_t offset = layout.texCoordOffset, k = 1; offset + 4 <= size; offset += 4, ++k)
            {
                const float value = texture[v] * static_cast<float>(k);
                std::memcpy(vertex + offset, &value, 4);
            }
        }
        vertices = GetVertexBufferManager()->Allocate(static_cast<std::uint32_t>(bytes.size()), fvf, 0,
                                                      D3DPOOL_SYSTEMMEM, true, "FormatSource");
        std::memcpy(vertices->GetData(true), bytes.data(), bytes.size());
        const std::uint16_t triangles[6] = {0, 1, 2, 3, 4, 5};
        indices = GetIndexBufferManager()->Allocate(sizeof(triangles), D3DFMT_INDEX16, 0, D3DPOOL_SYSTEMMEM, true,
                                                    "FormatSource");
        std::memcpy(indices->GetData(true), triangles, sizeof(triangles));
    }

    DWORD fvf;
    std::uint32_t size;
    std::shared_ptr<CManagedVertexBuffer> vertices;
    std::shared_ptr<CManagedIndexBuffer> indices;
};

float FloatAt(const std::uint8_t* vertex, std::uint32_t offset)
{
    float value;
    std::memcpy(&value, vertex + offset, 4);
    return value;
}
} // namespace

TEST(FrustumClippingTexCoords, NewVerticesBlendThreePairsInsideTheVertexWhateverTheSetSizes)
{
    struct Case
    {
        const char* what;
        DWORD fvf;
        // Floats from the texture offset to the vertex's end that are blended.
        std::uint32_t blended;
    };
    const Case cases[] = {
        {"one set of three", D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0), 3},
        {"one set of four", D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE4(0), 4},
        {"a set of four and a pair", D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE4(0) | D3DFVF_TEXCOORDSIZE2(1), 6},
        {"two sets of three", D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(0) | D3DFVF_TEXCOORDSIZE3(1), 6},
        {"a colour and one set of three", D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0), 3},
        {"one pair", D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1, 2},
    };
    // The view keeps x >= 0. The first triangle has its corner (-1, 0) outside; the second is wholly inside and
    // gives the output room for the pieces.
    FrustumPlanes planes;
    for (D3DXPLANE& plane : planes.planes)
        plane = D3DXPLANE(0, 0, 0, 1);
    planes.planes[0] = D3DXPLANE(1, 0, 0, 0);
    const std::vector<D3DXVECTOR3> positions = {{-1, 0, 0}, {1, 0, 0}, {1, 2, 0}, {5, 0, 0}, {6, 0, 0}, {5, -1, 0}};
    const std::vector<float> texture = {0, 2, 4, 0, 0, 0};
    const D3DCOLOR diffuse = 0xFF204080;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        FormatSource source(c.fvf, positions, texture, diffuse);
        FrustumClipping clipping;
        clipping.Init(source.vertices, source.indices);
        const VertexLayout layout = GetVertexLayout(c.fvf);
        ASSERT_EQ(layout.texCoordOffset + 4 * c.blended, source.size) << "every texture float is one of the pairs";
        // What the new vertices' places held before: the colours must still hold it afterwards.
        std::vector<std::uint8_t> before(source.size * 2);
        std::memcpy(before.data(), clipping.GetVertexBuffer()->GetData(false) + 6 * source.size, before.size());

        clipping.UpdateWithPlanes(planes);
        ASSERT_EQ(clipping.GetNextVertex(), 8u) << "two new vertices";
        const std::uint8_t* out = clipping.GetVertexBuffer()->GetData(false);
        // Vertex 6 halves the edge (-1, 0) -> (1, 0), vertex 7 the edge (1, 2) -> (-1, 0).
        const struct
        {
            std::uint32_t index;
            float texture;
        } made[] = {{6, 1.0f}, {7, 2.0f}};
        for (const auto& m : made)
        {
            const std::uint8_t* vertex = out + m.index * source.size;
            EXPECT_FLOAT_EQ(FloatAt(vertex, 0), 0.0f) << m.index;
            for (std::uint32_t k = 0; k < c.blended; ++k)
            {
                EXPECT_FLOAT_EQ(FloatAt(vertex, layout.texCoordOffset + 4 * k), m.texture * (k + 1))
                    << "vertex " << m.index << ", texture float " << k;
            }
            if (c.fvf & D3DFVF_DIFFUSE)
            {
                EXPECT_EQ(std::memcmp(vertex + 12, before.data() + (m.index - 6) * source.size + 12, 4), 0)
                    << "vertex " << m.index << ": the colour is not written";
            }
        }
    }
}
