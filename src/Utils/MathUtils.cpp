#include "Engine/MathUtils.h"
#include "Engine/ProcessObjectOrder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
const float kPi = 3.1415927f;
const float kTwoPi = 6.2831855f;
const float kLargest = 3.4028235e38f;

uint32_t g_FastSqrtTable[65536];

// Filled at its step before the entry point, so that FastSqrt never sees an empty table; nothing to do at exit.
struct FastSqrtTableBuilder
{
    FastSqrtTableBuilder() { BuildFastSqrtTable(); }
} g_FastSqrtTableBuilder TARNWICK_PROCESS_OBJECT(16);

uint32_t FloatBits(float value)
{
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof(bits));
    return bits;
}

float BitsFloat(uint32_t bits)
{
    float value;
    std::memcpy(&value, &bits, sizeof(value));
    return value;
}

uint32_t RootMantissa(uint32_t bits)
{
    float root = static_cast<float>(std::sqrt(static_cast<double>(BitsFloat(bits))));
    return FloatBits(root) & 0x007FFFFF;
}

D3DXVECTOR3 Normalized(const D3DXVECTOR3& v)
{
    float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return length > 0.0f ? v / length : v;
}

float Length(const D3DXVECTOR3& v)
{
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
} // namespace

bool IsNearZero(float x)
{
    return std::fabs(x) < 0.00001f;
}

bool IsNaN(double x)
{
    return std::isnan(x);
}

bool IsNaN(float x)
{
    return std::isnan(x);
}

int ClassifyFloat(float x)
{
    return std::fpclassify(x);
}

void BuildFastSqrtTable()
{
    for (uint32_t i = 0; i < 32768; ++i)
    {
        // The index is the lowest exponent bit and the top 15 mantissa bits: an odd exponent field means [1, 2).
        g_FastSqrtTable[32768 + i] = RootMantissa(0x3F800000u | (i << 8));
        g_FastSqrtTable[i] = RootMantissa(0x40000000u | (i << 8));
    }
}

float FastSqrt(float x)
{
    uint32_t bits = FloatBits(x);
    // Negative zero counts as zero; its sign bit would otherwise wrap the exponent into a huge result.
    if ((bits & 0x7FFFFFFF) == 0)
        return 0.0f;
    uint32_t exponent = (((bits - 0x3F800000u) >> 1) + 0x3F800000u) & 0x7F800000u;
    return BitsFloat(exponent | g_FastSqrtTable[(bits >> 8) & 0xFFFF]);
}

void DirectionToAngles(const D3DXVECTOR3& direction, float* yaw, float* pitch)
{
    if (yaw)
    {
        float horizontal = std::sqrt(direction.x * direction.x + direction.y * direction.y);
        float angle = std::asin(direction.y / horizontal);
        if (direction.x < 0.0f)
            angle = kPi - angle;
        // A vertical or zero vector has no heading.
        *yaw = std::isnan(angle) ? 0.0f : angle;
    }
    if (pitch)
    {
        float angle = -std::asin(direction.z);
        *pitch = std::isnan(angle) ? 0.0f : angle;
    }
}

void AnglesToDirection(D3DXVECTOR3& out, float yaw, float pitch)
{
    // (1, 0, 0) turned about Y by the pitch, then about Z by the yaw.
    float cosPitch = std::cos(pitch);
    out = D3DXVECTOR3(cosPitch * std::cos(yaw), cosPitch * std::sin(yaw), -std::sin(pitch));
}

float LerpAngle(float from, float to, float t)
{
    float delta = to - from;
    if (std::fabs(delta) > kPi)
        delta = (kTwoPi - std::fabs(delta)) * (to - from < 0.0f ? 1.0f : -1.0f);
    return from + delta * t;
}

