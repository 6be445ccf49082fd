/*
 * Turns an object about its own origin by noise angles in radians, with its world position as the
 * noise offset.
 */
#include "Engine/CNoiseRotation.h"

#include "Engine/Object.h"

#include <cmath>

namespace
{
const float kFloatEpsilon = 1.1920929e-7f;

D3DXMATRIX Rotation(int axis, float angle)
{
    D3DXMATRIX m;
    if (std::fabs(angle) <= kFloatEpsilon)
        return *D3DXMatrixIdentity(&m);
    if (axis == 0)
        return *D3DXMatrixRotationX(&m, angle);
    if (axis == 1)
        return *D3DXMatrixRotationY(&m, angle);
    return *D3DXMatrixRotationZ(&m, angle);
}
} // namespace

void CNoiseRotation::Apply(Object* object)
{
    if (!object)
        return;
    // Each position gets noise of its own when a scale is set.
    const D3DXMATRIX& world = object->GetWorldMatrix();
    SetOffset(D3DXVECTOR3(world._41, world._42, world._43));
    const D3DXVECTOR3 a = Evaluate();
    // With row vectors the leftmost factor acts first: Y, then X, then Z, all before the world
    // matrix, so the position stays put.
    const D3DXMATRIX result = Rotation(1, a.y) * Rotation(0, a.x) * Rotation(2, a.z) * world;
    object->SetWorldMatrix(result);
}
