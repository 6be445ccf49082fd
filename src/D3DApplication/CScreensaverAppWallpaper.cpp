// Wallpaper mode: the tray icon with its balloon and menu, the menu's commands, the pause while a full-screen
// player runs, the watch on the user's own wallpaper and the start-with-Windows value under the user's Run key.
#include "Engine/CScreensaverApp.h"

#include "Engine/CSystemClock.h"
#include "Engine/CTimer.h"
#include "Engine/IShellMusicPlayer.h"
#include "Engine/Log.h"
#include "Engine/ProcessObjectOrder.h"
#include "Engine/RegistryUtils.h"
#include "Engine/RenderToDesktop.h"
#include "Engine/SystemUtils.h"
#include "Engine/TimeUtils.h"

#include "WallpaperShared.h"

#include <mmsystem.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

std::string g_AutostartValueName TARNWICK_PROCESS_OBJECT(6)("QuorvaneAnimatedWallpaper");

namespace
{
constexpr UINT kTrayIconId = 15;
constexpr UINT kTrayCallbackMessage = WM_USER + 1000;
constexpr UINT kTrayIconVersion = 3;
constexpr WORD kTrayIconResource = 100;
constexpr DWORD kIdleCheckMs = 1000;
// How long a run without its window waits for the desktop to come back.
constexpr DWORD kDesktopReturnMs = 60000;
// How long a changed display must stay changed: a resolution switch or a dock passes through states of its own.
constexpr DWORD kDisplayChangeHoldMs = 5000;
const char kScreensaverMutex[] = "Quorvane Screensaver mutex";

enum TrayCommand : UINT
{
    CmdExit = 1001,
    CmdStart = 1002,
    CmdStop = 1003,
    CmdSettings = 1004,
    CmdAutostart = 1006,
    CmdRestart = 1007,
    CmdSounds = 1008,
    CmdMusic = 1009,
};

// What the menu thread needs, taken on the main thread: the thread reads no shell state.
struct TrayMenuRequest
{
    std::vector<CScreensaverApp::TrayMenuItem> items;
    HWND commandWindow = nullptr;
    std::function<UINT(HMENU, HWND)> trackMenu;
};

void CopyText(char* out, size_t size, const std::string& text)
{
    const size_t length = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), length);
    out[length] = '\0';
}
} // namespace

std::string OwnModulePath()
{
    char path[1024] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, sizeof(path) - 1);
    return std::string(path, length < sizeof(path) ? length : 0);
}

CScreensaverApp::WallpaperCalls::WallpaperCalls()
    : notifyIcon([](DWORD message, NOTIFYICONDATAA* data) { return Shell_NotifyIconA(message, data); }),
      isCompositionEnabled([]() { return IsCompositionEnabled(); }), mutexExists([](const char* name) {
          HANDLE mutex = OpenMutexA(SYNCHRONIZE, TRUE, name);
          if (!mutex)
              return false;
          CloseHandle(mutex);
          return true;
      }),
      shellOpen([](const char* file, const char* parameters) {
          ShellExecuteA(GetDesktopWindow(), "open", file, parameters, nullptr, SW_SHOWNORMAL);
      }),
      trackMenu([](HMENU menu, HWND owner) {
          POINT cursor = {};
          GetCursorPos(&cursor);
          return static_cast<UINT>(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTALIGN, cursor.x,
                                                  cursor.y, 0, owner, nullptr));
      }),
      clock([]() { return static_cast<DWORD>(timeGetTime()); }),
      readScreenHold([]() { return ReadScreenHoldAnswers(); }), waitForEvent([](HANDLE event, DWORD milliseconds) {
          if (!event)
          {
              Sleep(milliseconds);
              return false;
          }
          return WaitForSingleObject(event, milliseconds) == WAIT_OBJECT_0;
      })
{
}

std::string GetAutostartCommand()
{
    return "\"" + OwnModulePath() + "\" /w";
}

