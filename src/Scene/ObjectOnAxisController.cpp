/*
 * Places a ball at the end of an axis, draws it and picks it with a ray. Update caches the ball's
 * centre, which both HitTest and Draw read, so a change to the axis shows in neither until Update
 * has run. SetValue runs it by itself.
 */
#include "Engine/ObjectOnAxisController.h"

#include "Engine/CDebugInfo.h"
#include "Engine/Camera.h"

#include <cmath>
#include <utility>

bool RayHitsSphere(const D3DXVECTOR3& origin, const D3DXVECTOR3& direction, const D3DXVECTOR3& centre, float radius,
                   float& distance)
{
    const D3DXVECTOR3 offset = origin - centre;
    const float a = D3DXVec3Dot(&direction, &direction);
    const float b = 2.0f * D3DXVec3Dot(&offset, &direction);
    const float c = D3DXVec3Dot(&offset, &offset) - radius * radius;
    const float discriminant = b * b - 4.0f * a * c;
    // A zero direction gives a = 0 and would divide by zero below.
    if (discriminant < 0.0f || a == 0.0f)
        return false;
    float t1;
    float t2;
    if (discriminant == 0.0f)
    {
        t1 = t2 = -b / (2.0f * a);
    }
    else
    {
        // The stable form: no cancellation when b is large against the root.
        const float s = std::sqrt(discriminant);
        // q takes the sign opposite to b and is never 0, since s > 0. Five units from the centre
        // with radius 1 and a unit direction towards it: b = -10, c = 24, s = 2, q = 6, so the
        // roots are 6 and 4.
        const float q = b > 0.0f ? -0.5f * (b + s) : -0.5f * (b - s);
        t1 = q / a;
        t2 = c / q;
    }
    if (t1 > t2)
        std::swap(t1, t2);
    // A negative root lies behind the origin. From inside the sphere only t2 counts; on a miss
    // distance keeps its old value.
    if (t1 >= 0.0f)
        distance = t1;
    else if (t2 >= 0.0f)
        distance = t2;
    else
        return false;
    return true;
}

ObjectOnAxisController::ObjectOnAxisController()
{
    m_Priority = -3;
}

void ObjectOnAxisController::Update()
{
    m_BallCentre = GetEnd();
}

void ObjectOnAxisController::SetValue(float value)
{
    m_Length = value;
    Update();
}

bool ObjectOnAxisController::HitTest(Camera* camera, float x, float y, float& distance)
{
    D3DXVECTOR3 direction;
    camera->GetPickRay(x, y, direction);
    return RayHitsSphere(camera->GetPosition(), direction, m_BallCentre, m_Radius, distance);
}

void ObjectOnAxisController::Draw()
{
    if (!m_bVisible)
        return;
    CDebugInfo* debug = CDebugInfo::GetInstance();
    debug->DrawAxes(m_Radius, m_BallCentre, D3DXCOLOR(1.0f, 1.0f, 1.0f, 1.0f));
    debug->DrawLine(m_Origin, m_BallCentre, D3DXCOLOR(0.4f, 0.4f, 0.4f, 1.0f));
}
