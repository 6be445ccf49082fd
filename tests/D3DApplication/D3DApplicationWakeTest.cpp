// A wake from sleep while the screensaver runs: the tick count and the application clock jump by the hours the
// machine slept. Neither the sleep nor the monitor countdown may count them, whether the system's resume message or
// the first idle pass after the wake comes first; a real idle still ends in both.
#include "LoopTestApplication.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>

namespace
{
constexpr double kSleptSeconds = 8.0 * 3600.0;
constexpr uint32_t kSleepTimeout = 60;
constexpr uint32_t kMonitorTimeout = 30;

enum class Order
{
    PassFirst,
    MessageFirst,
};

struct WakeCase
{
    const char* name;
    Order order;
    // The resume message, 0 for none.
    WPARAM resume;
    // Idle before the machine went to sleep; the monitor's timeout (0: never off).
    double idleBefore = 5.0;
    uint32_t monitorTimeout = kMonitorTimeout;
};

void PrintTo(const WakeCase& c, std::ostream* out)
{
    *out << c.name;
}

class WakeFromSleep : public testing::TestWithParam<WakeCase>
{
  protected:
    void SetUp() override
    {
        g_bTestingMode = 0;
        AppTimer(kAppTimerStart);
        // A plain window: what the countdowns post and send to it stays in the queue for the test to see.
        m_hWnd = CreateWindowA("STATIC", "wake", 0, 0, 0, 10, 10, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        ASSERT_NE(m_hWnd, nullptr);
        m_pApp = std::make_unique<LoopTestApplication>();
        // Without the outside manager's power-off event the frame counts the monitor down itself.
        if (m_pApp->m_hMonitorPowerOffEvent)
            CloseHandle(m_pApp->m_hMonitorPowerOffEvent);
        m_pApp->m_hMonitorPowerOffEvent = nullptr;
        m_pApp->m_hWnd = m_hWnd;
        m_pApp->m_bActive = m_pApp->m_bReady = true;
        m_pApp->m_SleepTimeout = kSleepTimeout;
        m_pApp->m_fSleepCountdown = static_cast<float>(kSleepTimeout);
        m_pApp->m_MonitorPowerOffTimeout = GetParam().monitorTimeout;
        m_pApp->m_fMonitorPowerOffCountdown = static_cast<float>(GetParam().monitorTimeout);
    }
    void TearDown() override
    {
        if (m_pApp)
            m_pApp->m_hWnd = nullptr;
        m_pApp.reset();
        DestroyWindow(m_hWnd);
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
        }
        AppTimer(kAppTimerStart);
    }

    // One idle pass of the frame loop: the monitor countdown while the frame draws, the sleep countdown always.
    void Pass()
    {
        if (m_pApp->m_bActive && m_pApp->m_bReady)
            m_pApp->RunMonitorPowerOffCountdown();
        m_pApp->RunSleepCountdown();
    }

    bool ClosePosted()
    {
        MSG msg;
        return PeekMessageA(&msg, m_hWnd, WM_CLOSE, WM_CLOSE, PM_REMOVE) != FALSE;
    }

    // Idle passes a second apart (ten while the monitor is off: such a pass also sleeps half a second for real)
    // until the frame puts the machine to sleep; the idle seconds at which the monitor went off and the machine
    // was put to sleep.
    struct Idle
    {
        double monitorOff = -1.0;
        double sleep = -1.0;
    };
    Idle IdleUntilSleep()
    {
        Idle idle;
        double elapsed = 0.0;
        for (int pass = 0; pass < 1000 && idle.sleep < 0.0; ++pass)
        {
            const double step = m_pApp->m_bMonitorSwitchedOff ? 10.0 : 1.0;
            m_Clock.Advance(step);
            elapsed += step;
            Pass();
            if (idle.monitorOff < 0.0 && m_pApp->m_bMonitorSwitchedOff)
                idle.monitorOff = elapsed;
            if (m_Power.suspendCalls > 0)
                idle.sleep = elapsed;
        }
        return idle;
    }

    FakePowerControl m_Power;
    ScopedPowerControl m_PowerScope{&m_Power};
    ManualSystemClock m_Clock;
    ScopedSystemClock m_ClockScope{&m_Clock};
    HWND m_hWnd = nullptr;
    std::unique_ptr<LoopTestApplication> m_pApp;
};
} // namespace

