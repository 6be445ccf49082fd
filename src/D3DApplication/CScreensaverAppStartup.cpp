// Start-up with one instance per mode, the run with the settings program afterwards, and the release of
// everything the shell holds.
#include "Engine/CScreensaverApp.h"

#include "Engine/CBufferManager.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/CLanguageTable.h"
#include "Engine/CMultimediaTimer.h"
#include "Engine/CrashHandler.h"
#include "Engine/CrashReportDialog.h"
#include "Engine/D3DErrorNames.h"
#include "Engine/EffectManager.h"
#include "Engine/IShellMusicPlayer.h"
#include "Engine/Log.h"
#include "Engine/RegistryUtils.h"
#include "Engine/ShellMessages.h"
#include "Engine/SystemUtils.h"

#include <mmsystem.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <cctype>
#include <cstdio>
#include <ctime>

namespace
{
// The two kernel object names that belong to one mode. The mutex marks that a player of the mode
// runs; the event asks that player to make room.
struct InstanceNames
{
    const char* mutex;
    const char* event;
};

// The wallpaper code looks for a running screensaver by the same mutex text, which it holds in a
// constant of its own. Change one without the other and the wallpaper no longer notices the
// screensaver.
const InstanceNames kScreensaverNames = {"Quorvane Screensaver mutex", "Quorvane Screensaver event"};
const InstanceNames kWallpaperNames = {"Quorvane Animated Wallpaper mutex", "Quorvane Animated Wallpaper event"};
// The wallpaper player creates this event and the screensaver only opens and sets it, so with no
// wallpaper running there is nothing to signal.
const char kPauseEventName[] = "Quorvane Animated Wallpaper pause event";

std::string FullImagePath(HANDLE process)
{
    char path[MAX_PATH * 4] = {};
    // Goes in as the buffer's size and comes back as the path's length without the terminator,
    // which is why the string is built from it.
    DWORD size = sizeof(path);
    if (!QueryFullProcessImageNameA(process, 0, path, &size))
        return std::string();
    return std::string(path, size);
}

// The command line of a process built from the same executable as ours, read from its process parameters.
// The layout is ours too, since the executable is.
bool ReadProcessCommandLine(HANDLE process, std::wstring& commandLine)
{
    using QueryFunction = LONG(WINAPI*)(HANDLE, PROCESSINFOCLASS, PVOID, ULONG, PULONG);
    // Looked up once and kept for later calls; if ntdll does not export it, every call returns
    // false and no process is judged by its command line.
    static auto query = reinterpret_cast<QueryFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("ntdll.dll"), "NtQueryInformationProcess")));
    if (!query)
        return false;
    PROCESS_BASIC_INFORMATION basic = {};
    if (query(process, ProcessBasicInformation, &basic, sizeof(basic), nullptr) != 0 || !basic.PebBaseAddress)
        return false;
    PEB peb = {};
    SIZE_T read = 0;
    // The copied block holds pointers that are valid only in the other process, so each level
    // needs a read of its own: first the PEB, then the parameters, then the text.
    if (!ReadProcessMemory(process, basic.PebBaseAddress, &peb, sizeof(peb), &read) || !peb.ProcessParameters)
        return false;
    RTL_USER_PROCESS_PARAMETERS parameters = {};
    if (!ReadProcessMemory(process, peb.ProcessParameters, &parameters, sizeof(parameters), &read))
        return false;
    // Length counts bytes, not characters: 84 bytes are 42 wide characters.
    const size_t characters = parameters.CommandLine.Length / sizeof(wchar_t);
    // The bound keeps a damaged or half-built parameter block from causing a huge allocation.
    if (!parameters.CommandLine.Buffer || characters > 32768)
        return false;
    commandLine.assign(characters, L'\0');
    // An empty command line counts as read. When the last read fails the string is already sized,
    // so callers must go by the result and not by the text.
    return characters == 0 || ReadProcessMemory(process, parameters.CommandLine.Buffer, commandLine.data(),
                                                characters * sizeof(wchar_t), &read);
}
} // namespace

// A folder set in m_Locations wins over the one Windows reports. An empty result means the folder
// could not be found out.
std::string CScreensaverApp::SystemFolder() const
{
    if (!m_Locations.systemFolder.empty())
        return m_Locations.systemFolder;
    char buffer[MAX_PATH + 1] = {};
    UINT length = GetSystemDirectoryA(buffer, sizeof(buffer));
    // With too small a buffer the call returns the size it needs, which is not below
    // sizeof(buffer), so the unfilled buffer is never used as a path.
    return length > 0 && length < sizeof(buffer) ? std::string(buffer, length) : std::string();
}

