#pragma once
// The system's time sources behind one small interface, so that tests can drive time themselves.
#include <windows.h>

#include <cstdint>

class CSystemClock
{
  public:
    virtual ~CSystemClock() = default;

    virtual bool ReadCounter(int64_t& count);
    virtual bool ReadFrequency(int64_t& frequency);
    virtual uint32_t ReadTickCount();
    // The smallest multimedia timer period, 0 when the device capabilities cannot be read.
    virtual uint32_t ReadMinimumPeriod();
    virtual void BeginPeriod(uint32_t period);
    virtual void EndPeriod(uint32_t period);
    virtual void ReadLocalTime(SYSTEMTIME& time);
    virtual void ReadSystemTime(SYSTEMTIME& time);
    virtual void ReadSystemFileTime(FILETIME& time);
    virtual int64_t ReadCalendarTime();
};

// A step of the tick count between two readings counts at most this much toward a countdown or a bound: a longer
// one spans a sleep of the machine (the tick count runs on through it), which no countdown may count.
constexpr uint32_t kMaxCountedTickStepMs = 10000;

// The milliseconds from one tick reading to the next, across the tick count's wrap, at most the cap.
uint32_t CountedTickStep(uint32_t previous, uint32_t now, uint32_t cap = kMaxCountedTickStepMs);

// A bound on the tick count, counted pass by pass in capped steps, so that a span the machine slept counts no more
// than one step.
struct TickBound
{
    void Start(uint32_t now);
    // Counts the step since the last pass, at most the cap; true once the count has reached the bound.
    bool HasLasted(uint32_t now, uint32_t bound, uint32_t cap = kMaxCountedTickStepMs);

    uint32_t lastTick = 0;
    uint32_t counted = 0;
};

// The clock every time read goes through; the system's own unless a test installed another.
CSystemClock& GetSystemClock();
// Installs a clock (null: the system's again); returns the one installed before. Not owned.
CSystemClock* SetSystemClock(CSystemClock* clock);
