#pragma once
// What the display hardware behind a monitor is: its plug-and-play id and its video memory.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

// The plug-and-play device id of the display device that shows the monitor (buffer of 512 wide characters).
HRESULT GetMonitorDeviceId(HMONITOR monitor, wchar_t* deviceId);
// The longest a WMI query may take as a whole, from creating the locator to its last object.
constexpr DWORD kWmiQueryTimeoutMs = 5000;

// Work on a thread of its own, with a COM apartment of its own, that its caller waits for only up to a deadline. A
// stalled WMI service must not hold up the dialog or the player: work still running at the deadline is abandoned and
// never joined, so it may touch only what it owns (captured by value or held by shared_ptr).
class DetachedWork
{
  public:
    using Deadline = std::chrono::steady_clock::time_point;

    // Starts the work now, due within timeoutMs; false (logged) when no thread could be made.
    bool Start(std::function<void()> work, DWORD timeoutMs);
    // The same, due at a deadline it may share with other work started together.
    bool Start(std::function<void()> work, Deadline deadline);
    // Waits up to the deadline; true when the work has finished, and then what it wrote is visible here.
    bool Wait() const;

    static Deadline DeadlineIn(DWORD timeoutMs);

  private:
    struct State;
    std::shared_ptr<State> m_pState;
    Deadline m_Deadline;
};

using AdapterRamQuery = std::function<HRESULT(HMONITOR, uint32_t*)>;

// Video memory through WMI's Win32_VideoController, waited for at most kWmiQueryTimeoutMs; out is 0 unless S_OK.
HRESULT GetAdapterRamWmi(HMONITOR monitor, uint32_t* bytes);
// The same query on the calling thread, without a bound, for a caller that already runs it on a worker of its own
// (with its own COM apartment) and bounds the wait itself.
HRESULT QueryAdapterRamWmiUnbounded(HMONITOR monitor, uint32_t* bytes);
// What both run; an empty one puts the system's WMI query back.
void SetAdapterRamWmiBody(AdapterRamQuery body);
// Video memory through the DirectX diagnostics provider; out is 0 unless S_OK.
HRESULT GetAdapterRamDxDiag(HMONITOR monitor, uint32_t* bytes);
// The diagnostics provider's memory text ("4096 MB") in bytes, at most 0xFFFFFFFF; 0 when it holds no number.
uint32_t DisplayMemoryTextToBytes(const wchar_t* text);