UINT CScreensaverApp::AddTrayIcon()
{
    m_TrayIcon = {};
    m_TrayIcon.cbSize = sizeof(m_TrayIcon);
    m_TrayIcon.hWnd = m_hWnd;
    m_TrayIcon.uID = kTrayIconId;
    m_TrayIcon.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    m_TrayIcon.uCallbackMessage = kTrayCallbackMessage;
    m_TrayIcon.uVersion = kTrayIconVersion;
    m_TrayIcon.hIcon =
        static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kTrayIconResource), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    CopyText(m_TrayIcon.szTip, 128, m_WallpaperTitle);
    m_Wallpaper.notifyIcon(NIM_ADD, &m_TrayIcon);
    m_TaskbarCreatedMessage = RegisterWindowMessageA("TaskbarCreated");
    return m_TaskbarCreatedMessage;
}

BOOL CScreensaverApp::RefreshTrayIcon()
{
    // A restarted Explorer has forgotten the icon.
    if (m_Wallpaper.notifyIcon(NIM_MODIFY, &m_TrayIcon))
        return TRUE;
    return m_Wallpaper.notifyIcon(NIM_ADD, &m_TrayIcon);
}

void CScreensaverApp::RemoveTrayIcon()
{
    m_Wallpaper.notifyIcon(NIM_DELETE, &m_TrayIcon);
    if (m_TrayIcon.hIcon)
        DestroyIcon(m_TrayIcon.hIcon);
    m_TrayIcon.hIcon = nullptr;
}

void CScreensaverApp::ShowBalloon(const std::string& text, float seconds)
{
    NOTIFYICONDATAA balloon = m_TrayIcon;
    balloon.uFlags = NIF_INFO;
    balloon.dwInfoFlags = NIIF_INFO;
    balloon.uTimeout = static_cast<UINT>(seconds * 1000.0f);
    CopyText(balloon.szInfoTitle, 64, m_WallpaperTitle);
    CopyText(balloon.szInfo, 256, TranslateText(text));
    m_Wallpaper.notifyIcon(NIM_MODIFY, &balloon);
}

std::vector<CScreensaverApp::TrayMenuItem> CScreensaverApp::GetTrayMenuItems()
{
    const bool running = !IsWallpaperStopped();
    const UINT greyed = MF_GRAYED | MF_DISABLED;
    auto checked = [](bool on) { return on ? static_cast<UINT>(MF_CHECKED) : 0u; };
    std::vector<TrayMenuItem> items;
    auto add = [this, &items](UINT id, const char* text, UINT flags) {
        items.push_back({id, TranslateText(text), flags});
    };
    auto separator = [&items]() { items.push_back(TrayMenuItem()); };
    add(CmdStart, "Start", running ? greyed : 0);
    add(CmdStop, "Stop", running ? 0 : greyed);
    separator();
    add(CmdRestart, "Restart", 0);
    separator();
    if (m_bSoundsItemShown)
        add(CmdSounds, "Enable sounds", checked(GetSoundsInWallpaper()));
    if (m_bMusicItemShown)
        add(CmdMusic, "Enable music", checked(GetMusicInWallpaper()));
    separator();
    add(CmdSettings, "Settings...", 0);
    separator();
    add(CmdAutostart, "Run at Windows startup", checked(m_bAutostart));
    separator();
    add(CmdExit, "Exit", 0);
    return items;
}

