/*
 * Geometric tests for meshes, plus a sort that puts an index list in order of distance. The box
 * test shifts and scales the triangle so that the box becomes a unit cube about the origin, and
 * TriangleCubeIntersection then works from cheap to costly: outcodes first, then edge crossings,
 * then the cube's diagonals. Its helpers share one bit layout, so the plane tests, shifts and
 * masks must change together. Nothing is kept between calls; the sort rewrites the caller's index
 * buffer in place.
 */
#include "Engine/MeshGeometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

// Solves for the barycentric weights u and v and the distance t with cross products, without
// building the triangle's plane first. Both windings are accepted, since det may have either sign.
// The sign of t is not tested, so the ray counts as a full line. The output is written only when
// the result is true.
bool IntersectRayTriangle(D3DXVECTOR3* out, const D3DXVECTOR3& c0, const D3DXVECTOR3& c1, const D3DXVECTOR3& c2,
                          const D3DXVECTOR3& origin, const D3DXVECTOR3& direction)
{
    const D3DXVECTOR3 e1 = c1 - c0;
    const D3DXVECTOR3 e2 = c2 - c0;
    D3DXVECTOR3 p;
    D3DXVec3Cross(&p, &direction, &e2);
    const double det =
        static_cast<double>(e1.x) * p.x + static_cast<double>(e1.y) * p.y + static_cast<double>(e1.z) * p.z;
    // A determinant this close to zero means the direction lies along the triangle's plane or the
    // triangle has no area; the divisions below need it gone. It scales with the edge and
    // direction lengths, so the cutoff is not a pure angle.
    if (det > -1.1920928955078125e-07 && det < 1.1920928955078125e-07)
        return false;
    const D3DXVECTOR3 s = origin - c0;
    const float u = static_cast<float>(D3DXVec3Dot(&s, &p) / det);
    if (u < 0.0f || u > 1.0f)
        return false;
    D3DXVECTOR3 q;
    D3DXVec3Cross(&q, &s, &e1);
    const float v = static_cast<float>(D3DXVec3Dot(&direction, &q) / det);
    // With u already at least 0, these two tests complete the triangle: u = 0.7 and v = 0.4 each
    // fit alone, but their sum of 1.1 lies beyond the edge from c1 to c2.
    if (v < 0.0f || u + v > 1.0f)
        return false;
    const float t = static_cast<float>(D3DXVec3Dot(&e2, &q) / det);
    *out = origin + t * direction;
    return true;
}

