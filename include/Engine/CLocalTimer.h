#pragma once
// A clock with its own speed and time over a source clock (as a rule the frame clock). It has no pause of its own:
// it stands still while its source does.
#include "Engine/CTimer.h"

class CLocalTimer : public CTimer
{
  public:
    CLocalTimer(float speed, float startTime, CTimer* source);

    void SetSpeed(float speed) override;
    double GetSpeed() override { return m_Speed; }
    double GetTime() override;
    void SetTime(double seconds) override;
    double GetFrameTime() override;
    double GetAverageFrameTime() override;

  private:
    float m_Speed;
    double m_Time;
    double m_LastSourceTime;
    CTimer* m_pSource;
};
