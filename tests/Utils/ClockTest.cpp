/*
 * Checks how the engine's clocks turn a time source into seconds: the frame clock, local clocks
 * that follow another clock, hardware clocks, and the start/stop application clock. Apart from the
 * last test, which really sleeps, time is moved by hand, through a fake system clock or by
 * updating a debug clock, so expected values can be worked out exactly. Testing mode chooses which
 * global timer and time sources are used, so tests that depend on it set it before building
 * clocks. The global timer and the process application clock outlive a test, so tests that use
 * them set the state they need.
 */
#include "Engine/CAdjustableLocalTimer.h"
#include "Engine/CApplicationClock.h"
#include "Engine/CGlobalDebugTimer.h"
#include "Engine/CGlobalRealTimer.h"
#include "Engine/CLocalTimer.h"
#include "Engine/CMultimediaTimer.h"
#include "Engine/CQueryPerformanceTimer.h"
#include "Engine/TimeUtils.h"

#include "FakeSystemClock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <vector>

namespace
{
// Testing mode is process-wide; every test leaves it as it found it.
class TestingModeScope
{
  public:
    // The old mode is saved in the initialiser, before the body overwrites the global.
    explicit TestingModeScope(int mode) : m_Previous(g_bTestingMode) { g_bTestingMode = mode; }
    ~TestingModeScope() { g_bTestingMode = m_Previous; }

  private:
    int m_Previous;
};

class FrameClock : public testing::Test
{
  protected:
    // Declaration order matters: testing mode is off and the fake system in place before the frame
    // clock is constructed, and they outlast it on teardown.
    TestingModeScope m_Mode{0};
    FakeSystemClock m_System;
    CGlobalRealTimer<CQueryPerformanceTimer> m_Clock;
};
} // namespace

TEST_F(FrameClock, ShowsLastSetTimeUntilTheFirstUpdate)
{
    EXPECT_EQ(m_Clock.GetTime(), 0.0);
    EXPECT_EQ(m_Clock.GetFrameTime(), 0.0);
    EXPECT_EQ(m_Clock.GetAverageFrameTime(), 0.0);
    m_System.AdvanceSeconds(3.0);
    m_Clock.SetTime(5.0f);
    // This second must stay invisible: without an Update the clock shows just the 5.0 it was set
    // to.
    m_System.AdvanceSeconds(1.0);
    EXPECT_EQ(m_Clock.GetTime(), 5.0);
    EXPECT_EQ(m_Clock.GetFrameTime(), 0.0);
    EXPECT_EQ(m_Clock.GetAverageFrameTime(), 0.0);
}

TEST_F(FrameClock, AdvancesOnlyInUpdateAtItsSpeed)
{
    m_System.AdvanceSeconds(0.020);
    m_Clock.Update();
    EXPECT_DOUBLE_EQ(m_Clock.GetTime(), 0.020);
    EXPECT_DOUBLE_EQ(m_Clock.GetFrameTime(), 0.020);

    // Readers between updates all see the frame's time.
    m_System.AdvanceSeconds(0.500);
    EXPECT_DOUBLE_EQ(m_Clock.GetTime(), 0.020);

    // The speed applies to the span since the last update too.
    m_Clock.SetSpeed(2.0f);
    EXPECT_EQ(m_Clock.GetSpeed(), 2.0);
    // The 0.5 s since the last update counts twice at speed 2, giving a frame of 1.0 and a time of
    // 0.020 + 1.0. The average is 1.020 over two updates, 0.510.
    m_Clock.Update();
    EXPECT_DOUBLE_EQ(m_Clock.GetFrameTime(), 1.0);
    EXPECT_DOUBLE_EQ(m_Clock.GetTime(), 1.020);
    EXPECT_DOUBLE_EQ(m_Clock.GetAverageFrameTime(), 0.510);

    // Overrides the frame time directly; 0.25 is exact in a float, so the comparison can be exact.
    m_Clock.SetFrameTime(0.25f);
    EXPECT_EQ(m_Clock.GetFrameTime(), 0.25);
}

