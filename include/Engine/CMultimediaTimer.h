#pragma once
// A stopwatch on the multimedia timer's millisecond tick count.
#include "Engine/CTimer.h"

#include <cstdint>

class CMultimediaTimer : public CTimer
{
  public:
    CMultimediaTimer();

    void SetSpeed(float speed) override;
    double GetTime() override;
    void SetTime(double seconds) override;

  private:
    uint32_t Now();
    // Milliseconds since the start. Each read adds its unsigned tick difference, so the count runs on past the
    // tick count's signed range (24.8 days) and its wrap (49.7 days) as long as reads come within 49.7 days.
    uint64_t Elapsed();

    uint32_t m_LastTick = 0;
    uint64_t m_Elapsed = 0;
    uint32_t m_Period = 0;
    double m_Offset = 0.0;
    float m_Speed = 1.0f;
};
