#include "Engine/CApplicationClock.h"

#include "Engine/CSystemClock.h"
#include "Engine/TimeUtils.h"

double CApplicationClock::Now()
{
    CSystemClock& clock = GetSystemClock();
    if (m_Frequency > 0.0)
    {
        int64_t count = 0;
        clock.ReadCounter(count);
        return static_cast<double>(count);
    }
    return clock.ReadTickCount() * 0.001;
}

float CApplicationClock::Command(int command)
{
    if (!m_bProbed)
    {
        int64_t frequency = 0;
        if (GetSystemClock().ReadFrequency(frequency) && frequency > 0)
            m_Frequency = static_cast<double>(frequency);
        m_bProbed = true;
    }

    switch (command)
    {
    case kAppTimerStart:
        // A start on a clock that already runs would add the whole counter to the base; the monitor-on message and
        // the wake-up on input can both start it after one power-off.
        if (m_StopTime == 0.0 && m_Base != 0.0)
            return 0.0f;
        m_Base += Now() - m_StopTime;
        m_StopTime = 0.0;
        return 0.0f;
    case kAppTimerStop:
        if (m_StopTime == 0.0)
            m_StopTime = Now();
        return 0.0f;
    case kAppTimerRead: {
        double elapsed = (m_StopTime != 0.0 ? m_StopTime : Now()) - m_Base;
        return static_cast<float>(m_Frequency > 0.0 ? elapsed / m_Frequency : elapsed);
    }
    default:
        return -1.0f;
    }
}