std::string CScreensaverApp::WindowsFolder() const
{
    if (!m_Locations.windowsFolder.empty())
        return m_Locations.windowsFolder;
    char buffer[MAX_PATH + 1] = {};
    UINT length = GetWindowsDirectoryA(buffer, sizeof(buffer));
    return length > 0 && length < sizeof(buffer) ? std::string(buffer, length) : std::string();
}

std::string CScreensaverApp::OwnExecutable() const
{
    if (!m_Locations.ownExecutable.empty())
        return m_Locations.ownExecutable;
    char buffer[MAX_PATH * 4] = {};
    DWORD length = GetModuleFileNameA(nullptr, buffer, sizeof(buffer));
    // This call cuts a long path and returns the buffer size instead of the size it needs. With
    // MAX_PATH at 260 the buffer holds 1040 bytes, and a length of 1039 or more is refused as
    // possibly cut.
    return length > 0 && length < sizeof(buffer) - 1 ? std::string(buffer, length) : std::string();
}

void CScreensaverApp::KillStaleInstances()
{
    // Only copies of our own executable, and only those of our own mode: the other mode's player runs beside us,
    // and a wallpaper ended from outside could not restore the user's desktop.
    const std::string own = OwnExecutable();
    // Without our own path nothing can be matched, so nothing is ended.
    if (own.empty())
        return;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
    {
        LogPrintf(&g_MainLog, "FAILED to list the running processes (%u)\n", static_cast<unsigned>(GetLastError()));
        return;
    }
    PROCESSENTRY32 entry = {};
    // Process32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof(entry);
    const DWORD self = GetCurrentProcessId();
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
    {
        if (entry.th32ProcessID == self || entry.th32ProcessID == 0)
            continue;
        // Ending the process needs the terminate right, and reading its path and command line
        // needs the others. A process that does not grant them all is skipped.
        HANDLE process = OpenProcess(PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | PROCESS_VM_READ |
                                         PROCESS_QUERY_INFORMATION,
                                     FALSE, entry.th32ProcessID);
        if (!process)
            continue;
        std::wstring commandLine;
        // The path is compared without regard to case, and before the command line is read,
        // because the parameter layout is only known to fit our own executable. A path that could
        // not be read is empty and never equals ours.
        if (lstrcmpiA(FullImagePath(process).c_str(), own.c_str()) == 0 && ReadProcessCommandLine(process, commandLine))
        {
            // The autostart command passes /w, and a command line that contains it counts as a
            // wallpaper player. The search is case-sensitive and covers the whole line, the path
            // included.
            const bool wallpaper = commandLine.find(L"/w") != std::wstring::npos;
            if (wallpaper == m_bWallpaperMode)
            {
                LogPrintf(&g_MainLog, "Ending stale instance %u\n", static_cast<unsigned>(entry.th32ProcessID));
                // Termination is only begun here and may finish after the call returns, so
                // AcquireSingleInstance tries for the mutex several times afterwards.
                TerminateProcess(process, 9);
            }
        }
        CloseHandle(process);
    }
    CloseHandle(snapshot);
}

// Compares our parent's process id with that of one explorer.exe from the snapshot. Used in
// wallpaper mode to tell a start by the shell, which is then delayed.
bool CScreensaverApp::IsStartedByExplorer()
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    const DWORD self = GetCurrentProcessId();
    DWORD parent = 0;
    DWORD explorerBefore = 0;
    DWORD explorerAfter = 0;
    bool seenSelf = false;
    for (BOOL more = Process32First(snapshot, &entry); more; more = Process32Next(snapshot, &entry))
    {
        if (entry.th32ProcessID == self)
        {
            seenSelf = true;
            parent = entry.th32ParentProcessID;
            continue;
        }
        if (lstrcmpiA(entry.szExeFile, "explorer.exe") != 0)
            continue;
        // Of the Explorers listed before us the last one counts, and only if there is none the
        // first one after us. With Explorers 400 and 900 listed before us, only a parent of 900
        // gives true.
        if (!seenSelf)
            explorerBefore = entry.th32ProcessID;
        else if (!explorerAfter)
            explorerAfter = entry.th32ProcessID;
    }
    CloseHandle(snapshot);
    const DWORD explorer = explorerBefore ? explorerBefore : explorerAfter;
    // A snapshot without our own entry leaves the parent unknown, and one without Explorer leaves
    // the id 0; both count as not started by it.
    return seenSelf && explorer != 0 && parent == explorer;
}

