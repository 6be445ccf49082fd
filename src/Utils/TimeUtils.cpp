/*
 * Answers time queries either from the system clock or, in testing mode, from a fixed date
 * advanced by the frame clock. The mode flag is read on every call, so the switch takes effect at
 * once. In testing mode all the date, tick and counter functions derive from the one debug timer,
 * which keeps them in step with each other. The frame clock counts in seconds, and each function
 * scales it to its own unit.
 */
#include "Engine/TimeUtils.h"

#include "Engine/CApplicationClock.h"
#include "Engine/CGlobalDebugTimer.h"
#include "Engine/CGlobalRealTimer.h"
#include "Engine/CMultimediaTimer.h"
#include "Engine/CQueryPerformanceTimer.h"
#include "Engine/CSystemClock.h"

#include <ctime>

int g_bTestingMode = 0;
CTimer* g_pGlobalTimer = nullptr;

namespace
{
// Testing runs start at Monday 2022-08-01 01:35:25.000 local time.
const SYSTEMTIME kTestingDate = {2022, 8, 1, 1, 1, 35, 25, 0};

double FrameClockTime()
{
    return GetGlobalTimer()->GetTime();
}

int64_t FrameClockMilliseconds()
{
    return static_cast<int64_t>(FrameClockTime() * 1000.0);
}

uint64_t ToUInt64(const FILETIME& time)
{
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME ToFileTime(uint64_t value)
{
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(value);
    time.dwHighDateTime = static_cast<DWORD>(value >> 32);
    return time;
}
} // namespace

void EnableTestingMode()
{
    g_bTestingMode = 1;
}

int IsTestingMode()
{
    return g_bTestingMode;
}

CTimer* GetGlobalTimer()
{
    // The debug timer is kept apart from g_pGlobalTimer, which testing mode neither creates nor
    // changes.
    if (g_bTestingMode)
    {
        static CGlobalDebugTimer* debugTimer = new CGlobalDebugTimer;
        return debugTimer;
    }
    if (!g_pGlobalTimer)
    {
        // The choice is made once, on first use: the performance counter if it reports a positive
        // frequency, otherwise the multimedia timer.
        int64_t frequency = 0;
        if (GetSystemClock().ReadFrequency(frequency) && frequency > 0)
            g_pGlobalTimer = new CGlobalRealTimer<CQueryPerformanceTimer>;
        else
            g_pGlobalTimer = new CGlobalRealTimer<CMultimediaTimer>;
    }
    return g_pGlobalTimer;
}

float AppTimer(int command)
{
    // One clock shared by all callers, so a command from one of them acts on the same state the
    // others see.
    static CApplicationClock clock;
    return clock.Command(command);
}

void GetLocalTimeOrTest(SYSTEMTIME* time)
{
    if (!time)
        return;
    if (!g_bTestingMode)
    {
        GetSystemClock().ReadLocalTime(*time);
        return;
    }
    FILETIME start;
    SystemTimeToFileTime(&kTestingDate, &start);
    // Signed, so a frame clock set below 0 goes back before the testing date.
    int64_t offset = static_cast<int64_t>(FrameClockTime() * 10000000.0);
    // The offset is in FILETIME units of 100 ns: a frame clock of 1.5 adds 15,000,000 and gives
    // 01:35:26.500. A negative offset wraps as unsigned, and the sum comes out as a subtraction.
    FILETIME now = ToFileTime(ToUInt64(start) + static_cast<uint64_t>(offset));
    FileTimeToSystemTime(&now, time);
}

void GetSystemTimeOrTest(SYSTEMTIME* time)
{
    if (!time)
        return;
    // In testing mode system time equals local time; no time zone is applied.
    if (g_bTestingMode)
        GetLocalTimeOrTest(time);
    else
        GetSystemClock().ReadSystemTime(*time);
}

int64_t GetCalendarTimeOrTest(int64_t* time)
{
    int64_t result;
    if (g_bTestingMode)
    {
        std::tm date = {};
        // tm counts years from 1900 and months from 0, so 2022 and 8 become 122 and 7.
        date.tm_year = kTestingDate.wYear - 1900;
        date.tm_mon = kTestingDate.wMonth - 1;
        date.tm_mday = kTestingDate.wDay;
        date.tm_hour = kTestingDate.wHour;
        date.tm_min = kTestingDate.wMinute;
        date.tm_sec = kTestingDate.wSecond;
        date.tm_isdst = 0;
        // mktime reads the date as local time, so the result depends on the machine's time zone.
        // Fractions of a second are dropped.
        result = static_cast<int64_t>(std::mktime(&date)) + static_cast<int64_t>(FrameClockTime());
    }
    else
    {
        result = GetSystemClock().ReadCalendarTime();
    }
    if (time)
        *time = result;
    return result;
}

uint32_t GetTickTime()
{
    // The cast keeps the low 32 bits, so the count wraps to 0 after 2^32 ms, about 49.7 days.
    if (g_bTestingMode)
        return static_cast<uint32_t>(FrameClockMilliseconds());
    return GetSystemClock().ReadTickCount();
}

void GetSystemFileTimeOrTest(FILETIME* time)
{
    if (!time)
        return;
    if (!g_bTestingMode)
    {
        GetSystemClock().ReadSystemFileTime(*time);
        return;
    }
    SYSTEMTIME local;
    // Passing through SYSTEMTIME limits the result to whole milliseconds.
    GetLocalTimeOrTest(&local);
    SystemTimeToFileTime(&local, time);
}

bool QueryCounterOrTest(int64_t* count)
{
    if (!count)
        return false;
    if (!g_bTestingMode)
        return GetSystemClock().ReadCounter(*count);
    *count = FrameClockMilliseconds();
    return true;
}

bool QueryFrequencyOrTest(int64_t* frequency)
{
    if (!frequency)
        return false;
    // The testing frequency matches the counter's milliseconds: a count of 2500 divided by 1000
    // gives 2.5 seconds. Both values must be taken in the same mode.
    if (!g_bTestingMode)
        return GetSystemClock().ReadFrequency(*frequency);
    *frequency = 1000;
    return true;
}