DWORD WINAPI TrayIconThread(LPVOID parameter)
{
    std::unique_ptr<TrayMenuRequest> request(static_cast<TrayMenuRequest*>(parameter));
    HWND window =
        CreateWindowExA(0, "Static", "", WS_POPUP, 0, 0, 5, 5, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    if (!window)
        return 0;
    if (HMENU menu = CreatePopupMenu())
    {
        for (const CScreensaverApp::TrayMenuItem& item : request->items)
        {
            if (item.id == 0)
                AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
            else
                AppendMenuA(menu, MF_STRING | item.flags, item.id, item.text.c_str());
        }
        POINT cursor = {};
        if (GetCursorPos(&cursor) && SetForegroundWindow(window))
        {
            const UINT command = request->trackMenu(menu, window);
            // Lets the menu close properly when the user clicks elsewhere.
            PostMessageA(window, WM_NULL, 0, 0);
            PostMessageA(request->commandWindow, WM_COMMAND, command, 0);
        }
        DestroyMenu(menu);
    }
    DestroyWindow(window);
    return 0;
}

int CScreensaverApp::OnWallpaperMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_SETTINGCHANGE && wParam == SPI_SETDESKWALLPAPER)
    {
        if (!IsWallpaperStopped() && WatchDesktopWallpaper())
        {
            StopWallpaper();
            ShowBalloon(kWallpaperStopped, 3.0f);
        }
        return 0;
    }
    if (message == WM_DISPLAYCHANGE)
        return -1;
    if (message == kTrayCallbackMessage)
    {
        if (lParam == WM_RBUTTONUP)
        {
            // The settings program writes the Run entry the moment its box is clicked and tells a running player
            // only on OK: the menu shows the entry as it stands now.
            SyncAutostart();
            m_hCommandWindow = hWnd;
            auto* request = new TrayMenuRequest;
            request->items = GetTrayMenuItems();
            request->commandWindow = hWnd;
            request->trackMenu = m_Wallpaper.trackMenu;
            HANDLE thread = CreateThread(nullptr, 0, TrayIconThread, request, 0, nullptr);
            if (thread)
                CloseHandle(thread);
            else
            {
                LogPrintf(&g_MainLog, "FAILED to start the tray menu (%u)\n", static_cast<unsigned>(GetLastError()));
                delete request;
            }
        }
        return 0;
    }
    if (m_TaskbarCreatedMessage != 0 && message == m_TaskbarCreatedMessage)
        RefreshTrayIcon();
    return -1;
}

void CScreensaverApp::OnTrayCommand(UINT id)
{
    switch (id)
    {
    case CmdExit:
        ExitWallpaper();
        break;
    case CmdStart:
        StartWallpaper();
        break;
    case CmdStop:
        StopWallpaper();
        break;
    case CmdSettings:
        // The wallpaper goes on while the settings are open.
        StartSettingsProgram(false);
        break;
    case CmdAutostart:
        m_bAutostart = !m_bAutostart;
        m_bAutostartChanged = true;
        WriteAutostart();
        break;
    case CmdRestart:
        RestartWallpaper();
        break;
    case CmdSounds:
        ToggleSoundsInWallpaper();
        break;
    case CmdMusic:
        ToggleMusicInWallpaper();
        break;
    default:
        break;
    }
}

void CScreensaverApp::MarkStopWhileSettingUp()
{
    // The set-up's end would make the frame active: it keeps the wallpaper stopped instead, and mutes it then.
    if (m_bSettingUpDevice)
        m_bStoppedWhileSettingUp = true;
}

void CScreensaverApp::StopWallpaper()
{
    SetActive(false);
    // A screensaver's end resumes only what it paused.
    m_bPausedByScreensaver = false;
    if (m_pRenderToDesktop && m_pRenderToDesktop->IsActive())
    {
        m_pRenderToDesktop->RestoreDesktopWallpaper();
        if (!m_Wallpaper.isCompositionEnabled())
            m_System.setDesktopComposition(true);
    }
    else if (m_bDesktopChildWindow)
    {
        if (m_hWnd)
            ShowWindow(m_hWnd, SW_HIDE);
        RedrawProgman();
    }
    MarkStopWhileSettingUp();
    UpdateMutes();
}

void CScreensaverApp::StopForComposition()
{
    // The overlay switches composition off when it starts and on when it stops, and the notice of its own switch
    // comes back here: only a state the mode cannot draw in stops the wallpaper, and only one that still runs,
    // waits for a screensaver's end or for the scene to load.
    if (m_Wallpaper.isCompositionEnabled() == m_bDesktopChildWindow)
        return;
    const bool stopped =
        m_bSettingUpDevice ? m_bStoppedWhileSettingUp : IsWallpaperStopped() && !m_bPausedByScreensaver;
    if (stopped)
        return;
    ShowBalloon(kWallpaperStopped, 3.0f);
    SetActive(false);
    m_bPausedByScreensaver = false;
    if (m_hWnd)
        ShowWindow(m_hWnd, SW_HIDE);
    RedrawProgman();
    // A stopped overlay leaves no key colour behind: the user's own desktop comes back, as at every stop.
    if (m_pRenderToDesktop && m_pRenderToDesktop->IsActive())
        m_pRenderToDesktop->RestoreDesktopWallpaper();
    MarkStopWhileSettingUp();
    UpdateMutes();
}

