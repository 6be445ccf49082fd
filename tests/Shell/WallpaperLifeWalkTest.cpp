// A month of the machine's life under the wallpaper as one seeded walk, in the overlay and in the desktop's own
// child window: the user's tray and M key, locks, secure desktops, disconnects, the session's end and the product's
// screensaver; sleeps, a dark display and the tick count's wrap; layout changes, docks and full-screen programs;
// Explorer restarting and hanging; a lost device and refused resets; sound outputs lost, restarted and held. Episodes
// overlap, and every restart's new player starts from the old one's command line on the same machine. At each quiet
// moment the wallpaper is what the user chose: drawing or stopped, one tray icon, the music as set, the user's own
// desktop while it is stopped, and every restart a new program whose old run ended.
#include "D3DApplication/FakeDirect3D.h"
#include "MachineLifeSupport.h"
#include "WallpaperTestSupport.h"

#include "Engine/Log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <map>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr UINT kTrayExit = 1001;
constexpr UINT kTrayStart = 1002;
constexpr UINT kTrayStop = 1003;
constexpr UINT kTrayRestart = 1007;
constexpr UINT kTraySounds = 1008;
constexpr UINT kTrayMusic = 1009;

// Every idle pass is two seconds of the machine's tick count.
constexpr DWORD kPassMs = 2000;
// The passes of a quiet moment: the slowest recovery (a desktop that is back, a sound device that went, its two
// looks at an output that plays) is done within them.
constexpr int kQuietPasses = 45;
// A run that started its new player ends within these passes.
constexpr int kEndPasses = 3;
constexpr size_t kMaxLinesPerEvent = 12;
// The passes of a new player whose lines are still its set-up's: the first frame's summary of the loading.
constexpr int kSetUpPasses = 2;
constexpr int kMaxSameLinePerEvent = 2;
constexpr size_t kTrailLength = 16;
// A storm of recoveries every so many events, the picture's and the sound's in turn, of more rounds than a chain
// of restarts takes.
constexpr size_t kEventsBetweenStorms = 300;
constexpr int kStormRounds = 11;

const char kHeldCreationLine[] = "with the screen not the user's (locked, another session, a secure desktop or a "
                                 "full-screen program): no fallback is tried, and the run ends";
const char kChainEndMark[] = "times in a row, and ";
const char kPictureChainStops[] = "again: it stops";
const char kChainStartsStopped[] = "again: it starts once more, stopped";
const char kSoundDropLine[] = "The wallpaper restarted for its sound too often: it runs on without sound";

enum class Ev
{
    UserStart,
    UserStop,
    UserRestart,
    UserExit,
    UserSounds,
    UserMusic,
    UserMKey,
    Lock,
    Unlock,
    SecureDesktop,
    SecureDesktopEnds,
    Disconnect,
    Reconnect,
    SessionEndCancelled,
    SessionEnds,
    SessionEndsCloseApp,
    ScreensaverStarts,
    ScreensaverEnds,
    Sleep,
    DisplayDark,
    DisplayLit,
    TickWrap,
    LayoutChange,
    LayoutRevert,
    Dock,
    Undock,
    StagedDock,
    StagedDockSecond,
    FullScreenWithMode,
    FullScreenWithoutMode,
    FullScreenEnds,
    ShellRestart,
    DesktopBack,
    ShellHang,
    ShellAnswers,
    DeviceLost,
    DeviceBack,
    ResetRefused,
    ResetWorks,
    OutputLost,
    OutputBackSame,
    OutputBackAnother,
    AudioServiceRestart,
    AudioServiceBack,
    OutputExclusive,
    OutputGivenBack,
    LockAtCreation,
    Count
};

const char* const kEventNames[] = {"UserStart",
                                   "UserStop",
                                   "UserRestart",
                                   "UserExit",
                                   "UserSounds",
                                   "UserMusic",
                                   "UserMKey",
                                   "Lock",
                                   "Unlock",
                                   "SecureDesktop",
                                   "SecureDesktopEnds",
                                   "Disconnect",
                                   "Reconnect",
                                   "SessionEndCancelled",
                                   "SessionEnds",
                                   "SessionEndsCloseApp",
                                   "ScreensaverStarts",
                                   "ScreensaverEnds",
                                   "Sleep",
                                   "DisplayDark",
                                   "DisplayLit",
                                   "TickWrap",
                                   "LayoutChange",
                                   "LayoutRevert",
                                   "Dock",
                                   "Undock",
                                   "StagedDock",
                                   "StagedDockSecond",
                                   "FullScreenWithMode",
                                   "FullScreenWithoutMode",
                                   "FullScreenEnds",
                                   "ShellRestart",
                                   "DesktopBack",
                                   "ShellHang",
                                   "ShellAnswers",
                                   "DeviceLost",
                                   "DeviceBack",
                                   "ResetRefused",
                                   "ResetWorks",
                                   "OutputLost",
                                   "OutputBackSame",
                                   "OutputBackAnother",
                                   "AudioServiceRestart",
                                   "AudioServiceBack",
                                   "OutputExclusive",
                                   "OutputGivenBack",
                                   "LockAtCreation"};
static_assert(sizeof(kEventNames) / sizeof(kEventNames[0]) == static_cast<size_t>(Ev::Count));

const char* Name(Ev event)
{
    return kEventNames[static_cast<size_t>(event)];
}

// The families an overlap is counted between: what takes the screen from the user, and what the wallpaper recovers
// from.
enum class Session
{
    Lock,
    SecureDesktop,
    Disconnect,
    Screensaver,
    SessionEnd,
    Count
};
enum class Recovery
{
    Display,
    Shell,
    Device,
    Sound,
    Count
};
const char* const kSessionNames[] = {"lock", "secure desktop", "disconnect", "screensaver", "session end"};
const char* const kRecoveryNames[] = {"display", "shell", "device", "sound"};