TEST_F(FrameClock, PausedSpanNeverEntersTheTimeOrTheAverage)
{
    m_System.AdvanceSeconds(0.020);
    m_Clock.Update();
    m_System.AdvanceSeconds(0.020);
    m_Clock.Update();

    m_Clock.Pause();
    EXPECT_EQ(m_Clock.GetFrameTime(), 0.0);
    m_System.AdvanceSeconds(100.0);
    // Updates while paused add neither time nor a frame: the average stays 0.040 / 2 = 0.020.
    m_Clock.Update();
    m_Clock.Update();
    EXPECT_DOUBLE_EQ(m_Clock.GetTime(), 0.040);
    EXPECT_EQ(m_Clock.GetFrameTime(), 0.0);
    EXPECT_DOUBLE_EQ(m_Clock.GetAverageFrameTime(), 0.020);

    // Resuming must move the reference to now, or the next update would take in the 100 s of the
    // pause. Three running updates then share 0.050 s.
    m_Clock.Resume();
    m_System.AdvanceSeconds(0.010);
    m_Clock.Update();
    EXPECT_NEAR(m_Clock.GetFrameTime(), 0.010, 1e-9);
    EXPECT_NEAR(m_Clock.GetTime(), 0.050, 1e-9);
    EXPECT_NEAR(m_Clock.GetAverageFrameTime(), 0.050 / 3, 1e-12);
}

TEST_F(FrameClock, SetTimeRestartsTheCountAndTheReference)
{
    m_System.AdvanceSeconds(0.5);
    m_Clock.Update();
    m_System.AdvanceSeconds(0.5);
    // The half second since the last update is dropped, not added to the 10. The average restarts
    // as well: it sees one frame of 0.1 s, neither the earlier 0.5 s frame nor the 10 s that were
    // set.
    m_Clock.SetTime(10.0f);
    EXPECT_EQ(m_Clock.GetFrameTime(), 0.0);
    m_System.AdvanceSeconds(0.1);
    m_Clock.Update();
    EXPECT_DOUBLE_EQ(m_Clock.GetTime(), 10.1);
    EXPECT_NEAR(m_Clock.GetAverageFrameTime(), 0.1, 1e-9);
}

TEST(LocalTimers, LocalClockRunsAtItsOwnSpeedOverItsSource)
{
    CGlobalDebugTimer frame;
    // For the debug clock the speed is the step of each Update, so the source moves one second per
    // call.
    frame.SetSpeed(1.0f);
    CLocalTimer local(2.0f, 3.0f, &frame);
    EXPECT_DOUBLE_EQ(local.GetTime(), 3.0);
    for (int i = 0; i < 10; ++i)
        frame.Update();
    // Start time 3 plus ten source seconds at speed 2 gives 23; the frame time is the source's 1.0
    // times 2.
    EXPECT_DOUBLE_EQ(local.GetTime(), 23.0);
    EXPECT_DOUBLE_EQ(local.GetFrameTime(), 2.0);

    // Stopping at frame time 10 keeps the time reached there.
    local.SetSpeed(0.0f);
    for (int i = 0; i < 5; ++i)
        frame.Update();
    EXPECT_DOUBLE_EQ(local.GetTime(), 23.0);
    EXPECT_EQ(local.GetFrameTime(), 0.0);

    local.SetTime(1.0f);
    // A negative speed runs backwards: from 1.0, one source second leads to 0.0.
    local.SetSpeed(-1.0f);
    frame.Update();
    EXPECT_DOUBLE_EQ(local.GetTime(), 0.0);

    // A local clock has no pause of its own.
    local.Pause();
    frame.Update();
    EXPECT_DOUBLE_EQ(local.GetTime(), -1.0);
}

TEST(LocalTimers, SpeedChangeCountsTheSpanSoFarAtTheOldSpeedOnlyInTheLocalClock)
{
    CGlobalDebugTimer frame;
    frame.SetSpeed(1.0f);
    CLocalTimer local(1.0f, 0.0f, &frame);
    CAdjustableLocalTimer adjustable(&frame);
    EXPECT_EQ(adjustable.GetSpeed(), 1.0);

    frame.Update();
    frame.Update();
    local.SetSpeed(3.0f);
    adjustable.SetSpeed(3.0f);
    // The local clock banks two seconds at speed 1, then adds one at speed 3, giving 5. The
    // adjustable clock applies its current speed to the whole span, 3 * 3 = 9.
    frame.Update();
    EXPECT_DOUBLE_EQ(local.GetTime(), 2.0 + 3.0);
    EXPECT_DOUBLE_EQ(adjustable.GetTime(), 3.0 * 3.0);
    EXPECT_EQ(adjustable.GetAverageFrameTime(), 0.0);

    adjustable.AddTime(-4.0f);
    EXPECT_DOUBLE_EQ(adjustable.GetTime(), 5.0);
    // Setting the time also restarts the span the speed multiplies: 0.5 plus one source second at
    // speed 3 is 3.5.
    adjustable.SetTime(0.5f);
    frame.Update();
    EXPECT_DOUBLE_EQ(adjustable.GetTime(), 3.5);
}

