// "/w" in the real frame loop where the causes that stop and start the wallpaper meet: the tray's Stop and Start, a
// full-screen screensaver's pause and end, and a change of desktop composition, in the overlay and in the desktop's
// own child window. Whatever stopped it, a screensaver's end resumes only what that screensaver paused; the
// notice of the wallpaper's own composition switch stops nothing; and the sounds are muted exactly while the
// wallpaper does not run.
#include "D3DApplication/LoopTestApplication.h"
#include "ShellTestApp.h"
#include "TestDesktop.h"
#include "WallpaperTestSupport.h"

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
enum class Kind
{
    Overlay,
    DesktopChild
};

const char* KindName(Kind kind)
{
    return kind == Kind::Overlay ? "Overlay" : "DesktopChild";
}

void PrintTo(Kind kind, std::ostream* out)
{
    *out << KindName(kind);
}

class NullRenderer : public DesktopRenderer
{
  public:
    HRESULT Render(const BYTE*, UINT) override { return S_OK; }
    HRESULT SetColorKey(DWORD) override { return S_OK; }
};

// The shell with a scene that counts its updates, and a hook at the start of every idle pass of the loop.
class StatesTestApp : public ShellTestApp
{
  public:
    StatesTestApp() : ShellTestApp("/w") {}
    HRESULT UpdateScene() override
    {
        ++framesUpdated;
        return S_OK;
    }
    void OnIdle() override
    {
        if (onIdle)
            onIdle();
        ShellTestApp::OnIdle();
    }

    size_t framesUpdated = 0;
    std::function<void()> onIdle;
};

enum class Step
{
    Run,
    TrayStop,
    TrayStart,
    ScreensaverStarts,
    ScreensaverEnds,
    // Composition turns to the state the mode cannot draw in (overlay: on; desktop child: off), then back.
    CompositionLost,
    CompositionBack,
    // The notice of whatever the wallpaper itself last switched: composition as it is now.
    OwnSwitchNotice
};

struct StepCase
{
    Step step;
    bool running;
    bool pausedByScreensaver;
    // Mute toggles of the sound effects and of the music so far; both settings let them play in the wallpaper.
    int muteToggles;
    // "Wallpaper has been stopped." balloons so far.
    int balloons;
};

struct Scenario
{
    const char* name;
    // Composition is lost while the scene still loads.
    bool lostWhileLoading;
    std::vector<StepCase> steps;
};

const Scenario kScenarios[] = {
    {"StartDuringThePauseThenStop",
     false,
     {{Step::Run, true, false, 0, 0},
      {Step::ScreensaverStarts, false, true, 1, 0},
      {Step::TrayStart, true, false, 2, 0},
      {Step::ScreensaverEnds, true, false, 2, 0},
      {Step::TrayStop, false, false, 3, 0},
      {Step::Run, false, false, 3, 0},
      {Step::TrayStart, true, false, 4, 0}}},
    {"StopDuringThePause",
     false,
     {{Step::Run, true, false, 0, 0},
      {Step::ScreensaverStarts, false, true, 1, 0},
      {Step::TrayStop, false, false, 1, 0},
      {Step::ScreensaverEnds, false, false, 1, 0},
      {Step::TrayStart, true, false, 2, 0}}},
    {"CompositionLostDuringThePause",
     false,
     {{Step::Run, true, false, 0, 0},
      {Step::ScreensaverStarts, false, true, 1, 0},
      {Step::CompositionLost, false, false, 1, 1},
      {Step::ScreensaverEnds, false, false, 1, 1},
      {Step::CompositionBack, false, false, 1, 1},
      {Step::TrayStart, true, false, 2, 1}}},
    {"CompositionLostWhileRunning",
     false,
     {{Step::Run, true, false, 0, 0},
      {Step::CompositionLost, false, false, 1, 1},
      {Step::CompositionLost, false, false, 1, 1},
      {Step::CompositionBack, false, false, 1, 1},
      {Step::TrayStart, true, false, 2, 1}}},
    {"OwnCompositionSwitches",
     false,
     {{Step::Run, true, false, 0, 0},
      {Step::OwnSwitchNotice, true, false, 0, 0},
      {Step::TrayStop, false, false, 1, 0},
      {Step::OwnSwitchNotice, false, false, 1, 0},
      {Step::TrayStart, true, false, 2, 0},
      {Step::OwnSwitchNotice, true, false, 2, 0}}},
    {"CompositionLostWhileTheSceneLoads",
     true,
     {{Step::Run, false, false, 1, 1},
      {Step::CompositionBack, false, false, 1, 1},
      {Step::TrayStart, true, false, 2, 1},
      {Step::TrayStop, false, false, 3, 1},
      {Step::TrayStart, true, false, 4, 1}}},
};

