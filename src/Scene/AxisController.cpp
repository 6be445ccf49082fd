/*
 * Turns a mouse position into a value along a straight handle in the world and lets the mouse drag
 * that value. Hit tests and drags share one step: the mouse is moved to the nearest point of the
 * handle as projected on the screen. A drag starts with BeginDrag, which stores how far the
 * grabbed point lies from the current value, and Drag subtracts that offset so the handle does not
 * jump. The setters for origin, direction, rotation and length call Update once their member is
 * stored.
 */
#include "Engine/AxisController.h"

#include "Engine/Camera.h"

#include <algorithm>
#include <cmath>

namespace
{
// Measured in screen units that run from 0 to 1, so on a view 1000 pixels wide this is 5 pixels
// sideways.
const float kHitRadius = 0.005f;
const float kFloatEpsilon = 1.1920929e-7f;
} // namespace

// Maps the clip range of -1 to 1 onto 0 to 1 and turns y over, so (-1, 1) becomes the top left
// corner (0, 0).
D3DXVECTOR2 ProjectToScreen(Camera* camera, const D3DXVECTOR3& point)
{
    const D3DXMATRIX viewProjection = camera->GetViewMatrix() * camera->GetProjectionMatrix();
    D3DXVECTOR3 projected;
    D3DXVec3TransformCoord(&projected, &point, &viewProjection);
    return D3DXVECTOR2(projected.x * 0.5f + 0.5f, 0.5f - projected.y * 0.5f);
}

AxisController::AxisController()
{
    m_bSelectable = false;
    m_Priority = -1;
}

void AxisController::SetOrigin(float x, float y, float z)
{
    m_Origin = D3DXVECTOR3(x, y, z);
    Update();
}

void AxisController::SetDirection(float x, float y, float z)
{
    D3DXVECTOR3 direction(x, y, z);
    D3DXVec3Normalize(&m_Direction, &direction);
    Update();
}

void AxisController::SetRotation(const D3DXQUATERNION& rotation)
{
    m_Rotation = rotation;
    Update();
}

void AxisController::SetLength(float length)
{
    m_Length = length;
    Update();
}

D3DXVECTOR3 AxisController::GetWorldDirection() const
{
    D3DXMATRIX rotation;
    D3DXMatrixRotationQuaternion(&rotation, &m_Rotation);
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &m_Direction, &rotation);
    return out;
}

D3DXVECTOR3 AxisController::GetEnd() const
{
    D3DXMATRIX rotation;
    D3DXMatrixRotationQuaternion(&rotation, &m_Rotation);
    const D3DXVECTOR3 scaled = m_Direction * m_Length;
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &scaled, &rotation);
    return m_Origin + out;
}

D3DXVECTOR2 AxisController::GetScreenPointOnHandle(Camera* camera, float x, float y, bool clamp) const
{
    const D3DXVECTOR2 start = ProjectToScreen(camera, m_Origin);
    const D3DXVECTOR2 end = ProjectToScreen(camera, GetEnd());
    const D3DXVECTOR2 d = end - start;
    const float length = D3DXVec2Length(&d);
    // A handle seen end-on is a point on the screen.
    if (!(length > kFloatEpsilon))
        return start;
    const D3DXVECTOR2 u = d / length;
    const D3DXVECTOR2 toPoint = D3DXVECTOR2(x, y) - start;
    float t = D3DXVec2Dot(&toPoint, &u);
    // Hit tests clamp to the visible handle; a drag does not, so the value can go on past either
    // end.
    if (clamp)
        t = std::max(0.0f, std::min(length, t));
    return start + u * t;
}

bool AxisController::HitTest(Camera* camera, float x, float y, float&)
{
    const D3DXVECTOR2 onHandle = GetScreenPointOnHandle(camera, x, y, true);
    const D3DXVECTOR2 gap = onHandle - D3DXVECTOR2(x, y);
    return D3DXVec2Length(&gap) < kHitRadius;
}

// Solves origin + direction * value = eye + ray * s for value. Moving the mouse onto the handle's
// screen line first makes the ray and the handle meet, so two coordinates are enough. With the eye
// at 0, origin (0, 10, 0), direction (1, 0, 0) and ray (1, 2, 0), the slope is 2 and the value 10
// / 2 = 5.
bool AxisController::GetValueUnderMouse(Camera* camera, float x, float y, float& value) const
{
    const D3DXVECTOR2 onHandle = GetScreenPointOnHandle(camera, x, y, false);
    D3DXVECTOR3 r;
    camera->GetPickRay(onHandle.x, onHandle.y, r);
    const D3DXVECTOR3 p = camera->GetPosition();
    const D3DXVECTOR3& o = m_Origin;
    const D3DXVECTOR3 a = GetWorldDirection();
    // A direction almost along z has hardly any x or y to solve with, so that case works in y and
    // z.
    if (std::fabs(a.x) > 0.01f || std::fabs(a.y) > 0.01f)
    {
        const float slope = r.y / r.x;
        value = ((o.y - p.y) - slope * (o.x - p.x)) / (slope * a.x - a.y);
    }
    else
    {
        const float slope = r.y / r.z;
        value = ((o.y - p.y) - slope * (o.z - p.z)) / (slope * a.z - a.y);
    }
    // A ray parallel to the handle, or along a plane the formula divides by, has no answer.
    return std::isfinite(value);
}

bool AxisController::BeginDrag(Camera* camera, float x, float y)
{
    float value = 0.0f;
    // Grabbing at 7 while the value is 5 stores 2; moving the mouse to 9 then gives 7.
    m_DragOffset = GetValueUnderMouse(camera, x, y, value) ? value - GetValue() : 0.0f;
    return true;
}

void AxisController::Drag(Camera* camera, float x, float y)
{
    float underMouse = 0.0f;
    if (!GetValueUnderMouse(camera, x, y, underMouse))
        return;
    const float v = underMouse - m_DragOffset;
    // Relative to the value: the same mouse position can come back one rounding step apart once the origin moved.
    if (std::fabs(v - GetValue()) > kFloatEpsilon * std::max(1.0f, std::fabs(v)) && m_ValueCallback)
        m_ValueCallback(v);
    // Stored after the callback, and also when the change was too small to report.
    SetValue(v);
}
