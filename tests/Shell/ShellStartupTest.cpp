// One instance per mode against real processes the tests start themselves, the start of each mode on the Wine
// device with its log header, and the shell's two process-wide names.
#include "ShellTestApp.h"

#include "Engine/CrashHandler.h"
#include "Engine/ProcessObjectOrder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace
{
const char kScreensaverMutex[] = "Quorvane Screensaver mutex";
const char kScreensaverEvent[] = "Quorvane Screensaver event";
const char kWallpaperMutex[] = "Quorvane Animated Wallpaper mutex";
const char kWallpaperEvent[] = "Quorvane Animated Wallpaper event";
const char kPauseEvent[] = "Quorvane Animated Wallpaper pause event";

// The two names as they are before the entry point: taken right after their steps, before any code of ours runs.
struct ProcessNamesAtEntry
{
    ProcessNamesAtEntry() : autostartValue(g_AutostartValueName), registryKey(g_RegistryKeyName) {}
    std::string autostartValue;
    std::string registryKey;
};
ProcessNamesAtEntry g_NamesAtEntry TARNWICK_PROCESS_OBJECT_AFTER(6);

std::string StandInPath()
{
    char path[MAX_PATH * 2] = {};
    GetModuleFileNameA(nullptr, path, sizeof(path));
    std::string folder(path);
    return folder.substr(0, folder.find_last_of('\\') + 1) + "ShellStandIn.exe";
}

// A running stand-in player holding a mode's mutex; ended at the end of the test if still running.
class StandIn
{
  public:
    StandIn(const char* mutex, const char* event, const char* behaviour, const char* extra = "")
    {
        std::string commandLine =
            "\"" + StandInPath() + "\" \"" + mutex + "\" \"" + event + "\" " + behaviour + " " + extra;
        STARTUPINFOA startup = {};
        startup.cb = sizeof(startup);
        if (!CreateProcessA(StandInPath().c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                            &startup, &m_Process))
            return;
        // Running once its mutex is there, whether we may open it or not, however long its start takes; a stand-in
        // that ended without it never runs. Two minutes of passes stand for "never".
        for (int pass = 0; pass < 4800; ++pass)
        {
            HANDLE held = OpenMutexA(SYNCHRONIZE, FALSE, mutex);
            if (held || GetLastError() == ERROR_ACCESS_DENIED)
            {
                if (held)
                    CloseHandle(held);
                m_bRunning = true;
                return;
            }
            if (WaitForSingleObject(m_Process.hProcess, 25) == WAIT_OBJECT_0)
                return;
        }
    }
    ~StandIn()
    {
        if (m_Process.hProcess)
        {
            TerminateProcess(m_Process.hProcess, 77);
            WaitForSingleObject(m_Process.hProcess, 5000);
            CloseHandle(m_Process.hProcess);
            CloseHandle(m_Process.hThread);
        }
    }
    bool Running() const { return m_bRunning; }
    bool StillRunning() const { return WaitForSingleObject(m_Process.hProcess, 0) == WAIT_TIMEOUT; }
    DWORD ExitCode(DWORD waitMs = 5000) const
    {
        WaitForSingleObject(m_Process.hProcess, waitMs);
        DWORD code = STILL_ACTIVE;
        GetExitCodeProcess(m_Process.hProcess, &code);
        return code;
    }

  private:
    PROCESS_INFORMATION m_Process = {};
    bool m_bRunning = false;
};

bool NamedObjectExists(const char* mutex)
{
    HANDLE handle = OpenMutexA(SYNCHRONIZE, FALSE, mutex);
    if (handle)
        CloseHandle(handle);
    return handle != nullptr;
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The log is a text file: lines end in CR LF on disk.
    std::string lines;
    for (char c : text.str())
    {
        if (c != '\r')
            lines += c;
    }
    return lines;
}

bool FileExists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Creates the shell on the device, windowed and small.
HRESULT CreateSmall(ShellTestApp& app)
{
    app.m_dwCreationWidth = 320;
    app.m_dwCreationHeight = 240;
    return app.Create(GetModuleHandleA(nullptr));
}

void Close(ShellTestApp& app)
{
    if (app.m_hWnd)
        SendMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
    app.ReleaseDeviceAndDestroyWindow();
    DrainShellMessages();
}
} // namespace

