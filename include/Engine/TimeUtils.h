#pragma once
// The frame clock, the application clock and the time sources that testing runs replace by fixed ones.
#include <windows.h>

#include <cstdint>

class CTimer;

// 1 in a fixed-step testing run: the frame clock steps by a fixed amount and the time sources follow it.
extern int g_bTestingMode;
void EnableTestingMode();
int IsTestingMode();

// The process-wide frame clock, created on first use and never destroyed; the fixed-step clock in testing mode.
CTimer* GetGlobalTimer();
// The real-time frame clock; null until GetGlobalTimer first builds it outside testing mode.
extern CTimer* g_pGlobalTimer;

// The process-wide application clock in seconds: start, stop, read; anything else gives -1.
constexpr int kAppTimerStart = 1;
constexpr int kAppTimerStop = 2;
constexpr int kAppTimerRead = 5;
float AppTimer(int command);

// System time sources; in testing mode they derive from a fixed date and the frame clock so runs repeat exactly.
void GetLocalTimeOrTest(SYSTEMTIME* time);
void GetSystemTimeOrTest(SYSTEMTIME* time);
int64_t GetCalendarTimeOrTest(int64_t* time);
uint32_t GetTickTime();
void GetSystemFileTimeOrTest(FILETIME* time);
bool QueryCounterOrTest(int64_t* count);
bool QueryFrequencyOrTest(int64_t* frequency);
