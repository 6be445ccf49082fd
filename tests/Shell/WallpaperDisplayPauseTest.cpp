// "/w" in the real frame loop where the display meets the other causes that stop the wallpaper: the tray, a change
// of desktop composition and a full-screen screensaver. The display resumes only a wallpaper it paused itself,
// whether its state arrives as a notice to the desktop's child window, as a notice to the overlay's own window or
// by polling the monitor device.
#include "WallpaperTestSupport.h"

#include "Engine/CGlobalRealTimer.h"
#include "Engine/CQueryPerformanceTimer.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace
{
enum class DisplayPath
{
    ChildWindow,
    OtherWindow,
    Polling
};

const char* PathName(DisplayPath path)
{
    switch (path)
    {
    case DisplayPath::ChildWindow:
        return "ChildWindow";
    case DisplayPath::OtherWindow:
        return "OtherWindow";
    default:
        return "Polling";
    }
}

void PrintTo(DisplayPath path, std::ostream* out)
{
    *out << PathName(path);
}

using FrameClock = CGlobalRealTimer<CQueryPerformanceTimer>;

enum class Step
{
    Run,
    DisplayOff,
    DisplayOn,
    TrayStop,
    TrayStart,
    // Composition turns to the state the mode cannot draw in (overlay: on; desktop child: off), then back.
    CompositionChanged,
    CompositionBack,
    ScreensaverStarts,
    ScreensaverEnds
};

// What the frame does after a step: runs, waits for the display that paused it, or is stopped with the display
// dark or lit (the application time stands only while the display is dark).
enum class Frame
{
    Running,
    PausedByDisplay,
    StoppedDark,
    StoppedLit
};

struct StepCase
{
    Step step;
    Frame frame;
    bool pausedByScreensaver;
    // Mute toggles of the sound effects and of the music so far; both settings let them play in the wallpaper.
    int muteToggles;
};

struct Scenario
{
    const char* name;
    std::vector<StepCase> steps;
};

const Scenario kScenarios[] = {
    {"StoppedFromTheTray",
     {{Step::Run, Frame::Running, false, 0},
      {Step::TrayStop, Frame::StoppedLit, false, 1},
      {Step::DisplayOff, Frame::StoppedDark, false, 1},
      {Step::DisplayOn, Frame::StoppedLit, false, 1},
      {Step::TrayStart, Frame::Running, false, 2}}},
    {"CompositionChangeWhileDark",
     {{Step::Run, Frame::Running, false, 0},
      {Step::DisplayOff, Frame::PausedByDisplay, false, 0},
      {Step::CompositionChanged, Frame::StoppedDark, false, 1},
      {Step::DisplayOn, Frame::StoppedLit, false, 1},
      {Step::CompositionBack, Frame::StoppedLit, false, 1},
      {Step::TrayStart, Frame::Running, false, 2}}},
    {"ScreensaverStartsWhileDarkAndEndsAfterTheWake",
     {{Step::Run, Frame::Running, false, 0},
      {Step::DisplayOff, Frame::PausedByDisplay, false, 0},
      {Step::ScreensaverStarts, Frame::StoppedDark, true, 1},
      {Step::DisplayOn, Frame::StoppedLit, true, 1},
      {Step::ScreensaverEnds, Frame::Running, false, 2}}},
    {"ScreensaverEndsWhileDark",
     {{Step::Run, Frame::Running, false, 0},
      {Step::DisplayOff, Frame::PausedByDisplay, false, 0},
      {Step::ScreensaverStarts, Frame::StoppedDark, true, 1},
      {Step::ScreensaverEnds, Frame::PausedByDisplay, false, 2},
      {Step::DisplayOn, Frame::Running, false, 2}}},
    {"ScreensaverRunsWhileTheDisplaySleepsAndWakes",
     {{Step::Run, Frame::Running, false, 0},
      {Step::ScreensaverStarts, Frame::StoppedLit, true, 1},
      {Step::DisplayOff, Frame::StoppedDark, true, 1},
      {Step::DisplayOn, Frame::StoppedLit, true, 1},
      {Step::ScreensaverEnds, Frame::Running, false, 2}}},
    {"RunningThroughTheDisplay",
     {{Step::Run, Frame::Running, false, 0},
      {Step::DisplayOff, Frame::PausedByDisplay, false, 0},
      {Step::DisplayOn, Frame::Running, false, 0}}},
};

// What one step left, seen at the start of the next idle pass.
struct Seen
{
    bool active;
    bool pausedByDisplay;
    bool stopped;
    bool pausedByScreensaver;
    size_t framesUpdated;
    // The scene time rose from the step's first frame to its last.
    bool clockAdvanced;
    bool clockPaused;
    bool appTimeMoved;
    int soundToggles;
    int musicToggles;
};
} // namespace

