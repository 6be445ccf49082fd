// The shell's window procedure: the exit rules of a screensaver, hot keys first, and the reload message.
#include "Engine/CScreensaverApp.h"

#include "Engine/CControlledCamera.h"
#include "Engine/Camera.h"
#include "Engine/IShellMusicPlayer.h"
#include "Engine/Log.h"

#include <dwmapi.h>

#include <windowsx.h>

namespace
{
bool IsKeyDown(int virtualKey)
{
    return (GetKeyState(virtualKey) & 0xF000) != 0;
}

// Bit 30 of a key-down's lParam: the key was already down, so this key-down is a repeat.
constexpr LPARAM kKeyWasDown = 0x40000000;
} // namespace

void CScreensaverApp::RequestClose(HWND hWnd)
{
    SetActive(false);
    // The close is ours from here on, whatever comes before its message.
    m_bClosingWindow = true;
    PostMessageA(hWnd, WM_CLOSE, 0, 0);
}

void CScreensaverApp::CloseForSettingsKey()
{
    // S pressed on the loading screen closes nothing there: a close in the middle of the set-up ends the process
    // before the settings program can start. The run ends here instead, once the set-up is over and before the
    // first frame, as S ends it in a frame.
    if (!m_bOpenSettings || m_bFirstFrameDrawn || m_bSettingUpDevice || m_bSettingsCloseRequested || !m_hWnd)
        return;
    m_bSettingsCloseRequested = true;
    RequestClose(m_hWnd);
}

CControlledCamera* CScreensaverApp::GetActiveControlledCamera()
{
    Camera* camera = m_pMainScene ? m_pMainScene->GetCurrentCamera() : nullptr;
    if (!camera || camera->GetName() != "ControlledCamera")
        return nullptr;
    // A scene camera may carry the name too; only the hand-controlled one steers by keys.
    return dynamic_cast<CControlledCamera*>(camera);
}

Camera* CScreensaverApp::GetControlledCameraFor(Camera* camera)
{
    return CControlledCamera::GetInstance(camera);
}

LRESULT CScreensaverApp::MsgProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!m_pd3dDevice)
        return DefWindowProcA(hWnd, message, wParam, lParam);
    // A close from outside is one too. The frame's close destroys the window itself; a destroy that comes without a
    // close asked is the desktop's doing.
    if (message == WM_CLOSE)
        m_bClosingWindow = true;

    const bool wallpaperWithRenderer = m_bWallpaperMode && m_bWallpaperTargetInUse;
    if (wallpaperWithRenderer)
    {
        if (message == WM_DWMCOMPOSITIONCHANGED)
        {
            LogPrintf(&g_MainLog, "WM_DWMCOMPOSITIONCHANGED\n");
            StopForComposition();
        }
        else if (message == WM_COMMAND && HIWORD(wParam) == 0)
        {
            OnTrayCommand(LOWORD(wParam));
            return 0;
        }
        else if (message == WM_QUERYENDSESSION)
        {
            // Nothing of the wallpaper's holds a session up.
            return TRUE;
        }
        else if (message == WM_ENDSESSION)
        {
            OnEndSession(wParam != FALSE, lParam);
            return 0;
        }
        if (OnWallpaperMessage(hWnd, message, wParam, lParam) == 0)
            return 0;
    }
    if (m_bDesktopChildWindow)
    {
        if (message == WM_DESTROY)
        {
            if (hWnd == m_hWnd)
                OnWindowGone();
            else
                RequestClose(hWnd);
        }
    }
    else
    {
        switch (message)
        {
        case WM_DESTROY:
            RequestClose(hWnd);
            break;
        case WM_ACTIVATEAPP:
            if (!wParam && !wallpaperWithRenderer)
            {
                char title[2048] = {};
                HWND foreground = GetForegroundWindow();
                if (foreground && GetWindowTextA(foreground, title, sizeof(title) - 1) > 0)
                    LogPrintf(&g_MainLog, "WM_ACTIVATE received. New foreground window: %s\n", title);
                RequestClose(hWnd);
            }
            break;
        case WM_SETCURSOR:
            if (!m_bWallpaperMode && !m_bShowCursorWhenFullscreen && !m_bWindowed)
                SetCursor(nullptr);
            return TRUE;
        case WM_KEYDOWN:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            if (!m_bWallpaperMode)
                OnKeyDown(hWnd, message, wParam, lParam);
            break;
        case WM_SYSCOMMAND:
            if ((wParam & 0xFFF0) == SC_CLOSE || (wParam & 0xFFF0) == SC_SCREENSAVE)
                return 0;
            break;
        case WM_MOUSEMOVE:
            if (!m_bWallpaperMode)
                OnMouseMove(hWnd, message, wParam, lParam);
            break;
        case WM_USER:
            OnUserMessage(hWnd, message, wParam, lParam);
            break;
        default:
            break;
        }
    }

    if (m_ReloadMessage != 0 && message == m_ReloadMessage)
    {
        ReadSettings();
        // The settings program's OK writes back every value it loaded, the wallpaper's sound and music among them.
        UpdateMutes();
        // The settings program writes the start-with-Windows entry too; whatever this run's mode, the state shown
        // and written later is the entry's.
        SyncAutostart();
    }
    return CD3DApplication::MsgProc(hWnd, message, wParam, lParam);
}

