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
    void SetTime(float seconds) override;

  private:
    uint32_t Now();

    uint32_t m_Start = 0;
    uint32_t m_Period = 0;
    float m_Offset = 0.0f;
    float m_Speed = 1.0f;
};