class WallpaperDisplayPause : public testing::TestWithParam<std::tuple<DisplayPath, size_t>>, public WallpaperLoopTest
{
  protected:
    void SetUp() override
    {
        m_Path = std::get<0>(GetParam());
        if (m_Path == DisplayPath::ChildWindow)
        {
            if (TestDesktop::HasOwnShell())
                GTEST_SKIP() << "this desktop has a shell of its own";
            BuildDesktop();
        }
        // The monitor notice registers unless the path polls; the polled monitor reports what the test says.
        if (m_Path == DisplayPath::Polling)
            power.monitorDevice = reinterpret_cast<HANDLE>(0x1234);
        else
            power.powerNotify = reinterpret_cast<HPOWERNOTIFY>(0x1);

        const bool child = m_Path == DisplayPath::ChildWindow;
        MakeShell(child);
        // The child window needs composition on to start again; the overlay switches it off and on itself.
        composition = child;

        ASSERT_EQ(S_OK, app->Create(GetModuleHandleA(nullptr)));
        ASSERT_EQ(child, app->m_bDesktopChildWindow);
        ASSERT_TRUE(app->m_bWallpaperTargetInUse);
        ASSERT_EQ(m_Path != DisplayPath::Polling, app->m_hPowerNotify != nullptr);
        ASSERT_EQ(0, soundToggles) << "the settings let the sounds play";
        ASSERT_EQ(0, musicToggles);
        m_pClock = dynamic_cast<FrameClock*>(GetGlobalTimer());
        ASSERT_NE(nullptr, m_pClock);
        UnlimitFrames();
    }
    void TearDown() override { CloseLoop(); }

    void SendMonitorState(bool on)
    {
        if (m_Path == DisplayPath::Polling)
        {
            // The loop polls the device right after this idle step.
            power.monitorReportedOn = on;
            return;
        }
        POWERBROADCAST_SETTING notice = {};
        notice.PowerSetting = GUID_MONITOR_POWER_ON;
        notice.DataLength = sizeof(DWORD);
        notice.Data[0] = on ? 1 : 0;
        SendMessageA(app->m_hWnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&notice));
    }

    void Apply(Step step)
    {
        switch (step)
        {
        case Step::Run:
            break;
        case Step::DisplayOff:
            SendMonitorState(false);
            break;
        case Step::DisplayOn:
            SendMonitorState(true);
            break;
        case Step::TrayStop:
            Tray(1003);
            break;
        case Step::TrayStart:
            Tray(1002);
            break;
        case Step::CompositionChanged:
            LoseComposition();
            break;
        case Step::CompositionBack:
            CompositionBack();
            break;
        case Step::ScreensaverStarts:
            ScreensaverStarts();
            break;
        case Step::ScreensaverEnds:
            ScreensaverEnds();
            break;
        }
    }

    // Runs the steps on the idle passes of the frame's own loop and returns what each one left.
    std::vector<Seen> RunSteps(const std::vector<StepCase>& steps)
    {
        std::vector<Seen> seen;
        float appTimeBefore = 0.0f;
        RunStepsOnIdle(
            steps.size(), [&](size_t step) { Apply(steps[step].step); },
            [&](size_t framesBefore) {
                const std::vector<double>& times = app->sceneTimes;
                const size_t frames = times.size() - framesBefore;
                seen.push_back({app->m_bActive, app->IsPausedByDisplay(), app->IsWallpaperStopped(),
                                app->IsPausedByScreensaver(), frames, frames >= 2 && times.back() > times[framesBefore],
                                m_pClock->IsPaused(), AppTimer(kAppTimerRead) != appTimeBefore, soundToggles,
                                musicToggles});
            },
            // From the step's second pass on, whatever the step changes has reached the clocks.
            [&]() { appTimeBefore = AppTimer(kAppTimerRead); });
        return seen;
    }

    DisplayPath m_Path = DisplayPath::OtherWindow;
    FrameClock* m_pClock = nullptr;
};

TEST_P(WallpaperDisplayPause, DisplayResumesOnlyTheWallpaperItPaused)
{
    const Scenario& scenario = kScenarios[std::get<1>(GetParam())];
    const std::vector<Seen> seen = RunSteps(scenario.steps);
    ASSERT_EQ(scenario.steps.size(), seen.size()) << "the loop ended early";
    for (size_t i = 0; i < seen.size(); ++i)
    {
        const StepCase& expected = scenario.steps[i];
        const Seen& s = seen[i];
        const bool running = expected.frame == Frame::Running;
        const bool dark = expected.frame == Frame::PausedByDisplay || expected.frame == Frame::StoppedDark;
        const std::string at = "step " + std::to_string(i);
        EXPECT_EQ(running, s.active) << at;
        EXPECT_EQ(expected.frame == Frame::PausedByDisplay, s.pausedByDisplay) << at;
        EXPECT_EQ(expected.frame == Frame::StoppedDark || expected.frame == Frame::StoppedLit, s.stopped) << at;
        EXPECT_EQ(expected.pausedByScreensaver, s.pausedByScreensaver) << at;
        if (running)
            EXPECT_GE(s.framesUpdated, 2u) << at;
        else
            EXPECT_EQ(0u, s.framesUpdated) << at;
        EXPECT_EQ(running, s.clockAdvanced) << at;
        // Both clocks stop and start with the display, whatever stopped the wallpaper.
        EXPECT_EQ(dark, s.clockPaused) << at;
        EXPECT_EQ(!dark, s.appTimeMoved) << at;
        EXPECT_EQ(expected.muteToggles, s.soundToggles) << at;
        EXPECT_EQ(expected.muteToggles, s.musicToggles) << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, WallpaperDisplayPause,
                         testing::Combine(testing::Values(DisplayPath::ChildWindow, DisplayPath::OtherWindow,
                                                          DisplayPath::Polling),
                                          testing::Range(size_t(0), sizeof(kScenarios) / sizeof(kScenarios[0]))),
                         [](const testing::TestParamInfo<std::tuple<DisplayPath, size_t>>& info) {
                             return std::string(PathName(std::get<0>(info.param))) + "_" +
                                    kScenarios[std::get<1>(info.param)].name;
                         });
