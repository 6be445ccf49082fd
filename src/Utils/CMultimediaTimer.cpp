#include "Engine/CMultimediaTimer.h"

#include "Engine/CSystemClock.h"
#include "Engine/TimeUtils.h"

CMultimediaTimer::CMultimediaTimer()
{
    m_Period = GetSystemClock().ReadMinimumPeriod();
    m_Start = Now();
}

// Every read asks for the finest timer period and gives it back at once, so the clock holds no period between reads.
uint32_t CMultimediaTimer::Now()
{
    CSystemClock& clock = GetSystemClock();
    clock.BeginPeriod(m_Period);
    uint32_t now = GetTickTime();
    clock.EndPeriod(m_Period);
    return now;
}

double CMultimediaTimer::GetTime()
{
    // A signed difference keeps the time continuous across a wrap of the tick count.
    int32_t elapsed = static_cast<int32_t>(Now() - m_Start);
    return elapsed * 0.001 * m_Speed + m_Offset;
}

void CMultimediaTimer::SetTime(float seconds)
{
    m_Start = Now();
    m_Offset = seconds;
}

void CMultimediaTimer::SetSpeed(float speed)
{
    double reached = GetTime();
    m_Speed = speed;
    SetTime(static_cast<float>(reached));
}
