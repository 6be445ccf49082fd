#pragma once
// Scalar tests, the table-driven square root, direction/angle conversions and ray and sphere tests against boxes.
#include <d3dx9math.h>

#include <cstdint>

bool IsNearZero(float x);
bool IsNaN(double x);
bool IsNaN(float x);
int ClassifyFloat(float x);

// Square root accurate to about 15 mantissa bits through one table load; x must not be negative.
float FastSqrt(float x);
// Fills the table FastSqrt reads; runs once before the entry point.
void BuildFastSqrtTable();

// Yaw about Z (from +X towards +Y) and pitch (positive pointing down) of a direction; expects a unit vector.
// Each output is optional.
void DirectionToAngles(const D3DXVECTOR3& direction, float* yaw = nullptr, float* pitch = nullptr);
void AnglesToDirection(D3DXVECTOR3& out, float yaw, float pitch);
// Interpolates along the shorter arc; the result is not wrapped into a range.
float LerpAngle(float from, float to, float t);
void InterpolateDirection(D3DXVECTOR3& out, const D3DXVECTOR3& from, const D3DXVECTOR3& to, float t);

// Slab test; on a hit the optional distance is the length along the ray to the entry point (to the exit point when
// the ray starts inside the box).
bool RayIntersectsAabb(const D3DXVECTOR3& direction, const D3DXVECTOR3& origin, const D3DXVECTOR3& boxMin,
                       const D3DXVECTOR3& boxMax, float* distance = nullptr);
bool SphereIntersectsAabb(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                          const D3DXVECTOR3& centre);
// The box lies in the space that boxToWorld maps to the world; the radius is measured along the box's third axis.
bool SphereIntersectsTransformedAabb(const D3DXVECTOR3& boxMin, const D3DXVECTOR3& boxMax, float radius,
                                     const D3DXMATRIX& boxToWorld, const D3DXVECTOR3& centre);

// Motion helpers: +1 for x >= 0, else -1; time and distance to change speed from s0 to s1 at the given rate.
float SignOf(float x);
float TimeToChangeSpeed(float s0, float s1, float rate);
float DistanceToChangeSpeed(float s0, float s1, float rate);
