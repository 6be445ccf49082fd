// The window procedure's rules and the monitor power-off and sleep countdowns, through a power control that acts on
// nothing and a clock moved by hand.
#include "LoopTestApplication.h"

#include <gtest/gtest.h>

#include <windowsx.h>

namespace
{
// Shared by registration and creation in CreateFrameWindow; CreateWindowA finds the class by this
// name, so both must use the same string.
const char kWindowClass[] = "LoopTestWndProcWindow";

// A window whose procedure is the frame's, as the render windows have.
HWND CreateFrameWindow()
{
    WNDCLASSA wc = {};
    // The fixture makes the window before a test builds its application, so this procedure already
    // receives the creation messages while the test has no application yet.
    wc.lpfnWndProc = WndProcThunk;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = kWindowClass;
    // The result is ignored on purpose: a window class stays registered for the whole process, so
    // from the second test on this call fails with the class already there, and CreateWindowA uses
    // the earlier registration.
    RegisterClassA(&wc);
    return CreateWindowA(kWindowClass, "power", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

// The four events of the outside screensaver manager, made by the test as that manager would.
struct ManagerEvents
{
    // Must be built before the application, so that the named events exist by the time it takes
    // its handles; the tests assert right after construction that it has one.
    ManagerEvents()
    {
        stop = CreateEventA(nullptr, FALSE, FALSE, "Quorvane screensaver manager event stop timer");
        start = CreateEventA(nullptr, FALSE, FALSE, "Quorvane screensaver manager event start timer");
        restart = CreateEventA(nullptr, FALSE, FALSE, "Quorvane screensaver manager event restart timer");
        // Manual reset, unlike the three above: once set it stays signalled through any number of
        // waits, while a successful wait on one of the others clears it.
        off = CreateEventA(nullptr, TRUE, FALSE, "Quorvane screensaver manager event monitor power off");
    }
    // Closes only the handles made here. A named event lives until its last handle is closed, so a
    // handle the application holds to the same event stays valid.
    ~ManagerEvents()
    {
        for (HANDLE h : {stop, start, restart, off})
            CloseHandle(h);
    }
    // A zero time-out makes this a poll, but it is not a pure query: on the auto-reset events a
    // true answer consumes the signal, so asking again gives false until the event is set anew.
    static bool Signalled(HANDLE h) { return WaitForSingleObject(h, 0) == WAIT_OBJECT_0; }
    HANDLE stop, start, restart, off;
};

// Drives the frame in two ways: by calling its power methods directly, as the idle loop would, and
// by sending messages to a real window that uses the frame's procedure. Results are read from the
// application's fields, the fake power control's counters and the log. Each test builds its own
// application and lends it the fixture's window.
class PowerHandling : public testing::Test
{
  protected:
    void SetUp() override
    {
        g_bTestingMode = 0;
        // The timer is reached through a free function rather than through the application, so a
        // test that ends with the monitor off could otherwise leave it standing for the next one.
        AppTimer(kAppTimerStart);
        m_hWnd = CreateFrameWindow();
        ASSERT_NE(m_hWnd, nullptr);
    }
    void TearDown() override
    {
        // Null once a test has had the frame destroy the window itself, as WindowProcedureRules
        // does.
        if (m_hWnd)
        {
            // Not through WM_CLOSE: the frame's close steps are checked elsewhere.
            SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(DefWindowProcA));
            DestroyWindow(m_hWnd);
        }
        MSG msg;
        // Empties the thread's queue, because a leftover WM_CLOSE or WM_QUIT would otherwise still
        // be there when the next test runs on this thread.
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
        }
    }
    // Collects the WM_USER messages the frame sent to the main window.
    bool TakeMessage(UINT message, WPARAM* wParam = nullptr)
    {
        MSG msg;
        // The filter range is a single message, and PeekMessage returns only posted ones, so a hit
        // shows that the frame posted it rather than sent it. The message is removed, so a second
        // call needs a second post.
        if (!PeekMessageA(&msg, m_hWnd, message, message, PM_REMOVE))
            return false;
        if (wParam)
            *wParam = msg.wParam;
        return true;
    }

    // Order matters in these four: members are destroyed in reverse, so each scoped object goes
    // before the fake whose address it holds.
    FakePowerControl m_Power;
    ScopedPowerControl m_PowerScope{&m_Power};
    ManualSystemClock m_Clock;
    ScopedSystemClock m_ClockScope{&m_Clock};
    HWND m_hWnd = nullptr;
};

// Sets mains and battery values together, so that a test can tell from the resulting number which
// pair the frame picked.
void SetPolicy(FakePowerControl& power, ULONG videoAc, ULONG idleAc, ULONG videoDc, ULONG idleDc)
{
    power.policy.user.VideoTimeoutAc = videoAc;
    power.policy.user.IdleTimeoutAc = idleAc;
    power.policy.user.VideoTimeoutDc = videoDc;
    power.policy.user.IdleTimeoutDc = idleDc;
}
} // namespace

