#include "Engine/CMultimediaTimer.h"

#include "Engine/CSystemClock.h"
#include "Engine/TimeUtils.h"

CMultimediaTimer::CMultimediaTimer()
{
    m_Period = GetSystemClock().ReadMinimumPeriod();
    m_LastTick = Now();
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

uint64_t CMultimediaTimer::Elapsed()
{
    const uint32_t now = Now();
    m_Elapsed += static_cast<uint32_t>(now - m_LastTick);
    m_LastTick = now;
    return m_Elapsed;
}

double CMultimediaTimer::GetTime()
{
    return static_cast<double>(Elapsed()) * 0.001 * m_Speed + m_Offset;
}

void CMultimediaTimer::SetTime(double seconds)
{
    m_LastTick = Now();
    m_Elapsed = 0;
    m_Offset = seconds;
}

void CMultimediaTimer::SetSpeed(float speed)
{
    double reached = GetTime();
    m_Speed = speed;
    SetTime(reached);
}
