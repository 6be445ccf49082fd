/*
 * Turns indexed triangles into sorted byte strings that can be compared with ==. The mesh overload
 * checks the buffers first, reports what is wrong as a test failure, and only then lets the raw
 * overload read through the indices, which checks nothing itself.
 */
#include "CornerTriangles.h"

#include "Engine/CManagedBuffer.h"
#include "Engine/Mesh.h"

#include <gtest/gtest.h>

#include <algorithm>

std::vector<std::string> CornerTriangles(const std::uint8_t* vertices, size_t stride, const std::uint16_t* indices,
                                         size_t triangleCount)
{
    std::vector<std::string> triangles;
    triangles.reserve(triangleCount);
    for (size_t t = 0; t < triangleCount; ++t)
    {
        std::string corners[3];
        for (int k = 0; k < 3; ++k)
            corners[k].assign(reinterpret_cast<const char*>(vertices + indices[t * 3 + k] * stride), stride);
        // Rotating never swaps two corners, so the winding survives: corners B, C, A give first =
        // 2 and the string ABC, while the reversed A, C, B stays ACB.
        const int first = int(std::min_element(corners, corners + 3) - corners);
        triangles.push_back(corners[first] + corners[(first + 1) % 3] + corners[(first + 2) % 3]);
    }
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

std::vector<std::string> CornerTriangles(const Mesh& mesh)
{
    const size_t stride = static_cast<size_t>(mesh.GetStride());
    // A negative count would become a huge size_t, so it is raised to 0 first.
    const size_t triangles = static_cast<size_t>(std::max(mesh.GetTriangleCount(), 0));
    const std::shared_ptr<CManagedVertexBuffer>& vertexBuffer = mesh.GetVertexBuffer();
    const std::shared_ptr<CManagedIndexBuffer>& indexBuffer = mesh.GetIndexBuffer();
    if (!vertexBuffer || !indexBuffer || stride == 0)
    {
        ADD_FAILURE() << "a mesh without render buffers";
        return {};
    }
    const std::uint8_t* vertices = vertexBuffer->GetData(false);
    const auto* indices = reinterpret_cast<const std::uint16_t*>(indexBuffer->GetData(false));
    const size_t vertexCount = vertexBuffer->GetSize() / stride;
    // Three 16-bit indices make 6 bytes a triangle, so 10 triangles need at least 60.
    if (indexBuffer->GetSize() < triangles * 6)
    {
        ADD_FAILURE() << "an index buffer shorter than its " << triangles << " triangles";
        return {};
    }
    for (size_t i = 0; i < triangles * 3; ++i)
    {
        if (indices[i] >= vertexCount)
        {
            ADD_FAILURE() << "index " << i << " names vertex " << indices[i] << " of " << vertexCount;
            return {};
        }
    }
    return CornerTriangles(vertices, stride, indices, triangles);
}
