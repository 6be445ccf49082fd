// A seeded random walk over everything that changes the wallpaper's state: the tray's Start, Stop and its two
// items, a reload with either value of either setting, the M key, a full-screen screensaver's start and end, the
// display going dark and coming back, desktop composition switched on and off, and the user's own wallpaper
// changed; in the overlay and in the desktop's own child window, and while the scene loads. After every event the
// outputs that follow the state are what the state says: each mute equals the rule (muted while the wallpaper is
// stopped, while its setting is off or while the user's own M mute is on), the tray's two checks equal the
// registry, a running wallpaper draws and a stopped one shows the user's own desktop.
#include "WallpaperTestSupport.h"

#include "Engine/DesktopRendererUtils.h"
#include "Engine/RegistryUtils.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <ostream>
#include <random>
#include <sstream>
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

enum class Event
{
    TrayStart,
    TrayStop,
    TraySounds,
    TrayMusic,
    ReloadSoundsOff,
    ReloadSoundsOn,
    ReloadMusicOff,
    ReloadMusicOn,
    MuteKey,
    ScreensaverStarts,
    ScreensaverEnds,
    DisplayOff,
    DisplayOn,
    CompositionOn,
    CompositionOff,
    UserPicksWallpaper,
    Count
};

const char* EventName(Event event)
{
    static const char* const kNames[] = {
        "TrayStart",      "TrayStop",      "TraySounds",     "TrayMusic",         "ReloadSoundsOff", "ReloadSoundsOn",
        "ReloadMusicOff", "ReloadMusicOn", "MuteKey",        "ScreensaverStarts", "ScreensaverEnds", "DisplayOff",
        "DisplayOn",      "CompositionOn", "CompositionOff", "UserPicksWallpaper"};
    return kNames[static_cast<size_t>(event)];
}

// The user's pictures and styles; the first of each is where every walk starts.
const char* const kPictures[] = {"C:\\Users\\me\\lake.jpg", "C:\\Users\\me\\hills.png", "C:\\Users\\me\\snow.bmp"};
const char* const kStyles[] = {"10", "6", "0"};

constexpr std::mt19937::result_type kSeed = 20240778;
constexpr size_t kWalkEvents = 2000;
// Fresh shells that meet the events while their scene loads, and how many events each meets then and after.
constexpr size_t kLoadingShells = 3;
constexpr unsigned kEventsWhileLoading = 10;
constexpr size_t kEventsAfterLoading = 40;
// A Start in the desktop's child window while composition is off restarts the player; a few of those end the
// shell and the walk goes on in a new one, after that the user switches composition back instead.
constexpr int kMaxRestarts = 2;
constexpr size_t kTrailLength = 12;
} // namespace

class WallpaperStateWalk : public testing::TestWithParam<Kind>, public WallpaperStepTest
{
  protected:
    void SetUp() override
    {
        if (!PrepareWallpaper(GetParam() == Kind::DesktopChild))
            GTEST_SKIP() << "this desktop has a shell of its own";
        ASSERT_EQ(std::string(kPictures[0]), kUserPicture);
        ASSERT_EQ(std::string(kStyles[0]), kUserStyle);
    }
    void TearDown() override { EndWallpaper(); }

    // A new player: the user's own M mute is its own.
    void MakeWalkShell(const std::function<void()>& whileLoading = nullptr)
    {
        userMuted = false;
        MakeShell(whileLoading);
    }

    bool TrayChecked(UINT id)
    {
        for (const CScreensaverApp::TrayMenuItem& item : app->GetTrayMenuItems())
        {
            if (item.id == id)
                return (item.flags & MF_CHECKED) != 0;
        }
        ADD_FAILURE() << "no tray item " << id;
        return false;
    }

    // Every event alike, but Start twice as often: everything else stops or pauses the wallpaper or keeps it as it
    // is, and the walk is to spend a fair share of its time running.
    Event Draw()
    {
        const unsigned drawn = m_Random() % (static_cast<unsigned>(Event::Count) + 1);
        return drawn == static_cast<unsigned>(Event::Count) ? Event::TrayStart : static_cast<Event>(drawn);
    }

