#pragma once
// What the wallpaper tests give the shell in place of the desktop: desktop calls over a colour and a wallpaper that
// nothing outside the test changes, a renderer that draws nowhere, a music player that only counts its mute
// toggles, the system's side of the wallpaper's checks as the test moves it, and "/w" in the real frame loop with
// the test's steps on its idle passes.
#include "D3DApplication/LoopTestApplication.h"
#include "ShellTestApp.h"
#include "TestDesktop.h"

#include "Engine/DesktopRenderer.h"
#include "Engine/IShellMusicPlayer.h"
#include "Engine/RegistryUtils.h"
#include "Engine/RenderToDesktop.h"
#include "Engine/TimeUtils.h"

#include <dwmapi.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The desktop's values live under the test's own key, so the prefix's desktop is never touched.
inline RenderToDesktop::DesktopCalls FixedDesktopCalls(const ShellPlaces& places, const std::string& wallpaper)
{
    RenderToDesktop::DesktopCalls calls;
    calls.getBackgroundColor = []() { return COLORREF(RGB(1, 2, 3)); };
    calls.setBackgroundColor = [](COLORREF) { return TRUE; };
    calls.getWallpaper = [wallpaper]() { return wallpaper; };
    calls.setWallpaper = [](const std::string&) {};
    calls.invalidateScreen = []() {};
    calls.makeKeyBitmap = [](const std::string&) {};
    calls.registryRoot = HKEY_LOCAL_MACHINE;
    calls.desktopKey = places.key.Path("Desktop");
    calls.savedStateKey = places.key.Path("Saved");
    return calls;
}

// The same over a wallpaper and a colour the test holds: what the wallpaper puts on the desktop lands there.
inline RenderToDesktop::DesktopCalls HeldDesktopCalls(const ShellPlaces& places, std::string& wallpaper,
                                                      COLORREF& background)
{
    RenderToDesktop::DesktopCalls calls = FixedDesktopCalls(places, wallpaper);
    calls.getBackgroundColor = [&background]() { return background; };
    calls.setBackgroundColor = [&background](COLORREF color) {
        background = color;
        return TRUE;
    };
    calls.getWallpaper = [&wallpaper]() { return wallpaper; };
    calls.setWallpaper = [&wallpaper](const std::string& path) { wallpaper = path; };
    return calls;
}

class NullRenderer : public DesktopRenderer
{
  public:
    HRESULT Render(const BYTE*, UINT) override { return S_OK; }
    HRESULT SetColorKey(DWORD) override { return S_OK; }
};

// A renderer that draws nowhere and counts the frames and keys that reach it, and those that come while the
// wallpaper is stopped.
class CountingRenderer : public DesktopRenderer
{
  public:
    explicit CountingRenderer(std::function<bool()> stopped) : m_Stopped(std::move(stopped)) {}
    HRESULT Render(const BYTE*, UINT) override
    {
        ++frames;
        if (m_Stopped())
            ++framesWhileStopped;
        return S_OK;
    }
    HRESULT SetColorKey(DWORD) override
    {
        ++keys;
        if (m_Stopped())
            ++keysWhileStopped;
        return S_OK;
    }

    int frames = 0;
    int framesWhileStopped = 0;
    int keys = 0;
    int keysWhileStopped = 0;

  private:
    std::function<bool()> m_Stopped;
};

class MuteCountingMusic : public IShellMusicPlayer
{
  public:
    explicit MuteCountingMusic(int& toggles) : m_Toggles(toggles) {}
    void Stop(bool) override {}
    void SetVolume(int) override {}
    void ToggleMute() override { ++m_Toggles; }

  private:
    int& m_Toggles;
};

// "/w" on Windows 10 in the desktop's own child window: composition is on, and the wallpaper cannot switch it.
inline void UseDesktopChildWindow(ShellTestApp& app)
{
    app.m_System.useDesktopChildWindow = []() { return true; };
    app.m_System.windowsBuildNumber = []() { return DWORD(19045); };
    app.m_System.isWindows8OrLater = []() { return true; };
    app.m_System.setDesktopComposition = [](bool) { return false; };
    app.m_Wallpaper.isCompositionEnabled = []() { return true; };
}