// Returns true only if this call created the mutex. On false m_hInstanceMutex may still hold a
// handle to the other player's mutex, which the caller must close before it tries again.
bool CScreensaverApp::CreateInstanceMutex(const char* name)
{
    m_hInstanceMutex = CreateMutexA(nullptr, TRUE, name);
    // No handle at all (another user's player holding the name shuts us out) is a running instance too: starting
    // beside it would run two players of one mode.
    return m_hInstanceMutex && GetLastError() != ERROR_ALREADY_EXISTS;
}

// Takes the mode's mutex in steps: ask the running player to close, wait for it briefly, then end
// stale copies and retry. On true the mutex stays held and the mode's events are set up; on false
// m_hInstanceMutex is null.
bool CScreensaverApp::AcquireSingleInstance()
{
    // Each mode has its own names, so a screensaver and a wallpaper player can run side by side.
    const InstanceNames& names = m_bWallpaperMode ? kWallpaperNames : kScreensaverNames;
    if (!CreateInstanceMutex(names.mutex))
    {
        if (HANDLE running = OpenEventA(EVENT_MODIFY_STATE, FALSE, names.event))
        {
            // The running player polls this event in OnIdle and closes its run when it finds it
            // set.
            SetEvent(running);
            CloseHandle(running);
        }
        if (m_hInstanceMutex)
        {
            // The wait ends early when the other player lets go of the mutex or its process ends,
            // and after one second at the latest.
            WaitForSingleObject(m_hInstanceMutex, 1000);
            // Our own handle would keep the named mutex alive after the other player is gone, and
            // the next CreateMutexA would again report that it exists. The handles in the later
            // tries are closed for the same reason.
            CloseHandle(m_hInstanceMutex);
        }
        if (!CreateInstanceMutex(names.mutex))
        {
            if (m_hInstanceMutex)
                CloseHandle(m_hInstanceMutex);
            m_hInstanceMutex = nullptr;
            KillStaleInstances();
            bool acquired = false;
            // Up to ten tries with a pause after each failure, which gives ended processes time to
            // disappear along with their handles. The first try that creates the mutex ends the
            // loop.
            for (int attempt = 0; attempt < 10 && !acquired; ++attempt)
            {
                acquired = CreateInstanceMutex(names.mutex);
                if (!acquired)
                {
                    if (m_hInstanceMutex)
                        CloseHandle(m_hInstanceMutex);
                    m_hInstanceMutex = nullptr;
                    PreciseSleep(500);
                }
            }
            if (!acquired)
                return false;
        }
    }

    // Auto-reset and initially unset: one request is used up by one successful wait in OnIdle.
    m_hInstanceEvent = CreateEventA(nullptr, FALSE, FALSE, names.event);
    if (m_bWallpaperMode)
    {
        m_hPauseEvent = CreateEventA(nullptr, FALSE, FALSE, kPauseEventName);
    }
    else if (HANDLE pause = OpenEventA(EVENT_MODIFY_STATE, FALSE, kPauseEventName))
    {
        // A wallpaper player pauses while the screensaver runs.
        SetEvent(pause);
        CloseHandle(pause);
    }
    return true;
}

// An empty path means logging is switched off, and callers must then open nothing. Otherwise the
// log lies in LogsRootDir, or in the system folder if that is empty: D:\Logs gives D:\Logs\, the
// product name and .log.
std::string CScreensaverApp::GetLogFilePath()
{
    std::string disabled;
    if (SUCCEEDED(ReadRegistryString(m_Locations.registryRoot, m_Locations.makerKey.c_str(), "DisableLogging", disabled,
                                     true)) &&
        disabled == "1")
        return std::string();
    std::string folder;
    ReadRegistryString(m_Locations.registryRoot, m_Locations.makerKey.c_str(), "LogsRootDir", folder, true);
    if (folder.empty())
        folder = SystemFolder();
    return WithBackslash(folder, m_Locations.pathCodePage) + m_ProductName + ".log";
}

void CScreensaverApp::OpenLogFile()
{
    const std::string path = GetLogFilePath();
    // A log that cannot be written is no reason not to run; it stays in memory.
    if (!path.empty())
        g_MainLog.Open(path.c_str());
}

