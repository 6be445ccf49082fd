// The frame's window procedure, the power set-up, the monitor power-off and sleep countdowns and the monitor
// polling of wallpaper mode.
#include "Engine/CD3DApplication.h"

#include "Engine/CDeviceStateCache.h"
#include "Engine/CPowerControl.h"
#include "Engine/CSystemClock.h"
#include "Engine/CTimer.h"
#include "Engine/Log.h"
#include "Engine/TimeUtils.h"
#include "FrameLoopState.h"

#include <windowsx.h>

namespace
{
// The events belong to an optional outside manager, so a missing handle is normal and ignored.
void Signal(HANDLE event)
{
    if (event)
        SetEvent(event);
}

// Tells whether the message is about the monitor's power at all, not whether the monitor is on.
// The length check is what allows MonitorPowerData to copy a DWORD.
bool IsMonitorPowerOn(LPARAM lParam)
{
    const auto* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam);
    return setting && setting->PowerSetting == GUID_MONITOR_POWER_ON && setting->DataLength >= sizeof(DWORD);
}

// Call only after IsMonitorPowerOn has accepted the message. The copy is bytewise because Data is
// a byte array with no promise of alignment for a DWORD.
DWORD MonitorPowerData(LPARAM lParam)
{
    const auto* setting = reinterpret_cast<const POWERBROADCAST_SETTING*>(lParam);
    DWORD value = 0;
    memcpy(&value, setting->Data, sizeof(value));
    return value;
}

// The clocks run on through a sleep of the machine, which the power countdowns must not count. A step between two
// passes longer than an awake pass takes is such a sleep and counts nothing: the system's own idle sleep comes just
// as these countdowns are about to end, and even a capped step would end one at the first pass after the wake.
float CountedAppTimeStep(float previous, float now)
{
    const float cap = static_cast<float>(kMaxCountedTickStepMs) * 0.001f;
    const float step = now - previous;
    // A clock that was set back gives a negative step, which would lengthen the countdown; it
    // counts as nothing too.
    return step < 0.0f || step > cap ? 0.0f : step;
}

uint32_t CountedSleepTickStep(uint32_t previous, uint32_t now)
{
    // Unsigned subtraction stays right across the wrap of the tick count: from 0xFFFFFFF0 to 0x10
    // is 32 ms.
    const uint32_t step = now - previous;
    return step > kMaxCountedTickStepMs ? 0 : step;
}
} // namespace

// Starts both countdowns over and, if the power-off countdown had switched the monitor off, brings
// the display back. The manager's timer gets the start event in that case, as it was stopped, and
// the restart event otherwise.
void CD3DApplication::WakeUpOnInput(HWND hWnd)
{
    m_fSleepCountdown = static_cast<float>(m_SleepTimeout);
    m_fMonitorPowerOffCountdown = static_cast<float>(m_MonitorPowerOffTimeout);
    if (m_bMonitorSwitchedOff)
    {
        LogPrintf(&g_MainLog, "PM: monitor power on\n");
        m_bMonitorSwitchedOff = false;
        ResumeForDisplay();
        // Takes back the WM_USER with 1 that was sent when the monitor went off.
        SendMessageA(hWnd, WM_USER, 0, 0);
        Signal(m_hMonitorPowerTimerStartEvent);
    }
    else
    {
        Signal(m_hMonitorPowerTimerRestartEvent);
    }
}

// Acts on changes only: m_bMonitorOn holds the last known state, so the notification Windows sends
// right after registration does nothing if it matches. Data other than 0 and 1 is ignored.
void CD3DApplication::OnMonitorPowerSetting(LPARAM lParam)
{
    if (!IsMonitorPowerOn(lParam))
        return;
    const DWORD on = MonitorPowerData(lParam);
    if (on == 0 && m_bMonitorOn)
    {
        LogPrintf(&g_MainLog, "PBT_POWERSETTINGCHANGE received: Monitor Off\n");
        m_bMonitorOn = false;
        PauseForDisplay();
        OnMonitorPower(false);
    }
    else if (on == 1 && !m_bMonitorOn)
    {
        LogPrintf(&g_MainLog, "PBT_POWERSETTINGCHANGE received: Monitor On\n");
        m_bMonitorOn = true;
        ResumeForDisplay();
        OnMonitorPower(true);
    }
}

