#pragma once
// The frame clock of testing runs: a fixed step per frame, never paused.
#include "Engine/CTimer.h"

class CGlobalDebugTimer : public CTimer
{
  public:
    // Sets the step per frame.
    void SetSpeed(float step) override { m_Step = step; }
    void Update() override { m_Time += m_Step; }
    double GetTime() override { return m_Time; }
    void SetTime(double seconds) override { m_Time = seconds; }
    double GetFrameTime() override { return m_Step; }

  private:
    double m_Step = 0.01f;
    double m_Time = 0.0;
};