namespace
{
constexpr float kEpsilon = 1e-4f;
// Zero on purpose: an outcode with no bits set compares equal to it, which is how CheckLine reads
// the result of CheckPoint.
constexpr int kInside = 0;
constexpr int kOutside = 1;

struct Point
{
    float x, y, z;
};

// Sets one bit for each cube face the point lies beyond. The comparisons are strict, so a point
// exactly on a face counts as inside.
long FacePlane(const Point& p)
{
    long outcode = 0;
    if (p.x > 0.5f)
        outcode |= 0x01;
    if (p.x < -0.5f)
        outcode |= 0x02;
    if (p.y > 0.5f)
        outcode |= 0x04;
    if (p.y < -0.5f)
        outcode |= 0x08;
    if (p.z > 0.5f)
        outcode |= 0x10;
    if (p.z < -0.5f)
        outcode |= 0x20;
    return outcode;
}

// Tests the twelve planes that touch the cube along one edge each, where two coordinates sum to 1.
// Corners (1.2, 0, 0) and (0, 1.2, 0) share no face bit, yet both have x + y = 1.2 and so share
// bit 0x001.
long Bevel2d(const Point& p)
{
    long outcode = 0;
    if (p.x + p.y > 1.0f)
        outcode |= 0x001;
    if (p.x - p.y > 1.0f)
        outcode |= 0x002;
    if (-p.x + p.y > 1.0f)
        outcode |= 0x004;
    if (-p.x - p.y > 1.0f)
        outcode |= 0x008;
    if (p.x + p.z > 1.0f)
        outcode |= 0x010;
    if (p.x - p.z > 1.0f)
        outcode |= 0x020;
    if (-p.x + p.z > 1.0f)
        outcode |= 0x040;
    if (-p.x - p.z > 1.0f)
        outcode |= 0x080;
    if (p.y + p.z > 1.0f)
        outcode |= 0x100;
    if (p.y - p.z > 1.0f)
        outcode |= 0x200;
    if (-p.y + p.z > 1.0f)
        outcode |= 0x400;
    if (-p.y - p.z > 1.0f)
        outcode |= 0x800;
    return outcode;
}

// Tests the eight planes that touch the cube at one corner each. Corners at 1.6 on the x, y and z
// axes share no face or edge bit, but each sums to 1.6 and sets 0x01.
long Bevel3d(const Point& p)
{
    long outcode = 0;
    if (p.x + p.y + p.z > 1.5f)
        outcode |= 0x01;
    if (p.x + p.y - p.z > 1.5f)
        outcode |= 0x02;
    if (p.x - p.y + p.z > 1.5f)
        outcode |= 0x04;
    if (p.x - p.y - p.z > 1.5f)
        outcode |= 0x08;
    if (-p.x + p.y + p.z > 1.5f)
        outcode |= 0x10;
    if (-p.x + p.y - p.z > 1.5f)
        outcode |= 0x20;
    if (-p.x - p.y + p.z > 1.5f)
        outcode |= 0x40;
    if (-p.x - p.y - p.z > 1.5f)
        outcode |= 0x80;
    return outcode;
}

// The mask drops the bit of the face the crossing was computed on, because rounding may leave the
// point a hair beyond that face.
long CheckPoint(const Point& a, const Point& b, float alpha, long mask)
{
    const Point p = {a.x + alpha * (b.x - a.x), a.y + alpha * (b.y - a.y), a.z + alpha * (b.z - a.z)};
    return FacePlane(p) & mask;
}

// Where the edge crosses a face plane that separates its ends, is the crossing on the cube's face?
int CheckLine(const Point& a, const Point& b, long outcodeDifference)
{
    // Callers pass the OR of two codes whose AND is zero, so a set bit means exactly one end is
    // beyond that face. The ends therefore differ on this axis and the divisor is not zero. From x
    // = -1 to x = 1, alpha is 1.5 / 2 = 0.75. Bits above the six face bits are ignored.
    if ((0x01 & outcodeDifference) && CheckPoint(a, b, (0.5f - a.x) / (b.x - a.x), 0x3e) == kInside)
        return kInside;
    if ((0x02 & outcodeDifference) && CheckPoint(a, b, (-0.5f - a.x) / (b.x - a.x), 0x3d) == kInside)
        return kInside;
    if ((0x04 & outcodeDifference) && CheckPoint(a, b, (0.5f - a.y) / (b.y - a.y), 0x3b) == kInside)
        return kInside;
    if ((0x08 & outcodeDifference) && CheckPoint(a, b, (-0.5f - a.y) / (b.y - a.y), 0x37) == kInside)
        return kInside;
    if ((0x10 & outcodeDifference) && CheckPoint(a, b, (0.5f - a.z) / (b.z - a.z), 0x2f) == kInside)
        return kInside;
    if ((0x20 & outcodeDifference) && CheckPoint(a, b, (-0.5f - a.z) / (b.z - a.z), 0x1f) == kInside)
        return kInside;
    return kOutside;
}

// Low bits mark components below the positive tolerance, high bits those above the negative one. A
// component near zero sets both and so agrees with either sign: (0.5, 0, -0.5) gives 32 + 2 + 16 +
// 1 = 51.
long Sign3(const Point& a)
{
    return (a.x < kEpsilon ? 4 : 0) | (a.x > -kEpsilon ? 32 : 0) | (a.y < kEpsilon ? 2 : 0) |
           (a.y > -kEpsilon ? 16 : 0) | (a.z < kEpsilon ? 1 : 0) | (a.z > -kEpsilon ? 8 : 0);
}

Point Sub(const Point& a, const Point& b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}

Point Cross(const Point& a, const Point& b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

int PointInTriangle(const Point& p, const Point& v1, const Point& v2, const Point& v3)
{
    // Rejects by bounding box before any cross product is needed; a point on the box's border goes
    // on to the next step.
    if (p.x > std::max({v1.x, v2.x, v3.x}) || p.y > std::max({v1.y, v2.y, v3.y}) ||
        p.z > std::max({v1.z, v2.z, v3.z}) || p.x < std::min({v1.x, v2.x, v3.x}) ||
        p.y < std::min({v1.y, v2.y, v3.y}) || p.z < std::min({v1.z, v2.z, v3.z}))
        return kOutside;
    const long sign12 = Sign3(Cross(Sub(v1, v2), Sub(v1, p)));
    const long sign23 = Sign3(Cross(Sub(v2, v3), Sub(v2, p)));
    const long sign31 = Sign3(Cross(Sub(v3, v1), Sub(v3, p)));
    return (sign12 & sign23 & sign31) == 0 ? kOutside : kInside;
}
} // namespace

int TriangleCubeIntersection(const float corners[9])
{
    const Point v1 = {corners[0], corners[1], corners[2]};
    const Point v2 = {corners[3], corners[4], corners[5]};
    const Point v3 = {corners[6], corners[7], corners[8]};
    long test1 = FacePlane(v1);
    long test2 = FacePlane(v2);
    long test3 = FacePlane(v3);
    // A corner inside the cube.
    if (test1 == 0 || test2 == 0 || test3 == 0)
        return kInside;
    // All corners outside one face, edge bevel or corner bevel.
    if (test1 & test2 & test3)
        return kOutside;
    // Face bits stay in 0 to 5, edge planes take 8 to 19 and corner planes 24 to 31, so a single
    // AND of the codes covers all planes gathered so far. This must follow the zero tests above,
    // which rely on face bits alone.
    test1 |= Bevel2d(v1) << 8;
    test2 |= Bevel2d(v2) << 8;
    test3 |= Bevel2d(v3) << 8;
    if (test1 & test2 & test3)
        return kOutside;
    test1 |= Bevel3d(v1) << 24;
    test2 |= Bevel3d(v2) << 24;
    test3 |= Bevel3d(v3) << 24;
    if (test1 & test2 & test3)
        return kOutside;
    // An edge through a face of the cube.
    if ((test1 & test2) == 0 && CheckLine(v1, v2, test1 | test2) == kInside)
        return kInside;
    if ((test1 & test3) == 0 && CheckLine(v1, v3, test1 | test3) == kInside)
        return kInside;
    if ((test2 & test3) == 0 && CheckLine(v2, v3, test2 | test3) == kInside)
        return kInside;
    // A diagonal of the cube through the triangle's inside.
    const Point normal = Cross(Sub(v1, v2), Sub(v1, v3));
    // Points p of the triangle's plane satisfy normal · p = d. Putting (s, s, s) into that gives s
    // = d / (x + y + z of the normal); with normal (0, 0, 2) and d = 0.5, s is 0.25. The limit of
    // 0.5 on s keeps the point within the cube.
    const float d = normal.x * v1.x + normal.y * v1.y + normal.z * v1.z;
    float denominator = normal.x + normal.y + normal.z;
    // A denominator near zero means the diagonal runs along the plane, so there is no single
    // crossing. A triangle without area has a zero normal and skips all four diagonals.
    if (std::fabs(denominator) > kEpsilon)
    {
        const float s = d / denominator;
        if (std::fabs(s) <= 0.5f && PointInTriangle({s, s, s}, v1, v2, v3) == kInside)
            return kInside;
    }
    // The other three diagonals flip signs in the denominator exactly as in the tested point; the
    // two must stay matched.
    denominator = normal.x + normal.y - normal.z;
    if (std::fabs(denominator) > kEpsilon)
    {
        const float s = d / denominator;
        if (std::fabs(s) <= 0.5f && PointInTriangle({s, s, -s}, v1, v2, v3) == kInside)
            return kInside;
    }
    denominator = normal.x - normal.y + normal.z;
    if (std::fabs(denominator) > kEpsilon)
    {
        const float s = d / denominator;
        if (std::fabs(s) <= 0.5f && PointInTriangle({s, -s, s}, v1, v2, v3) == kInside)
            return kInside;
    }
    denominator = normal.x - normal.y - normal.z;
    if (std::fabs(denominator) > kEpsilon)
    {
        const float s = d / denominator;
        if (std::fabs(s) <= 0.5f && PointInTriangle({s, -s, -s}, v1, v2, v3) == kInside)
            return kInside;
    }
    return kOutside;
}

bool TriangleIntersectsBox(const float boxMin[3], const float boxMax[3], const float triangle[9])
{
    float mapped[9];
    for (int axis = 0; axis < 3; ++axis)
    {
        // For a box from 2 to 6, the centre is 4 and the extent 4, so a corner at 5 maps to 0.25
        // and one at 6 to 0.5, on the face.
        const float centre = (boxMin[axis] + boxMax[axis]) * 0.5f;
        // The lower bound prevents division by zero for a flat box. A corner in the box's plane
        // then maps to 0, while one off it lands far outside.
        const float extent = std::max(boxMax[axis] - boxMin[axis], FLT_MIN);
        for (int corner = 0; corner < 3; ++corner)
            mapped[corner * 3 + axis] = (triangle[corner * 3 + axis] - centre) / extent;
    }
    return TriangleCubeIntersection(mapped) == kInside;
}

// Takes the maximum before the minimum, the reverse of the array overload it forwards to.
bool TriangleIntersectsBox(const D3DXVECTOR3& boxMax, const D3DXVECTOR3& boxMin, const D3DXVECTOR3& a,
                           const D3DXVECTOR3& b, const D3DXVECTOR3& c)
{
    const float low[3] = {boxMin.x, boxMin.y, boxMin.z};
    const float high[3] = {boxMax.x, boxMax.y, boxMax.z};
    const float triangle[9] = {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z};
    return TriangleIntersectsBox(low, high, triangle);
}

// Orders triangles by the mean distance of their corners from the point, measured after the matrix
// is applied. Whole triples move, so the corner order and winding within each triangle are kept.
void ComputeVertexDistances(const D3DXVECTOR3& point, const D3DXMATRIX& matrix, bool farthestFirst,
                            const std::uint8_t* vertices, std::uint32_t vertexCount, std::uint32_t stride,
                            std::uint16_t* triangles, std::uint32_t triangleCount)
{
    // Distances are worked out once per vertex, since triangles usually share vertices.
    std::vector<float> distances(vertexCount);
    for (std::uint32_t i = 0; i < vertexCount; ++i)
    {
        D3DXVECTOR3 position;
        // The position is read from the first bytes of each vertex; copying it avoids any
        // alignment demand on the stride.
        std::memcpy(&position, vertices + size_t(i) * stride, sizeof(position));
        D3DXVECTOR3 transformed;
        D3DXVec3TransformCoord(&transformed, &position, &matrix);
        const D3DXVECTOR3 d = transformed - point;
        distances[i] = D3DXVec3Length(&d);
    }
    struct Triangle
    {
        std::uint16_t corners[3];
        float key;
    };
    std::vector<Triangle> list(triangleCount);
    for (std::uint32_t t = 0; t < triangleCount; ++t)
    {
        float sum = 0.0f;
        for (int k = 0; k < 3; ++k)
        {
            const std::uint16_t index = triangles[size_t(t) * 3 + k];
            list[t].corners[k] = index;
            // An index past the vertex count adds 0 instead of reading beyond the array, which
            // makes that triangle seem nearer. Distances 3, 6 and 9 give a key of about 6.
            sum += index < vertexCount ? distances[index] : 0.0f;
        }
        list[t].key = sum * 0.33333334f;
    }
    // A corner at a position that is not a number gives a key that is none; such triangles go last either way,
    // since a comparison that answers false both ways for them is no ordering and lets the sort run off the list.
    std::sort(list.begin(), list.end(), [farthestFirst](const Triangle& a, const Triangle& b) {
        return DistanceBefore(a.key, b.key, farthestFirst);
    });
    for (std::uint32_t t = 0; t < triangleCount; ++t)
        std::memcpy(triangles + size_t(t) * 3, list[t].corners, sizeof(list[t].corners));
}

int ClassifyPoint(const D3DXPLANE& plane, const D3DXVECTOR3& point)
{
    const float value = PlaneValue(plane, point);
    // Compares with exact zero, with no tolerance. A value that is not a number fails both
    // comparisons and also yields 0.
    return value > 0.0f ? 1 : value < 0.0f ? -1 : 0;
}
