#pragma once
// The real-time frame clock over a hardware source clock. Its time moves only in Update, so every reader sees the
// same time throughout a frame.
#include "Engine/CTimer.h"

template <class TSource> class CGlobalRealTimer : public CTimer
{
  public:
    CGlobalRealTimer() { m_LastSourceTime = m_Source.GetTime(); }

    void SetSpeed(float speed) override { m_Speed = speed; }
    double GetSpeed() override { return m_Speed; }

    void Update() override
    {
        if (m_bPaused)
            return;
        double now = m_Source.GetTime();
        ++m_FrameCount;
        m_FrameTime = (now - m_LastSourceTime) * m_Speed;
        m_Time += m_FrameTime;
        m_LastSourceTime = now;
    }

    double GetTime() override { return m_Time; }

    void SetTime(double seconds) override
    {
        m_Time = seconds;
        m_ReferenceTime = seconds;
        m_FrameTime = 0.0;
        m_LastSourceTime = m_Source.GetTime();
        m_FrameCount = 0;
        m_PauseMoment = 0.0;
    }

    double GetFrameTime() override { return m_FrameTime; }

    // Over the frames counted since the last SetTime.
    double GetAverageFrameTime() override { return m_FrameCount ? (m_Time - m_ReferenceTime) / m_FrameCount : 0.0; }

    void SetFrameTime(float seconds) override { m_FrameTime = seconds; }

    void Pause() override
    {
        m_bPaused = true;
        m_FrameTime = 0.0;
        m_PauseMoment = m_Source.GetTime();
    }

    // The paused span never enters the time. The reference time stays: moving it by the paused span as well would
    // take the pause off the average twice and can drive it below zero.
    void Resume() override
    {
        m_bPaused = false;
        m_LastSourceTime = m_Source.GetTime();
    }

    bool IsPaused() const { return m_bPaused; }

  private:
    double m_Speed = 1.0;
    double m_Time = 0.0;
    double m_LastSourceTime = 0.0;
    double m_FrameTime = 0.0;
    TSource m_Source;
    double m_PauseMoment = 0.0;
    bool m_bPaused = false;
    unsigned m_FrameCount = 0;
    double m_ReferenceTime = 0.0;
};