// What one walk reached, for its checks of coverage and the figures of a long run.
struct WalkFigures
{
    size_t events = 0;
    size_t quietChecks = 0;
    size_t players = 0;
    size_t eventCounts[static_cast<size_t>(Ev::Count)] = {};
    std::map<std::string, size_t> restartsByReason;
    size_t pictureChainEnds = 0;
    size_t shellChainEnds = 0;
    size_t soundDrops = 0;
    size_t heldCreations = 0;
    bool overlaps[static_cast<size_t>(Session::Count)][static_cast<size_t>(Recovery::Count)] = {};
    size_t linesAfterSetUp = 0;
    size_t mostLinesForOneEvent = 0;
    std::map<std::string, size_t> lineCounts;
};

// The line without its time stamp.
std::string Unstamped(const std::string& line)
{
    const size_t stamp = line.find(" - ");
    return stamp == std::string::npos ? line : line.substr(stamp + 3);
}

// The restart reason of a started command ("" for the user's own Restart).
std::string ReasonOf(const std::string& command)
{
    const std::string mark = "/RESTARTED=";
    const size_t at = command.find(mark);
    if (at == std::string::npos)
        return "user";
    const size_t end = command.find(' ', at);
    return command.substr(at + mark.size(), end == std::string::npos ? std::string::npos : end - at - mark.size());
}

struct WalkCase
{
    bool child;
    std::uint32_t seed;
};

std::ostream& operator<<(std::ostream& out, const WalkCase& c)
{
    return out << (c.child ? "Child" : "Overlay") << c.seed;
}

size_t EnvCount(const char* name, size_t fallback)
{
    const char* text = std::getenv(name);
    if (!text || !*text)
        return fallback;
    return static_cast<size_t>(std::strtoul(text, nullptr, 10));
}
} // namespace

class WallpaperLifeWalk : public WallpaperStepTest, public testing::TestWithParam<WalkCase>
{
  protected:
    void SetUp() override
    {
        if (!PrepareWallpaper(GetParam().child))
            GTEST_SKIP() << "this desktop has a shell of its own";
        machineOutlivesPlayer = true;
        // A long run outside CI walks a seed of its own.
        m_Seed = static_cast<std::uint32_t>(EnvCount("TARNWICK_LIFE_WALK_SEED", GetParam().seed));
        m_Random.seed(m_Seed);
        g_MainLog.SetWriteObserver([this](const std::string& text) { SeeLog(text); });
        beforeCreate = [this]() { WirePlayer(); };
    }
    void TearDown() override
    {
        g_MainLog.SetWriteObserver(nullptr);
        TakeQuit();
        EndWallpaper();
    }

    // ---- the machine's clock and the players on it

    void Advance(DWORD milliseconds)
    {
        ticks.tick += milliseconds;
        now = ticks.tick;
    }

    // A new player on the machine, with the command line the settings program, a logon or the last player gave it.
    void StartPlayer(const std::string& commandLine)
    {
        ++figures.players;
        shellCommandLine = commandLine;
        m_Player = PlayerState();
        m_bHeldCreationThisPlayer = false;
        m_bLockAtCreation = !machine.ScreenHeld() && Chance(1, 12);
        // A chain's stopped ninth says why it stands still.
        m_Player.chainStopped = commandLine.find("/RESTARTCHAIN=9,") != std::string::npos;
        MakeUncreatedShell();
        ASSERT_TRUE(app);
        // A new process's frame clock runs from zero, whatever the last player left it at.
        GetGlobalTimer()->Resume();
        GetGlobalTimer()->SetTime(0.0);
        m_bSettingUp = true;
        const HRESULT hr = app->Create(GetModuleHandleA(nullptr));
        m_bSettingUp = false;

        if (FAILED(hr))
        {
            // Only a creation the screen took ends a run this walk starts; it started its own successor.
            ASSERT_TRUE(m_bHeldCreationThisPlayer) << "Create failed: 0x" << std::hex << hr << Trail();
            ++figures.heldCreations;
            SeeRunEnd(true);
            return;
        }
        app->m_fFadeLevel = 1.0f;
        // The system tells a registered window the monitor's state at once.
        DisplayNotice(machine.displayLit);
    }

    // Everything of the player that the machine answers: wired before its Create.
    void WirePlayer()
    {
        app->m_Wallpaper.clock = [this]() { return ticks.tick; };
        // The machine's adapter memory, known: the system's query takes longer than the rest of a start.
        app->m_System.adapterRamQuery = [](HMONITOR, uint32_t* bytes) {
            *bytes = 512u * 1024u * 1024u;
            return S_OK;
        };
        app->m_System.sleep = [this](DWORD milliseconds) { Advance(milliseconds); };
        app->m_Wallpaper.readScreenHold = [this]() { return AnswersFor(machine.hold); };
        app->m_Wallpaper.mutexExists = [this](const char*) { return machine.screensaver; };
        app->m_Wallpaper.notifyIcon = [this](DWORD message, NOTIFYICONDATAA* data) {
            if (message == NIM_MODIFY && (data->uFlags & NIF_INFO) != 0)
                ++m_Player.balloons;
            return area.Notify(message, data);
        };
        app->m_Wallpaper.findDesktopWindow = [this]() -> HWND {
            return machine.desktopThere && !machine.shellHung ? desktop.progman : nullptr;
        };
        app->m_System.sendToShellWindow = [this](HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT) {
            if (!machine.desktopThere || machine.shellHung)
                return false;
            DWORD_PTR result = 0;
            return SendMessageTimeoutA(window, message, wParam, lParam, SMTO_ABORTIFHUNG, 1000, &result) != 0;
        };
        // The new player's wait for the screen: every check two seconds of the machine's life.
        app->m_Wallpaper.waitForEvent = [this](HANDLE event, DWORD) {
            Advance(kPassMs);
            EndDueEpisodes(true);
            return WaitForSingleObject(event, 0) == WAIT_OBJECT_0;
        };
        displays.Install(*app);
        device.Install(*app);
        Microsoft::WRL::ComPtr<FakeDirect3D9> fake = InstallFake(*app);
        // The filter is asked twice for each CreateDevice: once taken, the screen stays taken for this player.
        fake->createFilter = [this](const D3DPRESENT_PARAMETERS&) -> HRESULT {
            if (m_bHeldCreationThisPlayer)
                return D3DERR_DEVICELOST;
            if (!m_bLockAtCreation)
                return S_OK;
            // Win+L in the moment the device is made.
            m_bLockAtCreation = false;
            m_bHeldCreationThisPlayer = true;
            Record(Ev::LockAtCreation);
            machine.hold = Hold::Locked;
            Schedule(Ev::Unlock, Between(2, 40));
            return D3DERR_DEVICELOST;
        };
        app->m_Sound.initDirectSound = [this](HWND) {
            m_Player.soundDevice = machine.OutputPlays();
            return m_Player.soundDevice ? S_OK : E_FAIL;
        };
        app->m_Sound.takeCallCount = [this]() {
            SoundCallCount count;
            if (!m_Player.soundDevice || !app || !app->m_bActive)
                return count;
            count.made = 40;
            count.failed = m_Player.soundBroken || !machine.OutputPlays() ? count.made : 0;
            return count;
        };
        app->m_Sound.probeOutput = [this](HWND) { return machine.OutputPlays(); };
        app->m_Sound.dropDevice = [this]() { ++m_Player.drops; };
        app->m_Sound.createMusicPlayer = [this]() -> IShellMusicPlayer* {
            m_Player.music = true;
            return new MuteCountingMusic(musicToggles);
        };
        auto start = app->m_Shell.createProcess;
        app->m_Shell.createProcess = [this, start](const char* file, char* commandLine, PROCESS_INFORMATION* out) {
            // Behind a lock no new player could make its device: only a run whose own creation the screen took
            // starts one, and that one waits for the screen itself.
            if (machine.ScreenHeld() && !m_bHeldCreationThisPlayer)
                ADD_FAILURE() << "a restart while the screen is held: " << commandLine << Trail();
            ++m_RestartsSinceEvent;
            ++figures.restartsByReason[ReasonOf(commandLine ? commandLine : "")];
            return start(file, commandLine, out);
        };
    }