// Each expected countdown is the chosen time-out less the 100 idle seconds set below: 600 gives
// 500 on mains, 300 gives 200 on battery. A time-out of zero means no countdown, so nothing is
// subtracted and the countdown stays at zero.
TEST_F(PowerHandling, SetUpTakesThePolicyTimeoutsLessTheIdleTime)
{
    struct Case
    {
        bool battery;
        bool disableMonitorSleep;
        bool policies;
        uint32_t monitorTimeout;
        float monitorCountdown;
        uint32_t sleepTimeout;
        float sleepCountdown;
    };
    const Case cases[] = {
        {false, false, true, 600, 500.0f, 1800, 1700.0f},
        // On battery the DC time-outs count.
        {true, false, true, 300, 200.0f, 900, 800.0f},
        // The monitor stays on when the shell says so; the sleep time-out stays.
        {false, true, true, 0, 0.0f, 1800, 1700.0f},
        // Without the policies the system's monitor time-out is all there is.
        {false, false, false, 1200, 1100.0f, 0, 0.0f},
    };
    for (const Case& c : cases)
    {
        LoopTestApplication app;
        app.m_hWnd = m_hWnd;
        app.m_fIdleSeconds = 100.0f;
        app.m_bDisableMonitorSleep = c.disableMonitorSleep;
        m_Power.onBattery = c.battery;
        m_Power.policiesAvailable = c.policies;
        // Differs from both policy values, so a result of 1200 can only come from the system
        // setting. It counts just in the case without policies, where 1200 less 100 gives 1100.
        m_Power.powerOffTimeout = 1200;
        SetPolicy(m_Power, 600, 1800, 300, 900);
        // The fake outlives the cases, and each SetUpPower call adds an entry; without clearing,
        // the comparison with a single true would fail from the second case on.
        m_Power.screenSaverRunningSets.clear();
        LoopLogMark mark;
        app.SetUpPower();
        EXPECT_EQ(app.m_MonitorPowerOffTimeout, c.monitorTimeout) << "battery " << c.battery;
        EXPECT_FLOAT_EQ(app.m_fMonitorPowerOffCountdown, c.monitorCountdown);
        EXPECT_EQ(app.m_SleepTimeout, c.sleepTimeout);
        EXPECT_FLOAT_EQ(app.m_fSleepCountdown, c.sleepCountdown);
        EXPECT_EQ(m_Power.screenSaverRunningSets, std::vector<bool>{true});
        const std::string log = mark.Since();
        // Logged in every case, even where the policy's value then replaces it.
        EXPECT_NE(log.find("PM: MonitorPowerOffTimeOut: 1200"), std::string::npos) << log;
        if (c.policies)
            EXPECT_NE(log.find(c.battery ? "PM: ACLineStatus: 0" : "PM: ACLineStatus: 1"), std::string::npos);
        else
            EXPECT_NE(log.find("PM: GetCurrentPowerPolicies call failed!"), std::string::npos);
        // Compares presence with the flag, so the line must appear when monitor sleep is disabled
        // and must be absent otherwise.
        EXPECT_EQ(log.find("PM: Disabling monitor sleep mode") != std::string::npos, c.disableMonitorSleep);
        // The window belongs to the fixture and serves the next case too, so the application lets
        // go of it before it is destroyed.
        app.m_hWnd = nullptr;
    }
}