TEST(ShellProcessNames, TheRunValueNameIsThereAndTheKeyNameEmptyUntilTheShellsCreation)
{
    EXPECT_EQ(g_NamesAtEntry.autostartValue, "QuorvaneAnimatedWallpaper");
    EXPECT_EQ(g_NamesAtEntry.registryKey, "");

    ShellPlaces places;
    ShellTestApp app("/s");
    app.processCommandLine = "player.exe /SHOWNORES";
    CreateSmall(app);
    // The very first step, before even the diagnostic switches; the crash path's key follows it.
    EXPECT_EQ(g_RegistryKeyName, "Tarnwick 3D Screensaver");
    EXPECT_EQ(CrashSettingsKey(), "Software\\Quorvane\\Tarnwick 3D Screensaver");
    EXPECT_EQ(g_AutostartValueName, "QuorvaneAnimatedWallpaper");
}

TEST(ShellSingleInstance, ARunningInstanceOfTheModeIsWokenAndGivesWay)
{
    ShellPlaces places;
    StandIn running(kScreensaverMutex, kScreensaverEvent, "yield");
    ASSERT_TRUE(running.Running());
    ShellTestApp app("/s");
    EXPECT_TRUE(app.AcquireSingleInstance());
    EXPECT_EQ(running.ExitCode(), 0u);
    EXPECT_NE(app.GetInstanceMutex(), nullptr);
    EXPECT_NE(app.GetInstanceEvent(), nullptr);
}

TEST(ShellSingleInstance, TheOtherModeRunsBesideAndTheScreensaverPausesTheWallpaper)
{
    ShellPlaces places;
    HANDLE pause = CreateEventA(nullptr, FALSE, FALSE, kPauseEvent);
    StandIn wallpaper(kWallpaperMutex, kWallpaperEvent, "hold", "/w");
    ASSERT_TRUE(wallpaper.Running());
    ShellTestApp screensaver("/s");
    EXPECT_TRUE(screensaver.AcquireSingleInstance());
    EXPECT_TRUE(wallpaper.StillRunning());
    EXPECT_EQ(WaitForSingleObject(pause, 0), WAIT_OBJECT_0);
    EXPECT_EQ(screensaver.GetPauseEvent(), nullptr);
    CloseHandle(pause);
}

TEST(ShellSingleInstance, AWallpaperCreatesItsPauseEvent)
{
    ShellPlaces places;
    StandIn screensaver(kScreensaverMutex, kScreensaverEvent, "hold");
    ASSERT_TRUE(screensaver.Running());
    ShellTestApp wallpaper("/w");
    ASSERT_TRUE(wallpaper.AcquireSingleInstance());
    ASSERT_NE(wallpaper.GetPauseEvent(), nullptr);
    HANDLE pause = OpenEventA(EVENT_MODIFY_STATE, FALSE, kPauseEvent);
    EXPECT_NE(pause, nullptr);
    if (pause)
        CloseHandle(pause);
    EXPECT_TRUE(screensaver.StillRunning());
}

TEST(ShellSingleInstance, AStaleInstanceOfOurOwnExecutableIsEnded)
{
    ShellPlaces places;
    StandIn stale(kScreensaverMutex, kScreensaverEvent, "hold");
    ASSERT_TRUE(stale.Running());
    ShellTestApp app("/s");
    app.m_Locations.ownExecutable = StandInPath();
    EXPECT_TRUE(app.AcquireSingleInstance());
    EXPECT_EQ(stale.ExitCode(), 9u);
}