    // One idle pass of the frame loop: the once-a-second checks, a frame where the run draws, and the messages.
    void Pass()
    {
        Advance(kPassMs);
        ++m_Pass;
        if (!app)
        {
            // The user starts it again from a desktop that is there.
            if (m_Pass >= m_NextPlayerPass && machine.desktopThere)
                StartPlayer("/w");
            return;
        }
        ++m_Player.passes;
        app->OnIdle();
        Pump();
        if (app && !m_Player.quit && app->m_bActive)
        {
            const size_t updates = app->sceneTimes.size();
            app->Render3DEnvironment();
            if (app->CanRender())
                app->Present3DEnvironment();
            const bool drew = app->sceneTimes.size() > updates;
            if (drew)
                ++m_Player.framesSinceCheck;
            if (drew && machine.screensaver && m_ScreensaverPasses >= 2)
                ADD_FAILURE() << "drawn while the screensaver runs" << Trail();
            Pump();
        }
        if (machine.screensaver)
            ++m_ScreensaverPasses;
        SeeRunEnd(false);
    }

    // The thread's messages as the frame loop takes them; a quit ends the run.
    void Pump()
    {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        {
            if (msg.message == WM_QUIT)
            {
                m_Player.quit = true;
                continue;
            }
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }

    static bool TakeQuit()
    {
        MSG msg;
        return PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) != FALSE;
    }

    // A run that started a new player must end; one that ended by itself leaves the next start to the user.
    void SeeRunEnd(bool createFailed)
    {
        if (!app)
            return;
        const size_t started = app->startedPrograms.size();
        if (started > 1)
        {
            ADD_FAILURE() << "one run started " << started << " players" << Trail();
        }
        if (!m_Player.quit && !createFailed)
        {
            if (started == 1 && ++m_Player.passesSinceStart > kEndPasses)
            {
                ADD_FAILURE() << "the run that started " << app->startedPrograms[0] << " did not end" << Trail();
                m_Player.quit = true;
            }
            else
            {
                return;
            }
        }
        // The frame loop is over: the rest of the player's Run, then its icon is gone and the user's own desktop
        // back.
        if (!createFailed)
            app->EndWallpaper();
        if (area.Has(app->m_hWnd) && app->m_hWnd)
            ADD_FAILURE() << "the ended run's tray icon stayed" << Trail();
        ExpectUsersDesktop("a run that ended");
        std::string next;
        if (started >= 1)
            next = SwitchesOf(app->startedPrograms[0]);
        CloseShell(app);
        renderer = nullptr;
        TakeQuit();
        if (!next.empty())
        {
            StartPlayer(next);
            return;
        }
        // Nothing started it again: the settings program, or the user's next logon, starts the wallpaper.
        EXPECT_EQ(0u, area.Count()) << "an icon without a player" << Trail();
        m_NextPlayerPass = m_Pass + Between(1, 5);
        m_bUserStart = true;
        m_bChainStopped = false;
    }

    // ---- what the walk asserts

    void ExpectUsersDesktop(const char* when)
    {
        EXPECT_EQ(kUserPicture, wallpaper) << when << Trail();
        EXPECT_EQ(kUserColour, background) << when << Trail();
        EXPECT_EQ(kUserStyle, DesktopValue("WallpaperStyle")) << when << Trail();
    }

    void SeeLog(const std::string& text)
    {
        m_PendingLine += text;
        size_t end;
        while ((end = m_PendingLine.find('\n')) != std::string::npos)
        {
            const std::string line = Unstamped(m_PendingLine.substr(0, end));
            m_PendingLine.erase(0, end + 1);
            SeeLine(line);
        }
    }

