/*
 * Runs a local clock that adds its source's advance, scaled by speed, at each reading.
 */
#include "Engine/CAdjustableLocalTimer.h"

static double SourceTime(CTimer* source)
{
    return source ? source->GetTime() : 0.0;
}

CAdjustableLocalTimer::CAdjustableLocalTimer(CTimer* source) : m_LastSourceTime(SourceTime(source)), m_pSource(source)
{
}

double CAdjustableLocalTimer::GetTime()
{
    double now = SourceTime(m_pSource);
    m_Time += (now - m_LastSourceTime) * m_Speed;
    m_LastSourceTime = now;
    return m_Time;
}

void CAdjustableLocalTimer::SetTime(double seconds)
{
    m_Time = seconds;
    // Without this, the next GetTime would also add the source time that passed before the set.
    m_LastSourceTime = SourceTime(m_pSource);
}

double CAdjustableLocalTimer::GetFrameTime()
{
    return m_pSource ? m_pSource->GetFrameTime() * m_Speed : 0.0;
}