// A null source is allowed: the clock keeps its start time and reports no frame time.
TEST(LocalTimers, MissingSourceStandsStill)
{
    CLocalTimer local(1.0f, 2.0f, nullptr);
    EXPECT_EQ(local.GetTime(), 2.0);
    EXPECT_EQ(local.GetFrameTime(), 0.0);
}

TEST(HardwareClocks, MultimediaClockKeepsItsTimeAcrossSpeedChangesAndTickWraps)
{
    TestingModeScope mode(0);
    FakeSystemClock system;
    system.minimumPeriod = 3;
    system.ticks = 0xFFFFFF00u;
    CMultimediaTimer timer;
    // The timer takes the smallest period the system offers, 3 here, and has already closed it
    // again once constructed.
    EXPECT_EQ(system.periodsOpen, 0);
    EXPECT_EQ(system.lastPeriod, 3u);

    system.ticks += 0x200; // wraps past zero
    EXPECT_DOUBLE_EQ(timer.GetTime(), 0.512);

    // The change must not rescale the 0.512 s already counted; only the next 1000 ticks run
    // double, adding 2 s.
    timer.SetSpeed(2.0f);
    EXPECT_NEAR(timer.GetTime(), 0.512, 1e-6);
    system.ticks += 1000;
    EXPECT_NEAR(timer.GetTime(), 2.512, 1e-6);
    EXPECT_EQ(system.periodsOpen, 0);

    // Setting the time keeps the speed of 2, so 250 ticks add half a second.
    timer.SetTime(7.0f);
    system.ticks += 250;
    EXPECT_DOUBLE_EQ(timer.GetTime(), 7.5);
}

TEST(HardwareClocks, PerformanceCounterClockCountsAtTheCounterFrequency)
{
    TestingModeScope mode(0);
    FakeSystemClock system;
    system.frequency = 4000;
    CQueryPerformanceTimer timer;
    EXPECT_EQ(timer.GetFrequency(), 4000);
    // 6000 counts at 4000 per second are 1.5 s; the 1000 after SetTime add 0.25 to the 2.0.
    system.counter += 6000;
    EXPECT_DOUBLE_EQ(timer.GetTime(), 1.5);
    timer.SetTime(2.0f);
    system.counter += 1000;
    EXPECT_DOUBLE_EQ(timer.GetTime(), 2.25);
}

TEST(HardwareClocks, PerformanceCounterClockWithoutCounterStandsStill)
{
    TestingModeScope mode(0);
    FakeSystemClock system;
    system.hasCounter = false;
    CQueryPerformanceTimer timer;
    // The count moves on purpose, to show that it is ignored when the system reports no counter.
    system.counter += 1000;
    EXPECT_EQ(timer.GetTime(), 0.0);
}

namespace
{
// The defaulted comparison is exact on the doubles, so two runs are equal only when every reading
// matches to the last bit.
struct Reading
{
    double frame, frameTime, counterClock, multimediaClock;
    uint32_t ticks;
    bool operator==(const Reading&) const = default;
};

// Needs testing mode, where the global timer's speed is its step. It resets that timer first, so
// that runs can be compared.
std::vector<Reading> RunFixedSteps(float step, int frames)
{
    CTimer* clock = GetGlobalTimer();
    clock->SetTime(0.0f);
    clock->SetSpeed(step);
    // Built after the reset, so both start counting with the frame clock at zero.
    CQueryPerformanceTimer counterClock;
    CMultimediaTimer multimediaClock;
    std::vector<Reading> readings;
    for (int i = 0; i < frames; ++i)
    {
        clock->Update();
        readings.push_back({clock->GetTime(), clock->GetFrameTime(), counterClock.GetTime(), multimediaClock.GetTime(),
                            GetTickTime()});
    }
    return readings;
}
} // namespace

TEST(TestingMode, FrameClockStepsDeterministically)
{
    TestingModeScope mode(1);
    FakeSystemClock system; // would move time if anything read the system
    CTimer* clock = GetGlobalTimer();
    EXPECT_EQ(clock, GetGlobalTimer());
    // The testing clock is a separate object from the real frame clock that g_pGlobalTimer points
    // to.
    EXPECT_NE(clock, g_pGlobalTimer);
    EXPECT_EQ(IsTestingMode(), 1);

    std::vector<Reading> first = RunFixedSteps(0.04f, 50);
    system.AdvanceSeconds(123.0);
    std::vector<Reading> second = RunFixedSteps(0.04f, 50);
    EXPECT_EQ(first, second);
    // 50 steps of 0.04 make 2.0, but 0.04f is not exactly 0.04, hence the tolerance.
    EXPECT_NEAR(first.back().frame, 2.0, 1e-5);
    EXPECT_EQ(first.back().frameTime, static_cast<double>(0.04f));
    // The hardware clocks follow the frame clock, in whole milliseconds.
    EXPECT_NEAR(first.back().counterClock, 2.0, 0.0011);
    EXPECT_NEAR(first.back().multimediaClock, 2.0, 0.0011);

    // Pausing does nothing to the testing clock.
    clock->Pause();
    clock->Update();
    EXPECT_NEAR(clock->GetTime(), 2.04, 1e-5);
    // The speed reads 0 although the clock still moves by 0.04 per update.
    EXPECT_EQ(clock->GetSpeed(), 0.0);
}

