#pragma once
// Telling a running player that its settings changed: the registered message "QuorvaneReloadRegInfoMessage"
// goes to the player's window, or to every top-level window when none is found.
#include <windows.h>

struct DesktopWindows
{
    HWND progman = nullptr;
    HWND desktopView = nullptr;
    HWND iconList = nullptr;
    HWND player = nullptr;
};

DesktopWindows FindDesktopWindows();
void NotifyPlayerReload();
