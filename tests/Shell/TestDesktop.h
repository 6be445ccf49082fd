#pragma once
// A desktop of the test's own: the shell's program manager, the window holding the icons, and the worker window
// behind them that a wallpaper's child window goes into.
#include <windows.h>

#include <initializer_list>
#include <vector>

class TestDesktop
{
  public:
    // A desktop with a shell of its own has nothing to stand in for.
    static bool HasOwnShell() { return FindWindowA("Progman", "Program Manager") != nullptr; }

    void Build()
    {
        for (const char* name : {"Progman", "WorkerW", "SHELLDLL_DefView"})
            AddWindowClass(name);
        const int width = GetSystemMetrics(SM_CXSCREEN);
        const int height = GetSystemMetrics(SM_CYSCREEN);
        auto make = [&](const char* className, const char* title, HWND parent, DWORD style) {
            HWND window = CreateWindowExA(0, className, title, style, 0, 0, parent ? 10 : width, parent ? 10 : height,
                                          parent, nullptr, GetModuleHandleA(nullptr), nullptr);
            m_Windows.push_back(window);
            return window;
        };
        progman = make("Progman", "Program Manager", nullptr, WS_POPUP);
        HWND iconHolder = make("WorkerW", "", nullptr, WS_POPUP);
        make("SHELLDLL_DefView", "", iconHolder, WS_CHILD);
        SetWindowPos(iconHolder, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        behindIcons = make("WorkerW", "", nullptr, WS_POPUP);
        ShowWindow(behindIcons, SW_SHOWNA);
        SetWindowPos(behindIcons, iconHolder, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    }

    // After whatever was drawn into it is gone.
    void Destroy()
    {
        for (auto it = m_Windows.rbegin(); it != m_Windows.rend(); ++it)
            DestroyWindow(*it);
        m_Windows.clear();
        UnregisterClassA("Progman", GetModuleHandleA(nullptr));
    }

    HWND progman = nullptr;
    HWND behindIcons = nullptr;

  private:
    static void AddWindowClass(const char* name)
    {
        WNDCLASSA windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcA;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = name;
        windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        RegisterClassA(&windowClass);
    }

    std::vector<HWND> m_Windows;
};
