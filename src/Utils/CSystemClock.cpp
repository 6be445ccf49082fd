/*
 * Puts the Windows counter, tick, timer period and date calls behind one clock object. Callers
 * reach it through GetSystemClock, which returns the object last given to SetSystemClock, or the
 * built-in one while that pointer is null. The tick helpers below measure waits from readings the
 * caller passes in.
 */
#include "Engine/CSystemClock.h"

#include <mmsystem.h>

#include <ctime>

namespace
{
CSystemClock g_DefaultSystemClock;
CSystemClock* g_pSystemClock = nullptr;
} // namespace

bool CSystemClock::ReadCounter(int64_t& count)
{
    LARGE_INTEGER value;
    if (!QueryPerformanceCounter(&value))
        return false;
    count = value.QuadPart;
    return true;
}

bool CSystemClock::ReadFrequency(int64_t& frequency)
{
    LARGE_INTEGER value;
    if (!QueryPerformanceFrequency(&value))
        return false;
    frequency = value.QuadPart;
    return true;
}

uint32_t CSystemClock::ReadTickCount()
{
    return timeGetTime();
}

uint32_t CSystemClock::ReadMinimumPeriod()
{
    TIMECAPS caps = {};
    if (timeGetDevCaps(&caps, sizeof(caps)) != TIMERR_NOERROR)
        return 0;
    return caps.wPeriodMin;
}

void CSystemClock::BeginPeriod(uint32_t period)
{
    timeBeginPeriod(period);
}

void CSystemClock::EndPeriod(uint32_t period)
{
    timeEndPeriod(period);
}

void CSystemClock::ReadLocalTime(SYSTEMTIME& time)
{
    GetLocalTime(&time);
}

void CSystemClock::ReadSystemTime(SYSTEMTIME& time)
{
    GetSystemTime(&time);
}

void CSystemClock::ReadSystemFileTime(FILETIME& time)
{
    GetSystemTimeAsFileTime(&time);
}

int64_t CSystemClock::ReadCalendarTime()
{
    return static_cast<int64_t>(std::time(nullptr));
}

uint32_t CountedTickStep(uint32_t previous, uint32_t now, uint32_t cap)
{
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ticks.
    const uint32_t step = now - previous;
    return step < cap ? step : cap;
}

void TickBound::Start(uint32_t now)
{
    lastTick = now;
    counted = 0;
}

bool TickBound::HasLasted(uint32_t now, uint32_t bound, uint32_t cap)
{
    const uint32_t step = CountedTickStep(lastTick, now, cap);
    lastTick = now;
    // Comparing with the room left avoids an overflowing sum: at 90 of 100, a step of 20 gives
    // 100, not 110.
    counted = bound - counted > step ? counted + step : bound;
    return counted >= bound;
}

CSystemClock& GetSystemClock()
{
    return g_pSystemClock ? *g_pSystemClock : g_DefaultSystemClock;
}

CSystemClock* SetSystemClock(CSystemClock* clock)
{
    // The pointer is only stored, so the clock must outlive its use here; passing the returned
    // value back restores the earlier state.
    CSystemClock* previous = g_pSystemClock;
    g_pSystemClock = clock;
    return previous;
}