void CScreensaverApp::CheckWallpaperEachFrame()
{
    if (WatchDesktopWallpaper() && !IsWallpaperStopped())
    {
        StopWallpaper();
        ShowBalloon(kWallpaperStopped, 3.0f);
    }
    // Windows tells only top-level windows of a composition change. The overlay's own window is one, and a frame
    // right after its own switch could still see the old state, so only the desktop's child window looks for
    // itself.
    if (m_bDesktopChildWindow && m_bWallpaperTargetInUse && !IsWallpaperStopped() &&
        !m_Wallpaper.isCompositionEnabled())
    {
        LogPrintf(&g_MainLog, "Desktop composition is off: the wallpaper stops\n");
        StopForComposition();
    }
}

void CScreensaverApp::StartWallpaper()
{
    const bool composition = m_Wallpaper.isCompositionEnabled();
    LogPrintf(&g_MainLog, "Start wallpaper: composition %s\n", composition ? "Enabled" : "Disabled");
    // Started by hand, the wallpaper is no longer the screensaver's to resume, nor held by a stop while it loaded,
    // and the restarts before this start are no loop of the ones after it.
    m_bPausedByScreensaver = false;
    m_bStoppedWhileSettingUp = false;
    m_RestartChainCount = 0;
    m_RestartSoundCount = 0;
    if (HasDisplayLayoutChanged() || (m_bDesktopChildWindow && !composition))
    {
        RestartWallpaper();
    }
    else
    {
        // The user's own wallpaper chosen while stopped is what this start covers, not a change that stops it.
        TakeWallpaperChangesAsSeen();
        CTimer* clock = GetGlobalTimer();
        clock->SetTime(clock->GetTime());
        SetActive(true);
        if (m_pRenderToDesktop && m_pRenderToDesktop->IsActive())
        {
            m_pRenderToDesktop->ApplyKeyWallpaper();
            // A run stopped before any frame reached the overlay (a stopped restart, a Stop while it loaded) leaves
            // the overlay to the frames' hand-over, which shows it once it holds a picture.
            if (m_pRenderToDesktop->HasRenderedFrame())
                m_pRenderToDesktop->ShowOverlay();
            if (composition)
                m_System.setDesktopComposition(false);
        }
        else if (m_bDesktopChildWindow)
        {
            if (m_hWnd)
                ShowWindow(m_hWnd, SW_SHOWNA);
            RedrawProgman();
        }
    }
    UpdateMutes();
}

void CScreensaverApp::ExitWallpaper()
{
    CloseRun();
}

void CScreensaverApp::CloseRun()
{
    SetActive(false);
    // Set where the close is asked, not where its message arrives: a window the desktop takes in between must end
    // the run, not restart it.
    m_bClosingWindow = true;
    if (m_bWindowGone)
        EndRunWithoutWindow();
    else
        PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
}

void CScreensaverApp::EndWallpaper()
{
    if (!m_bWallpaperMode || !m_bWallpaperTargetInUse || m_bWallpaperEnded)
        return;
    m_bWallpaperEnded = true;
    // A Run entry that no longer holds what this run last read or wrote was written since by the settings program:
    // the user's newer choice stands.
    if (IsAutostartEntryAsSeen())
        WriteAutostart();
    RemoveTrayIcon();
    if (m_pRenderToDesktop && m_pRenderToDesktop->IsActive())
    {
        m_pRenderToDesktop->RestoreDesktopWallpaper();
        m_pRenderToDesktop->ReleaseRenderers();
        m_pDesktopRenderer = nullptr;
        if (!m_Wallpaper.isCompositionEnabled())
            m_System.setDesktopComposition(true);
    }
}

void CScreensaverApp::GiveDesktopBack()
{
    EndWallpaper();
    // The desktop's own child window goes with the process; the desktop draws its own picture once it is hidden.
    if (m_bDesktopChildWindow && m_bWallpaperTargetInUse)
    {
        if (m_hWnd)
            ShowWindow(m_hWnd, SW_HIDE);
        RedrawProgman();
    }
}

