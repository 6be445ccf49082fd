// "/w" in the real frame loop where the display meets the other causes that stop the wallpaper: the tray, a change
// of desktop composition and a full-screen screensaver. The display resumes only a wallpaper it paused itself,
// whether its state arrives as a notice to the desktop's child window, as a notice to the overlay's own window or
// by polling the monitor device.
#include "D3DApplication/LoopTestApplication.h"
#include "ShellTestApp.h"
#include "TestDesktop.h"
#include "WallpaperTestSupport.h"

#include "Engine/CGlobalRealTimer.h"
#include "Engine/CQueryPerformanceTimer.h"
#include "Engine/DesktopRenderer.h"
#include "Engine/IShellMusicPlayer.h"
#include "Engine/RenderToDesktop.h"
#include "Engine/TimeUtils.h"

#include <dwmapi.h>

#include <gtest/gtest.h>

#include <memory>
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

class NullRenderer : public DesktopRenderer
{
  public:
    HRESULT Render(const BYTE*, UINT) override { return S_OK; }
    HRESULT SetColorKey(DWORD) override { return S_OK; }
};

// The shell with a scene that keeps the frame clock's time of every update, and a hook at the start of every idle
// pass of the loop.
class DisplayTestApp : public ShellTestApp
{
  public:
    DisplayTestApp() : ShellTestApp("/w") {}
    HRESULT UpdateScene() override
    {
        sceneTimes.push_back(GetGlobalTimer()->GetTime());
        return S_OK;
    }
    void OnIdle() override
    {
        if (onIdle)
            onIdle();
        ShellTestApp::OnIdle();
    }

    std::vector<double> sceneTimes;
    std::function<void()> onIdle;
};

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

// Idle passes per step. A pass that finds the millisecond frame limiter not yet due presents nothing, and the pass
// after it presents without drawing, so a running frame draws at least every third pass: twice in six. A step
// that leaves the frame inactive ends after three, each of them a 100 ms sleep of the loop.
constexpr int kPassesPerStep = 6;
constexpr int kPassesPerInactiveStep = 3;
// No script here needs more passes; the loop ends by itself after these whatever happened.
constexpr int kWatchdogPasses = 200;
} // namespace