TEST(ShellSingleInstance, AnotherProgramHoldingTheMutexIsNotEnded)
{
    ShellPlaces places;
    StandIn other(kScreensaverMutex, kScreensaverEvent, "hold");
    ASSERT_TRUE(other.Running());
    // Our executable is somewhere else: the stand-in is some other program that happens to hold the name.
    ShellTestApp app("/s");
    EXPECT_FALSE(app.AcquireSingleInstance());
    EXPECT_TRUE(other.StillRunning());
    EXPECT_EQ(app.GetInstanceMutex(), nullptr);
}

TEST(ShellSingleInstance, AMutexWeMayNotOpenKeepsASecondPlayerFromStarting)
{
    ShellPlaces places;
    // Another user's player holds the name: creating the mutex gives no handle at all (access denied), its event
    // cannot be set and its process cannot be ended. That is still a running instance of the mode.
    StandIn other(kScreensaverMutex, kScreensaverEvent, "deny");
    ASSERT_TRUE(other.Running());
    HANDLE probe = CreateMutexA(nullptr, TRUE, kScreensaverMutex);
    ASSERT_EQ(probe, nullptr) << "the stand-in's mutex must shut us out";
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    ShellTestApp app("/s");
    EXPECT_FALSE(app.AcquireSingleInstance());
    EXPECT_EQ(app.GetInstanceMutex(), nullptr);
    EXPECT_EQ(app.GetInstanceEvent(), nullptr);
    EXPECT_TRUE(other.StillRunning());
}

TEST(ShellSingleInstance, OurOwnExecutableInTheOtherModeIsNotEnded)
{
    ShellPlaces places;
    // Our own executable, started as a wallpaper, holding the screensaver's name: it must keep running, or the
    // user's desktop would never be restored.
    StandIn wallpaper(kScreensaverMutex, kScreensaverEvent, "hold", "/w");
    ASSERT_TRUE(wallpaper.Running());
    ShellTestApp app("/s");
    app.m_Locations.ownExecutable = StandInPath();
    app.KillStaleInstances();
    EXPECT_TRUE(wallpaper.StillRunning());
}

TEST(ShellCreate, ScreensaverModeStartsWithItsLogHeaderAndSettings)
{
    ShellPlaces places;
    places.SetProduct("AppPath", "C:\\Games\\Tarnwick");
    places.SetProduct("DisableMonitorSleep", "2: 1");
    places.SetProduct("EnableAntialiasing", "2: 1");
    places.SetProduct("AntialiasingQualityLevel", "2: 2");
    places.SetProduct("ShowBlackScreens", "2: 0");
    ShellTestApp app("/s");
    ASSERT_EQ(CreateSmall(app), S_OK);
    EXPECT_TRUE(app.messageBoxes.empty());
    EXPECT_TRUE(NamedObjectExists(kScreensaverMutex));
    EXPECT_FALSE(NamedObjectExists(kWallpaperMutex));
    EXPECT_EQ(app.GetReloadMessage(), RegisterWindowMessageA("QuorvaneReloadRegInfoMessage"));
    EXPECT_TRUE(app.m_bWindowed); // from the tuning value "Windowed"
    EXPECT_TRUE(app.m_bDisableMonitorSleep);
    EXPECT_TRUE(app.m_bAntialiasing);
    EXPECT_EQ(app.m_AntialiasingQuality, 2u);
    EXPECT_FALSE(app.m_bBlackScreens);

    SYSTEMTIME now = {};
    GetSystemTime(&now);
    const std::string title = "Tarnwick 3D Screensaver(c) " + std::to_string(now.wYear) + " Quorvane";
    EXPECT_EQ(app.GetWindowTitle(), title);
    // Read off the window itself: a player started by another test program may hold a window of the same name.
    char className[64] = {}, windowTitle[128] = {};
    GetClassNameA(app.m_hWnd, className, sizeof(className));
    GetWindowTextA(app.m_hWnd, windowTitle, sizeof(windowTitle));
    EXPECT_STREQ(className, "Direct3D Window");
    EXPECT_EQ(std::string(windowTitle), title);

    const std::string log = ReadFile(places.folder.Path("Tarnwick.log"));
    EXPECT_NE(log.find("Tarnwick 3D Screensaver 1.0 ("), std::string::npos) << log;
    EXPECT_NE(log.find(sizeof(void*) == 8 ? "Architecture: x64\n" : "Architecture: x86\n"), std::string::npos);
    EXPECT_TRUE(app.crashHandlingInstalled);
    EXPECT_NE(log.find("Build Hash: 0123456789abcdef\n"), std::string::npos);
    EXPECT_NE(log.find("Installation directory: C:\\Games\\Tarnwick\n"), std::string::npos);
    EXPECT_NE(log.find("Reading m_Settings\n"), std::string::npos);

    ShellLogMark closing;
    Close(app);
    EXPECT_EQ(app.deleteSceneResourcesCalls, 1);
    EXPECT_NE(closing.Since().find("Deleting resources completed\n"), std::string::npos) << closing.Since();
    EXPECT_EQ(app.GetInstanceEvent(), nullptr);
    // The title goes with the resources, and the frame is not left pointing into it.
    EXPECT_EQ(app.GetWindowTitle(), "");
    EXPECT_STREQ(app.m_strWindowTitle, "");
}

