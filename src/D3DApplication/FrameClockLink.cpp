#include "FrameClockLink.h"

// The clocks are not in the engine yet: there is no frame clock to drive, and nothing here acts.
CTimer* FrameClockGet()
{
    return nullptr;
}

void FrameClockEnableTestingMode()
{
}

void FrameClockRestartPaused(CTimer*)
{
}

CTimer* ApplicationClockCreate()
{
    return nullptr;
}

void ApplicationClockDelete(CTimer*)
{
}

void ApplicationTimeStart()
{
}