TEST_F(PowerHandling, WallpaperFallsBackToPollingTheMonitorDevice)
{
    LoopTestApplication app;
    app.m_hWnd = m_hWnd;
    app.m_bWallpaperMode = true;
    // A null handle from the fake makes the registration fail, which sends the frame to the
    // monitor device handle set next.
    m_Power.powerNotify = nullptr;
    m_Power.monitorDevice = reinterpret_cast<HANDLE>(0x1234);
    LoopLogMark mark;
    app.SetUpPower();
    EXPECT_NE(mark.Since().find("Register power setting notifications FAILED"), std::string::npos);
    EXPECT_NE(mark.Since().find("Get monitor device handle SUCCESSFUL"), std::string::npos);
    // In wallpaper mode the frame neither reports a running screensaver nor takes a monitor
    // time-out, unlike in the test above.
    EXPECT_TRUE(m_Power.screenSaverRunningSets.empty());
    EXPECT_EQ(app.m_MonitorPowerOffTimeout, 0u);

    // The display resumes only a frame it paused itself, so the frame has to be running before the
    // monitor is reported off for the later check of m_bActive to hold.
    app.m_bActive = true;
    m_Power.monitorReportedOn = false;
    app.CheckMonitorPower();
    EXPECT_FALSE(app.m_bMonitorOn);
    EXPECT_FALSE(app.m_bActive);
    const double paused = app.m_pFrameTimer->GetTime();
    app.m_pFrameTimer->Update();
    EXPECT_EQ(app.m_pFrameTimer->GetTime(), paused);
    m_Power.monitorReportedOn = true;
    app.CheckMonitorPower();
    EXPECT_TRUE(app.m_bMonitorOn);
    EXPECT_TRUE(app.m_bActive);
    EXPECT_NE(mark.Since().find("GetDevicePowerState: Monitor Off"), std::string::npos);
    EXPECT_NE(mark.Since().find("GetDevicePowerState: Monitor On"), std::string::npos);

    // With the notification registered the polling does nothing.
    app.m_hPowerNotify = reinterpret_cast<HPOWERNOTIFY>(0x1);
    // Compared before and after rather than with a fixed number, since the earlier polls have
    // already raised the count.
    const int calls = m_Power.devicePowerStateCalls;
    app.CheckMonitorPower();
    EXPECT_EQ(m_Power.devicePowerStateCalls, calls);
    // Neither handle is real; the destructor must not close them.
    app.m_hPowerNotify = nullptr;
    app.m_hMonitorDevice = nullptr;
    app.m_hWnd = nullptr;
}

