/*
 * Eases a camera value towards its destination along a cosine curve; Start fixes both endpoints
 * and Advance moves by elapsed time.
 */
#include "Engine/CameraInterpolator.h"

#include <algorithm>
#include <cmath>

void CameraInterpolator::Start()
{
    if (m_Current == m_Destination && m_End == m_Destination)
        return;
    m_End = m_Destination;
    m_Start = m_Current;
    m_Elapsed = 0.0f;
}

void CameraInterpolator::Advance(float dt)
{
    if (m_Current == m_End)
        return;
    // Capping makes the equality below exact, so a zero duration ends there without dividing.
    m_Elapsed = std::min(m_Elapsed + dt, m_Duration);
    if (m_Elapsed == m_Duration)
    {
        m_Current = m_End;
        return;
    }
    const float s = m_Elapsed / m_Duration;
    const float k = (1.0f - std::cos(D3DX_PI * s)) / 2.0f;
    m_Current = m_Start + (m_End - m_Start) * k;
}

void CameraInterpolator::Snap()
{
    m_Current = m_Start = m_End = m_Base;
    m_Elapsed = m_Duration;
}