// The system's side of the wallpaper's checks as the test moves it: desktop composition, which the wallpaper
// switches itself; a full-screen screensaver's mutex; the clock of the once-a-second checks; and the tray's
// balloons. The user's moves reach the shell as the system's notices do.
class WallpaperSystemStandIn
{
  protected:
    void InstallSystemStandIn(ShellTestApp& app)
    {
        m_pShell = &app;
        app.m_System.setDesktopComposition = [this](bool on) {
            composition = on;
            return true;
        };
        app.m_Wallpaper.isCompositionEnabled = [this]() { return composition; };
        app.m_Wallpaper.notifyIcon = [this](DWORD message, NOTIFYICONDATAA* data) {
            if (message == NIM_MODIFY && (data->uFlags & NIF_INFO) != 0)
                ++balloons;
            return TRUE;
        };
        app.m_Wallpaper.mutexExists = [this](const char*) { return screensaverRunning; };
        app.m_Wallpaper.clock = [this]() { return now; };
    }

    void Tray(UINT command) { SendMessageA(m_pShell->m_hWnd, WM_COMMAND, command, 0); }
    // As a starting screensaver does: its mutex exists and the wallpaper's pause event is set.
    void ScreensaverStarts()
    {
        screensaverRunning = true;
        SetEvent(m_pShell->GetPauseEvent());
    }
    void ScreensaverEnds() { screensaverRunning = false; }
    // The notice of composition as it is now, whoever switched it last.
    void CompositionNotice() { SendMessageA(m_pShell->m_hWnd, WM_DWMCOMPOSITIONCHANGED, 0, 0); }
    void SwitchComposition(bool on)
    {
        composition = on;
        CompositionNotice();
    }

    bool composition = true;
    bool screensaverRunning = false;
    DWORD now = 0;
    int balloons = 0;

  private:
    ShellTestApp* m_pShell = nullptr;
};

// The shell with a scene that keeps the frame clock's time of every update, and a hook at the start of every idle
// pass of the loop.
class WallpaperLoopApp : public ShellTestApp
{
  public:
    explicit WallpaperLoopApp(const std::string& commandLine = "/w") : ShellTestApp(commandLine) {}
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

// "/w" in the real frame loop, as the overlay or in the desktop's own child window, with the power calls, the
// system's side of the checks and the sound faked; the settings let the sound effects and the music play in the
// wallpaper. A test builds the desktop where the mode needs it, makes the shell, creates it, and runs its steps.
class WallpaperLoopTest : public WallpaperSystemStandIn
{
  protected:
    // Idle passes per step. A pass that finds the millisecond frame limiter not yet due presents nothing, and the
    // pass after it presents without drawing, so a running frame draws at least every third pass: twice in six. A
    // step that leaves the frame inactive ends after three, each of them a 100 ms sleep of the loop.
    static constexpr int kPassesPerStep = 6;
    static constexpr int kPassesPerInactiveStep = 3;
    // No script needs more passes; the loop ends by itself after these whatever happened.
    static constexpr int kWatchdogPasses = 200;

    // The desktop of the test's own that the child window goes into.
    void BuildDesktop()
    {
        desktop.Build();
        m_bDesktopBuilt = true;
        DrainShellMessages();
    }

    void MakeShell(bool child)
    {
        // The real-time frame clock: another test may have left the process in testing mode.
        g_bTestingMode = 0;
        m_bChild = child;
        m_pPlaces = std::make_unique<ShellPlaces>();
        m_pPlaces->SetProduct("SoundsInWallpaper", "2: 1");
        m_pPlaces->SetProduct("MusicInWallpaper", "2: 1");
        m_pPlaces->SetProduct("DisableSound", "2: 0");
        m_pPlaces->SetProduct("DisableMusic", "2: 0");
        app = std::make_unique<WallpaperLoopApp>();
        app->m_dwCreationWidth = 64;
        app->m_dwCreationHeight = 48;
        app->m_System.useDesktopChildWindow = [child]() { return child; };
        app->m_System.windowsBuildNumber = []() { return DWORD(19045); };
        app->m_System.isWindows8OrLater = []() { return true; };
        InstallSystemStandIn(*app);
        app->m_System.createRenderToDesktop = [this]() {
            auto state = std::make_unique<RenderToDesktop>(FixedDesktopCalls(*m_pPlaces, "C:\\Users\\me\\lake.jpg"));
            state->SetKeyBitmapPath("C:\\Player\\Background.bmp");
            return state;
        };
        app->m_System.initDesktopRenderer = [](RenderToDesktop& state, int, int) {
            state.SetRenderer(std::make_unique<NullRenderer>());
            return S_OK;
        };
        app->m_Sound.initDirectSound = [](HWND) { return S_OK; };
        app->m_Sound.toggleMuteAll = [this]() { ++soundToggles; };
        app->m_Sound.createMusicPlayer = [this]() -> IShellMusicPlayer* { return new MuteCountingMusic(musicToggles); };
    }