    void SeeLine(const std::string& line)
    {
        if (line.find(kChainEndMark) != std::string::npos)
        {
            if (line.find(kPictureChainStops) != std::string::npos)
            {
                ++figures.pictureChainEnds;
                m_bChainStopped = true;
                m_Player.chainStopped = true;
            }
            else if (line.find(kChainStartsStopped) != std::string::npos)
            {
                ++figures.shellChainEnds;
                m_bChainStopped = true;
            }
        }
        if (line.find("was stopped after") != std::string::npos)
            m_bChainStopped = true;
        if (line == kSoundDropLine)
        {
            ++figures.soundDrops;
            m_Player.soundDropped = true;
        }
        if (line.find(kHeldCreationLine) != std::string::npos)
            m_bHeldCreationThisPlayer = true;
        // A run's end steps are a block of its own, as its set-up is, whose last lines come with its first frames:
        // counted with no event.
        if (line.rfind("Restarting ", 0) == 0 || line.rfind("Average FPS", 0) == 0 ||
            line.rfind("Deleting resources", 0) == 0)
            m_Player.ending = true;
        if (m_bSettingUp || m_Player.ending || m_Player.passes < kSetUpPasses || line.empty())
            return;
        ++m_LinesSinceEvent;
        ++figures.linesAfterSetUp;
        ++figures.lineCounts[line];
        if (++m_SameLines[line] == kMaxSameLinePerEvent + 1)
            ADD_FAILURE() << "logged more than twice for one event: " << line << Trail();
    }

    // A quiet moment: the screen the user's, the display lit, an output that plays, the shell answering, and the
    // recoveries given their time.
    bool Calm() const
    {
        return !machine.ScreenHeld() && machine.displayLit && machine.desktopThere && !machine.shellHung &&
               !machine.deviceLost && !machine.resetRefused && machine.OutputPlays() && m_Pending.empty();
    }

    void QuietCheck()
    {
        for (int i = 0; i < kQuietPasses; ++i)
            Pass();
        while (!app || m_Player.quit)
            Pass();
        ++figures.quietChecks;
        m_Player.framesSinceCheck = 0;
        for (int i = 0; i < 4; ++i)
            Pass();
        ASSERT_TRUE(app) << Trail();
        EXPECT_EQ(1u, area.Count()) << "icons in the notification area" << Trail();
        EXPECT_TRUE(area.Has(app->m_hWnd)) << "the running player's icon" << Trail();
        const bool running = m_bUserStart && !m_bChainStopped;
        EXPECT_EQ(running, !app->IsWallpaperStopped()) << "running as the user chose" << Trail();
        EXPECT_EQ(running, m_Player.framesSinceCheck > 0) << "drawing as the user chose" << Trail();
        if (m_Player.chainStopped)
        {
            EXPECT_LE(1, m_Player.balloons) << "a chain's end says why it stopped" << Trail();
        }
        if (running)
            EXPECT_FALSE(app->HasDisplayLayoutChanged()) << "a running player on another layout" << Trail();
        else
            ExpectUsersDesktop("a stopped wallpaper");
        const bool musicOn = SettingOn("MusicInWallpaper");
        // Only music that was started plays: a player whose device could not be made has none until it restarts.
        const bool audible = app->m_bMusicInitialised && app->m_pMusicPlayer && !MusicMuted() && m_Player.drops == 0;
        const bool expected = musicOn && running && !m_Player.userMuted && !m_Player.soundDropped;
        EXPECT_EQ(expected, audible) << "the music (on " << musicOn << ", running " << running << ", M "
                                     << m_Player.userMuted << ", dropped " << m_Player.soundDropped << ")" << Trail();
    }

    // ---- the walk's events

    std::uint32_t Between(std::uint32_t low, std::uint32_t high)
    {
        return low + static_cast<std::uint32_t>(m_Random() % (high - low + 1));
    }
    bool Chance(std::uint32_t in, std::uint32_t of) { return m_Random() % of < in; }

    void Schedule(Ev end, std::uint32_t passes) { m_Pending.push_back({m_Pass + passes, end}); }
    bool IsPending(Ev end) const
    {
        return std::any_of(m_Pending.begin(), m_Pending.end(), [end](const PendingEnd& p) { return p.event == end; });
    }

    // Ends whose time has come. A new player's wait for the screen is passes of the walk too: what ends then
    // changes the machine, and reaches no window of a player that has none yet.
    void EndDueEpisodes(bool whileStarting)
    {
        if (whileStarting)
            ++m_Pass;
        for (size_t i = 0; i < m_Pending.size();)
        {
            if (m_Pending[i].pass > m_Pass)
            {
                ++i;
                continue;
            }
            const Ev end = m_Pending[i].event;
            m_Pending.erase(m_Pending.begin() + static_cast<std::ptrdiff_t>(i));
            Apply(end);
        }
    }

    void Record(Ev event)
    {
        ++figures.events;
        ++figures.eventCounts[static_cast<size_t>(event)];
        m_Trail.push_back(std::to_string(m_Pass) + ":" + Name(event));
        if (m_Trail.size() > kTrailLength)
            m_Trail.pop_front();
        // What the last event brought: its restarts and its lines.
        const size_t limit = m_LastEvent == Ev::StagedDock || m_LastEvent == Ev::StagedDockSecond ? 3 : 2;
        if (m_RestartsSinceEvent > limit)
            ADD_FAILURE() << m_RestartsSinceEvent << " restarts for " << Name(m_LastEvent) << Trail();
        if (m_LinesSinceEvent > kMaxLinesPerEvent)
            ADD_FAILURE() << m_LinesSinceEvent << " lines for " << Name(m_LastEvent) << Trail();
        figures.mostLinesForOneEvent = std::max(figures.mostLinesForOneEvent, m_LinesSinceEvent);
        m_RestartsSinceEvent = 0;
        m_LinesSinceEvent = 0;
        m_SameLines.clear();
        m_LastEvent = event;
    }

