#pragma once
// The running values of one application object's frame loop and power handling.
#include "Engine/CD3DApplication.h"
#include "Engine/CMultimediaTimer.h"

#include <windows.h>

struct CD3DApplication::FrameLoopState
{
    // Whether the last idle pass presented a frame; the first pass renders.
    bool presented = true;
    CMultimediaTimer limiter;
    CMultimediaTimer rateClock;
    int rateFrames = 0;
    // A double: the rate clock is never set back, and a float of weeks of seconds counts in half seconds.
    double rateTime = 0.0;
    bool firstFrame = true;

    bool hasPreviousAppTime = false;
    float previousAppTime = 0.0f;
    bool hasPreviousTick = false;
    DWORD previousTick = 0;

    bool hasMousePosition = false;
    int mouseX = 0;
    int mouseY = 0;
};