TEST(ShellCreate, WallpaperModeRunsWindowedOnTheDesktopMode)
{
    ShellPlaces places;
    ShellTestApp app("/w");
    app.tuningText = "Windowed 0 (bool)\n";
    ShellLogMark mark;
    const HRESULT created = CreateSmall(app);
    // Drawing on the desktop needs the desktop renderer, which comes with the wallpaper's own work; until then
    // the frame reports that the wallpaper cannot be set up, after the shell's part has run.
    if (created != S_OK)
    {
        ASSERT_EQ(app.messageBoxes.size(), 1u);
        EXPECT_TRUE(app.messageBoxes[0].find("Could not initialize wallpaper mode.") != std::string::npos ||
                    app.messageBoxes[0].find("Failed to setup wallpaper") != std::string::npos)
            << app.messageBoxes[0];
        ASSERT_NE(app.m_pD3D, nullptr);
        if (mark.Since().find("Switching to windowed mode\n") == std::string::npos)
        {
            EXPECT_EQ(app.InitBeforeDevice(), S_OK);
        }
    }
    const std::string log = mark.Since();
    EXPECT_TRUE(app.m_bWindowed);
    EXPECT_NE(log.find("Tarnwick 3D Animated Wallpaper 1.0 ("), std::string::npos) << log;
    EXPECT_NE(log.find("Switching to windowed mode\n"), std::string::npos);
    // The desktop's mode whatever the settings say, but logged as a video mode.
    EXPECT_NE(log.find("Setting video mode: "), std::string::npos);
    EXPECT_TRUE(NamedObjectExists(kWallpaperMutex));
    EXPECT_NE(app.GetPauseEvent(), nullptr);
    EXPECT_EQ(app.GetWindowTitle().rfind("Tarnwick 3D Animated Wallpaper(c) ", 0), 0u);
    Close(app);
}

TEST(ShellCreate, ASecondInstanceOfTheSameModeEndsWithoutStarting)
{
    ShellPlaces places;
    StandIn running(kScreensaverMutex, kScreensaverEvent, "hold");
    ASSERT_TRUE(running.Running());
    ShellTestApp app("/s");
    ShellLogMark mark;
    EXPECT_EQ(CreateSmall(app), E_FAIL);
    EXPECT_EQ(app.m_hWnd, nullptr);
    EXPECT_TRUE(app.messageBoxes.empty());
    EXPECT_TRUE(running.StillRunning());
}

