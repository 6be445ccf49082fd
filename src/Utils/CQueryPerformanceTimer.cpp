/*
 * Turns counter readings into seconds: GetTime scales the counts since m_Start and adds m_Offset,
 * while SetTime renews both, so the clock runs on from the given value.
 */
#include "Engine/CQueryPerformanceTimer.h"

#include "Engine/TimeUtils.h"

CQueryPerformanceTimer::CQueryPerformanceTimer()
{
    int64_t frequency = 0;
    if (QueryFrequencyOrTest(&frequency) && frequency > 0)
    {
        m_Frequency = frequency;
        m_SecondsPerCount = 1.0 / static_cast<double>(frequency);
    }
    // Without a counter the clock stands still rather than dividing by zero.
    QueryCounterOrTest(&m_Start);
}

double CQueryPerformanceTimer::GetTime()
{
    // If the query leaves now untouched, the elapsed part is zero.
    int64_t now = m_Start;
    QueryCounterOrTest(&now);
    return static_cast<double>(now - m_Start) * m_SecondsPerCount + m_Offset;
}

void CQueryPerformanceTimer::SetTime(double seconds)
{
    QueryCounterOrTest(&m_Start);
    m_Offset = seconds;
}