// An explicit choice overrides a pause by the display: with m_bPausedByDisplay cleared, a later
// ResumeForDisplay will not activate a frame that was deactivated here.
void CD3DApplication::SetActive(bool active)
{
    m_bActive = active;
    m_bPausedByDisplay = false;
    if (!active)
        EndResetSpell();
}

void CD3DApplication::EndResetSpell()
{
    // A frame that renders nothing tries no reset: a refusal after the span starts a spell of its own.
    if (CDeviceStateCache* cache = CDeviceStateCache::PeekInstance())
        cache->EndResetSpell();
}

// Stops the clocks and rendering while the display is off. Only a frame that was active is marked,
// so one that was inactive before stays so on resume. A second call finds m_bActive already false
// and leaves the mark in place.
void CD3DApplication::PauseForDisplay()
{
    AppTimer(kAppTimerStop);
    if (m_pFrameTimer)
        m_pFrameTimer->Pause();
    if (m_bActive)
    {
        m_bActive = false;
        m_bPausedByDisplay = true;
    }
    EndResetSpell();
}

void CD3DApplication::ResumeForDisplay()
{
    AppTimer(kAppTimerStart);
    if (m_pFrameTimer)
        m_pFrameTimer->Resume();
    // Without the mark the frame was inactive for another reason and must stay that way.
    if (m_bPausedByDisplay)
    {
        m_bPausedByDisplay = false;
        m_bActive = true;
    }
}

// Activates the frame now if the display is on by both accounts, the reported state and the own
// power-off countdown. Otherwise it leaves the mark that makes ResumeForDisplay activate it later.
void CD3DApplication::ResumeWhenDisplayOn()
{
    if (m_bMonitorOn && !m_bMonitorSwitchedOff)
    {
        SetActive(true);
        return;
    }
    m_bActive = false;
    m_bPausedByDisplay = true;
    EndResetSpell();
}

// Ends the run from within. Rendering stops at once, but WM_CLOSE is posted, not sent, so that the
// caller can finish before Cleanup3DEnvironment runs.
void CD3DApplication::PostOwnClose()
{
    SetActive(false);
    m_bClosingWindow = true;
    if (m_hWnd)
        PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
}

