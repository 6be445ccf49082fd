#pragma once
// The power and monitor calls of the application frame. Tests install their own so that nothing acts on the machine
// that runs them; the default calls the system.
#include <windows.h>

#include <powrprof.h>

class CPowerControl
{
  public:
    virtual ~CPowerControl() = default;

    // SPI_SETSCREENSAVERRUNNING.
    virtual void SetScreenSaverRunning(bool running);
    // SPI_GETSCREENSAVERRUNNING; false when the call fails.
    virtual bool GetScreenSaverRunning(bool& running);
    // SPI_GETPOWEROFFTIMEOUT in seconds; false when the call fails.
    virtual bool GetPowerOffTimeout(UINT& seconds);
    virtual HPOWERNOTIFY RegisterMonitorPowerNotification(HWND hWnd);
    // "\\.\LCD" opened for reading; INVALID_HANDLE_VALUE when it cannot be opened.
    virtual HANDLE OpenMonitorDevice();
    virtual bool GetDevicePowerState(HANDLE device, bool& on);
    virtual bool GetCurrentPowerPolicies(GLOBAL_POWER_POLICY& global, POWER_POLICY& policy);
    virtual bool GetSystemPowerStatus(SYSTEM_POWER_STATUS& status);
    // WM_SYSCOMMAND SC_MONITORPOWER 2 to every top-level window.
    virtual void BroadcastMonitorOff();
    // Suspend (not hibernate), no force, wake events allowed.
    virtual bool SetSuspendState();
    // fSuspend FALSE, that is hibernate; no force.
    virtual bool SetSystemPowerState();
};

// The power control every call goes through; the system's own unless a test installed another.
CPowerControl& GetPowerControl();
// Installs a power control (null: the system's again); returns the one installed before. Not owned.
CPowerControl* SetPowerControl(CPowerControl* control);