TEST_P(WakeFromSleep, TheHoursSleptNeverEndACountdown)
{
    const WakeCase& c = GetParam();
    Pass();
    for (double idle = 0.0; idle < c.idleBefore; idle += 1.0)
    {
        m_Clock.Advance(1.0);
        Pass();
    }

    LoopLogMark mark;
    m_Clock.Advance(kSleptSeconds);
    if (c.order == Order::PassFirst)
        Pass();
    if (c.resume)
        EXPECT_EQ(m_pApp->MsgProc(m_hWnd, WM_POWERBROADCAST, c.resume, 0), TRUE);
    if (c.order == Order::MessageFirst)
        Pass();

    EXPECT_EQ(m_Power.suspendCalls, 0);
    EXPECT_EQ(m_Power.hibernateCalls, 0);
    EXPECT_FALSE(ClosePosted());
    EXPECT_FALSE(m_pApp->m_bMonitorSwitchedOff);
    EXPECT_EQ(m_Power.monitorOffBroadcasts, 0);
    EXPECT_TRUE(m_pApp->m_bActive);
    EXPECT_EQ(mark.Since().find("PM: "), std::string::npos) << mark.Since();

    // A resume message starts both countdowns over; without one the step of the wake counted nothing.
    const double counted = c.resume ? 0.0 : c.idleBefore;
    const double sleepLeft = kSleepTimeout - counted;
    const double monitorLeft = c.monitorTimeout - counted;
    EXPECT_NEAR(m_pApp->m_fSleepCountdown, sleepLeft, 1e-3);
    if (c.monitorTimeout == 0)
    {
        const Idle idle = IdleUntilSleep();
        EXPECT_GE(idle.sleep, sleepLeft);
        EXPECT_LE(idle.sleep, sleepLeft + 1.0);
        EXPECT_EQ(m_Power.suspendCalls, 1);
        EXPECT_TRUE(ClosePosted());
        return;
    }
    EXPECT_NEAR(m_pApp->m_fMonitorPowerOffCountdown, monitorLeft, 1e-2);

    // A real idle of what is left still switches the monitor off and puts the machine to sleep, each on time.
    const Idle idle = IdleUntilSleep();
    EXPECT_GE(idle.monitorOff, monitorLeft);
    EXPECT_LE(idle.monitorOff, monitorLeft + 1.0);
    EXPECT_EQ(m_Power.monitorOffBroadcasts, 1);
    EXPECT_GE(idle.sleep, sleepLeft);
    EXPECT_LE(idle.sleep, sleepLeft + 10.0);
    EXPECT_EQ(m_Power.suspendCalls, 1);
    EXPECT_TRUE(ClosePosted());
}

INSTANTIATE_TEST_SUITE_P(
    Orders, WakeFromSleep,
    testing::Values(
        WakeCase{"resumeAutomaticAfterTheFirstPass", Order::PassFirst, PBT_APMRESUMEAUTOMATIC},
        WakeCase{"resumeSuspendAfterTheFirstPass", Order::PassFirst, PBT_APMRESUMESUSPEND},
        WakeCase{"resumeAutomaticBeforeTheFirstPass", Order::MessageFirst, PBT_APMRESUMEAUTOMATIC},
        WakeCase{"resumeSuspendBeforeTheFirstPass", Order::MessageFirst, PBT_APMRESUMESUSPEND},
        WakeCase{"noResumeMessage", Order::PassFirst, 0},
        // The system's own idle sleep comes when the countdowns are about to end: the first pass after
        // the wake must not end one, also before the resume message.
        WakeCase{"monitorAboutToGoOffNoResumeMessage", Order::PassFirst, 0, 27.0},
        WakeCase{"monitorAboutToGoOffResumeAfterTheFirstPass", Order::PassFirst, PBT_APMRESUMEAUTOMATIC, 27.0},
        WakeCase{"sleepAboutToBeginNoResumeMessage", Order::PassFirst, 0, 58.0, 0},
        WakeCase{"sleepAboutToBeginResumeAfterTheFirstPass", Order::PassFirst, PBT_APMRESUMESUSPEND, 58.0, 0}),
    [](const testing::TestParamInfo<WakeCase>& info) { return std::string(info.param.name); });
