#pragma once
// The few clock calls the application frame makes, kept behind one small set of functions until the clocks
// (GetGlobalTimer, CMultimediaTimer, AppTimer) are part of the engine.

class CTimer;

// The process-wide frame clock; null while there is none.
CTimer* FrameClockGet();
// Switches the frame clock to the fixed-step testing clock; called before the first FrameClockGet.
void FrameClockEnableTestingMode();
// After device creation: the clock stands at 0, paused until the first rendered frame.
void FrameClockRestartPaused(CTimer* clock);
// The stopwatch the usage-report keep-alive reads; null while there is none.
CTimer* ApplicationClockCreate();
void ApplicationClockDelete(CTimer* clock);
// Starts the process-wide application time (the power countdowns read it).
void ApplicationTimeStart();