    void SeeOverlaps()
    {
        bool session[static_cast<size_t>(Session::Count)] = {};
        session[static_cast<size_t>(Session::Lock)] = machine.hold == Hold::Locked;
        session[static_cast<size_t>(Session::SecureDesktop)] = machine.hold == Hold::SecureDesktop;
        session[static_cast<size_t>(Session::Disconnect)] = machine.hold == Hold::Disconnected;
        session[static_cast<size_t>(Session::Screensaver)] = machine.screensaver;
        session[static_cast<size_t>(Session::SessionEnd)] = m_LastEvent == Ev::SessionEnds ||
                                                            m_LastEvent == Ev::SessionEndsCloseApp ||
                                                            m_LastEvent == Ev::SessionEndCancelled;
        bool recovery[static_cast<size_t>(Recovery::Count)] = {};
        // A display change is being recovered from until a player laid out for the new layout runs.
        recovery[static_cast<size_t>(Recovery::Display)] =
            IsPending(Ev::LayoutRevert) || IsPending(Ev::StagedDockSecond) ||
            (app && !m_bSettingUp && app->m_pD3D && app->HasDisplayLayoutChanged());
        recovery[static_cast<size_t>(Recovery::Shell)] = !machine.desktopThere || machine.shellHung;
        recovery[static_cast<size_t>(Recovery::Device)] = machine.deviceLost || machine.resetRefused;
        recovery[static_cast<size_t>(Recovery::Sound)] = !machine.OutputPlays();
        for (size_t s = 0; s < static_cast<size_t>(Session::Count); ++s)
        {
            for (size_t r = 0; r < static_cast<size_t>(Recovery::Count); ++r)
            {
                if (session[s] && recovery[r])
                    figures.overlaps[s][r] = true;
            }
        }
    }

    std::string Trail() const
    {
        std::ostringstream out;
        out << "\n  seed " << m_Seed << ", event " << figures.events << ", the last events:";
        for (const std::string& event : m_Trail)
            out << " " << event;
        return out.str();
    }

    bool UsersScreen() const { return !machine.ScreenHeld() && machine.desktopThere && app && !m_Player.quit; }
    bool MenuOffers(UINT id)
    {
        for (const CScreensaverApp::TrayMenuItem& item : app->GetTrayMenuItems())
        {
            if (item.id == id)
                return (item.flags & MF_GRAYED) == 0;
        }
        return false;
    }

    // A sound event reaches the running player's device: it stays broken, as a device made before the change does.
    void SoundChanges()
    {
        if (app)
            m_Player.soundBroken = true;
    }

    void BeginHold(Hold hold, Ev end, std::uint32_t low, std::uint32_t high)
    {
        machine.hold = hold;
        Schedule(end, Between(low, high));
    }

    // The next event, drawn from what can happen now.
    Ev Draw()
    {
        for (;;)
        {
            const Ev event = static_cast<Ev>(m_Random() % static_cast<std::uint32_t>(Ev::Count));
            switch (event)
            {
            case Ev::UserStart:
            case Ev::UserStop:
            case Ev::UserRestart:
            case Ev::UserSounds:
            case Ev::UserMusic:
            case Ev::UserMKey:
                if (UsersScreen() && !m_bStorm)
                    return event;
                break;
            case Ev::UserExit:
                if (UsersScreen() && !m_bStorm && Chance(1, 2))
                    return event;
                break;
            case Ev::Lock:
            case Ev::SecureDesktop:
            case Ev::Disconnect:
            case Ev::FullScreenWithMode:
            case Ev::FullScreenWithoutMode:
                if (machine.hold == Hold::None)
                    return event;
                break;
            case Ev::SessionEndCancelled:
                if (app && !m_Player.quit)
                    return event;
                break;
            case Ev::SessionEnds:
            case Ev::SessionEndsCloseApp:
                if (app && !m_Player.quit && !m_bStorm && Chance(1, 4))
                    return event;
                break;
            case Ev::ScreensaverStarts:
                if (!machine.screensaver)
                    return event;
                break;
            case Ev::Sleep:
            case Ev::TickWrap:
                if (!m_bStorm && Chance(1, 2))
                    return event;
                break;
            case Ev::DisplayDark:
                if (machine.displayLit && !IsPending(Ev::DisplayLit))
                    return event;
                break;
            case Ev::LayoutChange:
            case Ev::StagedDock:
                if (!IsPending(Ev::LayoutRevert) && !IsPending(Ev::StagedDockSecond) && !displays.second)
                    return event;
                break;
            case Ev::Dock:
                if (!displays.second && !IsPending(Ev::StagedDockSecond))
                    return event;
                break;
            case Ev::Undock:
                if (displays.second && !IsPending(Ev::StagedDockSecond))
                    return event;
                break;
            case Ev::ShellRestart:
            case Ev::ShellHang:
                if (machine.desktopThere && !machine.shellHung)
                    return event;
                break;
            case Ev::DeviceLost:
            case Ev::ResetRefused:
                if (!machine.deviceLost && !machine.resetRefused && app && !m_Player.quit)
                    return event;
                break;
            case Ev::OutputLost:
            case Ev::AudioServiceRestart:
            case Ev::OutputExclusive:
                if (machine.OutputPlays())
                    return event;
                break;
            default:
                // The ends come as their episodes schedule them; a lock at a creation only with one.
                break;
            }
        }
    }

