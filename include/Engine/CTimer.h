#pragma once
// The interface of every clock; times are seconds.

class CTimer
{
  public:
    virtual void SetSpeed(float) {}
    virtual double GetSpeed() { return 0.0; }
    virtual void Update() {}
    virtual double GetTime() = 0;
    // Double, as every time that grows with the run: a clock set to its own time stays where it is after weeks.
    virtual void SetTime(double) {}
    virtual double GetFrameTime() { return 0.0; }
    virtual double GetAverageFrameTime() { return 0.0; }
    virtual void SetFrameTime(float) {}
    virtual void Pause() {}
    virtual void Resume() {}

  protected:
    // Clocks are owned by their concrete type (members, statics); nothing deletes one through this interface.
    ~CTimer() = default;
};