class WallpaperDisplayPause : public testing::TestWithParam<std::tuple<DisplayPath, size_t>>
{
  protected:
    void SetUp() override
    {
        // The real-time frame clock: another test may have left the process in testing mode.
        g_bTestingMode = 0;
        m_Path = std::get<0>(GetParam());
        if (m_Path == DisplayPath::ChildWindow)
        {
            if (TestDesktop::HasOwnShell())
                GTEST_SKIP() << "this desktop has a shell of its own";
            desktop.Build();
            m_bDesktopBuilt = true;
            DrainShellMessages();
        }
        // The monitor notice registers unless the path polls; the polled monitor reports what the test says.
        if (m_Path == DisplayPath::Polling)
            power.monitorDevice = reinterpret_cast<HANDLE>(0x1234);
        else
            power.powerNotify = reinterpret_cast<HPOWERNOTIFY>(0x1);

        m_pPlaces = std::make_unique<ShellPlaces>();
        m_pPlaces->SetProduct("SoundsInWallpaper", "2: 1");
        m_pPlaces->SetProduct("MusicInWallpaper", "2: 1");
        m_pPlaces->SetProduct("DisableSound", "2: 0");
        m_pPlaces->SetProduct("DisableMusic", "2: 0");
        app = std::make_unique<DisplayTestApp>();
        app->m_dwCreationWidth = 64;
        app->m_dwCreationHeight = 48;
        const bool child = m_Path == DisplayPath::ChildWindow;
        app->m_System.useDesktopChildWindow = [child]() { return child; };
        app->m_System.windowsBuildNumber = []() { return DWORD(19045); };
        app->m_System.isWindows8OrLater = []() { return true; };
        composition = child;
        app->m_System.setDesktopComposition = [this](bool on) {
            composition = on;
            return true;
        };
        app->m_System.createRenderToDesktop = [this]() {
            auto state = std::make_unique<RenderToDesktop>(FixedDesktopCalls(*m_pPlaces, "C:\\Users\\me\\lake.jpg"));
            state->SetKeyBitmapPath("C:\\Player\\Background.bmp");
            return state;
        };
        app->m_System.initDesktopRenderer = [](RenderToDesktop& state, int, int) {
            state.SetRenderer(std::make_unique<NullRenderer>());
            return S_OK;
        };
        app->m_Wallpaper.notifyIcon = [](DWORD, NOTIFYICONDATAA*) { return TRUE; };
        // The child window needs composition on to start again; the overlay switches it off and on itself.
        app->m_Wallpaper.isCompositionEnabled = [this]() { return composition; };
        app->m_Wallpaper.mutexExists = [this](const char*) { return screensaverRunning; };
        app->m_Wallpaper.clock = [this]() { return now; };
        app->m_Sound.initDirectSound = [](HWND) { return S_OK; };
        app->m_Sound.toggleMuteAll = [this]() { ++soundToggles; };
        app->m_Sound.createMusicPlayer = [this]() -> IShellMusicPlayer* { return new MuteCountingMusic(musicToggles); };

        ASSERT_EQ(S_OK, app->Create(GetModuleHandleA(nullptr)));
        ASSERT_EQ(child, app->m_bDesktopChildWindow);
        ASSERT_TRUE(app->m_bWallpaperTargetInUse);
        ASSERT_EQ(m_Path != DisplayPath::Polling, app->m_hPowerNotify != nullptr);
        ASSERT_EQ(0, soundToggles) << "the settings let the sounds play";
        ASSERT_EQ(0, musicToggles);
        m_pClock = dynamic_cast<FrameClock*>(GetGlobalTimer());
        ASSERT_NE(nullptr, m_pClock);
        // Frames as fast as the limiter's millisecond tick lets them come.
        app->m_fFrameCap = 100000.0f;
        app->m_fFadeLevel = 1.0f;
    }
    void TearDown() override
    {
        if (app)
        {
            // Neither the registration nor the monitor device is the system's.
            app->m_hPowerNotify = nullptr;
            app->m_hMonitorDevice = nullptr;
            if (app->m_hWnd)
                SendMessageA(app->m_hWnd, WM_CLOSE, 0, 0);
            app->ReleaseDeviceAndDestroyWindow();
            DrainShellMessages();
            app.reset();
        }
        m_pPlaces.reset();
        if (m_bDesktopBuilt)
            desktop.Destroy();
    }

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
            SendMessageA(app->m_hWnd, WM_COMMAND, 1003, 0);
            break;
        case Step::TrayStart:
            SendMessageA(app->m_hWnd, WM_COMMAND, 1002, 0);
            break;
        case Step::CompositionChanged:
        case Step::CompositionBack: {
            const bool needed = m_Path == DisplayPath::ChildWindow;
            composition = step == Step::CompositionBack ? needed : !needed;
            SendMessageA(app->m_hWnd, WM_DWMCOMPOSITIONCHANGED, 0, 0);
            break;
        }
        case Step::ScreensaverStarts:
            // As a starting screensaver does: its mutex exists and the wallpaper's pause event is set.
            screensaverRunning = true;
            SetEvent(app->GetPauseEvent());
            break;
        case Step::ScreensaverEnds:
            screensaverRunning = false;
            break;
        }
    }

    // Runs the steps on the idle passes of the frame's own loop and returns what each one left.
    std::vector<Seen> RunSteps(const std::vector<StepCase>& steps)
    {
        std::vector<Seen> seen;
        int passes = 0;
        int passesDone = 0;
        int current = -1;
        size_t framesBefore = 0;
        float appTimeBefore = 0.0f;
        app->onIdle = [&]() {
            // Every pass is one of the wallpaper's once-a-second checks.
            now += 2000;
            if (++passes > kWatchdogPasses)
            {
                PostQuitMessage(0);
                return;
            }
            if (current == static_cast<int>(steps.size()))
                return;
            if (current >= 0)
            {
                ++passesDone;
                // From the step's second pass on, whatever the step changes has reached the clocks.
                if (passesDone == 1)
                    appTimeBefore = AppTimer(kAppTimerRead);
                const int stepPasses = app->m_bActive ? kPassesPerStep : kPassesPerInactiveStep;
                if (passesDone < stepPasses)
                    return;

                const std::vector<double>& times = app->sceneTimes;
                const size_t frames = times.size() - framesBefore;
                seen.push_back({app->m_bActive, app->IsPausedByDisplay(), app->IsWallpaperStopped(),
                                app->IsPausedByScreensaver(), frames, frames >= 2 && times.back() > times[framesBefore],
                                m_pClock->IsPaused(), AppTimer(kAppTimerRead) != appTimeBefore, soundToggles,
                                musicToggles});
            }
            if (++current == static_cast<int>(steps.size()))
            {
                PostMessageA(app->m_hWnd, WM_CLOSE, 0, 0);
                return;
            }
            framesBefore = app->sceneTimes.size();
            passesDone = 0;
            Apply(steps[static_cast<size_t>(current)].step);
        };
        app->Run();
        app->onIdle = nullptr;
        return seen;
    }

    DisplayPath m_Path = DisplayPath::OtherWindow;
    bool m_bDesktopBuilt = false;
    FrameClock* m_pClock = nullptr;
    FakePowerControl power;
    ScopedPowerControl powerScope{&power};
    std::unique_ptr<ShellPlaces> m_pPlaces;
    std::unique_ptr<DisplayTestApp> app;
    TestDesktop desktop;
    bool screensaverRunning = false;
    bool composition = false;
    DWORD now = 0;
    int soundToggles = 0;
    int musicToggles = 0;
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