LRESULT CD3DApplication::MsgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Handled ahead of the split below, so a window inside the desktop closes the same way. The
    // clean-up comes first, while the window the device draws to still exists.
    if (message == WM_CLOSE)
    {
        Cleanup3DEnvironment();
        // Takes back the state SetUpPower has set.
        GetPowerControl().SetScreenSaverRunning(false);
        DestroyWindow(hWnd);
        // Nothing may reach the destroyed window through the frame's handles.
        for (uint32_t i = 0; i < m_MonitorCount && i < kMaxMonitors; ++i)
        {
            if (m_Monitors[i].hWnd == hWnd)
                m_Monitors[i].hWnd = nullptr;
        }
        if (hWnd == m_hWnd)
            m_hWnd = nullptr;
        // Puts the WM_QUIT in the queue that ends Run, with 0 as its exit code.
        PostQuitMessage(0);
        return 0;
    }

    // A window inside the desktop must not take focus, clicks or a new place in the window order,
    // so it answers these messages itself and never reaches the input handling below.
    if (m_bDesktopChildWindow)
    {
        switch (message)
        {
        case WM_ACTIVATE:
        case WM_SETFOCUS:
        case WM_NCPAINT:
            return 0;
        case WM_PAINT:
            // Without this the area stays invalid and Windows sends WM_PAINT again and again.
            ValidateRect(hWnd, nullptr);
            return 0;
        case WM_ERASEBKGND:
            // Claims the background is erased, so nothing is painted over the picture.
            return 1;
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATEANDEAT;
        case WM_WINDOWPOSCHANGING:
            if (auto* position = reinterpret_cast<WINDOWPOS*>(lParam))
                position->flags |= SWP_NOZORDER | SWP_NOACTIVATE;
            return 0;
        case WM_NCHITTEST:
            return HTTRANSPARENT;
        case WM_POWERBROADCAST:
            // The wallpaper inside the desktop pauses with the display as the other windows do; its registration
            // for the monitor state is on this window, so nothing polls the monitor instead.
            if (wParam == PBT_POWERSETTINGCHANGE)
                OnMonitorPowerSetting(lParam);
            return DefWindowProcA(hWnd, message, wParam, lParam);
        default:
            return DefWindowProcA(hWnd, message, wParam, lParam);
        }
    }

    FrameLoopState& state = LoopState();
    switch (message)
    {
    case WM_SETCURSOR:
        if (m_bActive && m_bReady && !m_bWindowed)
        {
            if (!m_bWallpaperMode && !m_bShowCursorWhenFullscreen)
                SetCursor(nullptr);
            // Stops the default handling, which would set the class cursor again.
            return 1;
        }
        break;
    case WM_NCHITTEST:
        // A full-screen window is client area throughout, leaving no caption or border to drag.
        if (!m_bWindowed)
            return HTCLIENT;
        break;
    case WM_KEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
        WakeUpOnInput(hWnd);
        break;
    case WM_MOUSEMOVE: {
        // The macros keep the sign: coordinates can be negative, which LOWORD would turn into
        // large positive ones.
        const int x = GET_X_LPARAM(lParam);
        const int y = GET_Y_LPARAM(lParam);
        // The system repeats the last position now and then; only real movement counts as input.
        if (!state.hasMousePosition)
        {
            state.hasMousePosition = true;
            state.mouseX = x;
            state.mouseY = y;
        }
        else if (x != state.mouseX || y != state.mouseY)
        {
            state.mouseX = x;
            state.mouseY = y;
            WakeUpOnInput(hWnd);
        }
        if (m_bActive && m_bReady && m_pd3dDevice)
        {
            POINT cursor;
            if (GetCursorPos(&cursor) && m_hWnd)
                ScreenToClient(m_hWnd, &cursor);
        }
        break;
    }
    case WM_SYSCOMMAND:
        // Windows uses the low four bits of wParam itself, so they are masked off before the
        // comparison.
        switch (wParam & 0xFFF0)
        {
        case SC_MOVE:
        case SC_SIZE:
        case SC_KEYMENU:
            if (!m_bWindowed)
                return 1;
            break;
        case SC_MONITORPOWER:
            LogPrintf(&g_MainLog, "SC_MONITORPOWER received.\n");
            // A negative countdown makes the next RunMonitorPowerOffCountdown switch the monitor
            // off, provided its timeout is not 0 and no outside manager's event decides instead.
            m_fMonitorPowerOffCountdown = -1.0f;
            break;
        default:
            break;
        }
        break;
    case WM_POWERBROADCAST:
        switch (wParam)
        {
        case PBT_APMQUERYSUSPEND:
            return TRUE;
        case PBT_APMRESUMEAUTOMATIC:
        case PBT_APMRESUMESUSPEND:
            // The machine slept: both countdowns start over, as after input, from readings taken afresh, whether
            // this message or the first pass after the wake comes first.
            m_fSleepCountdown = static_cast<float>(m_SleepTimeout);
            m_fMonitorPowerOffCountdown = static_cast<float>(m_MonitorPowerOffTimeout);
            state.hasPreviousTick = true;
            state.previousTick = GetSystemClock().ReadTickCount();
            state.hasPreviousAppTime = true;
            state.previousAppTime = AppTimer(kAppTimerRead);
            // Windows sends the automatic message on every wake and this one only when a user is
            // there, so OnPowerBroadcast runs for the latter alone.
            if (wParam == PBT_APMRESUMESUSPEND)
                OnPowerBroadcast();
            return TRUE;
        case PBT_POWERSETTINGCHANGE:
            OnMonitorPowerSetting(lParam);
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
    return DefWindowProcA(hWnd, message, wParam, lParam);
}

// Prepares one of two ways of following the monitor. The wallpaper asks to be notified and, if
// that fails, opens the monitor device for CheckMonitorPower to poll. Otherwise the frame reports
// itself as a running screen saver and takes over the system's timeouts, which the two countdowns
// then run down. It needs m_hWnd and m_fIdleSeconds set beforehand.
void CD3DApplication::SetUpPower()
{
    CPowerControl& power = GetPowerControl();
    if (m_bWallpaperMode)
    {
        m_hPowerNotify = power.RegisterMonitorPowerNotification(m_hWnd);
        if (m_hPowerNotify)
        {
            LogPrintf(&g_MainLog, "Register power setting notifications SUCCESSFUL\n");
            return;
        }
        LogPrintf(&g_MainLog, "Register power setting notifications FAILED\n");
        m_hMonitorDevice = power.OpenMonitorDevice();
        if (m_hMonitorDevice && m_hMonitorDevice != INVALID_HANDLE_VALUE)
            LogPrintf(&g_MainLog, "Get monitor device handle SUCCESSFUL\n");
        else
            LogPrintf(&g_MainLog, "Get monitor device handle FAILED\n");
        return;
    }

    power.SetScreenSaverRunning(true);

    // This value stands if the power policies below cannot be read; otherwise they replace it.
    UINT timeout = 0;
    if (!power.GetPowerOffTimeout(timeout))
        timeout = 0;
    m_MonitorPowerOffTimeout = timeout;
    // The time already spent idle counts: a timeout of 600 s after 240 idle seconds leaves 360. A
    // timeout of 0 means never.
    m_fMonitorPowerOffCountdown = timeout ? static_cast<float>(timeout) - m_fIdleSeconds : 0.0f;
    LogPrintf(&g_MainLog, "PM: current idle timeout: %f\n", static_cast<double>(m_fIdleSeconds));
    LogPrintf(&g_MainLog, "PM: MonitorPowerOffTimeOut: %i\n", static_cast<int>(m_MonitorPowerOffTimeout));

    if (m_hMonitorPowerTimerStopEvent)
        LogPrintf(&g_MainLog, "PM: Found m_hMonitorPowerTimerStopEvent\n");
    if (m_hMonitorPowerTimerStartEvent)
        LogPrintf(&g_MainLog, "PM: Found m_hMonitorPowerTimerStartEvent\n");
    if (m_hMonitorPowerTimerRestartEvent)
        LogPrintf(&g_MainLog, "PM: Found m_hMonitorPowerTimerRestartEvent\n");
    if (m_hMonitorPowerOffEvent)
        LogPrintf(&g_MainLog, "PM: Found m_hMonitorPowerOffEvent\n");

    GLOBAL_POWER_POLICY global = {};
    POWER_POLICY policy = {};
    if (!power.GetCurrentPowerPolicies(global, policy))
    {
        LogPrintf(&g_MainLog, "PM: GetCurrentPowerPolicies call failed! Error code: %u\n",
                  static_cast<unsigned>(GetLastError()));
    }
    else
    {
        const USER_POWER_POLICY& user = policy.user;
        LogPrintf(&g_MainLog, "PM: IdleAc.Action: %u\n", static_cast<unsigned>(user.IdleAc.Action));
        LogPrintf(&g_MainLog, "PM: IdleDc.Action: %u\n", static_cast<unsigned>(user.IdleDc.Action));
        LogPrintf(&g_MainLog, "PM: IdleAc.Flags: %u\n", static_cast<unsigned>(user.IdleAc.Flags));
        LogPrintf(&g_MainLog, "PM: IdleDc.Flags: %u\n", static_cast<unsigned>(user.IdleDc.Flags));
        LogPrintf(&g_MainLog, "PM: IdleAc.EventCode: %u\n", static_cast<unsigned>(user.IdleAc.EventCode));
        LogPrintf(&g_MainLog, "PM: IdleDc.EventCode: %u\n", static_cast<unsigned>(user.IdleDc.EventCode));
        LogPrintf(&g_MainLog, "PM: IdleTimeoutAc: %u\n", static_cast<unsigned>(user.IdleTimeoutAc));
        LogPrintf(&g_MainLog, "PM: IdleTimeoutDc: %u\n", static_cast<unsigned>(user.IdleTimeoutDc));
        LogPrintf(&g_MainLog, "PM: VideoTimeoutAc: %u\n", static_cast<unsigned>(user.VideoTimeoutAc));
        LogPrintf(&g_MainLog, "PM: VideoTimeoutDc: %u\n", static_cast<unsigned>(user.VideoTimeoutDc));
        // Mains values are the default. Only a status of 0 selects the battery values, so an
        // unknown status or a failed query keeps those for mains.
        m_MonitorPowerOffTimeout = user.VideoTimeoutAc;
        m_SleepTimeout = user.IdleTimeoutAc;

        SYSTEM_POWER_STATUS status = {};
        if (power.GetSystemPowerStatus(status))
        {
            LogPrintf(&g_MainLog, "PM: ACLineStatus: %u\n", static_cast<unsigned>(status.ACLineStatus));
            if (status.ACLineStatus == 0)
            {
                m_MonitorPowerOffTimeout = user.VideoTimeoutDc;
                m_SleepTimeout = user.IdleTimeoutDc;
            }
        }
        else
        {
            LogPrintf(&g_MainLog, "PM: GetSystemPowerStatus call failed! Error code: %u\n",
                      static_cast<unsigned>(GetLastError()));
        }
        // Computed again, because the timeouts may have changed since the first calculation.
        m_fMonitorPowerOffCountdown =
            m_MonitorPowerOffTimeout ? static_cast<float>(m_MonitorPowerOffTimeout) - m_fIdleSeconds : 0.0f;
        m_fSleepCountdown = m_SleepTimeout ? static_cast<float>(m_SleepTimeout) - m_fIdleSeconds : 0.0f;
    }

    // Has to come after both sources of the timeout, or they would switch it on again. The sleep
    // countdown is not affected.
    if (m_bDisableMonitorSleep)
    {
        m_fMonitorPowerOffCountdown = 0.0f;
        m_MonitorPowerOffTimeout = 0;
        LogPrintf(&g_MainLog, "PM: Disabling monitor sleep mode\n");
    }
}

// Counts down to switching the monitor off and does so once. Run calls it on idle passes of an
// active frame; the timeout is 0 when the feature is off.
void CD3DApplication::RunMonitorPowerOffCountdown()
{
    if (m_MonitorPowerOffTimeout == 0)
        return;
    FrameLoopState& state = LoopState();
    const float now = AppTimer(kAppTimerRead);
    // The first pass has no earlier reading; using the current one makes its step zero.
    if (!state.hasPreviousAppTime)
    {
        state.hasPreviousAppTime = true;
        state.previousAppTime = now;
    }
    if (m_hMonitorPowerOffEvent)
    {
        // The outside manager alone decides when the monitor goes off.
        if (WaitForSingleObject(m_hMonitorPowerOffEvent, 0) == WAIT_OBJECT_0)
        {
            LogPrintf(&g_MainLog, "PM: m_hMonitorPowerOffEvent is signaling\n");
            // Only the sign matters on this route: -1 switches off below, 1 keeps the monitor on.
            m_fMonitorPowerOffCountdown = -1.0f;
        }
        else
        {
            m_fMonitorPowerOffCountdown = 1.0f;
        }
    }
    else
    {
        m_fMonitorPowerOffCountdown -= CountedAppTimeStep(state.previousAppTime, now);
    }
    state.previousAppTime = now;

    // The flag keeps a countdown that is already below zero from switching off again.
    if (m_bMonitorSwitchedOff || m_fMonitorPowerOffCountdown >= 0.0f)
        return;

    LogPrintf(&g_MainLog, "PM: sending SC_MONITORPOWER\n");
    m_bMonitorSwitchedOff = true;
    if (m_pd3dDevice)
    {
        // Leaves a black picture behind. The other heads copy the cleared buffer, so they must be
        // served before the main chain is presented.
        m_pd3dDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        if (m_bMultiHead)
            PresentToSwapChains();
        IDirect3DSwapChain9* chain = nullptr;
        if (SUCCEEDED(m_pd3dDevice->GetSwapChain(0, &chain)) && chain)
        {
            // DONOTWAIT returns at once while the device is busy, so the call is repeated until
            // the frame is taken. Any other result, an error included, ends the loop.
            while (chain->Present(nullptr, nullptr, nullptr, nullptr, D3DPRESENT_DONOTWAIT) == D3DERR_WASSTILLDRAWING)
                PreciseSleep(1);
            // GetSwapChain has added a reference; keeping it would make a later device reset fail.
            chain->Release();
        }
    }
    if (m_hWnd)
        SendMessageA(m_hWnd, WM_USER, 1, 0);
    // Comes after the black frame has been presented, and makes Run stop rendering and calling
    // this countdown.
    PauseForDisplay();
    GetPowerControl().BroadcastMonitorOff();
    Signal(m_hMonitorPowerTimerStopEvent);
    OnMonitorPower(false);
}

// Counts down to putting the machine to sleep. It runs on idle passes even while the frame is
// inactive, so it continues with the monitor off, and uses the tick count because PauseForDisplay
// stops the application clock.
void CD3DApplication::RunSleepCountdown()
{
    if (m_SleepTimeout == 0)
        return;
    // The waits of one pass, here and in Run, must together stay below kMaxCountedTickStepMs; a
    // longer pass would be taken for a sleep of the machine and the countdown would stand still.
    if (m_bMonitorSwitchedOff)
        PreciseSleep(500);
    FrameLoopState& state = LoopState();
    const DWORD tick = GetSystemClock().ReadTickCount();
    if (!state.hasPreviousTick)
    {
        state.hasPreviousTick = true;
        state.previousTick = tick;
    }
    m_fSleepCountdown -= static_cast<float>(CountedSleepTickStep(state.previousTick, tick)) * 0.001f;
    state.previousTick = tick;
    if (m_fSleepCountdown >= 0.0f)
        return;

    // Posted before the request to sleep, so the close waits in the queue and is handled once Run
    // gets control back.
    PostOwnClose();
    LogPrintf(&g_MainLog, "PM: executing SetSuspendState\n");
    CPowerControl& power = GetPowerControl();
    if (power.SetSuspendState())
        return;
    LogPrintf(&g_MainLog, "PM: SetSuspendState call failed! Error code: %u\n", static_cast<unsigned>(GetLastError()));
    if (power.SetSystemPowerState())
        return;
    LogPrintf(&g_MainLog, "PM: SetSystemPowerState call failed! Error code: %u\n",
              static_cast<unsigned>(GetLastError()));
    // Neither way works on this machine: the countdown ends, and the WM_CLOSE posted above still ends the player.
    m_SleepTimeout = 0;
}

// Polls the monitor for the wallpaper when no notification could be registered; with one, or
// without a usable device handle, it does nothing. A failed query leaves the known state as it is.
void CD3DApplication::CheckMonitorPower()
{
    if (m_hPowerNotify || !m_hMonitorDevice || m_hMonitorDevice == INVALID_HANDLE_VALUE)
        return;
    bool on = true;
    if (!GetPowerControl().GetDevicePowerState(m_hMonitorDevice, on))
        return;
    // Reacts to a change only, since this runs on every idle pass.
    if (!on && m_bMonitorOn)
    {
        m_bMonitorOn = false;
        PauseForDisplay();
        LogPrintf(&g_MainLog, "GetDevicePowerState: Monitor Off\n");
    }
    else if (on && !m_bMonitorOn)
    {
        m_bMonitorOn = true;
        ResumeForDisplay();
        LogPrintf(&g_MainLog, "GetDevicePowerState: Monitor On\n");
    }
}