    // Frames as fast as the limiter's millisecond tick lets them come, at full brightness.
    void UnlimitFrames()
    {
        app->m_fFrameCap = 100000.0f;
        app->m_fFadeLevel = 1.0f;
    }

    void CloseLoop()
    {
        if (app)
        {
            // Neither the registration nor the monitor device is the system's.
            app->m_hPowerNotify = nullptr;
            app->m_hMonitorDevice = nullptr;
        }
        CloseShell(app);
        m_pPlaces.reset();
        if (m_bDesktopBuilt)
            desktop.Destroy();
    }

    // Composition as the mode cannot draw in (the overlay: on; the desktop's child window: off), and back.
    void LoseComposition() { SwitchComposition(!m_bChild); }
    void CompositionBack() { SwitchComposition(m_bChild); }

    // Runs `count` steps on the idle passes of the frame's own loop, every pass one of the wallpaper's
    // once-a-second checks: `apply` takes step i at the start of a pass, `settled` (where given) comes at the
    // step's next pass, when whatever the step changed has reached the clocks, and `see` once the step's passes
    // are done, with the count of scene updates before the step. Then the window closes.
    void RunStepsOnIdle(size_t count, const std::function<void(size_t)>& apply, const std::function<void(size_t)>& see,
                        const std::function<void()>& settled = nullptr)
    {
        const int steps = static_cast<int>(count);
        int passes = 0;
        int passesDone = 0;
        int current = -1;
        size_t framesBefore = 0;
        app->onIdle = [&]() {
            now += 2000;
            if (++passes > kWatchdogPasses)
            {
                PostQuitMessage(0);
                return;
            }
            if (current == steps)
                return;
            if (current >= 0)
            {
                ++passesDone;
                if (passesDone == 1 && settled)
                    settled();
                const int stepPasses = app->m_bActive ? kPassesPerStep : kPassesPerInactiveStep;
                if (passesDone < stepPasses)
                    return;
                see(framesBefore);
            }
            if (++current == steps)
            {
                PostMessageA(app->m_hWnd, WM_CLOSE, 0, 0);
                return;
            }
            framesBefore = app->sceneTimes.size();
            passesDone = 0;
            apply(static_cast<size_t>(current));
        };
        app->Run();
        app->onIdle = nullptr;
    }

    FakePowerControl power;
    ScopedPowerControl powerScope{&power};
    std::unique_ptr<ShellPlaces> m_pPlaces;
    std::unique_ptr<WallpaperLoopApp> app;
    TestDesktop desktop;
    int soundToggles = 0;
    int musicToggles = 0;

  private:
    bool m_bChild = false;
    bool m_bDesktopBuilt = false;
};

// One wallpaper player at a time driven step by step as the frame loop would drive it, without the real-time loop:
// the test's commands and messages, then one idle pass and one frame. In the overlay over a desktop the test holds
// (picture, colour, and the style under the test's own key) or in the desktop's own child window; the sounds and
// the music only count their mute toggles, and the settings let both play in the wallpaper until a test says
// otherwise.
class WallpaperStepTest : public WallpaperSystemStandIn
{
  protected:
    static constexpr const char* kKeyBitmap = "C:\\Player\\Background.bmp";
    static constexpr const char* kUserPicture = "C:\\Users\\me\\lake.jpg";
    static constexpr const char* kUserStyle = "10";
    static constexpr COLORREF kUserColour = RGB(1, 2, 3);

