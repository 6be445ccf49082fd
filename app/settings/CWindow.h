#pragma once
// A thin handle of a window with the few helpers the dialogs use. Texts are UTF-8 on our side and UTF-16 on
// the window's side, so every language shows its own letters whatever the system's code page.
#include <windows.h>

#include <string>

class CWindow
{
  public:
    CWindow(HWND hWnd = nullptr) : m_hWnd(hWnd) {}
    operator HWND() const { return m_hWnd; }

    bool IsWindow() const { return m_hWnd && ::IsWindow(m_hWnd); }
    HWND GetDlgItem(int id) const { return ::GetDlgItem(m_hWnd, id); }
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const
    {
        return ::SendMessageW(m_hWnd, message, wParam, lParam);
    }

    static std::wstring Widen(const std::string& utf8);
    static std::string Narrow(const std::wstring& wide);

    // Window texts in UTF-8.
    static std::string GetText(HWND hWnd);
    static void SetText(HWND hWnd, const std::string& utf8);

    // A two-state box: ticked or not; a null handle reads as cleared and ignores the change.
    static bool IsChecked(HWND hWnd);
    static void SetChecked(HWND hWnd, bool checked);

    HWND m_hWnd;
};
