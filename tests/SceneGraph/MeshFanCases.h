#pragma once
// Meshes for the tangent generator's grouping: fans of triangles around one position, in shuffled order, each
// triangle with texture directions of its own, and small grids. Made from a fixed seed, so the same mesh comes out
// on every build.
#include "Engine/MeshMender.h"

#include <cmath>
#include <cstdint>
#include <utility>
#include <vector>

namespace MeshFanCases
{
struct Mesh
{
    std::vector<MeshMender::Vertex> vertices;
    std::vector<std::uint32_t> indices;
};

class Random
{
  public:
    explicit Random(std::uint32_t seed) : m_State(seed * 2654435761u + 1u) {}
    std::uint32_t Next()
    {
        m_State = m_State * 1664525u + 1013904223u;
        return m_State >> 8;
    }
    std::uint32_t Below(std::uint32_t count) { return Next() % count; }

  private:
    std::uint32_t m_State;
};

// Directions 40 degrees apart: no two of them meet at a right angle, where the crease threshold lies.
inline void Direction(std::uint32_t step, float& c, float& s)
{
    const double angle = double(step % 9) * 40.0 * 3.14159265358979323846 / 180.0;
    c = float(std::cos(angle));
    s = float(std::sin(angle));
}

inline MeshMender::Vertex Corner(const float* position, float u, float v)
{
    MeshMender::Vertex vertex = {};
    for (int k = 0; k < 3; ++k)
        vertex.pos[k] = position[k];
    vertex.normal[2] = 1.0f;
    vertex.s = u;
    vertex.t = v;
    return vertex;
}

// Texture coordinates of a point for one triangle: turned by the triangle's direction, v mirrored on request.
inline std::pair<float, float> Mapped(const float* position, const float* origin, float c, float s, bool mirrored)
{
    const float x = position[0] - origin[0];
    const float y = position[1] - origin[1];
    const float u = c * x + s * y;
    const float v = -s * x + c * y;
    return {u, mirrored ? -v : v};
}

inline void Shuffle(Mesh& mesh, Random& random)
{
    const std::size_t count = mesh.indices.size() / 3;
    for (std::size_t i = count; i > 1; --i)
    {
        const std::size_t j = random.Below(std::uint32_t(i));
        for (int k = 0; k < 3; ++k)
            std::swap(mesh.indices[(i - 1) * 3 + k], mesh.indices[j * 3 + k]);
    }
    // The corners turn too, so that the shared position is not always the first.
    for (std::size_t i = 0; i < count; ++i)
    {
        const std::uint32_t turn = random.Below(3);
        for (std::uint32_t t = 0; t < turn; ++t)
        {
            const std::uint32_t first = mesh.indices[i * 3];
            mesh.indices[i * 3] = mesh.indices[i * 3 + 1];
            mesh.indices[i * 3 + 1] = mesh.indices[i * 3 + 2];
            mesh.indices[i * 3 + 2] = first;
        }
    }
}

// A cone of triangles around one apex vertex, shared by all; the rim corners are each triangle's own, so only
// positions join the triangles. The texture direction changes from one triangle to the next with the given chance
// in 100 (0: one direction all round); a few triangles are mirrored when asked. extra adds degenerate triangles
// (two corners at one rim position) and doubled ones.
inline Mesh Fan(std::uint32_t seed, std::uint32_t triangles, std::uint32_t changePercent, bool mirrors, bool extra)
{
    Random random(seed);
    Mesh mesh;
    const float apex[3] = {0.0f, 0.0f, 1.0f};
    mesh.vertices.push_back(Corner(apex, 0.0f, 0.0f));
    std::vector<float> rim(size_t(triangles) * 3);
    for (std::uint32_t i = 0; i < triangles; ++i)
    {
        const double angle = 2.0 * 3.14159265358979323846 * double(i) / double(triangles);
        rim[i * 3] = float(std::cos(angle));
        rim[i * 3 + 1] = float(std::sin(angle));
        rim[i * 3 + 2] = 0.0f;
    }
    std::uint32_t step = 0;
    for (std::uint32_t i = 0; i < triangles; ++i)
    {
        if (changePercent && random.Below(100) < changePercent)
            step += 1 + random.Below(4);
        const bool mirrored = mirrors && random.Below(100) < 15;
        float c, s;
        Direction(step, c, s);
        const float* a = &rim[size_t(i) * 3];
        const float* b = &rim[size_t((i + 1) % triangles) * 3];
        const std::uint32_t first = std::uint32_t(mesh.vertices.size());
        const auto ua = Mapped(a, apex, c, s, mirrored);
        const auto ub = Mapped(b, apex, c, s, mirrored);
        mesh.vertices.push_back(Corner(a, ua.first, ua.second));
        mesh.vertices.push_back(Corner(b, ub.first, ub.second));
        mesh.indices.insert(mesh.indices.end(), {0u, first, first + 1});
        if (extra && random.Below(100) < 10)
        {
            // Two corners at one rim position, and no texture direction at all (every coordinate 0).
            const std::uint32_t flat = std::uint32_t(mesh.vertices.size());
            mesh.vertices.push_back(Corner(a, 0.0f, 0.0f));
            mesh.indices.insert(mesh.indices.end(), {0u, first, flat});
        }
        if (extra && random.Below(100) < 10)
            mesh.indices.insert(mesh.indices.end(), {0u, first, first + 1});
    }
    Shuffle(mesh, random);
    return mesh;
}

// A grid of squares cut in two, with per-triangle texture directions: many positions, each with a few triangles.
inline Mesh Grid(std::uint32_t seed, std::uint32_t side)
{
    Random random(seed);
    Mesh mesh;
    for (std::uint32_t y = 0; y < side; ++y)
    {
        for (std::uint32_t x = 0; x < side; ++x)
        {
            const float p[4][3] = {{float(x), float(y), 0.0f},
                                   {float(x + 1), float(y), 0.0f},
                                   {float(x + 1), float(y + 1), 0.0f},
                                   {float(x), float(y + 1), 0.0f}};
            const std::uint32_t cut[2][3] = {{0, 1, 2}, {0, 2, 3}};
            for (const auto& triangle : cut)
            {
                float c, s;
                Direction(random.Below(3), c, s);
                const bool mirrored = random.Below(100) < 20;
                for (std::uint32_t k : triangle)
                {
                    const auto uv = Mapped(p[k], p[0], c, s, mirrored);
                    mesh.indices.push_back(std::uint32_t(mesh.vertices.size()));
                    mesh.vertices.push_back(Corner(p[k], uv.first, uv.second));
                }
            }
        }
    }
    Shuffle(mesh, random);
    return mesh;
}

// FNV-1a over integers: a fingerprint of a result to compare with one recorded earlier.
inline std::uint32_t Fingerprint(const std::vector<std::uint32_t>& values, std::uint32_t hash = 2166136261u)
{
    for (std::uint32_t value : values)
    {
        for (int b = 0; b < 4; ++b)
        {
            hash ^= (value >> (8 * b)) & 0xffu;
            hash *= 16777619u;
        }
    }
    return hash;
}
} // namespace MeshFanCases
