/*
 * Puts the Windows calls for screen saver state, monitor power and suspend behind one object that
 * can be swapped. GetPowerControl returns the installed control, or a built-in one if none is
 * installed. Queries that convert their result leave the caller's variable untouched on failure.
 */
#include "Engine/CPowerControl.h"

namespace
{
CPowerControl* g_pInstalledPowerControl = nullptr;
} // namespace

void CPowerControl::SetScreenSaverRunning(bool running)
{
    BOOL previous = FALSE;
    SystemParametersInfoA(SPI_SETSCREENSAVERRUNNING, running ? TRUE : FALSE, &previous, 0);
}

bool CPowerControl::GetScreenSaverRunning(bool& running)
{
    BOOL value = FALSE;
    if (!SystemParametersInfoA(SPI_GETSCREENSAVERRUNNING, 0, &value, 0))
        return false;
    running = value != FALSE;
    return true;
}

bool CPowerControl::GetPowerOffTimeout(UINT& seconds)
{
    UINT value = 0;
    if (!SystemParametersInfoA(SPI_GETPOWEROFFTIMEOUT, 0, &value, 0))
        return false;
    seconds = value;
    return true;
}

HPOWERNOTIFY CPowerControl::RegisterMonitorPowerNotification(HWND hWnd)
{
    // The window receives the changes as WM_POWERBROADCAST messages. The caller must unregister
    // the returned handle.
    return RegisterPowerSettingNotification(hWnd, &GUID_MONITOR_POWER_ON, DEVICE_NOTIFY_WINDOW_HANDLE);
}

HANDLE CPowerControl::OpenMonitorDevice()
{
    // Failure gives INVALID_HANDLE_VALUE, not null. The caller closes the handle.
    return CreateFileA("\\\\.\\LCD", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
}

bool CPowerControl::GetDevicePowerState(HANDLE device, bool& on)
{
    BOOL value = FALSE;
    // The leading :: is needed, since the plain name would find this method instead of the Windows
    // function.
    if (!::GetDevicePowerState(device, &value))
        return false;
    on = value != FALSE;
    return true;
}

bool CPowerControl::GetCurrentPowerPolicies(GLOBAL_POWER_POLICY& global, POWER_POLICY& policy)
{
    return ::GetCurrentPowerPolicies(&global, &policy) != FALSE;
}

bool CPowerControl::GetSystemPowerStatus(SYSTEM_POWER_STATUS& status)
{
    return ::GetSystemPowerStatus(&status) != FALSE;
}

void CPowerControl::BroadcastMonitorOff()
{
    // Unlike SendMessage, this does not wait for windows of other threads, so a hung program
    // cannot block the broadcast. The value 2 means off.
    SendNotifyMessageA(HWND_BROADCAST, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
}

bool CPowerControl::SetSuspendState()
{
    return ::SetSuspendState(FALSE, FALSE, FALSE) != FALSE;
}

bool CPowerControl::SetSystemPowerState()
{
    return ::SetSystemPowerState(FALSE, FALSE) != FALSE;
}

CPowerControl& GetPowerControl()
{
    static CPowerControl system;
    return g_pInstalledPowerControl ? *g_pInstalledPowerControl : system;
}

// Hands back the previous control so the caller can restore it; null returns to the built-in one.
// The installed object is not owned here and must outlive its use.
CPowerControl* SetPowerControl(CPowerControl* control)
{
    CPowerControl* previous = g_pInstalledPowerControl;
    g_pInstalledPowerControl = control;
    return previous;
}
