// "/w" in the real frame loop where the causes that stop and start the wallpaper meet: the tray's Stop and Start, a
// full-screen screensaver's pause and end, and a change of desktop composition, in the overlay and in the desktop's
// own child window. Whatever stopped it, a screensaver's end resumes only what that screensaver paused; the
// notice of the wallpaper's own composition switch stops nothing; and the sounds are muted exactly while the
// wallpaper does not run.
#include "WallpaperTestSupport.h"

#include <gtest/gtest.h>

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
} // namespace

class WallpaperStates : public testing::TestWithParam<std::tuple<Kind, size_t>>, public WallpaperLoopTest
{
  protected:
    void SetUp() override
    {
        const Scenario& scenario = kScenarios[std::get<1>(GetParam())];
        const bool child = std::get<0>(GetParam()) == Kind::DesktopChild;
        if (child)
        {
            if (TestDesktop::HasOwnShell())
                GTEST_SKIP() << "this desktop has a shell of its own";
            BuildDesktop();
        }
        // The monitor notice registers; the display stays on throughout.
        power.powerNotify = reinterpret_cast<HPOWERNOTIFY>(0x1);

        MakeShell(child);
        // The child window needs composition on; the overlay finds it on and switches it off and on itself.
        composition = true;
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
        UnlimitFrames();
    }
    void TearDown() override { CloseLoop(); }

    void Apply(Step step)
    {
        switch (step)
        {
        case Step::Run:
            break;
        case Step::TrayStop:
            Tray(1003);
            break;
        case Step::TrayStart:
            Tray(1002);
            break;
        case Step::ScreensaverStarts:
            ScreensaverStarts();
            break;
        case Step::ScreensaverEnds:
            ScreensaverEnds();
            break;
        case Step::CompositionLost:
            LoseComposition();
            break;
        case Step::CompositionBack:
            CompositionBack();
            break;
        case Step::OwnSwitchNotice:
            CompositionNotice();
            break;
        }
    }

    // Runs the steps on the idle passes of the frame's own loop and returns what each one left.
    std::vector<Seen> RunSteps(const std::vector<StepCase>& steps)
    {
        std::vector<Seen> seen;
        RunStepsOnIdle(
            steps.size(), [&](size_t step) { Apply(steps[step].step); },
            [&](size_t framesBefore) {
                seen.push_back({app->m_bActive, app->IsWallpaperStopped(), app->IsPausedByScreensaver(),
                                app->sceneTimes.size() - framesBefore, soundToggles, musicToggles, balloons});
            });
        return seen;
    }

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
