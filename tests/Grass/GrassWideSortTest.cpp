// The order of an area's triangles with 32-bit indices: corners at positions that are not numbers give keys that
// are none, and those triangles go last, whatever the order asked for.
#include "GrassArea.h"

#include <d3dx9math.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace
{
using Corners = std::array<std::uint32_t, 3>;

// Past the 16-bit range, as the wide indices of a large area are.
constexpr std::uint32_t kFirstVertex = 70000;
constexpr std::uint32_t kStride = 12;

struct WideArea
{
    std::vector<std::uint8_t> vertices;
    std::vector<std::uint32_t> indices;
    std::vector<float> distances; // of each triangle by its first corner, NaN where it is none
};

// Triangle t has its three corners at distance d along x from the origin (a key of d), or at NaN.
WideArea MakeArea(const std::vector<float>& distances)
{
    WideArea area;
    area.distances = distances;
    const size_t vertexCount = kFirstVertex + distances.size() * 3;
    area.vertices.assign(vertexCount * kStride, 0);
    for (size_t t = 0; t < distances.size(); ++t)
    {
        for (std::uint32_t k = 0; k < 3; ++k)
        {
            const std::uint32_t index = kFirstVertex + static_cast<std::uint32_t>(t) * 3 + k;
            const D3DXVECTOR3 position(distances[t], 0.0f, 0.0f);
            std::copy_n(reinterpret_cast<const std::uint8_t*>(&position), sizeof(position),
                        area.vertices.begin() + static_cast<std::ptrdiff_t>(size_t(index) * kStride));
            area.indices.push_back(index);
        }
    }
    return area;
}

std::vector<Corners> Triangles(const std::vector<std::uint32_t>& indices)
{
    std::vector<Corners> triangles;
    for (size_t i = 0; i + 2 < indices.size(); i += 3)
        triangles.push_back({indices[i], indices[i + 1], indices[i + 2]});
    return triangles;
}
} // namespace

TEST(GrassWideSort, NaNKeysGoLastAndTheRestIsOrdered)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // 40 triangles, past the cut below which the library sorts by insertion, NaN keys spread among the numbers.
    std::vector<float> distances;
    for (int t = 0; t < 40; ++t)
        distances.push_back(t % 3 == 1 ? nan : static_cast<float>((t * 17) % 41) + 1.0f);
    distances.front() = nan;
    distances.back() = nan;
    const size_t nanCount =
        static_cast<size_t>(std::count_if(distances.begin(), distances.end(), [](float d) { return std::isnan(d); }));

    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    for (bool farthestFirst : {false, true})
    {
        SCOPED_TRACE(farthestFirst ? "farthest first" : "nearest first");
        WideArea area = MakeArea(distances);
        const std::vector<Corners> before = Triangles(area.indices);
        GrassArea::SortWideTriangles(D3DXVECTOR3(0, 0, 0), identity, farthestFirst, area.vertices.data(),
                                     static_cast<std::uint32_t>(area.vertices.size() / kStride), kStride,
                                     area.indices.data(), static_cast<std::uint32_t>(before.size()));
        const std::vector<Corners> after = Triangles(area.indices);

        // The same triangles, each whole.
        std::vector<Corners> sortedBefore = before;
        std::vector<Corners> sortedAfter = after;
        std::sort(sortedBefore.begin(), sortedBefore.end());
        std::sort(sortedAfter.begin(), sortedAfter.end());
        ASSERT_EQ(sortedAfter, sortedBefore);

        // Numbers first, in the order asked for, then every NaN.
        const size_t numbers = after.size() - nanCount;
        for (size_t i = 0; i < after.size(); ++i)
        {
            const float d = distances[(after[i][0] - kFirstVertex) / 3];
            EXPECT_EQ(std::isnan(d), i >= numbers) << "place " << i;
            if (i > 0 && i < numbers)
            {
                const float previous = distances[(after[i - 1][0] - kFirstVertex) / 3];
                EXPECT_TRUE(farthestFirst ? previous >= d : previous <= d) << "place " << i;
            }
        }
    }
}
