#pragma once
// A local clock whose time can be shifted; a speed change also applies to the span since the last reading.
#include "Engine/CTimer.h"

class CAdjustableLocalTimer : public CTimer
{
  public:
    explicit CAdjustableLocalTimer(CTimer* source);

    void SetSpeed(float speed) override { m_Speed = speed; }
    double GetSpeed() override { return m_Speed; }
    double GetTime() override;
    void SetTime(double seconds) override;
    double GetFrameTime() override;

    void AddTime(float seconds) { m_Time += seconds; }

  private:
    float m_Speed = 1.0f;
    double m_Time = 0.0;
    double m_LastSourceTime = 0.0;
    CTimer* m_pSource;
};
