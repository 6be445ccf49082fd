// Whether the screen is the user's: a wallpaper that restarts, or starts, behind a lock screen, a secure desktop,
// another session or a full-screen program makes no device there, and the user comes back to no wallpaper.
#include "Engine/CScreensaverApp.h"

#include "Engine/Log.h"

#include <shellapi.h>
#include <wtsapi32.h>

namespace
{
// How often a start that waits for the screen asks again.
constexpr DWORD kHeldCheckMs = 2000;

std::string DesktopName(HDESK desktop)
{
    char name[256] = {};
    DWORD needed = 0;
    if (!desktop || !GetUserObjectInformationA(desktop, UOI_NAME, name, sizeof(name) - 1, &needed))
        return std::string();
    return name;
}
} // namespace

CScreensaverApp::ScreenHoldAnswers CScreensaverApp::ReadScreenHoldAnswers()
{
    ScreenHoldAnswers answers;
    LPSTR buffer = nullptr;
    DWORD bytes = 0;
    if (WTSQuerySessionInformationA(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, WTSConnectState, &buffer, &bytes))
    {
        if (buffer && bytes >= sizeof(WTS_CONNECTSTATE_CLASS))
        {
            answers.connectStateRead = true;
            answers.connectState = static_cast<int>(*reinterpret_cast<WTS_CONNECTSTATE_CLASS*>(buffer));
        }
        WTSFreeMemory(buffer);
    }

    if (HDESK input = OpenInputDesktop(0, FALSE, DESKTOP_READOBJECTS))
    {
        answers.inputDesktopOpened = true;
        answers.inputDesktopName = DesktopName(input);
        CloseDesktop(input);
    }
    else
    {
        answers.inputDesktopError = GetLastError();
    }
    // The thread's own desktop handle is not to be closed.
    answers.threadDesktopName = DesktopName(GetThreadDesktop(GetCurrentThreadId()));

    QUERY_USER_NOTIFICATION_STATE state = {};
    answers.notificationResult = SHQueryUserNotificationState(&state);
    answers.notificationState = static_cast<int>(state);
    return answers;
}

bool CScreensaverApp::IsScreenHeldBy(const ScreenHoldAnswers& answers)
{
    if (answers.screensaverRuns)
        return true;
    // Disconnected, or connected but not signed in: the session's screen is not before the user.
    if (answers.connectStateRead && answers.connectState != WTSActive)
        return true;
    // The sign-in screen and a secure desktop refuse the user's programs; any other failure tells nothing.
    if (!answers.inputDesktopOpened && answers.inputDesktopError == ERROR_ACCESS_DENIED)
        return true;
    if (answers.inputDesktopOpened && !answers.inputDesktopName.empty() && !answers.threadDesktopName.empty() &&
        lstrcmpiA(answers.inputDesktopName.c_str(), answers.threadDesktopName.c_str()) != 0)
        return true;
    if (FAILED(answers.notificationResult))
        return false;
    // Busy, presentation mode and an app's own full screen (QUNS_APP) do not hold it: a browser in full screen or
    // an overlay program answers so for hours while the user looks at the desktop.
    return answers.notificationState == QUNS_NOT_PRESENT || answers.notificationState == QUNS_RUNNING_D3D_FULL_SCREEN;
}

bool CScreensaverApp::WaitWhileScreenHeld()
{
    if (!m_bWallpaperMode || !IsScreenHeld())
        return true;
    LogPrintf(&g_MainLog, "The screen is not the user's (locked, another session, a secure desktop or a full-screen "
                          "program): the wallpaper waits for it\n");
    for (;;)
    {
        // A second start of the wallpaper asks this one to make room, as it does a running one.
        if (m_Wallpaper.waitForEvent(m_hInstanceEvent, kHeldCheckMs))
            return false;
        if (!IsScreenHeld())
            return true;
    }
}