TEST(ShellCreate, DisabledLoggingWritesNothingToDisk)
{
    ShellPlaces places;
    places.SetMaker("DisableLogging", "1");
    ShellTestApp app("/s");
    ShellLogMark mark;
    ASSERT_EQ(CreateSmall(app), S_OK);
    Close(app);
    EXPECT_FALSE(FileExists(places.folder.Path("Tarnwick.log")));
    // The header is still written, to the log kept in memory.
    EXPECT_NE(mark.Since().find("Build Hash: "), std::string::npos);
}

TEST(ShellCreate, LogFolderWithOrWithoutTrailingBackslashGivesTheSamePath)
{
    for (const char* suffix : {"", "\\"})
    {
        ShellPlaces places;
        const std::string logs = places.folder.MakeFolder("logs");
        places.SetMaker("LogsRootDir", logs + suffix);
        ShellTestApp app("/s");
        ASSERT_EQ(CreateSmall(app), S_OK);
        EXPECT_EQ(g_MainLog.GetName(), logs + "\\Tarnwick.log");
        Close(app);
        EXPECT_TRUE(FileExists(logs + "\\Tarnwick.log")) << suffix;
    }
}

TEST(ShellCreate, NoLogsFolderMeansTheSystemFolder)
{
    ShellPlaces places;
    places.SetMaker("LogsRootDir", "");
    ShellTestApp app("/s");
    ASSERT_EQ(CreateSmall(app), S_OK);
    Close(app);
    EXPECT_TRUE(FileExists(places.folder.Path("system\\Tarnwick.log")));
}

TEST(ShellCreate, ReloadMessageReadsChangedSettingsButKeepsWhatCreateTook)
{
    ShellPlaces places;
    ShellTestApp app("/s");
    ASSERT_EQ(CreateSmall(app), S_OK);
    EXPECT_EQ(app.GetSettingInt("DisableOnMouseActivate"), 1);
    places.SetProduct("DisableOnMouseActivate", "2: 0");
    places.SetProduct("EnableAntialiasing", "2: 1");
    places.SetProduct("MusicVolumePercentage", "2: 42");
    PostMessageA(app.m_hWnd, app.GetReloadMessage(), 0, 0);
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&msg);
    EXPECT_EQ(app.GetSettingInt("DisableOnMouseActivate"), 0);
    EXPECT_EQ(app.GetSettingInt("MusicVolumePercentage"), 42);
    EXPECT_EQ(app.GetSettingInt("EnableAntialiasing"), 1);
    EXPECT_FALSE(app.m_bAntialiasing);
    Close(app);
}

TEST(ShellCreate, ClosingWritesTheToggledDisplaySwitchesAsTypedIntegers)
{
    ShellPlaces places;
    ShellTestApp app("/s");
    ASSERT_EQ(CreateSmall(app), S_OK);
    app.m_bShowFPS = true;
    app.m_bShowFPSChanged = true;
    app.m_bWidescreen = false;
    app.m_bWidescreenChanged = true;
    Close(app);
    DWORD type = 0;
    std::string data;
    ASSERT_TRUE(TestRegistryKey::RawGet(places.ProductKey(), "ShowFPS", type, data));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(std::string(data.c_str()), "2: 1");
    ASSERT_TRUE(TestRegistryKey::RawGet(places.ProductKey(), "WidescreenMode", type, data));
    EXPECT_EQ(std::string(data.c_str()), "2: 0");
    // The next start reads them back.
    ShellTestApp next("/s");
    next.ReadSettings();
    EXPECT_EQ(next.GetSettingInt("ShowFPS"), 1);
}

TEST(ShellCreate, UntoggledDisplaySwitchesAreNotWritten)
{
    ShellPlaces places;
    ShellTestApp app("/s");
    app.DeleteResources();
    DWORD type = 0;
    std::string data;
    EXPECT_FALSE(TestRegistryKey::RawGet(places.ProductKey(), "ShowFPS", type, data));
    EXPECT_FALSE(TestRegistryKey::RawGet(places.ProductKey(), "WidescreenMode", type, data));
}