void CScreensaverApp::OnWindowGone()
{
    // The run that follows keeps the user's stop; it finds the screensaver's pause again by itself.
    m_bStoppedWhenWindowWent = IsStoppedForRestart();
    // The close posted to the window went with it. A run whose close or restart was already asked ends here: its
    // own new player, if one started, needs no second one, and none that did not start would ever end it.
    const bool ending = m_bClosingWindow || m_bRestartAsked;
    if (ending)
        LogPrintf(&g_MainLog, "The wallpaper's window went with the desktop after its close was asked: the run ends\n");
    else
        LogPrintf(&g_MainLog,
                  "The wallpaper's window went with the desktop: waiting up to %u seconds for the desktop\n",
                  static_cast<unsigned>(kDesktopReturnMs / 1000));
    m_bWindowGone = true;
    m_WindowGoneMs = 0;
    SetActive(false);
    m_bPausedByScreensaver = false;
    MarkStopWhileSettingUp();
    // Nothing may reach the destroyed window through the frame's handles.
    for (uint32_t i = 0; i < m_MonitorCount && i < kMaxMonitors; ++i)
    {
        if (m_Monitors[i].hWnd == m_hWnd)
            m_Monitors[i].hWnd = nullptr;
    }
    m_hWnd = nullptr;
    if (ending && m_bSettingUpDevice)
    {
        // As the close itself would have done on the loading screen: the desktop back, then the process ends.
        EndWallpaper();
        m_System.exitProcess(0);
        return;
    }
    if (ending)
    {
        EndRunWithoutWindow();
        return;
    }
    // Nobody sees or hears a wallpaper without its window.
    UpdateMutes();
}

void CScreensaverApp::WaitForDesktopWindow(DWORD step)
{
    // A restart already asked has nothing to wait for: whatever it started or failed to start, this run ends.
    if (m_bRestartAsked)
    {
        EndRunWithoutWindow();
        return;
    }
    if (m_Wallpaper.findDesktopWindow())
    {
        // A desktop back behind a lock screen waits for the user before the restart, however long.
        if (!IsScreenHeld())
            RestartForReason(RestartReason::Shell);
        return;
    }
    m_WindowGoneMs += step;
    if (m_WindowGoneMs < kDesktopReturnMs)
        return;
    LogPrintf(&g_MainLog, "No desktop came back within %u seconds: the wallpaper ends\n",
              static_cast<unsigned>(kDesktopReturnMs / 1000));
    EndRunWithoutWindow();
}

void CScreensaverApp::EndRunWithoutWindow()
{
    if (m_bRunEnded)
        return;
    m_bRunEnded = true;
    // The window's close would clean up and quit; the desktop took the window, so the run does both itself.
    SetActive(false);
    EndWallpaper();
    Cleanup3DEnvironment();
    PostQuitMessage(0);
}

void CScreensaverApp::CheckDisplayLayout(DWORD step)
{
    // Only a running wallpaper on a lit display compares: the layout matters to what is drawn, and a dark display
    // may report a layout of its own.
    // A lock screen, another session or a full-screen game may report a layout of its own (a game's mode, a
    // monitor unplugged meanwhile): it is compared afresh once the screen is the user's again.
    if (!m_bActive || !m_bMonitorOn || m_bMonitorSwitchedOff || !HasDisplayLayoutChanged() || IsScreenHeld())
    {
        m_bDisplayChangeSeen = false;
        return;
    }
    if (!m_bDisplayChangeSeen)
    {
        m_bDisplayChangeSeen = true;
        m_DisplayChangeHeldMs = 0;
        return;
    }
    m_DisplayChangeHeldMs += step;
    if (m_DisplayChangeHeldMs < kDisplayChangeHoldMs)
        return;
    m_bDisplayChangeSeen = false;
    // The window keeps the rectangle and offset it was made with: a new process lays itself out anew.
    RestartForReason(RestartReason::Display);
}

bool CScreensaverApp::IsScreenHeld()
{
    if (!m_bWallpaperMode)
        return false;
    ScreenHoldAnswers answers = m_Wallpaper.readScreenHold();
    answers.screensaverRuns = m_Wallpaper.mutexExists(kScreensaverMutex);
    return IsScreenHeldBy(answers);
}

void CScreensaverApp::ToggleWallpaperSetting(const char* name)
{
    const int value = GetSettingInt(name) <= 0 ? 1 : 0;
    m_Settings.Get(name) = NodeValue(value);
    UpdateMutes();
    char text[32];
    std::snprintf(text, sizeof(text), "2: %u", static_cast<unsigned>(value));
    WriteRegistryValue(m_Locations.registryRoot, GetProductKey().c_str(), name, text, true);
}