    void Apply(Ev event)
    {
        Record(event);
        switch (event)
        {
        case Ev::UserStart:
            if (MenuOffers(kTrayStart))
            {
                Tray(kTrayStart);
                m_bUserStart = true;
                m_bChainStopped = false;
            }
            break;
        case Ev::UserStop:
            if (MenuOffers(kTrayStop))
            {
                Tray(kTrayStop);
                m_bUserStart = false;
            }
            break;
        case Ev::UserRestart:
            Tray(kTrayRestart);
            m_bUserStart = true;
            m_bChainStopped = false;
            break;
        case Ev::UserExit:
            Tray(kTrayExit);
            break;
        case Ev::UserSounds:
            if (MenuOffers(kTraySounds))
                Tray(kTraySounds);
            break;
        case Ev::UserMusic:
            if (MenuOffers(kTrayMusic))
                Tray(kTrayMusic);
            break;
        case Ev::UserMKey:
            app->OnHotKey('M');
            m_Player.userMuted = !m_Player.userMuted;
            break;
        case Ev::Lock:
            BeginHold(Hold::Locked, Ev::Unlock, 1, 300);
            break;
        case Ev::SecureDesktop:
            BeginHold(Hold::SecureDesktop, Ev::SecureDesktopEnds, 1, 20);
            break;
        case Ev::Disconnect:
            BeginHold(Hold::Disconnected, Ev::Reconnect, 1, 600);
            break;
        case Ev::FullScreenWithMode:
            BeginHold(Hold::FullScreen, Ev::FullScreenEnds, 2, 300);
            // The game's own mode, put back as it ends.
            m_GameWidth = 64;
            Widen();
            break;
        case Ev::FullScreenWithoutMode:
            BeginHold(Hold::FullScreen, Ev::FullScreenEnds, 2, 300);
            break;
        case Ev::Unlock:
        case Ev::SecureDesktopEnds:
        case Ev::Reconnect:
            machine.hold = Hold::None;
            break;
        case Ev::FullScreenEnds:
            machine.hold = Hold::None;
            m_GameWidth = 0;
            Widen();
            break;
        case Ev::SessionEndCancelled:
            EndSession(FALSE, Chance(1, 2) ? static_cast<LPARAM>(ENDSESSION_CLOSEAPP) : 0);
            break;
        case Ev::SessionEnds:
            EndSession(TRUE, 0);
            break;
        case Ev::SessionEndsCloseApp:
            EndSession(TRUE, static_cast<LPARAM>(ENDSESSION_CLOSEAPP));
            break;
        case Ev::ScreensaverStarts:
            machine.screensaver = true;
            power.screenSaverRunning = true;
            m_ScreensaverPasses = 0;
            if (app && app->m_hWnd && !m_bSettingUp)
                SetEvent(app->GetPauseEvent());
            Schedule(Ev::ScreensaverEnds, Between(1, 600));
            break;
        case Ev::ScreensaverEnds:
            machine.screensaver = false;
            power.screenSaverRunning = false;
            break;
        case Ev::Sleep:
            Advance(Between(60, 3 * 24 * 3600) * 1000u);
            break;
        case Ev::TickWrap: {
            // The count runs on to a few minutes before its wrap: up to 49.7 days of sleep.
            const DWORD beforeWrap = Between(0, 600) * 1000u;
            if (ticks.tick < 0xFFFFFFFFu - beforeWrap)
                Advance(0xFFFFFFFFu - beforeWrap - ticks.tick);
            break;
        }
        case Ev::DisplayDark:
            machine.displayLit = false;
            if (app && app->m_hWnd && !m_bSettingUp)
                DisplayNotice(false);
            Schedule(Ev::DisplayLit, Between(1, 900));
            break;
        case Ev::DisplayLit:
            machine.displayLit = true;
            if (app && app->m_hWnd && !m_bSettingUp)
                DisplayNotice(true);
            break;
        case Ev::LayoutChange:
            m_TryWidth = 16;
            Widen();
            Schedule(Ev::LayoutRevert, 5);
            break;
        case Ev::LayoutRevert:
            m_TryWidth = 0;
            Widen();
            break;
        case Ev::Dock:
            displays.second = true;
            break;
        case Ev::Undock:
            displays.second = false;
            m_DockWidth = 0;
            Widen();
            break;
        case Ev::StagedDock:
            displays.second = true;
            Schedule(Ev::StagedDockSecond, 4);
            break;
        case Ev::StagedDockSecond:
            // The docked display's own resolution, set a moment after it came.
            m_DockWidth = 32;
            Widen();
            break;
        case Ev::ShellRestart:
            ShellGoes();
            Schedule(Ev::DesktopBack, Between(0, 45));
            break;
        case Ev::DesktopBack:
            ShellBack();
            break;
        case Ev::ShellHang:
            machine.shellHung = true;
            Schedule(Ev::ShellAnswers, Between(0, 15));
            break;
        case Ev::ShellAnswers:
            machine.shellHung = false;
            break;
        case Ev::DeviceLost:
            machine.deviceLost = true;
            device.resetDue = true;
            Schedule(Ev::DeviceBack, Between(1, 60));
            break;
        case Ev::DeviceBack:
            machine.deviceLost = false;
            break;
        case Ev::ResetRefused:
            machine.resetRefused = true;
            device.resetDue = true;
            Schedule(Ev::ResetWorks, Between(5, 30));
            break;
        case Ev::ResetWorks:
            machine.resetRefused = false;
            break;
        case Ev::OutputLost:
            machine.outputPresent = false;
            SoundChanges();
            Schedule(Chance(1, 2) ? Ev::OutputBackSame : Ev::OutputBackAnother, Between(1, 60));
            break;
        case Ev::OutputBackSame:
            machine.outputPresent = true;
            break;
        case Ev::OutputBackAnother:
            machine.outputPresent = true;
            machine.output = machine.output == "{0.0.0.00000000}.{speakers}" ? "{0.0.0.00000000}.{headset}"
                                                                             : "{0.0.0.00000000}.{speakers}";
            break;
        case Ev::AudioServiceRestart:
            machine.audioServiceDown = true;
            SoundChanges();
            Schedule(Ev::AudioServiceBack, Between(1, 10));
            break;
        case Ev::AudioServiceBack:
            machine.audioServiceDown = false;
            break;
        case Ev::OutputExclusive:
            machine.outputExclusive = true;
            SoundChanges();
            Schedule(Ev::OutputGivenBack, Between(1, 120));
            break;
        case Ev::OutputGivenBack:
            machine.outputExclusive = false;
            break;
        case Ev::LockAtCreation:
        case Ev::Count:
            break;
        }
        SeeOverlaps();
    }

    // The system's own display as the dock, a layout the user tries, and a full-screen game's mode set it.
    void Widen() { displays.extraWidth = m_DockWidth + m_TryWidth + m_GameWidth; }

    void ShellGoes()
    {
        machine.desktopThere = false;
        area.ShellGoes();
        // In the desktop's own child window the wallpaper's window goes with the desktop.
        if (IsChild() && desktop.behindIcons)
            DestroyWindow(desktop.behindIcons);
        if (app && !m_bSettingUp)
            Pump();
    }

    void ShellBack()
    {
        machine.desktopThere = true;
        area.ShellBack();
        if (IsChild())
        {
            desktop.Destroy();
            desktop.Build();
        }
        // The new taskbar tells every top-level window it is there.
        if (app && app->m_hWnd && !m_bSettingUp && app->GetTaskbarCreatedMessage() != 0)
            SendMessageA(app->m_hWnd, app->GetTaskbarCreatedMessage(), 0, 0);
    }