    // The test's own places, settings and user's desktop; false where the desktop's child window has no desktop of
    // the test's own to go into (the caller skips).
    bool PrepareWallpaper(bool child)
    {
        m_bChild = child;
        if (child)
        {
            if (TestDesktop::HasOwnShell())
                return false;
            desktop.Build();
            m_bDesktopBuilt = true;
            DrainShellMessages();
        }
        // The frames are drawn by the test on the real-time frame clock.
        g_bTestingMode = 0;
        power.powerNotify = reinterpret_cast<HPOWERNOTIFY>(0x1);
        m_pPlaces = std::make_unique<ShellPlaces>();
        SetSetting("SoundsInWallpaper", true);
        SetSetting("MusicInWallpaper", true);
        m_pPlaces->SetProduct("DisableSound", "2: 0");
        m_pPlaces->SetProduct("DisableMusic", "2: 0");
        SetDesktopValue("WallPaper", kUserPicture);
        SetDesktopValue("WallpaperStyle", kUserStyle);
        return true;
    }
    void EndWallpaper()
    {
        CloseShell(app);
        m_pPlaces.reset();
        if (m_bDesktopBuilt)
            desktop.Destroy();
        m_bDesktopBuilt = false;
    }

    // A new player, composition as its mode needs it; `whileLoading` runs while its scene loads, on a loading screen
    // that draws a frame at every loading step.
    void MakeShell(const std::function<void()>& whileLoading = nullptr)
    {
        MakeUncreatedShell(whileLoading);
        ASSERT_EQ(S_OK, app->Create(GetModuleHandleA(nullptr)));
        ASSERT_EQ(m_bChild, app->m_bDesktopChildWindow);
        ASSERT_TRUE(app->m_bWallpaperTargetInUse);
        app->m_fFadeLevel = 1.0f;
    }

    // The same player up to its Create, which the test calls; `beforeCreate` has run.
    void MakeUncreatedShell(const std::function<void()>& whileLoading = nullptr)
    {
        CloseShell(app);
        renderer = nullptr;
        soundToggles = 0;
        musicToggles = 0;
        // A new process finds the machine as the last one left it where the test says the machine lives on.
        if (!machineOutlivesPlayer)
        {
            composition = true;
            screensaverRunning = false;
            power.screenSaverRunning = false;
        }
        m_bOwnSwitchNotice = false;

        app = std::make_unique<WallpaperLoopApp>(shellCommandLine);
        app->m_dwCreationWidth = 64;
        app->m_dwCreationHeight = 48;
        const bool child = m_bChild;
        app->m_System.useDesktopChildWindow = [child]() { return child; };
        app->m_System.windowsBuildNumber = []() { return DWORD(19045); };
        app->m_System.isWindows8OrLater = []() { return true; };
        InstallSystemStandIn(*app);
        // The system tells a top-level window of the wallpaper's own switches too, once the switching call is done.
        app->m_System.setDesktopComposition = [this](bool on) {
            composition = on;
            m_bOwnSwitchNotice = true;
            return true;
        };
        app->m_System.createRenderToDesktop = [this]() {
            auto state = std::make_unique<RenderToDesktop>(HeldDesktopCalls(*m_pPlaces, wallpaper, background));
            state->SetKeyBitmapPath(kKeyBitmap);
            return state;
        };
        app->m_System.initDesktopRenderer = [this](RenderToDesktop& state, int, int) {
            auto made = std::make_unique<CountingRenderer>([this]() { return Stopped(); });
            renderer = made.get();
            state.SetRenderer(std::move(made));
            state.SetColorManagement(true);
            return S_OK;
        };
        app->m_Sound.initDirectSound = [](HWND) { return S_OK; };
        app->m_Sound.toggleMuteAll = [this]() { ++soundToggles; };
        app->m_Sound.createMusicPlayer = [this]() -> IShellMusicPlayer* { return new MuteCountingMusic(musicToggles); };
        app->onLoadScene = [this, whileLoading]() {
            // Each loading step moves the loading screen on by a percent, so each draws a frame.
            app->m_LoadingTotal = 100;
            app->m_LoadingClock = [this]() { return m_LoadingNow += 1000; };
            if (whileLoading)
                whileLoading();
        };
        if (beforeCreate)
            beforeCreate();
    }

    // Stopped as the wallpaper's outputs see it: while the scene loads, by a stop that came meanwhile.
    bool Stopped() const { return app->m_bSettingUpDevice ? app->m_bStoppedWhileSettingUp : app->IsWallpaperStopped(); }

