#include "Engine/CLocalTimer.h"

// A missing source reads as a clock that stands still.
static double SourceTime(CTimer* source)
{
    return source ? source->GetTime() : 0.0;
}

CLocalTimer::CLocalTimer(float speed, float startTime, CTimer* source)
    : m_Speed(speed), m_Time(startTime), m_LastSourceTime(SourceTime(source)), m_pSource(source)
{
}

double CLocalTimer::GetTime()
{
    double now = SourceTime(m_pSource);
    m_Time += (now - m_LastSourceTime) * m_Speed;
    m_LastSourceTime = now;
    return m_Time;
}

void CLocalTimer::SetTime(double seconds)
{
    m_Time = seconds;
    m_LastSourceTime = SourceTime(m_pSource);
}

void CLocalTimer::SetSpeed(float speed)
{
    // The span so far counts at the old speed.
    GetTime();
    m_Speed = speed;
}

double CLocalTimer::GetFrameTime()
{
    return m_pSource ? m_pSource->GetFrameTime() * m_Speed : 0.0;
}

double CLocalTimer::GetAverageFrameTime()
{
    return m_pSource ? m_pSource->GetAverageFrameTime() * m_Speed : 0.0;
}
