#pragma once
// A small scene application on the shell, as the player's will be: no scene, and no message box, process start
// or process exit reaches the system. Every place the shell reads or writes lies under a test registry key and a
// folder of the test's own.
#include "Engine/CScreensaverApp.h"
#include "Engine/CachedText.h"
#include "Engine/Log.h"
#include "Utils/TestRegistryKey.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class ShellTestApp : public CScreensaverApp
{
  public:
    explicit ShellTestApp(const std::string& commandLine = std::string()) : CScreensaverApp(commandLine)
    {
        // No real sound device: the sound tests give their own calls.
        m_Sound.initDirectSound = [](HWND) { return E_NOTIMPL; };
        m_Sound.setDistanceFactor = [](float) { return E_NOTIMPL; };
        m_Sound.setListener = [](const D3DXVECTOR3&, const D3DXVECTOR3&, const D3DXVECTOR3&) {};
        m_Sound.updateSoundObjects = []() {};
        m_Sound.toggleMuteAll = []() {};
        m_Sound.createMusicPlayer = []() -> IShellMusicPlayer* { return nullptr; };
        m_Sound.releaseDirectSound = [this]() { ++directSoundReleases; };
        m_ProductName = "Tarnwick";
        m_ScreensaverTitle = "Tarnwick 3D Screensaver";
        m_WallpaperTitle = "Tarnwick 3D Animated Wallpaper";
        m_ProductId = "tarnwick";
        m_VersionText = "1.0";
        m_System.messageBox = [this](HWND, const char* text, const char* caption, UINT) {
            messageBoxes.push_back(std::string(caption) + "|" + text);
            return IDOK;
        };
        m_System.exitProcess = [this](UINT code) { exitCodes.push_back(code); };
        m_Shell.createProcess = [this](const char* application, char* commandLine, PROCESS_INFORMATION* started) {
            startedPrograms.push_back(std::string(application ? application : "") + "|" +
                                      (commandLine ? commandLine : ""));
            if (!startSucceeds)
            {
                SetLastError(ERROR_FILE_NOT_FOUND);
                return FALSE;
            }
            // Signalled stand-ins for the started program's handles, so waits on them end at once.
            started->hProcess = CreateEventA(nullptr, TRUE, TRUE, nullptr);
            started->hThread = CreateEventA(nullptr, TRUE, TRUE, nullptr);
            return TRUE;
        };
        m_Shell.shellOpen = [this](const char* file) { openedFiles.push_back(file); };
        // The screen is the user's unless a test says otherwise: the test machine's session may be locked or
        // disconnected, and a run would wait for it until ctest gave up.
        m_Wallpaper.readScreenHold = []() { return ScreenHoldAnswers(); };
        m_Shell.systemDriveFileSystem = [this]() { return fileSystem; };
        m_Shell.processCommandLine = [this]() { return processCommandLine; };
        m_Tuning.SetResourceReader([this](std::uint16_t, std::string& bytes) {
            bytes = tuningText;
            return true;
        });
    }

    HRESULT LoadScene() override
    {
        if (onLoadScene)
            onLoadScene();
        return S_OK;
    }
    // Records the percentage text of every loading frame drawn, and whether it went into the splash target.
    void DrawLoadingScreenOverlay() override
    {
        const auto& entries = m_pOverlayText->GetEntries();
        loadingFrames.push_back(entries.empty() ? std::string() : entries.front().text);
    }
    void DeleteSceneResources() override { ++deleteSceneResourcesCalls; }
    HRESULT UpdateScene() override { return S_OK; }
    HRESULT DrawScene() override { return S_OK; }
    void SetSoundsVolume(int percent, bool) override { soundVolumes.push_back(percent); }
    // A fatal error in a test must fail the test, not end the test program.
    void InstallCrashHandling() override { crashHandlingInstalled = true; }
    void ShowCrashReport(const std::vector<std::string>& files) override
    {
        crashReportFiles = files;
        crashReportSettingsRead = !m_Settings.GetEntries().empty();
    }

    using CScreensaverApp::StartSettingsProgram;

    std::string tuningText = "Windowed 1 (bool)\n";
    bool startSucceeds = true;
    std::string fileSystem = "NTFS";
    std::string processCommandLine = "\"Tarnwick 3D Screensaver.exe\"";
    std::vector<std::string> crashReportFiles;
    bool crashHandlingInstalled = false;
    int directSoundReleases = 0;
    bool crashReportSettingsRead = false;
    std::function<void()> onLoadScene;
    std::vector<std::string> loadingFrames;
    int deleteSceneResourcesCalls = 0;
    std::vector<int> soundVolumes;
    std::vector<std::string> messageBoxes;
    std::vector<UINT> exitCodes;
    std::vector<std::string> startedPrograms;
    std::vector<std::string> openedFiles;
};

