#pragma once
// A device whose reset fails for as long as a test says, on a tick count that moves only by the test and by the
// pause after each failed reset: the frame's test of the device says a reset is due, the reset answers what the
// test holds, and every other time source stays the system's.
#include "Engine/CD3DApplication.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/CSystemClock.h"

#include <functional>
#include <vector>

class RefusingDevice
{
  public:
    RefusingDevice() : m_pPreviousClock(SetSystemClock(&m_Clock))
    {
        CDeviceStateCache::ResetCalls& calls = CDeviceStateCache::GetInstance()->m_ResetCalls;
        // A reset that works leaves the real device as it is: nothing of the test's was lost.
        calls.reset = [this](IDirect3DDevice9*, D3DPRESENT_PARAMETERS*) {
            ++resets;
            return result;
        };
        calls.wait = [this](DWORD milliseconds) {
            waits.push_back(milliseconds);
            m_Clock.tick += milliseconds;
        };
    }
    ~RefusingDevice()
    {
        CDeviceStateCache::GetInstance()->m_ResetCalls = CDeviceStateCache::ResetCalls();
        SetSystemClock(m_pPreviousClock);
    }
    RefusingDevice(const RefusingDevice&) = delete;
    RefusingDevice& operator=(const RefusingDevice&) = delete;

    // The frame asks the device through this; a reset is due while the test says so.
    void Install(CD3DApplication& app)
    {
        app.m_System.testCooperativeLevel = [this](IDirect3DDevice9* device) {
            ++tests;
            if (onTest)
                onTest();
            return resetDue ? D3DERR_DEVICENOTRESET : device->TestCooperativeLevel();
        };
    }
    // The machine slept: the tick count jumps.
    void Jump(uint32_t milliseconds) { m_Clock.tick += milliseconds; }

    HRESULT result = D3DERR_NOTAVAILABLE;
    bool resetDue = true;
    int resets = 0;
    int tests = 0;
    std::vector<DWORD> waits;
    std::function<void()> onTest;

  private:
    class TickClock : public CSystemClock
    {
      public:
        uint32_t ReadTickCount() override { return tick; }
        // Near the wrap, so that the counting crosses it.
        uint32_t tick = 0xFFFFF000u;
    };
    TickClock m_Clock;
    CSystemClock* m_pPreviousClock;
};
