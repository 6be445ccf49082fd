// The ways by which the wallpaper's mute used to turn over for the rest of the run: a tray item clicked while the
// scene loads (a first-run user turning the sound on at once), a reload that sets a setting back (the settings
// program's OK writes every value it loaded), a reload while stopped, and M pressed while the scene loads or while
// stopped. After every step the sound effects and the music are muted exactly as the state says, and what the
// shell says it applied is what its toggles did.
#include "WallpaperTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace
{
enum class Action
{
    TraySounds,
    TrayMusic,
    TrayStop,
    TrayStart,
    ReloadSoundsOn,
    ReloadSoundsOff,
    MuteKey
};

struct Mutes
{
    bool sounds;
    bool music;
    // The sound effects' mute is the wallpaper's own: it is stopped or its setting is off.
    bool soundsByWallpaper;
};

struct StepCase
{
    Action action;
    Mutes mutes;
};

struct Route
{
    const char* name;
    // "SoundsInWallpaper" and "MusicInWallpaper" as the player starts.
    bool settingsOn;
    // What happens while the scene loads, and what the set-up's end then leaves.
    std::vector<Action> whileLoading;
    bool stoppedAfterSetUp;
    Mutes afterSetUp;
    std::vector<StepCase> steps;
};

const Route kRoutes[] = {
    // A first run, both settings off: the user ticks both items at once.
    {"TrayItemsWhileTheSceneLoads",
     false,
     {Action::TraySounds, Action::TrayMusic},
     false,
     {false, false, false},
     {{Action::TrayStop, {true, true, true}},
      {Action::TrayStart, {false, false, false}},
      {Action::TraySounds, {true, false, true}},
      {Action::TrayStop, {true, true, true}},
      {Action::TrayStart, {true, false, true}}}},
    {"TrayItemWhileStoppedWhileTheSceneLoads",
     true,
     {Action::TrayStop, Action::TraySounds},
     true,
     {true, true, true},
     {{Action::TrayStart, {true, false, true}}, {Action::TraySounds, {false, false, false}}}},
    // Tray "Settings...", then "Enable sounds" in the tray, then OK in the dialog that loaded the sound on.
    {"ReloadSetsTheSettingBack",
     true,
     {},
     false,
     {false, false, false},
     {{Action::TraySounds, {true, false, true}},
      {Action::ReloadSoundsOn, {false, false, false}},
      {Action::TrayStop, {true, true, true}},
      {Action::TrayStart, {false, false, false}}}},
    {"ReloadWhileStopped",
     true,
     {},
     false,
     {false, false, false},
     {{Action::TrayStop, {true, true, true}},
      {Action::ReloadSoundsOff, {true, true, true}},
      {Action::TrayStart, {true, false, true}},
      {Action::ReloadSoundsOn, {false, false, false}}}},
    {"MuteKeyWhileTheSceneLoads",
     true,
     {Action::MuteKey},
     false,
     {true, true, false},
     {{Action::MuteKey, {false, false, false}}}},
    // The user's own mute holds across Stop and Start, and M while stopped does not make a stopped wallpaper play.
    {"MuteKeyAcrossStopAndStart",
     true,
     {},
     false,
     {false, false, false},
     {{Action::MuteKey, {true, true, false}},
      {Action::TrayStop, {true, true, true}},
      {Action::TrayStart, {true, true, false}},
      {Action::MuteKey, {false, false, false}},
      {Action::TrayStop, {true, true, true}},
      {Action::MuteKey, {true, true, true}},
      {Action::MuteKey, {true, true, true}},
      {Action::TrayStart, {false, false, false}}}},
};

void PrintTo(const Route& route, std::ostream* out)
{
    *out << route.name;
}
} // namespace

class WallpaperMuteRoutes : public testing::TestWithParam<Route>, public WallpaperStepTest
{
  protected:
    void SetUp() override
    {
        ASSERT_TRUE(PrepareWallpaper(false));
        SetSetting("SoundsInWallpaper", GetParam().settingsOn);
        SetSetting("MusicInWallpaper", GetParam().settingsOn);
    }
    void TearDown() override { EndWallpaper(); }

    void Apply(Action action)
    {
        switch (action)
        {
        case Action::TraySounds:
            Tray(1008);
            break;
        case Action::TrayMusic:
            Tray(1009);
            break;
        case Action::TrayStop:
            Tray(1003);
            break;
        case Action::TrayStart:
            Tray(1002);
            break;
        case Action::ReloadSoundsOn:
        case Action::ReloadSoundsOff:
            Reload("SoundsInWallpaper", action == Action::ReloadSoundsOn);
            break;
        case Action::MuteKey:
            EXPECT_TRUE(app->OnHotKey('M'));
            break;
        }
    }

    void ExpectMutes(const Mutes& expected, bool stopped, const std::string& at)
    {
        EXPECT_EQ(stopped, app->IsWallpaperStopped()) << at;
        EXPECT_EQ(expected.sounds, SoundsMuted()) << at;
        EXPECT_EQ(expected.music, MusicMuted()) << at;
        // What the shell applied is what the toggles did.
        EXPECT_EQ(SoundsMuted(), app->AreSoundsMuted()) << at;
        EXPECT_EQ(MusicMuted(), app->IsMusicMuted()) << at;
        EXPECT_EQ(expected.soundsByWallpaper, app->AreSoundsMutedByWallpaper()) << at;
    }
};

TEST_P(WallpaperMuteRoutes, TheMuteFollowsTheStateWhateverChangedIt)
{
    const Route& route = GetParam();
    MakeShell([&]() {
        unsigned step = 1;
        for (Action action : route.whileLoading)
        {
            Apply(action);
            LoadingStep(step++);
            // Nothing is made yet that a toggle could reach.
            EXPECT_EQ(0, soundToggles) << "while loading";
            EXPECT_EQ(0, musicToggles) << "while loading";
        }
    });
    ASSERT_FALSE(HasFatalFailure());
    Settle();
    bool stopped = route.stoppedAfterSetUp;
    ExpectMutes(route.afterSetUp, stopped, "after the set-up");
    for (size_t i = 0; i < route.steps.size(); ++i)
    {
        const Action action = route.steps[i].action;
        Apply(action);
        Settle();
        if (action == Action::TrayStop || action == Action::TrayStart)
            stopped = action == Action::TrayStop;
        ExpectMutes(route.steps[i].mutes, stopped, "step " + std::to_string(i));
    }
}

INSTANTIATE_TEST_SUITE_P(Routes, WallpaperMuteRoutes, testing::ValuesIn(kRoutes),
                         [](const testing::TestParamInfo<Route>& info) { return std::string(info.param.name); });