// What one step left, seen at the start of the next idle pass.
struct Seen
{
    bool active;
    bool stopped;
    bool pausedByScreensaver;
    size_t framesUpdated;
    int soundToggles;
    int musicToggles;
    int balloons;
};

// Idle passes per step, as in the display's wallpaper cases: a running frame draws at least twice in six passes;
// a step that leaves the frame inactive ends after three.
constexpr int kPassesPerStep = 6;
constexpr int kPassesPerInactiveStep = 3;
// No script here needs more passes; the loop ends by itself after these whatever happened.
constexpr int kWatchdogPasses = 200;
} // namespace

class WallpaperStates : public testing::TestWithParam<std::tuple<Kind, size_t>>
{
  protected:
    void SetUp() override
    {
        // The real-time frame clock: another test may have left the process in testing mode.
        g_bTestingMode = 0;
        m_Kind = std::get<0>(GetParam());
        const Scenario& scenario = kScenarios[std::get<1>(GetParam())];
        const bool child = m_Kind == Kind::DesktopChild;
        if (child)
        {
            if (TestDesktop::HasOwnShell())
                GTEST_SKIP() << "this desktop has a shell of its own";
            desktop.Build();
            m_bDesktopBuilt = true;
            DrainShellMessages();
        }
        // The monitor notice registers; the display stays on throughout.
        power.powerNotify = reinterpret_cast<HPOWERNOTIFY>(0x1);

        m_pPlaces = std::make_unique<ShellPlaces>();
        m_pPlaces->SetProduct("SoundsInWallpaper", "2: 1");
        m_pPlaces->SetProduct("MusicInWallpaper", "2: 1");
        m_pPlaces->SetProduct("DisableSound", "2: 0");
        m_pPlaces->SetProduct("DisableMusic", "2: 0");
        app = std::make_unique<StatesTestApp>();
        app->m_dwCreationWidth = 64;
        app->m_dwCreationHeight = 48;
        app->m_System.useDesktopChildWindow = [child]() { return child; };
        app->m_System.windowsBuildNumber = []() { return DWORD(19045); };
        app->m_System.isWindows8OrLater = []() { return true; };
        // The child window needs composition on; the overlay finds it on and switches it off and on itself.
        composition = true;
        app->m_System.setDesktopComposition = [this](bool on) {
            composition = on;
            return true;
        };
        app->m_Wallpaper.isCompositionEnabled = [this]() { return composition; };
        app->m_System.createRenderToDesktop = [this]() {
            auto state = std::make_unique<RenderToDesktop>(FixedDesktopCalls(*m_pPlaces, "C:\\Users\\me\\lake.jpg"));
            state->SetKeyBitmapPath("C:\\Player\\Background.bmp");
            return state;
        };
        app->m_System.initDesktopRenderer = [](RenderToDesktop& state, int, int) {
            state.SetRenderer(std::make_unique<NullRenderer>());
            return S_OK;
        };
        app->m_Wallpaper.notifyIcon = [this](DWORD message, NOTIFYICONDATAA* data) {
            if (message == NIM_MODIFY && (data->uFlags & NIF_INFO) != 0)
                ++balloons;
            return TRUE;
        };
        app->m_Wallpaper.mutexExists = [this](const char*) { return screensaverRunning; };
        app->m_Wallpaper.clock = [this]() { return now; };
        app->m_Sound.initDirectSound = [](HWND) { return S_OK; };
        app->m_Sound.toggleMuteAll = [this]() { ++soundToggles; };
        app->m_Sound.createMusicPlayer = [this]() -> IShellMusicPlayer* { return new MuteCountingMusic(musicToggles); };
        if (scenario.lostWhileLoading)
        {
            app->onLoadScene = [this]() {
                LoseComposition();
                stoppedWhileLoading = app->IsWallpaperStopped();
                togglesWhileLoading = soundToggles + musicToggles;
            };
        }

        ASSERT_EQ(S_OK, app->Create(GetModuleHandleA(nullptr)));
        ASSERT_EQ(child, app->m_bDesktopChildWindow);
        ASSERT_TRUE(app->m_bWallpaperTargetInUse);
        if (scenario.lostWhileLoading)
        {
            EXPECT_EQ(!child, composition);
            EXPECT_TRUE(stoppedWhileLoading);
            EXPECT_EQ(0, togglesWhileLoading) << "nothing to mute before the sound is set up";
            EXPECT_FALSE(app->m_bActive) << "the set-up's end made the stopped wallpaper run";
            EXPECT_EQ(1, soundToggles) << "muted once the sound is set up";
            EXPECT_EQ(1, musicToggles);
        }
        else
        {
            ASSERT_EQ(child, composition);
            ASSERT_EQ(0, soundToggles) << "the settings let the sounds play";
            ASSERT_EQ(0, musicToggles);
        }
        // Frames as fast as the limiter's millisecond tick lets them come.
        app->m_fFrameCap = 100000.0f;
        app->m_fFadeLevel = 1.0f;
    }
    void TearDown() override
    {
        if (app)
        {
            // The registration is the stand-in's.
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

    // The state of composition each mode draws in.
    bool Needed() const { return m_Kind == Kind::DesktopChild; }
    void LoseComposition()
    {
        composition = !Needed();
        SendMessageA(app->m_hWnd, WM_DWMCOMPOSITIONCHANGED, 0, 0);
    }

    void Apply(Step step)
    {
        switch (step)
        {
        case Step::Run:
            break;
        case Step::TrayStop:
            SendMessageA(app->m_hWnd, WM_COMMAND, 1003, 0);
            break;
        case Step::TrayStart:
            SendMessageA(app->m_hWnd, WM_COMMAND, 1002, 0);
            break;
        case Step::ScreensaverStarts:
            // As a starting screensaver does: its mutex exists and the wallpaper's pause event is set.
            screensaverRunning = true;
            SetEvent(app->GetPauseEvent());
            break;
        case Step::ScreensaverEnds:
            screensaverRunning = false;
            break;
        case Step::CompositionLost:
            LoseComposition();
            break;
        case Step::CompositionBack:
            composition = Needed();
            SendMessageA(app->m_hWnd, WM_DWMCOMPOSITIONCHANGED, 0, 0);
            break;
        case Step::OwnSwitchNotice:
            SendMessageA(app->m_hWnd, WM_DWMCOMPOSITIONCHANGED, 0, 0);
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
                const int stepPasses = app->m_bActive ? kPassesPerStep : kPassesPerInactiveStep;
                if (passesDone < stepPasses)
                    return;
                seen.push_back({app->m_bActive, app->IsWallpaperStopped(), app->IsPausedByScreensaver(),
                                app->framesUpdated - framesBefore, soundToggles, musicToggles, balloons});
            }
            if (++current == static_cast<int>(steps.size()))
            {
                PostMessageA(app->m_hWnd, WM_CLOSE, 0, 0);
                return;
            }
            framesBefore = app->framesUpdated;
            passesDone = 0;
            Apply(steps[static_cast<size_t>(current)].step);
        };
        app->Run();
        app->onIdle = nullptr;
        return seen;
    }

    Kind m_Kind = Kind::Overlay;
    bool m_bDesktopBuilt = false;
    FakePowerControl power;
    ScopedPowerControl powerScope{&power};
    std::unique_ptr<ShellPlaces> m_pPlaces;
    std::unique_ptr<StatesTestApp> app;
    TestDesktop desktop;
    bool composition = true;
    bool screensaverRunning = false;
    DWORD now = 0;
    int soundToggles = 0;
    int musicToggles = 0;
    int balloons = 0;
    bool stoppedWhileLoading = false;
    int togglesWhileLoading = -1;
};

TEST_P(WallpaperStates, OnlyWhatAScreensaverPausedResumesAndTheSoundFollowsTheWallpaper)
{
    const Scenario& scenario = kScenarios[std::get<1>(GetParam())];
    const std::vector<Seen> seen = RunSteps(scenario.steps);
    ASSERT_EQ(scenario.steps.size(), seen.size()) << "the loop ended early";
    for (size_t i = 0; i < seen.size(); ++i)
    {
        const StepCase& expected = scenario.steps[i];
        const Seen& s = seen[i];
        const std::string at = "step " + std::to_string(i);
        EXPECT_EQ(expected.running, s.active) << at;
        EXPECT_EQ(!expected.running, s.stopped) << at;
        EXPECT_EQ(expected.pausedByScreensaver, s.pausedByScreensaver) << at;
        if (expected.running)
            EXPECT_GE(s.framesUpdated, 2u) << at;
        else
            EXPECT_EQ(0u, s.framesUpdated) << at;
        EXPECT_EQ(expected.muteToggles, s.soundToggles) << at;
        EXPECT_EQ(expected.muteToggles, s.musicToggles) << at;
        // The counts balance: muted exactly while the wallpaper does not run.
        EXPECT_EQ(!s.active, s.soundToggles % 2 == 1) << at;
        EXPECT_EQ(!s.active, s.musicToggles % 2 == 1) << at;
        EXPECT_EQ(expected.balloons, s.balloons) << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, WallpaperStates,
                         testing::Combine(testing::Values(Kind::Overlay, Kind::DesktopChild),
                                          testing::Range(size_t(0), sizeof(kScenarios) / sizeof(kScenarios[0]))),
                         [](const testing::TestParamInfo<std::tuple<Kind, size_t>>& info) {
                             return std::string(KindName(std::get<0>(info.param))) + "_" +
                                    kScenarios[std::get<1>(info.param)].name;
                         });