    // The event as the user or the system causes it. A Start that would restart the player is the user switching
    // composition back once the walk has had its restarts, and always while the scene loads.
    Event Apply(Event event, bool loading)
    {
        if (event == Event::TrayStart && IsChild() && !composition && (loading || m_Restarts >= kMaxRestarts))
            event = Event::CompositionOn;
        switch (event)
        {
        case Event::TrayStart:
            Tray(1002);
            break;
        case Event::TrayStop:
            Tray(1003);
            break;
        case Event::TraySounds:
            Tray(1008);
            break;
        case Event::TrayMusic:
            Tray(1009);
            break;
        case Event::ReloadSoundsOff:
        case Event::ReloadSoundsOn:
            Reload("SoundsInWallpaper", event == Event::ReloadSoundsOn);
            break;
        case Event::ReloadMusicOff:
        case Event::ReloadMusicOn:
            Reload("MusicInWallpaper", event == Event::ReloadMusicOn);
            break;
        case Event::MuteKey:
            EXPECT_TRUE(app->OnHotKey('M'));
            userMuted = !userMuted;
            break;
        case Event::ScreensaverStarts:
            ScreensaverStarts();
            power.screenSaverRunning = true;
            break;
        case Event::ScreensaverEnds:
            ScreensaverEnds();
            power.screenSaverRunning = false;
            break;
        case Event::DisplayOff:
        case Event::DisplayOn:
            DisplayNotice(event == Event::DisplayOn);
            break;
        case Event::CompositionOn:
        case Event::CompositionOff:
            composition = event == Event::CompositionOn;
            // Only top-level windows are told: the desktop's child window hears nothing.
            if (!IsChild())
                CompositionNotice();
            break;
        case Event::UserPicksWallpaper: {
            // Always another picture than the one stored, as the system's personalisation writes it.
            const std::string stored = DesktopValue("WallPaper");
            std::string picture = stored;
            while (picture == stored)
                picture = kPictures[m_Random() % 3];
            userPicture = picture;
            userStyle = kStyles[m_Random() % 3];
            SetDesktopValue("WallPaper", userPicture);
            SetDesktopValue("WallpaperStyle", userStyle);
            wallpaper = userPicture;
            SendMessageA(app->m_hWnd, WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0);
            break;
        }
        case Event::Count:
            break;
        }
        return event;
    }

    // What the outputs that follow the state show against the state; empty when all agree.
    std::string Check()
    {
        std::ostringstream fault;
        const bool stopped = app->IsWallpaperStopped();
        Count(stopped);
        fault << MuteFaults();
        const bool soundsOn = SettingOn("SoundsInWallpaper");
        const bool musicOn = SettingOn("MusicInWallpaper");
        if (TrayChecked(1008) != soundsOn)
            fault << " \"Enable sounds\" checked " << !soundsOn << ";";
        if (TrayChecked(1009) != musicOn)
            fault << " \"Enable music\" checked " << !musicOn << ";";
        if (app->m_bActive)
        {
            if (!drew)
                fault << " running but drew nothing;";
            if (composition != IsChild())
                fault << " running where composition lets it draw nothing;";
            if (IsChild() && !IsWindowVisible(app->m_hWnd))
                fault << " running with its window hidden;";
            if (!IsChild() && wallpaper != kKeyBitmap)
                fault << " running over the picture " << wallpaper << ";";
            if (!IsChild() && renderer && renderer->keys > 0 && background != kDesktopKeyColor)
                fault << " running over the colour " << background << ";";
            if (!IsChild() && presented && !handed)
                fault << " running but no frame reached the overlay;";
        }
        // A screensaver's pause leaves the last frame on the desktop; every other stop gives the desktop back.
        if (stopped && !app->IsPausedByScreensaver())
            fault << UsersDesktopFaults();
        fault << OverlayFaults();
        return fault.str();
    }

