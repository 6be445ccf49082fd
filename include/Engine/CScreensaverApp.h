#pragma once
// The player's application shell: between the Direct3D frame and the scene application. It decides the mode
// (screensaver or wallpaper), keeps one instance per mode, owns the settings and tuning trees, the scene, the
// overlay text and the hot keys, and ends a screensaver on the user's input.
#include "Engine/CD3DApplication.h"
#include "Engine/CLocalTimer.h"
#include "Engine/CSystemClock.h"
#include "Engine/HotKey.h"
#include "Engine/Map.h"
#include "Engine/Node.h"
#include "Engine/Scene.h"
#include "Engine/SoundObject.h"
#include "Engine/TuningControl.h"

#include <shellapi.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CachedText;
class CDeviceStateCache;
class Font;
class IShellMusicPlayer;
class CControlledCamera;

// The value name of the start-with-Windows entry under the user's Run key.
extern std::string g_AutostartValueName;

class CScreensaverApp : public CD3DApplication,
                        public TuningControl::CChangeHandler,
                        public Scene::CLoadingProgressHandler,
                        public SoundObject::CLoadingProgressHandler,
                        public Map::CTextureSizeModifier
{
  public:
    // Where the shell reads and writes outside itself. Tests point every entry at places of their own; an
    // empty folder means the system's.
    struct Locations
    {
        HKEY registryRoot = HKEY_LOCAL_MACHINE;
        // The maker's key; the product key is this, a backslash and the screensaver title.
        std::string makerKey = "Software\\Quorvane";
        // Followed by the screensaver title and "_is1" or " and Animated Wallpaper_is1".
        std::string uninstallKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
        // The executable whose other instances may be ended; empty means this process's own.
        std::string ownExecutable;
        std::string systemFolder;
        std::string windowsFolder;
        std::string programFilesFolder;
        std::string tempFolder;
        // The module whose resources hold the build hash; none means the executable.
        HMODULE resourceModule = nullptr;
        // The user's own keys: the start-with-Windows value and the desktop wallpaper the wallpaper watches.
        HKEY userRoot = HKEY_CURRENT_USER;
        std::string runKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
        std::string desktopKey = "Control Panel\\Desktop";
        // The code page the paths above and those read from the registry are in; 0 is the system's ANSI one.
        unsigned pathCodePage = 0;
    };
    // What every new shell starts from; tests change it before they build one.
    static Locations& DefaultLocations();

    // Calls into the system that tests must be able to replace. The defaults call the system.
    struct ShellCalls
    {
        // CreateProcessA with the given application name and command line; the caller closes the handles.
        std::function<BOOL(const char* applicationName, char* commandLine, PROCESS_INFORMATION* started)> createProcess;
        // ShellExecuteA "open" of a file, owned by the desktop window.
        std::function<void(const char* file)> shellOpen;
        // The file-system name of the system drive ("NTFS", "FAT32"); empty when it cannot be read.
        std::function<std::string()> systemDriveFileSystem;
        // The process's command line, where the diagnostic switches are looked for.
        std::function<std::string()> processCommandLine;
        // The screenshot of the P key (Screenshot); it throws on every failure.
        std::function<int(UINT adapter, bool ordinalIsSwapChain, IDirect3DDevice9* device, const char* prefix,
                          const char* fileName)>
            screenshot;

        ShellCalls();
    };

    // The sound subsystem as the shell uses it. Until a sound subsystem is linked in, the defaults report no
    // sound device and create no music player.
    struct SoundCalls
    {
        // Opens DirectSound with its primary buffer and listener for the window; negative on failure.
        std::function<HRESULT(HWND window)> initDirectSound;
        std::function<HRESULT(float factor)> setDistanceFactor;
        // Position, front and top of the listener; zero velocity and no Doppler effect.
        std::function<void(const D3DXVECTOR3& position, const D3DXVECTOR3& front, const D3DXVECTOR3& top)> setListener;
        // SoundObject::Update of every live sound object, in registry order.
        std::function<void()> updateSoundObjects;
        // Mutes or un-mutes every live sound object.
        std::function<void()> toggleMuteAll;
        // A new music player, owned by the caller; none when there is no music.
        std::function<IShellMusicPlayer*()> createMusicPlayer;
        // Closes DirectSound after the last sound and track are gone.
        std::function<void()> releaseDirectSound;
        // The sound layer's calls to the device since the last take: how many were made, how many failed.
        std::function<SoundCallCount()> takeCallCount;
        // From now on the sound layer makes no call to the device but to release it.
        std::function<void()> dropDevice;
        // Whether the system's default sound output plays now: a device and a short silent buffer made on it for
        // the window, played and released (ProbeSoundOutput). Quiet.
        std::function<bool(HWND window)> probeOutput;

        SoundCalls();
    };

    // What the system answers on whether the screen is the user's now. Each answer is kept raw, as the system gave
    // it, so that the rule that reads them (IsScreenHeldBy) can be tried on answers this machine never gives.
    struct ScreenHoldAnswers
    {
        // This session's connect state (a WTS_CONNECTSTATE_CLASS); unread when the query failed.
        bool connectStateRead = false;
        int connectState = 0;
        // The desktop that receives the user's input, by name, or the error that kept it from being opened.
        bool inputDesktopOpened = false;
        DWORD inputDesktopError = 0;
        std::string inputDesktopName;
        // This thread's own desktop by name; empty when it could not be read.
        std::string threadDesktopName;
        // SHQueryUserNotificationState: its result and the state it answered (a QUERY_USER_NOTIFICATION_STATE).
        HRESULT notificationResult = E_FAIL;
        int notificationState = 0;
        // The product's screensaver runs (its mutex exists).
        bool screensaverRuns = false;
    };

    // The tray and desktop calls of wallpaper mode that tests replace. The defaults call the system.
    struct WallpaperCalls
    {
        // Shell_NotifyIconA.
        std::function<BOOL(DWORD message, NOTIFYICONDATAA* data)> notifyIcon;
        // DwmIsCompositionEnabled reports composition on.
        std::function<bool()> isCompositionEnabled;
        // True while a mutex of that name exists (OpenMutexA).
        std::function<bool(const char* name)> mutexExists;
        // ShellExecuteA "open" of a program with its parameters apart, owned by the desktop window.
        std::function<void(const char* file, const char* parameters)> shellOpen;
        // Shows the tray menu at the cursor, owned by the window; the chosen id, 0 when it was dismissed.
        std::function<UINT(HMENU menu, HWND owner)> trackMenu;
        // Milliseconds for the idle checks (timeGetTime).
        std::function<DWORD()> clock;
        // The window the desktop's own child window would go into now, as the frame's search finds it; none while
        // the desktop shell is away or does not answer. The shell's constructor points it at its own search.
        std::function<HWND()> findDesktopWindow;
        // The system's raw answers on whose the screen is now (ReadScreenHoldAnswers); the screensaver's mutex is
        // asked through mutexExists.
        std::function<ScreenHoldAnswers()> readScreenHold;
        // Waits up to the given time for the event (none: only the time); true when it was set.
        std::function<bool(HANDLE event, DWORD milliseconds)> waitForEvent;

        WallpaperCalls();
    };

    // Why the wallpaper restarted itself; the new player finds it on its command line.
    enum class RestartReason
    {
        None,
        Shell,
        Display,
        Device,
        Sound,
    };

    // One entry of the tray menu: a separator when the id is 0.
    struct TrayMenuItem
    {
        UINT id = 0;
        std::string text;
        UINT flags = 0;
    };

    explicit CScreensaverApp(const std::string& commandLine);
    ~CScreensaverApp() override;

    // The frame's operations the shell takes over.
    HRESULT InitBeforeDevice() override;
    HRESULT InitDeviceObjects() override;
    HRESULT RestoreDeviceObjects() override;
    // The scene application's.
    HRESULT UpdateScene() override = 0;
    HRESULT RenderScene() override;
    HRESULT DeleteResources() override;
    void SelectDisplayMode(uint32_t adapter) override;
    HRESULT Create(HINSTANCE instance) override;
    int Run() override;
    LRESULT MsgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    std::string TranslateText(const std::string& text) override;
    std::string GetAppName() override { return m_ProductName; }
    std::string GetAppId() override { return m_ProductId; }
    std::string GetAppVersion() override { return m_VersionText; }
    std::string GetLanguage() override;
    std::string GetBuildHash() override;

    // The shell's own operations, in the order of their slots.
    virtual void OnAfterUpdate() {}
    // One loading-screen frame for the given number of finished loading steps, when one is due.
    virtual void DrawLoadingScreen(int steps);
    // The hot-key list into the overlay text; positions in units of a 1024 x 768 screen.
    virtual void DrawHotKeyList(D3DCOLOR color, unsigned x, unsigned y, unsigned step);
    virtual void DrawLoadingScreenOverlay() {}
    virtual int GetMessageAlpha();
    virtual void ShowHelp();
    virtual std::string GetInstallPath(const std::string& fileName);
    virtual std::string FindExternalScene();
    virtual bool OnKeyDown(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnMouseMove(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnUserMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnDebugKey(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnTuningKey(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual HRESULT LoadScene() = 0;
    // Opens DirectSound for sounds and music as the settings allow, and creates the music player.
    virtual void InitSound();
    virtual int ReadSettings();
    virtual void SetDefaultSettings();
    // Sets the shell's sounds (only the 3-D ones when asked) to the given share of "SoundsVolumePercentage".
    virtual void SetSoundsVolume(int percent, bool only3D);
    // Stops and destroys the shell's sounds and the music player; the DirectSound device stays.
    virtual void ReleaseSound();
    virtual void DeleteSceneResources() = 0;
    // Keeps the 3-D listener on the current camera.
    virtual void UpdateSoundListener();
    virtual HRESULT DrawScene() = 0;
    virtual void ApplyTextureFiltering();
    virtual bool OnHotKey(LONG_PTR key);
    virtual void AddHotKey(int keyCode, int unused, UINT message, const std::string& keyName,
                           const std::string& description, const HotKey::Handler& handler, int argument);
    // After those: mutes or un-mutes every sound object, for the M key and the wallpaper's sound rules.
    virtual void ToggleMuteAllSounds();
    // The M key: the user's own mute on or off.
    void ToggleUserMute();
    // Brings the mutes of the sound effects and of the music to what the state asks, toggling only where what was
    // applied differs: muted while the user's M mute is on, and in wallpaper mode also while the wallpaper does not
    // run or its setting does not let them play. Runs after every event that can change one of those.
    void UpdateMutes();
    bool AreSoundsMuted() const { return m_bSoundsMuted; }
    bool IsMusicMuted() const { return m_bMusicMuted; }
    bool AreSoundsMutedByWallpaper() const { return m_bSoundsMutedByWallpaper; }
    bool IsMusicMutedByWallpaper() const { return m_bMusicMutedByWallpaper; }
    // A sound effect of the shell's own, listed and at the configured volume; a ".wav" or ".WAV" name is read as
    // WAVE, any other as Ogg Vorbis. Returned and listed even when it could not be loaded.
    SoundObject* CreateSound(const char* name, bool is3D, bool frequencyControl);
    SoundObject* CreateSound(const std::string& name, bool is3D, bool frequencyControl);
    // Whether the wallpaper plays its sounds and its music ("SoundsInWallpaper", "MusicInWallpaper" above 0).
    bool GetSoundsInWallpaper() const;
    bool GetMusicInWallpaper() const;
    // Scene units to metres from two markers one metre apart; markers in one place leave the default.
    void ApplyDistanceFactor(const D3DXVECTOR3& first, const D3DXVECTOR3& second);
    float GetMonitorAspectRatio();
    // Width / height of the current display mode of the adapter; false when it has none.
    bool GetDisplayModeAspect(uint32_t adapter, float& aspect);

    // The area the scene is drawn in while the widescreen emulation is on: bands above and below or left and
    // right of the normal aspect, never larger than the device's viewport.
    static D3DVIEWPORT9 ComputeEmulationViewport(const D3DVIEWPORT9& device, float normalAspect, float monitorAspect);
    // Where the loading picture goes on a back buffer of the given size: centred, scaled with the screen and
    // kept above the progress bar.
    static RECT ComputeLoadingPictureRect(float width, float height, UINT imageWidth, UINT imageHeight,
                                          float cameraAspect, float lowestBottom);
    // Scale of the overlay texts by back-buffer width: larger on small screens.
    float GetOverlayWidthFactor() const;
    // Tuning colour channels in 0..1 to one opaque Direct3D colour.
    static D3DCOLOR ToD3DColor(float r, float g, float b);
    // The tuning editor's look as the overlay draws it, read anew for every frame that shows the editor; its font
    // scale includes the overlay text scale.
    TuningControl::CDrawSettings ReadEditorStyle();

    // Secondary interfaces.
    void OnTuningValueChanged(const std::string&, const float&) override {}
    int OnLoadingProgress(unsigned index, unsigned count) override;
    // Sound loading advances the same loading screen.
    void OnSoundLoadingProgress(int index, int count) override;
    void ModifyTextureSize(const std::string& name, std::int32_t& width, std::int32_t& height) override;

    // Wallpaper mode: the tray icon and menu, the menu's commands, the pause while a screensaver runs, the watch
    // on the user's own wallpaper and the start-with-Windows value.
    UINT AddTrayIcon();
    BOOL RefreshTrayIcon();
    void RemoveTrayIcon();
    void ShowBalloon(const std::string& text, float seconds);
    // 0 when handled, -1 when the window procedure goes on with the message.
    int OnWallpaperMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    // A tray menu command as the window procedure receives it; unknown ids do nothing.
    void OnTrayCommand(UINT id);
    // The menu as it is to be shown now, texts translated.
    std::vector<TrayMenuItem> GetTrayMenuItems();
    void StartWallpaper();
    void StopWallpaper();
    // The tray's restart and the user's Start (no reason: a new chain), and the wallpaper's own for a reason with
    // its chain's `chainCount` restarts for the picture and `soundCount` for sound, this one included, the last at
    // the tick `chainTick`, stopped when this run is; the new player is told all of it on its command line. The
    // user's desktop comes back before the new player starts.
    void RestartWallpaper(RestartReason reason = RestartReason::None, unsigned chainCount = 0, DWORD chainTick = 0,
                          bool stopped = false, unsigned soundCount = 0);
    // The wallpaper's own restart (the desktop shell restarted, the display changed, the device cannot be reset, a
    // sound output plays again): asked for once per process. It continues the chain of restarts that started this
    // run when it comes within 10 minutes of the chain's last restart, else begins a new one. The chain counts the
    // restarts for the picture and those for sound apart; the ninth of either ends it instead, in its own way.
    void RestartForReason(RestartReason reason);
    // The ninth restart of a chain: a loop, which each reason ends in its own way.
    void EndRestartChain(RestartReason reason);
    RestartReason GetStartReason() const { return m_StartReason; }
    // The restarts for the picture (display, device, shell) in the chain that started this run, and those for sound;
    // both 0 when the run was not an automatic restart, the user's Start began a new chain since, or the chain's gap
    // passed.
    unsigned GetRestartChainCount() const { return m_RestartChainCount; }
    unsigned GetRestartSoundCount() const { return m_RestartSoundCount; }
    DWORD GetRestartChainTick() const { return m_RestartChainTick; }
    // The run was started stopped, as the run it replaces was.
    bool IsStartedStopped() const { return m_bStartStopped; }
    // What a new player is told after its program: " /w" follows the program, these follow " /w".
    static std::string BuildRestartSwitches(RestartReason reason, unsigned chainCount, DWORD chainTick, bool stopped,
                                            unsigned soundCount = 0);
    // A chain of restarts and the stopped state as a command line carries them.
    struct RestartChain
    {
        unsigned pictureCount = 0;
        unsigned soundCount = 0;
        DWORD tick = 0;
        bool stopped = false;
    };
    // The chain of restarts and the stopped state as the command line gives them (counts 0 when no chain is given; an
    // older player's chain, without the sound count, has no restarts for sound); false, with the chain's text, when
    // a chain is there but unreadable.
    static bool ReadRestartChain(const std::string& commandLine, RestartChain& chain, std::string& text);
    // The same for the picture's count alone.
    static bool ReadRestartChain(const std::string& commandLine, unsigned& count, DWORD& tick, bool& stopped,
                                 std::string& text);
    // The desktop took the wallpaper's window away (its shell restarted) rather than the player's own close.
    bool IsWindowGone() const { return m_bWindowGone; }
    // The screen is not the user's now: another session has it, a lock screen, the sign-in screen or a secure
    // desktop has the input, a full-screen program runs, or the product's screensaver does. Asked afresh at each
    // check; always false outside wallpaper mode. A restart, and a start's device, wait while it is held: a device
    // made there fails.
    bool IsScreenHeld();
    static bool IsScreenHeldBy(const ScreenHoldAnswers& answers);
    // The system's own answers but the screensaver's mutex.
    static ScreenHoldAnswers ReadScreenHoldAnswers();
    // A wallpaper start waits here, before its monitors are enumerated and its windows made, while the screen is
    // held; false when a second start of the wallpaper (the instance event) ended the wait, and with it the run.
    bool WaitWhileScreenHeld();
    void ExitWallpaper();
    // WM_ENDSESSION: a session that ends gets the run's end steps before the system ends the process.
    void OnEndSession(bool ending, LPARAM flags);
    // A wallpaper the display paused still runs: it comes back with the display.
    bool IsWallpaperStopped() const { return !m_bActive && !IsPausedByDisplay(); }
    // The wallpaper's part of every end the shell controls: the Run value, the tray icon and the user's desktop.
    void EndWallpaper();
    void ToggleSoundsInWallpaper();
    void ToggleMusicInWallpaper();
    // The idle check on the sound device in wallpaper mode: a device every call to which failed for 10 s is gone,
    // and the run then asks every 10 s, whatever its switches, whether the default output plays; one that plays at
    // two looks in a row restarts the wallpaper, only while it plays sounds or music.
    void CheckSoundDevice(DWORD step);
    // The end of the restarts for "sound": the rest of the run goes on without sound, the picture as before.
    void DropSoundForRun();
    bool IsSoundDeviceLost() const { return m_SoundWatch.gone; }
    bool IsWatchingForSoundOutput() const { return m_SoundWatch.watching; }
    bool IsSoundDropped() const { return m_SoundWatch.dropped; }
    void OnIdle() override;
    // The stop of a change of desktop composition: only when composition is not in the state the mode draws in.
    void StopForComposition();
    // The frame's wallpaper check: the user's own wallpaper changed, or, for the desktop's child window, which
    // hears no notice of it, composition went off.
    void CheckWallpaperEachFrame();
    // True when the user's wallpaper value changed since the last call.
    bool WatchDesktopWallpaper();
    // The user's wallpaper value as it is now counts as seen: no change is reported for it.
    void TakeWallpaperChangesAsSeen();
    void StartWallpaperWatch();
    void StopWallpaperWatch();
    void SyncAutostart();
    void WriteAutostart();
    // True when the Run entry still holds what this run last read or wrote (or is still missing as it was).
    bool IsAutostartEntryAsSeen() const;
    bool GetAutostart() const { return m_bAutostart; }
    void SetAutostart(bool on) { m_bAutostart = on; }
    void MarkAutostartChanged() { m_bAutostartChanged = true; }
    HWND GetCommandWindow() const { return m_hCommandWindow; }
    const NOTIFYICONDATAA& GetTrayIconData() const { return m_TrayIcon; }
    UINT GetTaskbarCreatedMessage() const { return m_TaskbarCreatedMessage; }
    bool IsPausedByScreensaver() const { return m_bPausedByScreensaver; }

    void KillStaleInstances();
    bool IsStartedByExplorer();
    void ResizeToClient();
    void SetupOverlayFont();
    // The shell's single-instance step of Create: false when another instance of the mode keeps running.
    bool AcquireSingleInstance();
    // The close request of the exit rules: no further frame, and WM_CLOSE to the window.
    void RequestClose(HWND hWnd);
    // The close that S pressed before the first frame asked for: on the loop's first pass after the set-up.
    void CloseForSettingsKey();
    // The reload message's identifier, 0 until Create registered it.
    UINT GetReloadMessage() const { return m_ReloadMessage; }
    // An integer of the settings tree; anything else counts as 0.
    int GetSettingInt(const std::string& name) const;
    // A percentage of the settings tree (a volume, the gamma control), held to 0-100 at every read.
    int GetSettingPercent(const std::string& name) const;
    std::string GetProductKey() const;
    const std::string& GetWindowTitle() const { return m_WindowTitle; }
    HANDLE GetInstanceMutex() const { return m_hInstanceMutex; }
    HANDLE GetInstanceEvent() const { return m_hInstanceEvent; }
    HANDLE GetPauseEvent() const { return m_hPauseEvent; }
    // The number of mip levels asked for when textures are created ("MipMapNumber").
    int GetMipMapNumber() const { return m_MipMapNumber; }

    Locations m_Locations;
    ShellCalls m_Shell;
    SoundCalls m_Sound;
    WallpaperCalls m_Wallpaper;

    // Identity.
    std::string m_ProductName = "Simple";
    std::string m_ScreensaverTitle;
    std::string m_WallpaperTitle;
    std::string m_ProductId = "simple";
    std::string m_VersionText;
    std::string m_BuildHash;

    Node m_Settings;
    TuningControl m_Tuning;
    Scene* m_pMainScene = nullptr;
    CLocalTimer m_SceneTimer;
    CDeviceStateCache* m_pStateCache = nullptr;
    // Built by the sound set-up, which then owns it; one set from outside is not owned.
    IShellMusicPlayer* m_pMusicPlayer = nullptr;
    bool m_bOwnsMusicPlayer = false;
    // The shell's own sound effects in creation order; a released one leaves an empty entry.
    std::vector<SoundObject*> m_Sounds;

    // Overlay text.
    std::unique_ptr<Font> m_pOverlayFont;
    std::unique_ptr<CachedText> m_pOverlayText;
    float m_OverlayColor[4] = {110.0f / 255.0f, 110.0f / 255.0f, 110.0f / 255.0f, 1.0f};
    float m_TextScaleFactors[5] = {1.5f, 1.35f, 1.2f, 1.1f, 1.0f};
    float m_TextScale = 1.0f;

    std::vector<HotKey> m_HotKeys;
    // Screenshots in a row that found no free file name; the run is logged once.
    unsigned m_ScreenshotNameFailures = 0;

    // Input.
    int m_FirstMouseX = -1;
    int m_FirstMouseY = -1;
    bool m_bFirstFrameDrawn = false;

    // Frame statistics.
    uint32_t m_FrameCount = 0;
    float m_LowestFPS = 0.0f;
    float m_HighestFPS = 0.0f;
    float m_StatisticsStartTime = 0.0f;

    // Display state the hot keys change.
    bool m_bShowFPS = false;
    bool m_bShowFPSChanged = false;
    bool m_bWidescreen = false;
    bool m_bWidescreenChanged = false;
    float m_CameraAspect = 4.0f / 3.0f;
    float m_NormalAspect = 1.6f;
    bool m_bDisableWidescreenKey = false;
    bool m_bDisableShowFPSKey = false;
    bool m_bDisableMuteKey = false;
    D3DCOLOR m_ClearColor = 0xFF000000;

    D3DVIEWPORT9 m_DeviceViewport = {};
    D3DVIEWPORT9 m_EmulationViewport = {};
    bool m_bTooWide = false;
    float m_GammaFactor = 1.0f;

    // Loading progress: the scene application sets the total, every loading step adds to the counter.
    uint32_t m_LoadingCounter = 0;
    uint32_t m_LoadingTotal = 0;
    // The last loading frame is captured here so that the frame can fade from it into the scene.
    bool m_bSplashScreen = true;

    bool m_bSoundWanted = true;
    bool m_bSoundInitialised = false;
    bool m_bMusicWanted = true;
    bool m_bMusicInitialised = false;

    bool m_bOpenSettings = false;
    bool m_bSettingsCloseRequested = false;
    int m_HighQualityTextures = 1;
    // "/a" was on the command line: the wallpaper writes its start-with-Windows entry.
    bool m_bAutostartSwitch = false;

    // The file name and resource of the loading picture; tests point them elsewhere.
    std::string m_LoadingPictureFile = "logo.jpg";
    HMODULE m_LoadingPictureModule = nullptr;
    // Timing of the loading screen's redraws: the tick count in milliseconds; timeGetTime by default.
    std::function<DWORD()> m_LoadingClock;

  protected:
    // The controlled camera when it is the scene's current camera, else none.
    virtual CControlledCamera* GetActiveControlledCamera();
    // The hand-controlled camera (the process's one, created from the given camera on first use), for F2.
    virtual Camera* GetControlledCameraFor(Camera* camera);
    // Opens the error report of a crashed run with its files; the crash report does not return.
    virtual void ShowCrashReport(const std::vector<std::string>& files);
    // The unhandled-exception filter and the fatal-error hook, once the log is open; they end the process.
    virtual void InstallCrashHandling();
    // The log file: "LogsRootDir" of the maker's key (else the system folder), the product name and ".log"; empty
    // when "DisableLogging" is "1". The run opens it, and a restarted player attaches it to the error report.
    std::string GetLogFilePath();
    void OpenLogFile();
    // A start that could not end the running player of its mode says so at the end of that player's log.
    void ReportInstanceNotEnded();
    // Starts the settings program; after the run the player waits for it, the tray does not.
    void StartSettingsProgram(bool waitForExit = true);
    std::string SystemFolder() const;
    std::string WindowsFolder() const;
    std::string OwnExecutable() const;

  private:
    bool CreateInstanceMutex(const char* name);
    void RegisterHotKeys();
    void ApplyFrameRateLimit();

    // Kept between loading-screen calls.
    struct LoadingScreenState
    {
        bool coloursRead = false;
        D3DCOLOR help = 0;
        D3DCOLOR progressText = 0;
        D3DCOLOR lineBackground = 0;
        D3DCOLOR lineForeground = 0;
        BYTE previousPercentage = 255;
        bool clockStarted = false;
        DWORD lastRedraw = 0;
        IDirect3DTexture9* picture = nullptr;
        bool pictureLoaded = false;
        RECT pictureRect = {};
        bool lowestBottomSet = false;
        float lowestBottom = 0.0f;
    };
    LoadingScreenState m_Loading;

    // Values the frame drawing reads once.
    struct OverlayValues
    {
        bool read = false;
        bool editorDraw = false;
        bool editorControl = false;
        float shadowX = 0.0f;
        float shadowY = 0.0f;
        D3DCOLOR textColor = 0xFF000000;
    };
    OverlayValues m_OverlayValues;
    bool m_bStatisticsStarted = false;
    bool m_bMemoryReported = false;
    bool m_bTuningEditor = true;

    // The help list's own clock and timing.
    std::unique_ptr<CLocalTimer> m_pHelpClock;
    bool m_bHelpFirstTime = true;
    float m_HelpLastDelay = 0.0f;
    float m_HelpLastDuration = 7.0f;

    std::string m_WindowTitle;
    HANDLE m_hInstanceMutex = nullptr;
    HANDLE m_hInstanceEvent = nullptr;
    HANDLE m_hPauseEvent = nullptr;
    UINT m_ReloadMessage = 0;
    bool m_bLanguageSelected = false;
    int m_MipMapNumber = 0;
    // The out-of-range percentages already reported, by name, so that a value read every frame is logged once.
    mutable std::map<std::string, int> m_ReportedPercentages;

    // The mutes as last applied, the user's own M mute, and the set-up's end, from which on they are applied: the
    // sounds and the music are all made then.
    bool m_bSoundsMuted = false;
    bool m_bMusicMuted = false;
    bool m_bUserMuted = false;
    bool m_bSoundSetUp = false;

    // Wallpaper mode.
    void ToggleWallpaperSetting(const char* name);
    // A stop while the scene loads holds past the set-up.
    void MarkStopWhileSettingUp();
    bool m_bPausedByScreensaver = false;
    // What of the applied mutes the wallpaper's own state asks for.
    bool m_bSoundsMutedByWallpaper = false;
    bool m_bMusicMutedByWallpaper = false;
    bool m_bSoundsItemShown = true;
    bool m_bMusicItemShown = true;
    NOTIFYICONDATAA m_TrayIcon = {};
    UINT m_TaskbarCreatedMessage = 0;
    HWND m_hCommandWindow = nullptr;
    bool m_bAutostart = false;
    bool m_bAutostartChanged = false;
    // False when the Run entry is missing or not a text.
    bool ReadAutostartEntry(std::string& command) const;
    // The Run entry as this run last read or wrote it.
    bool m_bAutostartEntryPresent = false;
    std::string m_AutostartEntry;
    std::string m_RememberedWallpaper;
    HANDLE m_hWallpaperChangeEvent = nullptr;
    HKEY m_hWatchedKey = nullptr;
    bool m_bIdleStamped = false;
    DWORD m_IdleStamp = 0;

    // Restarts and a window the desktop took away.
    static RestartReason ReadRestartReason(const std::string& commandLine, std::string& unknown);
    static const char* DescribeRestartReason(RestartReason reason);
    void LogStartReason();
    void GiveDesktopBack();
    // Ends the run as the window's close would: by the close when there is a window, else by the end steps here.
    void CloseRun();
    void EndRunWithoutWindow();
    void OnWindowGone();
    void WaitForDesktopWindow(DWORD step);
    void CheckDisplayLayout(DWORD step);
    // True while a restart at `tick` continues the chain that started this run.
    bool IsInRestartChain(DWORD tick) const;
    // Asked at every idle pass: a chain whose gap has passed is forgotten, so that the tick count's wrap, 49.7 days
    // on, cannot bring it back.
    void ForgetPassedRestartChain();
    // The stopped state a restart now carries: the user's or the guard's stop, not a pause.
    bool IsStoppedForRestart() const;
    // A run that pauses when its set-up ends while the screensaver runs, as the idle check pauses one.
    void PauseForScreensaver();
    void PauseIfScreensaverRunsAtStart();
    // A run started stopped: held stopped through the set-up, and stopped as the tray's Stop does at its end.
    void HoldStartStopped();
    void StopAfterStartStopped();
    RestartReason m_StartReason = RestartReason::None;
    std::string m_UnknownStartReason;
    unsigned m_RestartChainCount = 0;
    unsigned m_RestartSoundCount = 0;
    DWORD m_RestartChainTick = 0;
    std::string m_UnreadableRestartChain;
    bool m_bStartStopped = false;
    bool m_bStoppedWhenWindowWent = false;
    bool m_bRestartAsked = false;
    bool m_bWallpaperEnded = false;
    bool m_bWindowGone = false;
    bool m_bRunEnded = false;
    DWORD m_WindowGoneMs = 0;
    bool m_bDisplayChangeSeen = false;
    DWORD m_DisplayChangeHeldMs = 0;

    // The sound device's watch. It counts only while the wallpaper runs on the user's screen: outputs vanish for a
    // moment at a suspend.
    bool IsSoundWatchCounting();
    void StartSoundOutputWatch();
    // The watch's one line, once the wallpaper plays sounds or music.
    void AnnounceSoundOutputWatch();
    struct SoundDeviceWatch
    {
        DWORD failedMs = 0;
        bool gone = false;
        bool watching = false;
        DWORD sinceCheckMs = 0;
        // Looks in a row at which the default output played.
        unsigned playingLooks = 0;
        // The watch's line was written.
        bool announced = false;
        bool dropped = false;
    };
    SoundDeviceWatch m_SoundWatch;

    // A device that keeps refusing its reset.
    HRESULT CheckResetRefusal(HRESULT result);
    bool m_bResetRefused = false;
    TickBound m_ResetRefusedTime;
    // The device state cache's spell of failed resets the refusal is counted in.
    uint32_t m_ResetRefusedSpell = 0;
};

// The start-with-Windows command: the running player's full path in double quotes, a space and "/w".
std::string GetAutostartCommand();
// The tray menu's thread: shows the menu and posts the chosen command to the shell's command window.
DWORD WINAPI TrayIconThread(LPVOID request);