void CScreensaverApp::OnEndSession(bool ending, LPARAM flags)
{
    if (!ending)
        return;
    // The system may end the process as soon as this returns, before the run's own end: the user's picture, style
    // and colour go back now, or the next session shows the key picture's style on the user's own picture.
    LogPrintf(&g_MainLog, "The session ends: the wallpaper gives the desktop back\n");
    SetActive(false);
    MarkStopWhileSettingUp();
    UpdateMutes();
    EndWallpaper();
    // Asked to close rather than being ended with the session: as the tray's Exit.
    if (flags & ENDSESSION_CLOSEAPP)
        CloseRun();
}

bool CScreensaverApp::OnKeyDown(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!IsKeyDown(VK_LCONTROL) && !IsKeyDown(VK_RCONTROL))
    {
        // A held key sends its key-down again at the repeat rate, with the previous-state bit set: a hot key acts
        // on the press only, and its repeats close the player or not as the press did.
        const bool repeat = message == WM_KEYDOWN && (lParam & kKeyWasDown) != 0;
        for (HotKey& key : m_HotKeys)
        {
            if (static_cast<WPARAM>(static_cast<unsigned>(key.keyCode)) != wParam || key.message != message ||
                !key.handler)
                continue;
            if (!repeat)
                key.consumedWhenPressed = key.handler(static_cast<LONG_PTR>(key.argument));
            if (key.consumedWhenPressed)
                return true;
        }
    }
    if (CControlledCamera* camera = GetActiveControlledCamera())
    {
        if (camera->IsControlKey(static_cast<int>(wParam)))
            return true;
    }
    if (!m_bFirstFrameDrawn)
        return true;
    if (wParam == VK_SNAPSHOT)
        return false;
    if (m_bWallpaperMode && m_bWallpaperTargetInUse)
        return false;
    RequestClose(hWnd);
    return false;
}

bool CScreensaverApp::OnMouseMove(HWND hWnd, UINT, WPARAM, LPARAM lParam)
{
    if (!m_bFirstFrameDrawn)
        return true;
    if (GetSettingInt("DisableOnMouseActivate") != 0 || (m_bWallpaperMode && m_bWallpaperTargetInUse))
        return false;
    const int x = GET_X_LPARAM(lParam);
    const int y = GET_Y_LPARAM(lParam);
    if (m_FirstMouseX == -1)
        m_FirstMouseX = x;
    if (m_FirstMouseY == -1)
        m_FirstMouseY = y;
    if (x == m_FirstMouseX && y == m_FirstMouseY)
        return false;
    RequestClose(hWnd);
    return false;
}

bool CScreensaverApp::OnUserMessage(HWND, UINT, WPARAM wParam, LPARAM)
{
    // The frame switched the monitor off (non-zero) or back on (0).
    const bool on = wParam == 0;
    SetSoundsVolume(on ? 100 : 0, false);
    if (m_pMusicPlayer)
        m_pMusicPlayer->SetVolume(on ? GetSettingPercent("MusicVolumePercentage") : 0);
    return false;
}