    std::string MuteFaults() const
    {
        std::ostringstream fault;
        const bool stopped = app->IsWallpaperStopped();
        if (SoundsMuted() != (stopped || !SettingOn("SoundsInWallpaper") || userMuted))
            fault << " sound effects " << (SoundsMuted() ? "muted" : "playing") << ";";
        if (MusicMuted() != (stopped || !SettingOn("MusicInWallpaper") || userMuted))
            fault << " music " << (MusicMuted() ? "muted" : "playing") << ";";
        return fault.str();
    }

    std::string UsersDesktopFaults() const
    {
        std::ostringstream fault;
        if (IsChild())
        {
            if (IsWindowVisible(app->m_hWnd))
                fault << " stopped with its window shown;";
            return fault.str();
        }
        if (wallpaper != userPicture)
            fault << " stopped over the picture " << wallpaper << ";";
        if (DesktopValue("WallpaperStyle") != userStyle)
            fault << " stopped with the style " << DesktopValue("WallpaperStyle") << ";";
        if (background != kUserColour)
            fault << " stopped over the colour " << background << ";";
        return fault.str();
    }

    std::string OverlayFaults() const
    {
        std::ostringstream fault;
        if (renderer && (renderer->framesWhileStopped > 0 || renderer->keysWhileStopped > 0))
            fault << " " << renderer->framesWhileStopped << " frames and " << renderer->keysWhileStopped
                  << " keys reached the overlay while stopped;";
        return fault.str();
    }

    // While the scene loads nothing is there to mute yet; a stop that came meanwhile shows the user's desktop and
    // gets no loading frame, and otherwise the loading screen goes on where the wallpaper draws.
    std::string CheckWhileLoading(bool frameHanded)
    {
        std::ostringstream fault;
        if (soundToggles != 0 || musicToggles != 0)
            fault << " " << soundToggles << " sound and " << musicToggles << " music toggles before they exist;";
        if (TrayChecked(1008) != SettingOn("SoundsInWallpaper"))
            fault << " \"Enable sounds\" check;";
        if (TrayChecked(1009) != SettingOn("MusicInWallpaper"))
            fault << " \"Enable music\" check;";
        if (Stopped())
        {
            ++seen.stoppedWhileLoading;
            fault << UsersDesktopFaults();
        }
        else if (IsChild() ? !IsWindowVisible(app->m_hWnd) : !frameHanded)
        {
            fault << " loading but not drawing;";
        }
        fault << OverlayFaults();
        return fault.str();
    }

    void Count(bool stopped)
    {
        if (app->m_bActive)
            ++seen.running;
        else if (app->IsPausedByDisplay())
            ++seen.pausedByDisplay;
        else if (app->IsPausedByScreensaver())
            ++seen.pausedByScreensaver;
        else if (stopped)
            ++seen.stopped;
        if (userMuted)
            ++seen.userMuted;
        if (!SettingOn("SoundsInWallpaper") || !SettingOn("MusicInWallpaper"))
            ++seen.settingOff;
    }

    // One step of the walk: the event, what follows it, the check. False when the walk ends here.
    bool Step(const std::string& where)
    {
        const size_t started = app->startedPrograms.size();
        const Event event = Apply(Draw(), false);
        Remember(event);
        if (app->startedPrograms.size() > started)
        {
            // The player restarts: this one is ending and only its mute is still to be seen. The walk goes on in the
            // next player, which comes up once composition is back.
            ++m_Restarts;
            ++seen.restarts;
            const std::string fault = MuteFaults();
            if (!fault.empty())
                return Fail(where + ", restarting", fault);
            MakeWalkShell();
            if (HasFatalFailure())
                return false;
            Settle();
            return Expect(where + ", after the restart");
        }
        Settle();
        return Expect(where);
    }

    // The loading screen's next step after an event while the scene loads.
    bool StepWhileLoading(unsigned index, const std::string& where)
    {
        Remember(Apply(Draw(), true));
        const bool frameHanded = LoadingStep(index);
        const std::string fault = CheckWhileLoading(frameHanded);
        return fault.empty() || Fail(where, fault);
    }

