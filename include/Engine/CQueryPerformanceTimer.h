/*
 * Gives CTimer callers a time in double-precision seconds that can also be set.
 */
#pragma once
// A stopwatch on the high-resolution performance counter.
#include "Engine/CTimer.h"

#include <cstdint>

class CQueryPerformanceTimer : public CTimer
{
  public:
    CQueryPerformanceTimer();

    double GetTime() override;
    void SetTime(double seconds) override;

    int64_t GetFrequency() const { return m_Frequency; }

  private:
    // Held as a 64-bit integer, which stays exact where a double rounds above 2^53.
    int64_t m_Start = 0;
    int64_t m_Frequency = 0;
    double m_SecondsPerCount = 0.0;
    double m_Offset = 0.0;
};