// The expected value is the widened float, because 0.01f and 0.01 differ as doubles and the
// comparison is exact.
TEST(TestingMode, DefaultStepIsOneHundredthHeldAsFloat)
{
    CGlobalDebugTimer clock;
    clock.Update();
    EXPECT_EQ(clock.GetFrameTime(), static_cast<double>(0.01f));
    EXPECT_EQ(clock.GetTime(), static_cast<double>(0.01f));
}

TEST(TestingMode, TimeSourcesDeriveFromTheFixedDateAndTheFrameClock)
{
    TestingModeScope mode(1);
    FakeSystemClock system;
    CTimer* clock = GetGlobalTimer();
    clock->SetTime(0.0f);

    SYSTEMTIME t;
    GetLocalTimeOrTest(&t);
    EXPECT_EQ(t.wYear, 2022);
    EXPECT_EQ(t.wMonth, 8);
    EXPECT_EQ(t.wDay, 1);
    EXPECT_EQ(t.wDayOfWeek, 1);
    EXPECT_EQ(t.wHour, 1);
    EXPECT_EQ(t.wMinute, 35);
    EXPECT_EQ(t.wSecond, 25);
    EXPECT_EQ(t.wMilliseconds, 0);

    // A day and 3.5 s past the base of 1 August 01:35:25 gives the 2nd at 01:35:28.500; a float
    // holds 86403.5 exactly.
    clock->SetTime(86400.0f + 3.5f);
    GetSystemTimeOrTest(&t);
    EXPECT_EQ(t.wDay, 2);
    EXPECT_EQ(t.wDayOfWeek, 2);
    EXPECT_EQ(t.wSecond, 28);
    EXPECT_EQ(t.wMilliseconds, 500);

    FILETIME fileTime, expectedFileTime;
    GetSystemFileTimeOrTest(&fileTime);
    SystemTimeToFileTime(&t, &expectedFileTime);
    EXPECT_EQ(fileTime.dwLowDateTime, expectedFileTime.dwLowDateTime);
    EXPECT_EQ(fileTime.dwHighDateTime, expectedFileTime.dwHighDateTime);

    std::tm date = {};
    // tm counts years from 1900 and months from 0, so this is August 2022. The calendar time has
    // whole seconds: 86403.5 adds 86403.
    date.tm_year = 122;
    date.tm_mon = 7;
    date.tm_mday = 1;
    date.tm_hour = 1;
    date.tm_min = 35;
    date.tm_sec = 25;
    date.tm_isdst = 0;
    int64_t stored = 0;
    EXPECT_EQ(GetCalendarTimeOrTest(&stored), static_cast<int64_t>(std::mktime(&date)) + 86403);
    EXPECT_EQ(stored, static_cast<int64_t>(std::mktime(&date)) + 86403);

    // Ticks and counter both run in milliseconds of the frame clock, so 1.25 s is 1250 at a
    // frequency of 1000.
    clock->SetTime(1.25f);
    EXPECT_EQ(GetTickTime(), 1250u);
    int64_t value = 0;
    EXPECT_TRUE(QueryCounterOrTest(&value));
    EXPECT_EQ(value, 1250);
    EXPECT_TRUE(QueryFrequencyOrTest(&value));
    EXPECT_EQ(value, 1000);
    CQueryPerformanceTimer counterClock;
    EXPECT_EQ(counterClock.GetFrequency(), 1000);
    clock->SetTime(0.0f);
}