    bool Expect(const std::string& where)
    {
        const std::string fault = Check();
        return fault.empty() || Fail(where, fault);
    }

    bool Fail(const std::string& where, const std::string& fault)
    {
        std::ostringstream trail;
        for (const std::string& step : m_Trail)
            trail << " " << step;
        ADD_FAILURE() << where << ":" << fault << "\n  after:" << trail.str();
        return false;
    }

    void Remember(Event event)
    {
        m_Trail.push_back(std::to_string(eventsRun) + ":" + EventName(event));
        if (m_Trail.size() > kTrailLength)
            m_Trail.pop_front();
        ++eventsRun;
    }

    // The user's own choices: the picture and style last picked, and the M mute.
    std::string userPicture = kUserPicture;
    std::string userStyle = kUserStyle;
    bool userMuted = false;
    size_t eventsRun = 0;
    // How often the walk met each state, so that a seed that misses one is seen.
    struct Seen
    {
        int running = 0;
        int stopped = 0;
        int pausedByScreensaver = 0;
        int pausedByDisplay = 0;
        int userMuted = 0;
        int settingOff = 0;
        int stoppedWhileLoading = 0;
        int restarts = 0;
    } seen;

  private:
    int m_Restarts = 0;
    std::mt19937 m_Random{kSeed};
    std::deque<std::string> m_Trail;
};

TEST_P(WallpaperStateWalk, EveryOutputFollowsTheStateAfterEveryEvent)
{
    MakeWalkShell();
    ASSERT_FALSE(HasFatalFailure());
    Settle();
    ASSERT_TRUE(Expect("after the set-up"));
    for (size_t i = 0; i < kWalkEvents; ++i)
    {
        if (!Step("event " + std::to_string(i)))
            return;
    }
    RecordProperty("events", static_cast<int>(eventsRun));
    // The seed's walk met every state often enough to say something of it.
    EXPECT_EQ(kWalkEvents, eventsRun);
    EXPECT_GE(seen.running, 200);
    EXPECT_GE(seen.stopped, 200);
    EXPECT_GE(seen.pausedByScreensaver, 30);
    EXPECT_GE(seen.pausedByDisplay, 10);
    EXPECT_GE(seen.userMuted, 200);
    EXPECT_GE(seen.settingOff, 200);
    if (GetParam() == Kind::DesktopChild)
        EXPECT_EQ(kMaxRestarts, seen.restarts);
}

TEST_P(WallpaperStateWalk, EventsWhileTheSceneLoadsAndAfter)
{
    for (size_t shell = 0; shell < kLoadingShells; ++shell)
    {
        const std::string name = "shell " + std::to_string(shell);
        bool ok = true;
        MakeWalkShell([&]() {
            for (unsigned i = 0; i < kEventsWhileLoading && ok; ++i)
                ok = StepWhileLoading(i + 1, name + ", loading event " + std::to_string(i));
        });
        if (!ok || HasFatalFailure())
            return;
        // The set-up's end: running unless a stop came while the scene loaded.
        Settle();
        if (!Expect(name + ", after the set-up"))
            return;
        for (size_t i = 0; i < kEventsAfterLoading; ++i)
        {
            if (!Step(name + ", event " + std::to_string(i)))
                return;
        }
    }
    RecordProperty("events", static_cast<int>(eventsRun));
    EXPECT_EQ(kLoadingShells * (kEventsWhileLoading + kEventsAfterLoading), eventsRun);
    EXPECT_GE(seen.stoppedWhileLoading, 5);
    EXPECT_GE(seen.running, 10);
}

INSTANTIATE_TEST_SUITE_P(Kinds, WallpaperStateWalk, testing::Values(Kind::Overlay, Kind::DesktopChild),
                         [](const testing::TestParamInfo<Kind>& info) { return std::string(KindName(info.param)); });
