/*
 * Replaces the engine's clock with one whose readings are plain public fields set by a test.
 * Construction installs the object through SetSystemClock and keeps the clock it displaced;
 * destruction puts that one back, so nested fakes must end in reverse order of creation. Time
 * stands still until a test writes a field or calls AdvanceSeconds.
 */
#pragma once
// A system clock that tests drive by hand, installed for the lifetime of the object.
#include "Engine/CSystemClock.h"

class FakeSystemClock : public CSystemClock
{
  public:
    FakeSystemClock() { m_pPrevious = SetSystemClock(this); }
    ~FakeSystemClock() override { SetSystemClock(m_pPrevious); }

    bool ReadCounter(int64_t& count) override
    {
        count = counter;
        return hasCounter;
    }
    bool ReadFrequency(int64_t& value) override
    {
        value = hasCounter ? frequency : 0;
        return hasCounter;
    }
    uint32_t ReadTickCount() override { return ticks; }
    uint32_t ReadMinimumPeriod() override { return minimumPeriod; }
    void BeginPeriod(uint32_t period) override
    {
        // Back at 0 once the begin and end calls balance; a negative value means an end without
        // its begin.
        ++periodsOpen;
        lastPeriod = period;
    }
    void EndPeriod(uint32_t period) override
    {
        --periodsOpen;
        lastPeriod = period;
    }
    void ReadLocalTime(SYSTEMTIME& time) override { time = localTime; }
    void ReadSystemTime(SYSTEMTIME& time) override { time = systemTime; }
    void ReadSystemFileTime(FILETIME& time) override { time = fileTime; }
    int64_t ReadCalendarTime() override { return calendarTime; }

    // Advances counter and ticks together.
    void AdvanceSeconds(double seconds)
    {
        // Both casts drop the fraction: at the default frequency 0.25 s takes counter from 5000 to
        // 5250 and ticks from 7000 to 7250, while 0.0005 s moves neither. The date and time fields
        // stay put.
        counter += static_cast<int64_t>(seconds * frequency);
        ticks += static_cast<uint32_t>(seconds * 1000.0);
    }

    bool hasCounter = true;
    int64_t counter = 5000;
    int64_t frequency = 1000;
    uint32_t ticks = 7000;
    uint32_t minimumPeriod = 1;
    uint32_t lastPeriod = 0;
    int periodsOpen = 0;
    SYSTEMTIME localTime = {2030, 3, 2, 5, 10, 20, 30, 400};
    SYSTEMTIME systemTime = {2030, 3, 2, 5, 9, 20, 30, 400};
    FILETIME fileTime = {0x11223344, 0x01D00000};
    int64_t calendarTime = 1900000000;

  private:
    CSystemClock* m_pPrevious;
};