    // Windows ends, or asks to end, the session. The overlay's top-level window hears it; the desktop's own child
    // window does not, and its process simply ends with the session.
    void EndSession(BOOL ending, LPARAM flags)
    {
        if (!app || m_Player.quit)
            return;
        if (!IsChild() && app->m_hWnd)
        {
            SendMessageA(app->m_hWnd, WM_QUERYENDSESSION, 0, flags);
            SendMessageA(app->m_hWnd, WM_ENDSESSION, ending, flags);
        }
        if (!ending)
            return;
        if (!IsChild())
        {
            EXPECT_FALSE(area.Has(app->m_hWnd)) << "the session ended with the icon there" << Trail();
            ExpectUsersDesktop("the session's end");
        }
        // The process ends with the session; the next logon finds a new shell, the screen the user's, and starts
        // the wallpaper.
        CloseShell(app);
        renderer = nullptr;
        TakeQuit();
        area.Clear();
        std::vector<Ev> ends;
        for (const PendingEnd& pending : m_Pending)
        {
            if (pending.event == Ev::Unlock || pending.event == Ev::Reconnect ||
                pending.event == Ev::SecureDesktopEnds || pending.event == Ev::FullScreenEnds ||
                pending.event == Ev::ScreensaverEnds)
                ends.push_back(pending.event);
        }
        for (Ev end : ends)
        {
            m_Pending.erase(std::find_if(m_Pending.begin(), m_Pending.end(),
                                         [end](const PendingEnd& p) { return p.event == end; }));
            Apply(end);
        }
        ExpectUsersDesktop("after the session");
        m_NextPlayerPass = m_Pass + Between(1, 5);
        m_bUserStart = true;
        m_bChainStopped = false;
    }

    // Runs `events` events and the quiet moments between them.
    void Walk(size_t events)
    {
        StartPlayer("/w");
        ASSERT_FALSE(HasFatalFailure());
        // The first failure ends the walk: what follows it is no longer the machine the walk models.
        while (figures.events < events && !HasFailure())
        {
            // Now and then a storm: one recovery after another while the user is away, each given the time to
            // restart, until the chain of restarts ends for the picture or drops the sound.
            if (figures.events >= m_NextStorm)
            {
                m_NextStorm += kEventsBetweenStorms;
                Storm(m_bSoundStormNext);
                m_bSoundStormNext = !m_bSoundStormNext;
                if (HasFatalFailure())
                    return;
            }
            const std::uint32_t passes = Between(0, 10);
            for (std::uint32_t i = 0; i < passes && !HasFatalFailure(); ++i)
            {
                Pass();
                EndDueEpisodes(false);
            }
            if (HasFatalFailure())
                return;
            if (!m_Pending.empty() && Chance(1, 3))
            {
                // An episode ends: its own time, or sooner.
                const size_t at = m_Random() % m_Pending.size();
                const Ev end = m_Pending[at].event;
                m_Pending.erase(m_Pending.begin() + static_cast<std::ptrdiff_t>(at));
                Apply(end);
            }
            else if (!CoverOverlap())
            {
                Apply(Draw());
            }
            Pass();
            EndDueEpisodes(false);
            if (Calm() && Chance(1, 3))
                QuietCheck();
        }
    }

    // While a recovery runs, a session event it has not yet met begins now and then: each pair meets in every
    // seed's walk.
    bool CoverOverlap()
    {
        if (!Chance(1, 2))
            return false;
        bool recovering[static_cast<size_t>(Recovery::Count)] = {};
        recovering[static_cast<size_t>(Recovery::Display)] = IsPending(Ev::LayoutRevert) ||
                                                             IsPending(Ev::StagedDockSecond) ||
                                                             (app && app->m_pD3D && app->HasDisplayLayoutChanged());
        recovering[static_cast<size_t>(Recovery::Shell)] = !machine.desktopThere || machine.shellHung;
        recovering[static_cast<size_t>(Recovery::Device)] = machine.deviceLost || machine.resetRefused;
        recovering[static_cast<size_t>(Recovery::Sound)] = !machine.OutputPlays();
        for (size_t r = 0; r < static_cast<size_t>(Recovery::Count); ++r)
        {
            if (!recovering[r])
                continue;
            for (size_t s = 0; s < static_cast<size_t>(Session::Count); ++s)
            {
                if (figures.overlaps[s][r])
                    continue;
                switch (static_cast<Session>(s))
                {
                case Session::Lock:
                case Session::SecureDesktop:
                case Session::Disconnect:
                    if (machine.hold != Hold::None)
                        continue;
                    Apply(s == 0 ? Ev::Lock : s == 1 ? Ev::SecureDesktop : Ev::Disconnect);
                    return true;
                case Session::Screensaver:
                    if (machine.screensaver)
                        continue;
                    Apply(Ev::ScreensaverStarts);
                    return true;
                case Session::SessionEnd:
                    if (!app || m_Player.quit)
                        continue;
                    Apply(Chance(1, 2) ? Ev::SessionEndCancelled : Ev::SessionEnds);
                    return true;
                case Session::Count:
                    break;
                }
            }
        }
        return false;
    }

    // Passes until every episode has ended, then `passes` more.
    void PassesUntilCalm(int passes)
    {
        while (!m_Pending.empty() && !HasFatalFailure())
        {
            Pass();
            EndDueEpisodes(false);
        }
        for (int i = 0; i < passes && !HasFatalFailure(); ++i)
        {
            Pass();
            EndDueEpisodes(false);
        }
    }