void InterpolateDirection(D3DXVECTOR3& out, const D3DXVECTOR3& from, const D3DXVECTOR3& to, float t)
{
    float fromYaw, fromPitch, toYaw, toPitch;
    DirectionToAngles(Normalized(from), &fromYaw, &fromPitch);
    DirectionToAngles(Normalized(to), &toYaw, &toPitch);
    AnglesToDirection(out, LerpAngle(fromYaw, toYaw, t), LerpAngle(fromPitch, toPitch, t));
}

bool RayIntersectsAabb(const D3DXVECTOR3& direction, const D3DXVECTOR3& origin, const D3DXVECTOR3& boxMin,
                       const D3DXVECTOR3& boxMax, float* distance)
{
    const float dir[3] = {direction.x, direction.y, direction.z};
    const float start[3] = {origin.x, origin.y, origin.z};
    const float low[3] = {boxMin.x, boxMin.y, boxMin.z};
    const float high[3] = {boxMax.x, boxMax.y, boxMax.z};
    float tNear = -kLargest;
    float tFar = kLargest;
    for (int axis = 0; axis < 3; ++axis)
    {
        if (std::fabs(dir[axis]) < 0.00001f)
        {
            if (start[axis] < low[axis] || start[axis] > high[axis])
                return false;
            continue;
        }
        if ((start[axis] < low[axis] && dir[axis] < 0.0f) || (start[axis] > high[axis] && dir[axis] > 0.0f))
            return false;
        float t1 = (low[axis] - start[axis]) / dir[axis];
        float t2 = (high[axis] - start[axis]) / dir[axis];
        if (t1 > t2)
            std::swap(t1, t2);
        tNear = std::max(tNear, t1);
        tFar = std::min(tFar, t2);
        if (tNear > tFar || tFar < 0.0f)
            return false;
    }
    if (distance)
    {
        float t = tNear >= 0.0f ? tNear : tFar;
        // The length is scaled rather than the vector, so a far parameter cannot overflow the squares.
        *distance = Length(direction) * std::fabs(t);
    }
    return true;
}

bool SphereIntersectsAabb(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius, const D3DXVECTOR3& centre)
{
    const float c[3] = {centre.x, centre.y, centre.z};
    const float low[3] = {boxMin.x, boxMin.y, boxMin.z};
    const float high[3] = {boxMax.x, boxMax.y, boxMax.z};
    float squared = 0.0f;
    for (int axis = 0; axis < 3; ++axis)
    {
        float outside = 0.0f;
        if (c[axis] < low[axis])
            outside = low[axis] - c[axis];
        else if (c[axis] > high[axis])
            outside = c[axis] - high[axis];
        squared += outside * outside;
    }
    return squared <= radius * radius;
}

bool SphereIntersectsTransformedAabb(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                                     const D3DXMATRIX& boxToWorld, const D3DXVECTOR3& centre)
{
    static const D3DXVECTOR3 kUp(0.0f, 0.0f, 1.0f);
    D3DXMATRIX worldToBox;
    // A box flattened to nothing cannot be tested in its own space; it counts as touched rather than as missed, so
    // a light is never withheld from it.
    if (!D3DXMatrixInverse(&worldToBox, nullptr, &boxToWorld))
        return true;
    D3DXVECTOR3 localCentre, localEdge;
    D3DXVECTOR3 edge = centre + radius * kUp;
    D3DXVec3TransformCoord(&localCentre, &centre, &worldToBox);
    D3DXVec3TransformCoord(&localEdge, &edge, &worldToBox);
    return SphereIntersectsAabb(boxMin, boxMax, Length(localEdge - localCentre), localCentre);
}

float SignOf(float x)
{
    return x >= 0.0f ? 1.0f : -1.0f;
}

float TimeToChangeSpeed(float s0, float s1, float rate)
{
    return std::fabs(s1 - s0) / rate;
}

float DistanceToChangeSpeed(float s0, float s1, float rate)
{
    return std::fabs((s1 * s1 - s0 * s0) / (2.0f * rate));
}