TEST(TestingMode, TimeSourcesReadTheSystemOutsideTestingMode)
{
    TestingModeScope mode(0);
    FakeSystemClock system;
    SYSTEMTIME t;
    GetLocalTimeOrTest(&t);
    // The fake's local and system hours differ, 10 against 9, so swapping the two sources would
    // fail.
    EXPECT_EQ(t.wHour, 10);
    GetSystemTimeOrTest(&t);
    EXPECT_EQ(t.wHour, 9);
    FILETIME fileTime;
    GetSystemFileTimeOrTest(&fileTime);
    EXPECT_EQ(fileTime.dwLowDateTime, system.fileTime.dwLowDateTime);
    int64_t value = 0;
    EXPECT_EQ(GetCalendarTimeOrTest(&value), system.calendarTime);
    EXPECT_EQ(value, system.calendarTime);
    // The output pointer is optional here, whereas the counter query below reports failure for
    // null.
    EXPECT_EQ(GetCalendarTimeOrTest(nullptr), system.calendarTime);
    EXPECT_EQ(GetTickTime(), system.ticks);
    EXPECT_TRUE(QueryCounterOrTest(&value));
    EXPECT_EQ(value, system.counter);
    EXPECT_TRUE(QueryFrequencyOrTest(&value));
    EXPECT_EQ(value, system.frequency);
    EXPECT_FALSE(QueryCounterOrTest(nullptr));
}

TEST(GlobalTimer, RealFrameClockIsOneInstance)
{
    TestingModeScope mode(0);
    CTimer* clock = GetGlobalTimer();
    ASSERT_NE(clock, nullptr);
    EXPECT_EQ(clock, GetGlobalTimer());
    EXPECT_EQ(clock, g_pGlobalTimer);
}

namespace
{
class ApplicationClock : public testing::Test
{
  protected:
    FakeSystemClock m_System;
    CApplicationClock m_Clock;
};
} // namespace

TEST_F(ApplicationClock, SkipsTheSpanWhileStopped)
{
    m_System.frequency = 10000;
    // A count far from zero, about 12345.7 s at this frequency, must not show: readings count from
    // the start command.
    m_System.counter = 123456789;
    EXPECT_EQ(m_Clock.Command(kAppTimerStart), 0.0f);
    EXPECT_NEAR(m_Clock.Command(kAppTimerRead), 0.0f, 1e-6);
    m_System.AdvanceSeconds(2.0);
    EXPECT_EQ(m_Clock.Command(kAppTimerStop), 0.0f);
    m_System.AdvanceSeconds(3.0);
    EXPECT_NEAR(m_Clock.Command(kAppTimerRead), 2.0f, 1e-4);
    m_System.AdvanceSeconds(3.0);
    EXPECT_NEAR(m_Clock.Command(kAppTimerRead), 2.0f, 1e-4);
    // A second stop keeps the first stop time.
    m_Clock.Command(kAppTimerStop);
    m_Clock.Command(kAppTimerStart);
    // Of the 9 s that pass, the 6 while stopped are skipped, leaving 2 + 1 = 3.
    m_System.AdvanceSeconds(1.0);
    EXPECT_NEAR(m_Clock.Command(kAppTimerRead), 3.0f, 1e-4);
}

TEST_F(ApplicationClock, SecondStartOnARunningClockChangesNothing)
{
    m_System.counter = 50000;
    m_Clock.Command(kAppTimerStart);
    m_System.AdvanceSeconds(4.0);
    m_Clock.Command(kAppTimerStart);
    // Had the second start moved the origin, this would read 0.
    EXPECT_NEAR(m_Clock.Command(kAppTimerRead), 4.0f, 1e-4);
}

TEST_F(ApplicationClock, ReadsBeforeTheFirstStartCountFromTheCounterOrigin)
{
    m_System.counter = 7500;
    EXPECT_NEAR(m_Clock.Command(kAppTimerRead), 7.5f, 1e-4);
}

TEST_F(ApplicationClock, FallsBackToMultimediaSecondsWithoutCounter)
{
    // The clock is already constructed by now, so it has to find the counter missing when a
    // command runs.
    m_System.hasCounter = false;
    m_System.ticks = 100000;
    m_Clock.Command(kAppTimerStart);
    m_System.ticks += 1500;
    EXPECT_NEAR(m_Clock.Command(kAppTimerRead), 1.5f, 1e-4);
}

TEST_F(ApplicationClock, UnknownCommandsReturnMinusOne)
{
    for (int command : {0, 3, 4, 6, -1})
        EXPECT_EQ(m_Clock.Command(command), -1.0f) << command;
}

// Runs on real time through the process-wide clock. Stopped readings must be identical; running
// ones need only grow, since a sleep's length is not exact.
TEST(AppTimerProcessClock, ReadsWhileStoppedAgree)
{
    EXPECT_EQ(AppTimer(3), -1.0f);
    AppTimer(kAppTimerStart);
    AppTimer(kAppTimerStop);
    float first = AppTimer(kAppTimerRead);
    Sleep(20);
    EXPECT_EQ(AppTimer(kAppTimerRead), first);
    AppTimer(kAppTimerStart);
    Sleep(20);
    EXPECT_GT(AppTimer(kAppTimerRead), first);
}
