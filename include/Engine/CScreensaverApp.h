#pragma once
// The player's application shell: between the Direct3D frame and the scene application. It decides the mode
// (screensaver or wallpaper), keeps one instance per mode, owns the settings and tuning trees, the scene, the
// overlay text and the hot keys, and ends a screensaver on the user's input.
#include "Engine/CD3DApplication.h"
#include "Engine/CLocalTimer.h"
#include "Engine/HotKey.h"
#include "Engine/Map.h"
#include "Engine/Node.h"
#include "Engine/Scene.h"
#include "Engine/TuningControl.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class CachedText;
class CDeviceStateCache;
class Font;
class IShellMusicPlayer;
class IShellControlledCamera;

class CScreensaverApp : public CD3DApplication,
                        public TuningControl::CChangeHandler,
                        public Scene::CLoadingProgressHandler,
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

        ShellCalls();
    };

    explicit CScreensaverApp(const std::string& commandLine);
    ~CScreensaverApp() override;

    // The frame's operations the shell takes over.
    HRESULT InitBeforeDevice() override;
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

    // The shell's own operations.
    virtual void OnAfterUpdate() {}
    virtual int GetMessageAlpha();
    virtual std::string GetInstallPath(const std::string& fileName);
    virtual std::string FindExternalScene();
    virtual bool OnKeyDown(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnMouseMove(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnUserMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual HRESULT LoadScene() = 0;
    virtual int ReadSettings();
    virtual void SetDefaultSettings();
    // Sets every sound to the given share of its configured volume; the sound set-up fills it in.
    virtual void SetSoundsVolume(int percent, bool immediately);
    // Releases the sound objects and the music player; the sound set-up fills it in.
    virtual void ReleaseSound() {}
    virtual void DeleteSceneResources() = 0;
    virtual HRESULT DrawScene() = 0;
    virtual void ApplyTextureFiltering();
    virtual bool OnHotKey(LONG_PTR key);
    virtual void AddHotKey(int keyCode, int unused, UINT message, const std::string& keyName,
                           const std::string& description, const HotKey::Handler& handler, int argument);

    // Secondary interfaces.
    void OnTuningValueChanged(const std::string&, const float&) override {}
    void OnLoadingProgress(unsigned, unsigned) override {}
    void ModifyTextureSize(const std::string& name, std::int32_t& width, std::int32_t& height) override;

    void KillStaleInstances();
    bool IsStartedByExplorer();
    void ResizeToClient();
    void SetupOverlayFont();
    // The shell's single-instance step of Create: false when another instance of the mode keeps running.
    bool AcquireSingleInstance();
    // The close request of the exit rules: no further frame, and WM_CLOSE to the window.
    void RequestClose(HWND hWnd);
    // The reload message's identifier, 0 until Create registered it.
    UINT GetReloadMessage() const { return m_ReloadMessage; }
    // An integer of the settings tree; anything else counts as 0.
    int GetSettingInt(const std::string& name) const;
    std::string GetProductKey() const;
    const std::string& GetWindowTitle() const { return m_WindowTitle; }
    HANDLE GetInstanceMutex() const { return m_hInstanceMutex; }
    HANDLE GetInstanceEvent() const { return m_hInstanceEvent; }
    HANDLE GetPauseEvent() const { return m_hPauseEvent; }
    // The number of mip levels asked for when textures are created ("MipMapNumber").
    int GetMipMapNumber() const { return m_MipMapNumber; }

    Locations m_Locations;
    ShellCalls m_Shell;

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
    // Built by the sound set-up; not owned here until then.
    IShellMusicPlayer* m_pMusicPlayer = nullptr;

    // Overlay text.
    std::unique_ptr<Font> m_pOverlayFont;
    std::unique_ptr<CachedText> m_pOverlayText;
    float m_OverlayColor[4] = {110.0f / 255.0f, 110.0f / 255.0f, 110.0f / 255.0f, 1.0f};
    float m_TextScaleFactors[5] = {1.5f, 1.35f, 1.2f, 1.1f, 1.0f};
    float m_TextScale = 1.0f;

    std::vector<HotKey> m_HotKeys;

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

    bool m_bOpenSettings = false;
    int m_HighQualityTextures = 1;
    // "/a" was on the command line: the wallpaper writes its start-with-Windows entry.
    bool m_bAutostartSwitch = false;

  protected:
    // The controlled camera when it is the scene's current camera, else none.
    virtual IShellControlledCamera* GetActiveControlledCamera();
    // Opens the error report of a crashed run with its files; the crash report does not return.
    virtual void ShowCrashReport(const std::vector<std::string>& files);
    // The unhandled-exception filter and the fatal-error hook, once the log is open; they end the process.
    virtual void InstallCrashHandling();
    void OpenLogFile();
    void StartSettingsProgram();
    std::string SystemFolder() const;
    std::string WindowsFolder() const;
    std::string OwnExecutable() const;

  private:
    bool CreateInstanceMutex(const char* name);

    std::string m_WindowTitle;
    HANDLE m_hInstanceMutex = nullptr;
    HANDLE m_hInstanceEvent = nullptr;
    HANDLE m_hPauseEvent = nullptr;
    UINT m_ReloadMessage = 0;
    bool m_bLanguageSelected = false;
    int m_MipMapNumber = 0;
};