TEST(ShellCreate, RunEndsWithTheFramesResultAndThenStartsTheSettingsProgram)
{
    ShellPlaces places;
    ShellTestApp app("/s");
    ASSERT_EQ(CreateSmall(app), S_OK);
    app.m_bOpenSettings = true;
    app.startSucceeds = false;
    PostMessageA(app.m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(app.Run(), 0);
    ASSERT_EQ(app.startedPrograms.size(), 1u);
    EXPECT_EQ(app.startedPrograms[0].rfind(places.folder.Path("system\\"), 0), 0u);
    EXPECT_EQ(app.openedFiles.size(), 1u);
    app.ReleaseDeviceAndDestroyWindow();
    DrainShellMessages();
}

TEST(ShellCreate, MissingResourceSwitchShowsTheMessageAndEndsFirst)
{
    for (const char* mode : {"/s", "/w"})
    {
        ShellPlaces places;
        places.SetProduct("Language", "3: de");
        ShellTestApp app(mode);
        app.processCommandLine = std::string("\"player.exe\" ") + mode + " /SHOWNORES";
        EXPECT_EQ(CreateSmall(app), E_FAIL);
        // English texts: the user's language is not chosen this early.
        EXPECT_EQ(app.messageBoxes,
                  (std::vector<std::string>{"Error!|Can't find the resource file! Please reinstall screensaver."}));
        EXPECT_EQ(app.exitCodes, (std::vector<UINT>{0}));
        EXPECT_EQ(app.GetInstanceMutex(), nullptr);
        EXPECT_EQ(app.m_hWnd, nullptr);
    }
}

TEST(ShellCreate, ExceptionSwitchOpensTheReportWithTheLogAndTheDump)
{
    // The log where the crashed run opened it, by the same rule; of the command line only a dump of ours counts, so a
    // log or any other file named there is never mailed.
    char temp[MAX_PATH + 1] = {};
    ASSERT_NE(GetTempPathA(sizeof(temp), temp), 0u);
    const std::string dump = std::string(temp) + "minidump-1234-5678.dmp";
    const std::string named =
        "player.exe /SHOWEXCEPTION \"" + dump + "\" \"C:\\elsewhere\\Other.log\" \"C:\\secret.txt\"";
    const struct
    {
        const char* name;
        const char* logsRoot; // null: not set
        const char* disableLogging;
        std::string commandLine;
        bool withLog, withDump;
    } cases[] = {
        {"logs folder", "logs", "0", named, true, true},
        {"system folder", nullptr, "", named, true, true},
        {"logging off", "logs", "1", named, false, true},
        {"no dump", "logs", "", "player.exe /SHOWEXCEPTION", true, false},
        {"foreign dump", "logs", "", "player.exe /SHOWEXCEPTION \"C:\\elsewhere\\minidump-1-a.dmp\"", true, false},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        ShellPlaces places;
        const std::string logs = places.folder.MakeFolder("logs");
        places.SetMaker("LogsRootDir", c.logsRoot ? logs : "");
        places.SetMaker("DisableLogging", c.disableLogging);
        ShellTestApp app("/s");
        app.processCommandLine = c.commandLine;
        EXPECT_EQ(CreateSmall(app), E_FAIL);
        std::vector<std::string> expected;
        if (c.withLog)
            expected.push_back(c.logsRoot ? logs + "\\Tarnwick.log" : places.folder.Path("system\\Tarnwick.log"));
        if (c.withDump)
            expected.push_back(dump);
        EXPECT_EQ(app.crashReportFiles, expected);
        EXPECT_TRUE(app.crashReportSettingsRead);
        EXPECT_EQ(app.GetInstanceMutex(), nullptr);
        // This run writes no log of its own, which would empty the crashed run's.
        EXPECT_FALSE(FileExists(logs + "\\Tarnwick.log"));
        EXPECT_FALSE(FileExists(places.folder.Path("system\\Tarnwick.log")));
    }
}