    void Storm(bool sound)
    {
        // A storm needs a wallpaper that runs, and for the sound one that plays it.
        PassesUntilCalm(kQuietPasses);
        if (!app || !m_bUserStart || m_bChainStopped || app->IsWallpaperStopped())
        {
            Apply(Ev::UserRestart);
            PassesUntilCalm(kQuietPasses);
        }
        if (sound && !SettingOn("MusicInWallpaper") && app && MenuOffers(kTrayMusic))
            Apply(Ev::UserMusic);
        m_bStorm = true;
        for (int round = 0; round < kStormRounds && !HasFatalFailure(); ++round)
        {
            static const Ev kPicture[] = {Ev::LayoutChange, Ev::Dock, Ev::Undock, Ev::StagedDock, Ev::ResetRefused};
            static const Ev kSound[] = {Ev::OutputLost, Ev::AudioServiceRestart, Ev::OutputExclusive};
            Ev event = sound ? kSound[m_Random() % 3] : kPicture[m_Random() % 5];
            if (event == Ev::Dock && displays.second)
                event = Ev::Undock;
            else if (event == Ev::Undock && !displays.second)
                event = Ev::Dock;
            else if ((event == Ev::LayoutChange || event == Ev::StagedDock) && displays.second)
                event = Ev::Undock;
            if (event == Ev::ResetRefused)
            {
                // A refusal long enough to restart for.
                Apply(event);
                m_Pending.back().pass = m_Pass + 25;
            }
            else
            {
                Apply(event);
            }
            PassesUntilCalm(sound ? 25 : 6);
        }
        m_bStorm = false;
        if (Calm() && !HasFatalFailure())
            QuietCheck();
    }

    void ExpectCoverage()
    {
        for (size_t e = 0; e < static_cast<size_t>(Ev::Count); ++e)
            EXPECT_LE(1u, figures.eventCounts[e]) << "never happened: " << kEventNames[e];
        for (size_t s = 0; s < static_cast<size_t>(Session::Count); ++s)
        {
            for (size_t r = 0; r < static_cast<size_t>(Recovery::Count); ++r)
                EXPECT_TRUE(figures.overlaps[s][r]) << "no " << kSessionNames[s] << " during a " << kRecoveryNames[r];
        }
        // The overlay's window outlives a restarted shell: only the desktop's own child window restarts for it.
        for (const char* reason : {"display", "device", "sound"})
            EXPECT_LE(1u, figures.restartsByReason[reason]) << "no restart for " << reason;
        if (IsChild())
        {
            EXPECT_LE(1u, figures.restartsByReason["shell"]) << "no restart for the shell";
        }
        EXPECT_LE(1u, figures.pictureChainEnds + figures.shellChainEnds) << "no chain's end for the picture";
        EXPECT_LE(1u, figures.soundDrops) << "the sound was never dropped";
        EXPECT_LE(20u, figures.quietChecks);
    }

    void Report(double seconds) const
    {
        std::ostringstream out;
        out << "walk " << (IsChild() ? "Child" : "Overlay") << " seed " << m_Seed << ": " << figures.events
            << " events, " << figures.players << " players, " << figures.quietChecks << " quiet checks, " << seconds
            << " s; restarts:";
        for (const auto& reason : figures.restartsByReason)
            out << " " << reason.first << " " << reason.second;
        out << "; chain ends: picture " << figures.pictureChainEnds << ", shell " << figures.shellChainEnds
            << ", sound drops " << figures.soundDrops << ", held creations " << figures.heldCreations << "; lines "
            << figures.linesAfterSetUp << " ("
            << static_cast<double>(figures.linesAfterSetUp) / static_cast<double>(std::max<size_t>(1, figures.events))
            << " per event, at most " << figures.mostLinesForOneEvent << ")";
        std::string most;
        size_t mostCount = 0;
        for (const auto& line : figures.lineCounts)
        {
            if (line.second > mostCount)
            {
                most = line.first;
                mostCount = line.second;
            }
        }
        out << "; most frequent line (" << mostCount << "): " << most;
        std::printf("%s\n", out.str().c_str());
    }

    struct PendingEnd
    {
        std::uint32_t pass;
        Ev event;
    };
    // What a new process has of its own.
    struct PlayerState
    {
        bool quit = false;
        int passesSinceStart = 0;
        bool soundDevice = false;
        bool soundBroken = false;
        bool music = false;
        bool userMuted = false;
        bool soundDropped = false;
        bool chainStopped = false;
        int passes = 0;
        bool ending = false;
        int drops = 0;
        int balloons = 0;
        int framesSinceCheck = 0;
    };

    TickCountStandIn ticks;
    MachineState machine;
    MachineDevice device{machine, ticks};
    DisplayStandIn displays;
    NotificationArea area;
    WalkFigures figures;

  private:
    std::uint32_t m_Seed = 0;
    std::mt19937 m_Random;
    std::vector<PendingEnd> m_Pending;
    PlayerState m_Player;
    std::uint32_t m_Pass = 0;
    std::uint32_t m_NextPlayerPass = 0;
    int m_ScreensaverPasses = 0;
    LONG m_DockWidth = 0;
    LONG m_TryWidth = 0;
    LONG m_GameWidth = 0;
    bool m_bSettingUp = false;
    bool m_bLockAtCreation = false;
    bool m_bHeldCreationThisPlayer = false;
    // The user's last choice, and a chain's end that stopped it since.
    bool m_bUserStart = true;
    bool m_bChainStopped = false;
    bool m_bStorm = false;
    size_t m_NextStorm = kEventsBetweenStorms / 2;
    bool m_bSoundStormNext = false;
    Ev m_LastEvent = Ev::UserStart;
    size_t m_RestartsSinceEvent = 0;
    size_t m_LinesSinceEvent = 0;
    std::map<std::string, int> m_SameLines;
    std::string m_PendingLine;
    std::deque<std::string> m_Trail;
};

TEST_P(WallpaperLifeWalk, EveryRecoveryEndsAsTheUserChose)
{
    const size_t events = EnvCount("TARNWICK_LIFE_WALK_EVENTS", 600);
    const auto started = std::chrono::steady_clock::now();
    Walk(events);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    Report(seconds);
    // A walk that ended at a failure did not get to cover the rest.
    if (!HasFailure())
        ExpectCoverage();
}

// Each seed's walk takes about 80 seconds in the 64-bit tree here: four fill the five minutes the walk is given.
INSTANTIATE_TEST_SUITE_P(Shell, WallpaperLifeWalk,
                         testing::Values(WalkCase{false, 20261218u}, WalkCase{true, 20261218u}, WalkCase{false, 96u},
                                         WalkCase{true, 96u}),
                         [](const testing::TestParamInfo<WalkCase>& info) {
                             return std::string(info.param.child ? "Child" : "Overlay") +
                                    std::to_string(info.param.seed);
                         });