void CScreensaverApp::ToggleSoundsInWallpaper()
{
    ToggleWallpaperSetting("SoundsInWallpaper");
}

void CScreensaverApp::ToggleMusicInWallpaper()
{
    ToggleWallpaperSetting("MusicInWallpaper");
}

void CScreensaverApp::OnIdle()
{
    CloseForSettingsKey();
    if (m_hInstanceEvent && WaitForSingleObject(m_hInstanceEvent, 0) == WAIT_OBJECT_0)
    {
        // A second start of this mode asks us to make room.
        CloseRun();
    }
    if (!m_bWallpaperMode || !m_bWallpaperTargetInUse || m_bRunEnded)
        return;
    ForgetPassedRestartChain();

    const DWORD now = m_Wallpaper.clock();
    if (!m_bIdleStamped)
    {
        m_bIdleStamped = true;
        m_IdleStamp = now;
    }
    if (now - m_IdleStamp <= kIdleCheckMs)
        return;
    // A step that spans a sleep of the machine counts a few seconds toward the bounds below, not the sleep.
    const DWORD step = CountedTickStep(m_IdleStamp, now);
    if (m_bWindowGone)
    {
        m_IdleStamp = now;
        WaitForDesktopWindow(step);
        return;
    }

    if (m_bPausedByScreensaver && IsWallpaperStopped() && !m_Wallpaper.mutexExists(kScreensaverMutex))
    {
        CTimer* clock = GetGlobalTimer();
        clock->SetTime(clock->GetTime());
        // While the display is dark the wallpaper waits for it, as one the display paused does.
        ResumeWhenDisplayOn();
        m_bPausedByScreensaver = false;
        UpdateMutes();
    }
    // The event stays set after a screensaver that started and ended while this run waited or loaded: it pauses
    // only while the screensaver's mutex says one runs, and its end is then what resumes.
    const bool pauseAsked = m_hPauseEvent && WaitForSingleObject(m_hPauseEvent, 0) == WAIT_OBJECT_0;
    if (pauseAsked && !IsWallpaperStopped() && m_Wallpaper.mutexExists(kScreensaverMutex))
        PauseForScreensaver();
    m_IdleStamp = now;
    CheckDisplayLayout(step);
    CheckSoundDevice(step);
}

void CScreensaverApp::PauseForScreensaver()
{
    // The last frame stays on the desktop while the screensaver runs. A wallpaper the display paused loses that
    // mark, so the display coming back leaves it to the screensaver's end.
    SetActive(false);
    m_bPausedByScreensaver = true;
    UpdateMutes();
}

void CScreensaverApp::PauseIfScreensaverRunsAtStart()
{
    // The screensaver's pause event is taken by the player that ran when the screensaver started: a run that
    // starts under the screensaver (a restart, a second dock as it starts) only finds its mutex. A stopped run
    // stays stopped.
    if (!m_bWallpaperMode || !m_bWallpaperTargetInUse || m_bRunEnded || IsWallpaperStopped() ||
        !m_Wallpaper.mutexExists(kScreensaverMutex))
        return;
    LogPrintf(&g_MainLog, "The screensaver runs: the wallpaper pauses until it ends\n");
    PauseForScreensaver();
}

void CScreensaverApp::HoldStartStopped()
{
    if (!m_bStartStopped || !m_bWallpaperMode || !m_bWallpaperTargetInUse)
        return;
    // Nothing of the scene reaches the desktop from the start: the user's desktop stays as it is until Start.
    m_bStoppedWhileSettingUp = true;
    if (m_bDesktopChildWindow && m_hWnd)
        ShowWindow(m_hWnd, SW_HIDE);
}

void CScreensaverApp::StopAfterStartStopped()
{
    // A Start while the scene loaded cleared the hold: that run goes on as started.
    if (!m_bStartStopped || !m_bWallpaperMode || !m_bWallpaperTargetInUse || !m_bStoppedWhileSettingUp)
        return;
    StopWallpaper();
    // The end of a chain of restarts: the user learns why the wallpaper stands still.
    if (m_RestartChainCount > kMaxChainRestarts)
        ShowBalloon(kWallpaperStopped, 3.0f);
}