// A folder of the test's own under the temporary folder, emptied and removed afterwards.
class TestFolder
{
  public:
    TestFolder()
    {
        char temp[MAX_PATH + 1] = {};
        GetTempPathA(sizeof(temp), temp);
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string("ShellTest_") + info->test_suite_name() + "_" + info->name();
        for (char& c : name)
        {
            if (c == '/' || c == '\\')
                c = '_';
        }
        m_Path = std::string(temp) + name;
        Remove(m_Path);
        CreateDirectoryA(m_Path.c_str(), nullptr);
    }
    ~TestFolder() { Remove(m_Path); }

    const std::string& Path() const { return m_Path; }
    std::string Path(const std::string& below) const { return m_Path + "\\" + below; }

    std::string MakeFolder(const std::string& below) const
    {
        CreateDirectoryA(Path(below).c_str(), nullptr);
        return Path(below);
    }
    std::string MakeFile(const std::string& below, const std::string& content = "x") const
    {
        if (FILE* file = std::fopen(Path(below).c_str(), "wb"))
        {
            std::fwrite(content.data(), 1, content.size(), file);
            std::fclose(file);
        }
        return Path(below);
    }

  private:
    static void Remove(const std::string& path)
    {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((path + "\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE)
        {
            do
            {
                const std::string name = found.cFileName;
                if (name == "." || name == "..")
                    continue;
                const std::string full = path + "\\" + name;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    Remove(full);
                else
                    DeleteFileA(full.c_str());
            } while (FindNextFileA(search, &found));
            FindClose(search);
        }
        RemoveDirectoryA(path.c_str());
    }

    std::string m_Path;
};

// Points every new shell at the test's registry key and folder, and puts the defaults back afterwards.
class ShellPlaces
{
  public:
    ShellPlaces() : m_Saved(CScreensaverApp::DefaultLocations())
    {
        CScreensaverApp::Locations& places = CScreensaverApp::DefaultLocations();
        places.makerKey = key.Path();
        places.uninstallKey = key.Path("Uninstall") + "\\";
        places.ownExecutable = folder.Path("own\\Tarnwick 3D Screensaver.exe");
        places.systemFolder = folder.MakeFolder("system");
        places.windowsFolder = folder.MakeFolder("windows");
        places.programFilesFolder = folder.MakeFolder("programs");
        places.tempFolder = folder.MakeFolder("temp") + "\\";
        // The user's Run and desktop keys too: a Run value in the prefix would start the tests at its next boot.
        places.userRoot = HKEY_LOCAL_MACHINE;
        places.runKey = key.Path("Run");
        places.desktopKey = key.Path("Desktop");
        folder.MakeFolder("own");
        // Every run logs into the test's folder unless a test says otherwise.
        SetMaker("LogsRootDir", folder.Path());
    }
    ~ShellPlaces()
    {
        g_MainLog.Close();
        CScreensaverApp::DefaultLocations() = m_Saved;
    }

    std::string ProductKey() const { return key.Path("Tarnwick 3D Screensaver"); }
    void SetMaker(const char* name, const std::string& text) const
    {
        TestRegistryKey::RawSetText(key.Path(), name, text);
    }
    void SetProduct(const char* name, const std::string& text) const
    {
        TestRegistryKey::RawSetText(ProductKey(), name, text);
    }

    TestRegistryKey key;
    TestFolder folder;

  private:
    CScreensaverApp::Locations m_Saved;
};

// The log written since the mark was taken.
class ShellLogMark
{
  public:
    ShellLogMark() : m_Start(g_MainLog.GetText().size()) {}
    std::string Since() const
    {
        std::string text = g_MainLog.GetText();
        return m_Start <= text.size() ? text.substr(m_Start) : text;
    }

  private:
    size_t m_Start;
};

// Drops what a closed frame left in this thread's queue, WM_QUIT included.
inline void DrainShellMessages()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        if (msg.message != WM_QUIT)
        {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
    }
}

// Closes the shell as the user's close does, releases its device and window, and drops what the close left in the
// queue; nothing where the test made no shell.
template <class App> void CloseShell(std::unique_ptr<App>& app)
{
    if (!app)
        return;
    if (app->m_hWnd)
        SendMessageA(app->m_hWnd, WM_CLOSE, 0, 0);
    app->ReleaseDeviceAndDestroyWindow();
    DrainShellMessages();
    app.reset();
}

// Posts the message to the shell's window, lets the window handle it, and tells whether a close request followed.
// The close is taken out of the queue unhandled, so the shell keeps running for the next message.
inline bool PostAndSeeClose(CScreensaverApp& app, UINT message, WPARAM wParam, LPARAM lParam)
{
    app.m_bActive = true;
    PostMessageA(app.m_hWnd, message, wParam, lParam);
    bool closed = false;
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        if (msg.message == WM_CLOSE && msg.hwnd == app.m_hWnd)
        {
            closed = true;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageA(&msg);
    }
    return closed;
}
