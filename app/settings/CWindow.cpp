/*
 * Moves window texts between UTF-8 and UTF-16 and reads or sets check boxes. GetText and SetText
 * go through Narrow and Widen, and an empty or failed conversion gives an empty string.
 */
#include "CWindow.h"

#include <vector>

std::wstring CWindow::Widen(const std::string& utf8)
{
    if (utf8.empty())
        return std::wstring();
    // The first call only measures. Because the size is passed explicitly, the length includes no
    // terminating null.
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    if (length <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

std::string CWindow::Narrow(const std::wstring& wide)
{
    if (wide.empty())
        return std::string();
    int length =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return std::string();
    std::string utf8(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), length, nullptr, nullptr);
    return utf8;
}

std::string CWindow::GetText(HWND hWnd)
{
    if (!hWnd)
        return std::string();
    int length = GetWindowTextLengthW(hWnd);
    if (length <= 0)
        return std::string();
    // One extra element holds the null that GetWindowTextW writes; the count it returns, not the
    // measured length, decides how much is kept.
    std::vector<wchar_t> buffer(static_cast<size_t>(length) + 1, L'\0');
    int got = GetWindowTextW(hWnd, buffer.data(), length + 1);
    return Narrow(std::wstring(buffer.data(), got > 0 ? static_cast<size_t>(got) : 0));
}

void CWindow::SetText(HWND hWnd, const std::string& utf8)
{
    if (hWnd)
        SetWindowTextW(hWnd, Widen(utf8).c_str());
}

bool CWindow::IsChecked(HWND hWnd)
{
    // A box in the indeterminate state also reads as not checked.
    return hWnd && SendMessageW(hWnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void CWindow::SetChecked(HWND hWnd, bool checked)
{
    if (hWnd)
        SendMessageW(hWnd, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}