void CScreensaverApp::StartWallpaperWatch()
{
    StopWallpaperWatch();
    m_RememberedWallpaper.clear();
    ReadRegistryString(m_Locations.userRoot, m_Locations.desktopKey.c_str(), "WallPaper", m_RememberedWallpaper, false);
    m_hWallpaperChangeEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    if (RegOpenKeyExA(m_Locations.userRoot, m_Locations.desktopKey.c_str(), 0, KEY_NOTIFY, &m_hWatchedKey) !=
        ERROR_SUCCESS)
        m_hWatchedKey = nullptr;
    if (m_hWallpaperChangeEvent && m_hWatchedKey)
        RegNotifyChangeKeyValue(m_hWatchedKey, FALSE, REG_NOTIFY_CHANGE_LAST_SET, m_hWallpaperChangeEvent, TRUE);
    else
        LogPrintf(&g_MainLog, "FAILED to watch the desktop wallpaper setting\n");
}

void CScreensaverApp::StopWallpaperWatch()
{
    if (m_hWallpaperChangeEvent)
        CloseHandle(m_hWallpaperChangeEvent);
    m_hWallpaperChangeEvent = nullptr;
    if (m_hWatchedKey)
        RegCloseKey(m_hWatchedKey);
    m_hWatchedKey = nullptr;
}

void CScreensaverApp::TakeWallpaperChangesAsSeen()
{
    if (!m_hWallpaperChangeEvent || !m_hWatchedKey)
        return;
    // Asks for the next notice when one came; the value is read whether or not its notice has arrived yet.
    WatchDesktopWallpaper();
    m_RememberedWallpaper.clear();
    ReadRegistryString(m_Locations.userRoot, m_Locations.desktopKey.c_str(), "WallPaper", m_RememberedWallpaper, false);
}

bool CScreensaverApp::WatchDesktopWallpaper()
{
    if (!m_hWallpaperChangeEvent || !m_hWatchedKey)
        return false;
    if (WaitForSingleObject(m_hWallpaperChangeEvent, 0) != WAIT_OBJECT_0)
        return false;
    RegNotifyChangeKeyValue(m_hWatchedKey, FALSE, REG_NOTIFY_CHANGE_LAST_SET, m_hWallpaperChangeEvent, TRUE);
    // Only the user's stored value counts: the key wallpaper is set without rewriting it.
    std::string wallpaper;
    ReadRegistryString(m_Locations.userRoot, m_Locations.desktopKey.c_str(), "WallPaper", wallpaper, false);
    const bool changed = wallpaper != m_RememberedWallpaper;
    m_RememberedWallpaper = wallpaper;
    return changed;
}

void CScreensaverApp::SyncAutostart()
{
    std::string command;
    m_bAutostartEntryPresent = ReadAutostartEntry(command);
    m_AutostartEntry = command;
    if (!m_bAutostartEntryPresent)
        return;
    // The settings program may have written the path in another case, or with a doubled backslash after an install
    // folder that ended in one.
    m_bAutostart = !command.empty() && EqualsPathNoCase(command, GetAutostartCommand(), m_Locations.pathCodePage);
    // The flag now says what the entry says: the end of the run has nothing of ours to write over it.
    m_bAutostartChanged = false;
}

void CScreensaverApp::WriteAutostart()
{
    if (!m_bAutostartChanged)
        return;
    // The value is never deleted: an empty text means no start with Windows.
    const std::string command = m_bAutostart ? GetAutostartCommand() : std::string();
    if (FAILED(WriteRegistryValue(m_Locations.userRoot, m_Locations.runKey.c_str(), g_AutostartValueName.c_str(),
                                  command.c_str(), true)))
        return;
    m_bAutostartEntryPresent = true;
    m_AutostartEntry = command;
}

bool CScreensaverApp::ReadAutostartEntry(std::string& command) const
{
    command.clear();
    return SUCCEEDED(ReadRegistryString(m_Locations.userRoot, m_Locations.runKey.c_str(), g_AutostartValueName.c_str(),
                                        command, true));
}

bool CScreensaverApp::IsAutostartEntryAsSeen() const
{
    std::string command;
    const bool present = ReadAutostartEntry(command);
    return present == m_bAutostartEntryPresent && (!present || command == m_AutostartEntry);
}
