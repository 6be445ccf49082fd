#pragma once
// Geometry helpers of meshes: ray and triangle, triangle and box, and ordering triangles by distance.
#include <windows.h>

#include <d3dx9math.h>

#include <cmath>
#include <cstdint>

// Möller-Trumbore without back-face culling; the distance along the ray is not limited, so hits behind the origin
// count. No hit when the ray is parallel to the triangle.
bool IntersectRayTriangle(D3DXVECTOR3* out, const D3DXVECTOR3& c0, const D3DXVECTOR3& c1, const D3DXVECTOR3& c2,
                          const D3DXVECTOR3& origin, const D3DXVECTOR3& direction);

// The triangle against the cube [-0.5, 0.5] on every axis: 0 when they touch, 1 when the triangle lies outside.
int TriangleCubeIntersection(const float corners[9]);
// True when the triangle touches the box. A box without extent on an axis is widened to a hair there, so that a
// flat box still answers instead of dividing by zero.
bool TriangleIntersectsBox(const float boxMin[3], const float boxMax[3], const float triangle[9]);
bool TriangleIntersectsBox(const D3DXVECTOR3& boxMax, const D3DXVECTOR3& boxMin, const D3DXVECTOR3& a,
                           const D3DXVECTOR3& b, const D3DXVECTOR3& c);

// Orders 16-bit triangles by the mean distance of their corners (transformed by the matrix) from the point:
// farthest first when asked, else nearest first. Indices past the vertex count are taken as distance 0.
void ComputeVertexDistances(const D3DXVECTOR3& point, const D3DXMATRIX& matrix, bool farthestFirst,
                            const std::uint8_t* vertices, std::uint32_t vertexCount, std::uint32_t stride,
                            std::uint16_t* triangles, std::uint32_t triangleCount);

// A strict ordering of distances that may not be numbers: ascending (descending when farthestFirst), with every
// NaN after all the numbers.
inline bool DistanceBefore(float a, float b, bool farthestFirst)
{
    if (std::isnan(a))
        return false;
    if (std::isnan(b))
        return true;
    return farthestFirst ? a > b : a < b;
}

// a*x + b*y + c*z + d of the point.
inline float PlaneValue(const D3DXPLANE& plane, const D3DXVECTOR3& point)
{
    return plane.a * point.x + plane.b * point.y + plane.c * point.z + plane.d;
}

// -1, 0 or +1 by the side of the plane the point lies on.
int ClassifyPoint(const D3DXPLANE& plane, const D3DXVECTOR3& point);