    // What the system and the frame loop do after a step: the notice of the wallpaper's own composition switch
    // reaches the overlay's top-level window, an idle pass runs its once-a-second checks, and a running frame draws
    // and presents once. Whether it drew, presented and handed a frame to the overlay is kept.
    void Settle()
    {
        DeliverOwnSwitchNotice();
        now += 2000;
        app->OnIdle();
        drew = false;
        presented = false;
        handed = false;
        if (!app->m_bActive)
            return;
        const size_t updates = app->sceneTimes.size();
        const int frames = renderer ? renderer->frames : 0;
        EXPECT_EQ(S_OK, app->Render3DEnvironment());
        drew = app->sceneTimes.size() > updates;
        if (app->CanRender())
        {
            presented = true;
            EXPECT_EQ(S_OK, app->Present3DEnvironment());
            handed = renderer && renderer->frames > frames;
        }
    }

    // The loading screen's next step, as the scene's loading reports it: it draws on the desktop and lets the
    // window procedure run. True when a frame reached the overlay.
    bool LoadingStep(unsigned index)
    {
        DeliverOwnSwitchNotice();
        const int frames = renderer ? renderer->frames : 0;
        app->OnLoadingProgress(index, 100);
        return renderer && renderer->frames > frames;
    }

    void DeliverOwnSwitchNotice()
    {
        if (m_bOwnSwitchNotice && !m_bChild)
            CompositionNotice();
        m_bOwnSwitchNotice = false;
    }

    // The monitor's state as the system's notice gives it.
    void DisplayNotice(bool on)
    {
        POWERBROADCAST_SETTING notice = {};
        notice.PowerSetting = GUID_MONITOR_POWER_ON;
        notice.DataLength = sizeof(DWORD);
        notice.Data[0] = on ? 1 : 0;
        SendMessageA(app->m_hWnd, WM_POWERBROADCAST, PBT_POWERSETTINGCHANGE, reinterpret_cast<LPARAM>(&notice));
    }
    // As the settings program's OK does: the value written, then the reload message.
    void Reload(const char* name, bool on)
    {
        SetSetting(name, on);
        SendMessageA(app->m_hWnd, app->GetReloadMessage(), 0, 0);
    }

    void SetSetting(const char* name, bool on) { m_pPlaces->SetProduct(name, on ? "2: 1" : "2: 0"); }
    bool SettingOn(const char* name) const
    {
        std::string value;
        ReadRegistryString(HKEY_LOCAL_MACHINE, m_pPlaces->ProductKey().c_str(), name, value, true);
        return value == "2: 1";
    }
    void SetDesktopValue(const char* name, const std::string& value)
    {
        WriteRegistryValue(HKEY_LOCAL_MACHINE, m_pPlaces->key.Path("Desktop").c_str(), name, value.c_str(), false);
    }
    std::string DesktopValue(const char* name) const
    {
        std::string value;
        ReadRegistryString(HKEY_LOCAL_MACHINE, m_pPlaces->key.Path("Desktop").c_str(), name, value, false);
        return value;
    }
    bool SoundsMuted() const { return soundToggles % 2 == 1; }
    bool MusicMuted() const { return musicToggles % 2 == 1; }
    bool IsChild() const { return m_bChild; }

    std::unique_ptr<ShellPlaces> m_pPlaces;
    std::unique_ptr<WallpaperLoopApp> app;
    // The next player's command line, and what the test gives it before its Create.
    std::string shellCommandLine = "/w";
    std::function<void()> beforeCreate;
    // Composition and the screensaver are the machine's, not the player's: a new player finds them as they are.
    bool machineOutlivesPlayer = false;
    FakePowerControl power;
    ScopedPowerControl powerScope{&power};
    TestDesktop desktop;
    CountingRenderer* renderer = nullptr;
    // The desktop as the user sees it: the picture in use and the background colour.
    std::string wallpaper = kUserPicture;
    COLORREF background = kUserColour;
    int soundToggles = 0;
    int musicToggles = 0;
    bool drew = false;
    bool presented = false;
    bool handed = false;

  private:
    bool m_bChild = false;
    bool m_bDesktopBuilt = false;
    bool m_bOwnSwitchNotice = false;
    DWORD m_LoadingNow = 0;
};