// Called when the running player did not give way. The line goes to this run's log in memory and,
// if logging is on, to the file the other player is using.
void CScreensaverApp::ReportInstanceNotEnded()
{
    const std::string title = m_bWallpaperMode ? m_WallpaperTitle : m_ScreensaverTitle;
    char text[512];
    std::snprintf(text, sizeof(text), "Error: the running %s could not be ended; this start exits\n", title.c_str());
    LogPrintf(&g_MainLog, "%s", text);
    // The log belongs to the player still running: opening it as a run does would empty it, so the line goes at
    // its end.
    const std::string path = GetLogFilePath();
    if (path.empty())
        return;
    std::string line = text;
    StampLogLines(true, line);
    // Append access puts the write at the file's current end, wherever the other player has got
    // to. The wide sharing flags let the file open while that player has it open, and a missing
    // file is created.
    HANDLE file = CreateFileA(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    // A text file, as the log writes it.
    std::string crlf;
    // The file is opened without text translation, so each line feed gets its carriage return
    // here.
    for (char c : line)
    {
        if (c == '\n')
            crlf += '\r';
        crlf += c;
    }
    DWORD written = 0;
    WriteFile(file, crlf.data(), static_cast<DWORD>(crlf.size()), &written, nullptr);
    CloseHandle(file);
}

void CScreensaverApp::ShowCrashReport(const std::vector<std::string>& files)
{
    CrashReportDialog(files);
}

void CScreensaverApp::InstallCrashHandling()
{
    InstallCrashHandler();
}

// Start-up in a fixed order. The two message-only starts return before the instance is acquired,
// so they never push out a running player. The log is opened only after that, and the settings are
// read before the members that copy them and before the frame creates its device.
HRESULT CScreensaverApp::Create(HINSTANCE instance)
{
    InstallCrashTitle(m_ScreensaverTitle);
    const std::string commandLine = m_Shell.processCommandLine();
    if (commandLine.find("/SHOWNORES") != std::string::npos)
    {
        const CLanguageTable& texts = GetLanguageTable();
        m_System.messageBox(nullptr,
                            texts.Translate("Can't find the resource file! Please reinstall screensaver.").c_str(),
                            texts.Translate("Error!").c_str(), MB_ICONERROR);
        m_System.exitProcess(0);
        // Reached only if the exitProcess call returns; start-up must not go on in that case
        // either.
        return E_FAIL;
    }
    if (commandLine.find("/SHOWEXCEPTION") != std::string::npos)
    {
        // The crashed run's log where that run opened it, and the dump it named; this run opens no log, which
        // would empty that one.
        std::vector<std::string> files;
        const std::string log = GetLogFilePath();
        if (!log.empty())
            files.push_back(log);
        // The dump is optional: without one on the command line the report holds the log alone, or
        // nothing if logging is off too.
        const std::string dump = ParseShowExceptionDump(commandLine);
        if (!dump.empty())
            files.push_back(dump);
        ReadSettings();
        ShowCrashReport(files);
        return E_FAIL;
    }

    if (!AcquireSingleInstance())
    {
        ReportInstanceNotEnded();
        return E_FAIL;
    }
    // Under way while the settings are read and the adapters enumerated.
    m_AdapterRamQueries.Start(m_System.adapterRamQuery);

    // Under test the generator keeps its default seed, so rand gives the same sequence in each
    // run.
    if (!m_bTesting)
        std::srand(static_cast<unsigned>(std::time(nullptr)));

    SYSTEMTIME now = {};
    GetSystemTime(&now);
    char notice[64];
    std::snprintf(notice, sizeof(notice), "(c) %u Quorvane", static_cast<unsigned>(now.wYear));
    m_WindowTitle = (m_bWallpaperMode ? m_WallpaperTitle : m_ScreensaverTitle) + notice;
    // Points into m_WindowTitle's own buffer, so that string must not be changed or freed while
    // the frame still uses the pointer. DeleteResources detaches it first.
    m_strWindowTitle = m_WindowTitle.c_str();

    OpenLogFile();
    // Why a restarted run was started comes first.
    LogStartReason();
    LogPrintf(&g_MainLog, "%s %s (%s %s)\n", (m_bWallpaperMode ? m_WallpaperTitle : m_ScreensaverTitle).c_str(),
              m_VersionText.c_str(), __DATE__, __TIME__);
    LogPrintf(&g_MainLog, "Architecture: %s\n", sizeof(void*) == 8 ? "x64" : "x86");
    LogPrintf(&g_MainLog, "Build Hash: %s\n", GetBuildHash().c_str());

    InstallCrashHandling();

    m_Tuning.LoadFromResource();

    std::string appPath;
    ReadRegistryString(m_Locations.registryRoot, GetProductKey().c_str(), "AppPath", appPath, true);
    LogPrintf(&g_MainLog, "Installation directory: %s\n", appPath.c_str());

    m_Tuning.SetChangeHandler(this);
    ReadSettings();

    // The settings are copied into members here, after ReadSettings and before
    // CD3DApplication::Create.
    m_SelectedAdapter = static_cast<uint32_t>(GetSettingInt("CurMonitor"));
    m_bMultiHead = GetSettingInt("EnableMultiMonitorMode") != 0;
    m_bBlackScreens = GetSettingInt("ShowBlackScreens") != 0;
    m_bAntialiasing = GetSettingInt("EnableAntialiasing") != 0;
    m_AntialiasingQuality = static_cast<uint32_t>(GetSettingInt("AntialiasingQualityLevel"));

    m_ReloadMessage = RegisterReloadMessage();

    // Only switches the flag on: a setting of 0 leaves a value set earlier as it is.
    if (GetSettingInt("DisableMonitorSleep") != 0)
        m_bDisableMonitorSleep = true;

    // The test sees only the parent process, so a wallpaper the user opens from an Explorer window
    // waits here just like one started at logon.
    if (m_bWallpaperMode && IsStartedByExplorer())
    {
        LogPrintf(&g_MainLog, "Autorun\n");
        PreciseSleep(5000);
    }

    // First in the frame's creation, before it enumerates the monitors or makes a window: a device made behind a
    // lock screen fails, and ends the run.
    if (!WaitWhileScreenHeld())
        return E_ABORT;
    // The screen can still be taken in the second or two until the device is made.
    m_IsScreenHeldAtCreation = [this]() { return IsScreenHeld(); };
    const HRESULT hr = CD3DApplication::Create(instance);
    // Checked before the result is used: a creation that met a held screen asks for a restart, and
    // the caller still gets the failure in hr.
    if (m_bDeviceCreationHeld)
    {
        LogPrintf(&g_MainLog,
                  "FAILED to create the device (%s) with the screen not the user's (locked, another session, a secure "
                  "desktop or a full-screen program): no fallback is tried, and the run ends\n",
                  DXGetErrorString(hr));
        RestartForReason(RestartReason::Device);
        return hr;
    }
    // Only a run that has been created can be paused; a failed one just hands its error back.
    if (SUCCEEDED(hr))
        PauseIfScreensaverRunsAtStart();
    return hr;
}

// Starts the .scr file named after the screensaver title from the system folder and, if that
// fails, opens the .html page of the same name in the Windows folder. With waitForExit the caller
// is held up for at most a minute.
void CScreensaverApp::StartSettingsProgram(bool waitForExit)
{
    const std::string fileSystem = m_Shell.systemDriveFileSystem();
    std::string upper = fileSystem;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const std::string name = m_ScreensaverTitle + ".scr";
    // The second candidate has underscores for blanks: "Blue Lake.scr" becomes "Blue_Lake.scr". It
    // is used only if the system drive is NTFS and that file exists; otherwise the name with
    // blanks stays.
    std::string shortName = name;
    for (char& c : shortName)
    {
        if (c == ' ')
            c = '_';
    }
    const std::string folder = WithBackslash(SystemFolder(), m_Locations.pathCodePage);
    std::string path = folder + name;
    if (upper == "NTFS" && GetFileAttributesA((folder + shortName).c_str()) != INVALID_FILE_ATTRIBUTES)
        path = folder + shortName;

    LogPrintf(&g_MainLog, "Opening settings window: %s ... ", path.c_str());
    // The program by name and a quoted command line: a path with blanks must not be split into another program.
    std::string commandLine = "\"" + path + "\"";
    PROCESS_INFORMATION started = {};
    if (m_Shell.createProcess(path.c_str(), commandLine.data(), &started))
    {
        LogPrintf(&g_MainLog, "succeeded\n");
        if (waitForExit)
            WaitForSingleObject(started.hThread, 60000);
        // Both handles are ours to close; closing them does not end the started program.
        CloseHandle(started.hThread);
        CloseHandle(started.hProcess);
        return;
    }
    LogPrintf(&g_MainLog, "failed (%u)\n", static_cast<unsigned>(GetLastError()));
    m_Shell.shellOpen(
        (WithBackslash(WindowsFolder(), m_Locations.pathCodePage) + m_ScreensaverTitle + ".html").c_str());
}

int CScreensaverApp::Run()
{
    const int result = CD3DApplication::Run();
    // Comes before the settings program starts, so the desktop is given back and a changed Run
    // entry is written before that program can read it. Outside wallpaper mode, or when the
    // wallpaper has already been ended, it does nothing.
    EndWallpaper();
    if (m_bOpenSettings)
        StartSettingsProgram();
    return result;
}

// Tears down in order of dependence: music stops, statistics and changed display options are
// saved, then the scene, the sounds, the sound device and the buffer managers go, and last the
// title and the event handles.
HRESULT CScreensaverApp::DeleteResources()
{
    if (m_pMusicPlayer)
        m_pMusicPlayer->Stop(false);

    // Without a timer the elapsed time is 0, and the test below then skips the statistics and the
    // division. 3000 frames in 50 seconds are logged as 60.0.
    const double elapsed = m_pAppTimer ? m_pAppTimer->GetTime() - m_StatisticsStartTime : 0.0;
    if (m_FrameCount > 0 && m_SceneTimer.GetTime() > m_StatisticsStartTime && elapsed > 0.0)
    {
        LogPrintf(&g_MainLog, "\n");
        LogPrintf(&g_MainLog, "Average FPS: %.1f (lowest: %.1f, highest: %.1f)\n", m_FrameCount / elapsed,
                  static_cast<double>(m_LowestFPS), static_cast<double>(m_HighestFPS));
        LogPrintf(&g_MainLog, "\n");
    }

    const std::string productKey = GetProductKey();
    char text[32];
    // Written only if the option changed during this run, so an untouched registry value stays as
    // it is. The text has the same form as the one ToggleWallpaperSetting writes, such as "2: 1"
    // for on.
    if (m_bShowFPSChanged)
    {
        std::snprintf(text, sizeof(text), "2: %u", m_bShowFPS ? 1u : 0u);
        WriteRegistryValue(m_Locations.registryRoot, productKey.c_str(), "ShowFPS", text, true);
    }
    if (m_bWidescreenChanged)
    {
        std::snprintf(text, sizeof(text), "2: %u", m_bWidescreen ? 1u : 0u);
        WriteRegistryValue(m_Locations.registryRoot, productKey.c_str(), "WidescreenMode", text, true);
    }

    LogPrintf(&g_MainLog, "Deleting resources...\n");
    DeleteSceneResources();
    LogPrintf(&g_MainLog, "Delete m_pMainScene\n");
    delete m_pMainScene;
    // Cleared so that a later call deletes nothing twice.
    m_pMainScene = nullptr;
    LogPrintf(&g_MainLog, "Delete sounds\n");
    ReleaseSound();
    // The device goes after every sound and track made on it.
    LogPrintf(&g_MainLog, "Releasing DirectSound\n");
    m_Sound.releaseDirectSound();
    m_bSoundInitialised = false;
    m_bMusicInitialised = false;

    LogPrintf(&g_MainLog, "Releasing managers\n");
    // The pools drop their buffers first, so that the memory counters lose the bytes those buffers counted.
    if (CVertexBufferManager* pool = CVertexBufferManager::PeekInstance())
        pool->InvalidateDeviceObjects();
    if (CIndexBufferManager* pool = CIndexBufferManager::PeekInstance())
        pool->InvalidateDeviceObjects();
    // The pools go only after they have dropped their buffers above.
    CVertexBufferManager::DeleteInstance();
    CIndexBufferManager::DeleteInstance();
    ReleaseEffectManager();
    CDeviceStateCache::GetInstance()->InvalidateDeviceObjects();
    LogPrintf(&g_MainLog, "Deleting resources completed\n");

    // The windows keep their own copy; the frame must not be left pointing into the freed text.
    if (m_strWindowTitle == m_WindowTitle.c_str())
        m_strWindowTitle = "";
    // Swapping with an empty temporary releases the text's memory, whereas clear() could keep it
    // allocated.
    std::string().swap(m_WindowTitle);
    if (m_hInstanceEvent)
        CloseHandle(m_hInstanceEvent);
    // The null keeps a later call from closing the handle twice, and OnIdle tests for it before
    // waiting. The pause event below is treated the same way.
    m_hInstanceEvent = nullptr;
    if (m_hPauseEvent)
        CloseHandle(m_hPauseEvent);
    m_hPauseEvent = nullptr;
    // Closes the registry key and the event behind the watch on the user's wallpaper; it does
    // nothing if no watch was started.
    StopWallpaperWatch();
    return 0;
}
