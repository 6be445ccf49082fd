#include "FrameClockLink.h"

#include "Engine/CMultimediaTimer.h"
#include "Engine/TimeUtils.h"

CTimer* FrameClockGet()
{
    return GetGlobalTimer();
}

void FrameClockEnableTestingMode()
{
    EnableTestingMode();
}

void FrameClockRestartPaused(CTimer* clock)
{
    if (!clock)
        return;
    clock->SetTime(0.0f);
    clock->Pause();
}

CTimer* ApplicationClockCreate()
{
    return new CMultimediaTimer;
}

void ApplicationClockDelete(CTimer* clock)
{
    delete static_cast<CMultimediaTimer*>(clock);
}

void ApplicationTimeStart()
{
    AppTimer(kAppTimerStart);
}
