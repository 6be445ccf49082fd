#include "Engine/CRotationModifier.h"

#include "Engine/Log.h"
#include "Engine/Object.h"
#include "Engine/RandomUtils.h"
#include "Engine/TimeUtils.h"

#include <cmath>

namespace
{
const float kFloatEpsilon = 1.1920929e-7f;
const double kTwoPi = 6.283185307179586;
} // namespace

CRotationModifier::CRotationModifier() : m_Clock(1.0f, 0.0f, GetGlobalTimer())
{
    // Several rotating objects should not turn in step.
    m_Clock.SetTime(RandomFloat(0.0f, 10000.0f));
}

void CRotationModifier::SetSpeed(float speed)
{
    // A speed that is no number would make the clock's time one for good, and every later angle with it.
    if (!std::isfinite(speed))
    {
        // The speed the clock turns at: a new modifier turns at the clock's 1 rad/s while its speed member is 0.
        LogPrintf(&g_MainLog, "Error: rotation speed %f is not finite; the speed stays %f\n", double(speed),
                  m_Clock.GetSpeed());
        return;
    }
    m_Speed = speed;
    m_Clock.SetSpeed(speed);
    m_bStopped = std::fabs(speed) < kFloatEpsilon;
}

void CRotationModifier::Pause()
{
    m_bStopped = true;
    m_Clock.Pause();
}

void CRotationModifier::Resume()
{
    m_bStopped = false;
    m_Clock.Resume();
}

void CRotationModifier::SetAngle(float radians)
{
    if (!std::isfinite(radians))
    {
        LogPrintf(&g_MainLog, "Error: rotation angle %f is not finite; the rotation goes on where it is\n",
                  double(radians));
        return;
    }
    // Divided in double: a large angle over a small speed stays a finite time.
    m_Clock.SetTime(m_Speed > kFloatEpsilon ? double(radians) / double(m_Speed) : double(radians));
}

void CRotationModifier::Apply(Object* object)
{
    if (m_bStopped || !object)
        return;
    m_Angle = std::fmod(m_Clock.GetTime(), kTwoPi);
    const float angle = static_cast<float>(m_Angle);
    D3DXMATRIX rotation;
    switch (axis)
    {
    case 0:
        D3DXMatrixRotationX(&rotation, angle);
        break;
    case 1:
        D3DXMatrixRotationY(&rotation, angle);
        break;
    case 2:
        D3DXMatrixRotationZ(&rotation, angle);
        break;
    default:
        return;
    }
    D3DXMATRIX result;
    switch (mode)
    {
    case ModeObjectSpace:
        result = rotation * object->GetWorldMatrix();
        break;
    case ModeWorldSpace:
        result = object->GetWorldMatrix() * rotation;
        break;
    case ModeParentSpace: {
        D3DXMATRIX parent;
        if (object->GetParent())
            parent = object->GetParent()->GetWorldMatrix();
        else
            D3DXMatrixIdentity(&parent);
        result = object->GetLocalMatrix() * rotation * parent;
        break;
    }
    default:
        return;
    }
    object->SetWorldMatrix(result);
}