TEST_F(PowerHandling, MonitorGoesOffWhenTheCountdownRunsOutAndInputBringsItBack)
{
    ManagerEvents events;
    LoopTestApplication app;
    ASSERT_NE(app.m_hMonitorPowerTimerStopEvent, nullptr);
    // The test takes this handle away from the application, so it has to close it here. The event
    // itself lives on through the handle in events.
    CloseHandle(app.m_hMonitorPowerOffEvent);
    // Without the outside power-off event the frame counts down itself.
    app.m_hMonitorPowerOffEvent = nullptr;
    app.m_hWnd = m_hWnd;
    app.m_bActive = app.m_bReady = true;
    app.m_MonitorPowerOffTimeout = 600;
    app.m_fMonitorPowerOffCountdown = 500.0f;

    // A first pass before the clock moves. The 499 one-second passes that follow bring 500 down to
    // about 1, so the monitor must still be on; the 2 seconds after them carry it below zero.
    app.RunMonitorPowerOffCountdown();
    // Idle passes a second apart: a single step counts a few seconds at most.
    for (int second = 0; second < 499; ++second)
    {
        m_Clock.Advance(1.0);
        app.RunMonitorPowerOffCountdown();
    }
    EXPECT_FALSE(app.m_bMonitorSwitchedOff);
    EXPECT_EQ(m_Power.monitorOffBroadcasts, 0);

    LoopLogMark mark;
    m_Clock.Advance(2.0);
    app.RunMonitorPowerOffCountdown();
    EXPECT_TRUE(app.m_bMonitorSwitchedOff);
    EXPECT_FALSE(app.m_bActive);
    EXPECT_EQ(m_Power.monitorOffBroadcasts, 1);
    EXPECT_TRUE(ManagerEvents::Signalled(events.stop));
    EXPECT_EQ(app.monitorPowerCalls, std::vector<bool>{false});
    EXPECT_NE(mark.Since().find("PM: sending SC_MONITORPOWER"), std::string::npos);
    // The application time stands while the monitor is off.
    const float stopped = AppTimer(kAppTimerRead);
    m_Clock.Advance(50.0);
    EXPECT_EQ(AppTimer(kAppTimerRead), stopped);
    // A pass with the monitor already off must not broadcast again, so the count stays at one.
    app.RunMonitorPowerOffCountdown();
    EXPECT_EQ(m_Power.monitorOffBroadcasts, 1);

    // A repeated mouse position is not input.
    SendMessageA(m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    // Neither message wakes the monitor, the first included, although no position was sent before
    // it. The move to (11, 10) further down differs by one pixel and does count.
    SendMessageA(m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(10, 10));
    EXPECT_TRUE(app.m_bMonitorSwitchedOff);

    // A key brings it back: active, clock running, the start event signalled, the countdown restarted.
    SendMessageA(m_hWnd, WM_KEYDOWN, 'A', 0);
    EXPECT_FALSE(app.m_bMonitorSwitchedOff);
    EXPECT_TRUE(app.m_bActive);
    // This check also clears the auto-reset start event, so the later check that it is not
    // signalled shows that the mouse move did not set it again.
    EXPECT_TRUE(ManagerEvents::Signalled(events.start));
    // Restarts from the full time-out of 600, not from the 500 this test began with.
    EXPECT_FLOAT_EQ(app.m_fMonitorPowerOffCountdown, 600.0f);
    EXPECT_NE(mark.Since().find("PM: monitor power on"), std::string::npos);
    // With the monitor on, input signals the restart event instead.
    EXPECT_FALSE(ManagerEvents::Signalled(events.restart));
    SendMessageA(m_hWnd, WM_MOUSEMOVE, 0, MAKELPARAM(11, 10));
    EXPECT_TRUE(ManagerEvents::Signalled(events.restart));
    EXPECT_FALSE(ManagerEvents::Signalled(events.start));

    // The shell hears of both transitions.
    EXPECT_EQ(app.userMessages, (std::vector<WPARAM>{1, 0}));
    app.m_hWnd = nullptr;
}

TEST_F(PowerHandling, OutsidePowerOffEventAloneDecides)
{
    ManagerEvents events;
    LoopTestApplication app;
    ASSERT_NE(app.m_hMonitorPowerOffEvent, nullptr);
    app.m_hWnd = m_hWnd;
    app.m_bActive = app.m_bReady = true;
    app.m_MonitorPowerOffTimeout = 10;
    app.m_fMonitorPowerOffCountdown = 5.0f;
    for (int i = 0; i < 3; ++i)
    {
        // In all 300 seconds pass against a countdown of 5, yet the monitor stays on: while the
        // frame holds the outside event, its own countdown has no say.
        m_Clock.Advance(100.0);
        app.RunMonitorPowerOffCountdown();
    }
    EXPECT_FALSE(app.m_bMonitorSwitchedOff);
    // The clock is not moved after this, so the event alone makes the next pass switch the monitor
    // off.
    SetEvent(events.off);
    app.RunMonitorPowerOffCountdown();
    EXPECT_TRUE(app.m_bMonitorSwitchedOff);
    EXPECT_EQ(m_Power.monitorOffBroadcasts, 1);
    app.m_hWnd = nullptr;
}

TEST_F(PowerHandling, MonitorTimeoutZeroNeverSwitchesOffButScMonitorPowerDoes)
{
    LoopTestApplication app;
    app.m_hMonitorPowerOffEvent = nullptr;
    app.m_hWnd = m_hWnd;
    app.m_bActive = app.m_bReady = true;
    app.m_MonitorPowerOffTimeout = 0;
    // Already below zero, so only the zero time-out keeps the monitor on: zero means never, not at
    // once.
    app.m_fMonitorPowerOffCountdown = -5.0f;
    m_Clock.Advance(10000.0);
    app.RunMonitorPowerOffCountdown();
    EXPECT_FALSE(app.m_bMonitorSwitchedOff);

    app.m_MonitorPowerOffTimeout = 600;
    app.m_fMonitorPowerOffCountdown = 300.0f;
    LoopLogMark mark;
    // An lParam of 2 asks for the monitor to be switched off. About 300 seconds are left and the
    // clock stands still from here, so the pass below can switch off only because of this command.
    SendMessageA(m_hWnd, WM_SYSCOMMAND, SC_MONITORPOWER, 2);
    EXPECT_NE(mark.Since().find("SC_MONITORPOWER received."), std::string::npos);
    app.RunMonitorPowerOffCountdown();
    EXPECT_TRUE(app.m_bMonitorSwitchedOff);
    app.m_hWnd = nullptr;
}

// Hibernation is tried only after a failed suspend, hence no hibernate call in the first case and
// one in the other two. Only when both fail does the frame set its sleep time-out to zero, which
// turns the countdown off.
TEST_F(PowerHandling, SleepCountdownSuspendsThenHibernatesThenGivesUp)
{
    const struct
    {
        const char* what;
        bool suspends;
        bool hibernates;
        int hibernateCalls;
        bool countdownEnds;
    } cases[] = {{"suspend works", true, true, 0, false},
                 {"suspend fails, hibernation works", false, true, 1, false},
                 {"both fail", false, false, 1, true}};
    for (const auto& c : cases)
    {
        LoopTestApplication app;
        app.m_hWnd = m_hWnd;
        app.m_bActive = true;
        app.m_SleepTimeout = 100;
        app.m_fSleepCountdown = 100.0f;
        m_Power.suspendSucceeds = c.suspends;
        m_Power.hibernateSucceeds = c.hibernates;
        // The counters belong to the fixture's fake and would carry over from the case before.
        m_Power.suspendCalls = 0;
        m_Power.hibernateCalls = 0;

        app.RunSleepCountdown();
        // Leaves about 1 of the 100 seconds, so nothing may have been tried yet; the 2 seconds
        // added afterwards cross zero.
        for (int second = 0; second < 99; ++second)
        {
            m_Clock.Advance(1.0);
            app.RunSleepCountdown();
        }
        EXPECT_EQ(m_Power.suspendCalls, 0) << c.what;
        EXPECT_TRUE(app.m_bActive) << c.what;

        LoopLogMark mark;
        m_Clock.Advance(2.0);
        app.RunSleepCountdown();
        const std::string logged = mark.Since();
        EXPECT_EQ(m_Power.suspendCalls, 1) << c.what;
        EXPECT_EQ(m_Power.hibernateCalls, c.hibernateCalls) << c.what;
        EXPECT_FALSE(app.m_bActive) << c.what;
        // The player closes whatever the system does.
        EXPECT_TRUE(TakeMessage(WM_CLOSE)) << c.what;
        EXPECT_NE(logged.find("PM: executing SetSuspendState\n"), std::string::npos) << c.what;
        // The equality works both ways: the failure line must be there when the suspend fails and
        // must be missing when it succeeds.
        EXPECT_EQ(logged.find("PM: SetSuspendState call failed! Error code: 50\n") != std::string::npos, !c.suspends)
            << logged;
        EXPECT_EQ(logged.find("PM: SetSystemPowerState call failed! Error code: 5\n") != std::string::npos,
                  c.countdownEnds)
            << logged;
        EXPECT_EQ(app.m_SleepTimeout, c.countdownEnds ? 0u : 100u) << c.what;
        if (c.countdownEnds)
        {
            // Switched off: later passes try nothing more.
            for (int i = 0; i < 3; ++i)
            {
                // Three passes with 10 seconds between them, all with the time-out at zero; the
                // call counts must stay at one.
                m_Clock.Advance(10.0);
                app.RunSleepCountdown();
            }
            EXPECT_EQ(m_Power.suspendCalls, 1);
            EXPECT_EQ(m_Power.hibernateCalls, 1);
        }
        app.m_hWnd = nullptr;
    }
}

TEST_F(PowerHandling, WindowProcedureRules)
{
    LoopTestApplication app;
    app.m_hWnd = m_hWnd;
    app.m_bWindowed = false;

    // TRUE grants the system's request to suspend.
    EXPECT_EQ(SendMessageA(m_hWnd, WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, 0), TRUE);
    EXPECT_EQ(SendMessageA(m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(5, 5)), HTCLIENT);
    // Full screen swallows moving, sizing and the key menu.
    EXPECT_EQ(SendMessageA(m_hWnd, WM_SYSCOMMAND, SC_KEYMENU, 0), 1);
    // The non-zero result marks the command as handled by the frame.
    EXPECT_EQ(SendMessageA(m_hWnd, WM_SYSCOMMAND, SC_MOVE, 0), 1);

    // The monitor state reported by the system pauses and resumes the frame.
    app.m_bActive = true;
    POWERBROADCAST_SETTING setting = {};
    setting.PowerSetting = GUID_MONITOR_POWER_ON;
    // The setting is passed as a DWORD although Data is declared as one byte. Writing that first
    // byte sets the low byte of the value on little-endian Windows, giving 0 for off and 1 for on.
    setting.DataLength = sizeof(DWORD);
    setting.Data[0] = 0;
    SendMessageA(m_hWnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&setting));
    EXPECT_FALSE(app.m_bMonitorOn);
    EXPECT_FALSE(app.m_bActive);
    setting.Data[0] = 1;
    SendMessageA(m_hWnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&setting));
    EXPECT_TRUE(app.m_bMonitorOn);
    EXPECT_TRUE(app.m_bActive);
    EXPECT_EQ(app.monitorPowerCalls, (std::vector<bool>{false, true}));

    // Drawn inside the desktop, the window lets everything through to the desktop.
    app.m_bDesktopChildWindow = true;
    EXPECT_EQ(SendMessageA(m_hWnd, WM_NCHITTEST, 0, 0), HTTRANSPARENT);
    EXPECT_EQ(SendMessageA(m_hWnd, WM_MOUSEACTIVATE, 0, 0), MA_NOACTIVATEANDEAT);
    // Non-zero tells the system that the background needs no more erasing.
    EXPECT_EQ(SendMessageA(m_hWnd, WM_ERASEBKGND, 0, 0), 1);
    // Starts with no flags set, so the two bits checked below can only have been added by the
    // window procedure.
    WINDOWPOS position = {};
    EXPECT_EQ(SendMessageA(m_hWnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&position)), 0);
    EXPECT_EQ(position.flags & (SWP_NOZORDER | SWP_NOACTIVATE), static_cast<UINT>(SWP_NOZORDER | SWP_NOACTIVATE));

    // Closing cleans up, tells the system the screensaver ended, destroys the window and quits.
    app.m_bDesktopChildWindow = false;
    // SendMessage returns only when the procedure is done, so every closing step can be checked
    // straight away without running a message loop.
    SendMessageA(m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(m_hWnd));
    EXPECT_EQ(app.finalCleanupCalls, 1);
    // Holds just the false from closing, because this test never calls SetUpPower, which would
    // have put a true before it.
    EXPECT_EQ(m_Power.screenSaverRunningSets, std::vector<bool>{false});
    EXPECT_EQ(app.m_hWnd, nullptr);
    MSG msg;
    EXPECT_TRUE(PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    // The frame has destroyed the window, so TearDown must not touch the old handle.
    m_hWnd = nullptr;
}
