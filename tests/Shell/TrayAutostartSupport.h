#pragma once
// The start-with-Windows choice as the wallpaper's user meets it: the check of "Run at Windows startup" in the menu a
// right-click on the tray icon shows, on a wallpaper shell whose tray and desktop are the test's.
#include "ShellTestApp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

// A running wallpaper with a tray and no desktop to draw on; its main window is the test's.
inline std::unique_ptr<ShellTestApp> MakeTrayShell(HWND window)
{
    auto app = std::make_unique<ShellTestApp>("/w");
    app->m_bWallpaperTargetInUse = true;
    app->m_hWnd = window;
    app->m_Wallpaper.notifyIcon = [](DWORD, NOTIFYICONDATAA*) { return TRUE; };
    app->m_Wallpaper.isCompositionEnabled = []() { return true; };
    app->m_bActive = true;
    return app;
}

// Right-clicks the tray icon as Explorer reports it and tells whether the menu shown has "Run at Windows startup"
// checked; the menu is dismissed. The menu thread's answer is awaited under a watchdog.
inline bool TrayShowsAutostart(ShellTestApp& app, HWND commandWindow)
{
    constexpr UINT kTrayMessage = WM_USER + 1000;
    constexpr UINT kAutostartItem = 1006;
    auto state = std::make_shared<std::atomic<UINT>>(static_cast<UINT>(-1));
    app.m_Wallpaper.trackMenu = [state](HMENU menu, HWND) {
        *state = GetMenuState(menu, kAutostartItem, MF_BYCOMMAND);
        return 0u;
    };
    app.OnWallpaperMessage(commandWindow, kTrayMessage, 15, WM_RBUTTONUP);
    bool answered = false;
    const DWORD start = GetTickCount();
    while (!answered && GetTickCount() - start < 30000)
    {
        MSG msg;
        while (PeekMessageA(&msg, commandWindow, WM_COMMAND, WM_COMMAND, PM_REMOVE))
            answered = true;
        if (!answered)
            Sleep(10);
    }
    EXPECT_TRUE(answered) << "the tray menu never came back";
    const UINT shown = *state;
    EXPECT_NE(shown, static_cast<UINT>(-1)) << "the menu has no start-with-Windows item";
    return shown != static_cast<UINT>(-1) && (shown & MF_CHECKED) != 0;
}
