/*
 * Finds the desktop's icon list and the player's window by walking the window tree, then posts the
 * registered reload message. EnumTopLevelProc checks a top-level window itself and passes its
 * descendants to EnumChildProc; both fill one DesktopWindows handed through LPARAM and return
 * FALSE to end their own walk once nothing is missing.
 */
#include "ReloadMessage.h"

#include "SettingsSystem.h"

#include "Engine/ShellMessages.h"

namespace
{
const char kPlayerWindowClass[] = "Direct3D Window";

bool ClassIs(HWND window, const char* name)
{
    char className[1024] = {};
    if (!GetClassNameA(window, className, sizeof(className)))
        return false;
    return lstrcmpA(className, name) == 0;
}

BOOL CALLBACK EnumChildProc(HWND window, LPARAM param)
{
    DesktopWindows& found = *reinterpret_cast<DesktopWindows*>(param);
    if (ClassIs(window, "SysListView32"))
    {
        HWND parent = GetParent(window);
        // SysListView32 is a common control that other programs use too, so one counts as the icon
        // list only when its parent is a SHELLDLL_DefView.
        if (parent && ClassIs(parent, "SHELLDLL_DefView"))
        {
            found.desktopView = parent;
            found.iconList = window;
            return found.player == nullptr;
        }
        return TRUE;
    }
    if (ClassIs(window, kPlayerWindowClass))
    {
        found.player = window;
        return found.iconList == nullptr;
    }
    return TRUE;
}

BOOL CALLBACK EnumTopLevelProc(HWND window, LPARAM param)
{
    DesktopWindows& found = *reinterpret_cast<DesktopWindows*>(param);
    if (ClassIs(window, kPlayerWindowClass))
    {
        found.player = window;
        return found.desktopView == nullptr || found.iconList == nullptr;
    }
    EnumChildWindows(window, EnumChildProc, param);
    return found.desktopView == nullptr || found.iconList == nullptr || found.player == nullptr;
}
} // namespace

DesktopWindows FindDesktopWindows()
{
    DesktopWindows found;
    found.progman = FindWindowA("Progman", nullptr);
    GetSettingsSystem().EnumTopLevelWindows(EnumTopLevelProc, reinterpret_cast<LPARAM>(&found));
    return found;
}

void NotifyPlayerReload()
{
    DesktopWindows found = FindDesktopWindows();
    UINT message = RegisterReloadMessage();
    // Posted, not sent, so a busy player cannot hold up this program.
    PostMessageA(found.player ? found.player : HWND_BROADCAST, message, 0, 0);
}
