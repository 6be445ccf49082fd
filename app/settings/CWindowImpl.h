/*
 * Ties a C++ object to a window. Create passes the object as the creation parameter, WindowProc
 * stores it in the window's user data at WM_NCCREATE, and later messages reach
 * ProcessWindowMessage through it until WM_NCDESTROY cuts the link. The user data holds a plain
 * pointer, so the object must outlive its window.
 */
#pragma once
// A window of a class of our own whose messages go to the derived class's message map; unhandled messages get
// the default processing.
#include "CAppModule.h"
#include "CWindow.h"

template <class T> class CWindowImpl : public CWindow
{
  public:
    // Returns whether the message was handled; result counts only then.
    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                      DWORD mapId) = 0;
    virtual ~CWindowImpl() = default;
    // The procedure the window class is registered with.
    virtual WNDPROC GetWindowProc() { return WindowProc; }
    // Runs last, with m_hWnd already null. WindowProc does not touch the object afterwards, so an
    // override may delete a heap-allocated one.
    virtual void OnFinalMessage(HWND) {}

    HWND Create(HWND parent, const RECT& rect, const wchar_t* title, DWORD style, DWORD exStyle = 0)
    {
        HINSTANCE instance = g_Module.GetResourceInstance();
        WNDCLASSEXW wc = {};
        wc.cbSize = sizeof(wc);
        // The class is registered only once, so GetWindowProc matters only for the Create call
        // that registers it.
        if (!GetClassInfoExW(instance, T::GetWndClassName(), &wc))
        {
            wc = {};
            wc.cbSize = sizeof(wc);
            wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
            wc.lpfnWndProc = GetWindowProc();
            wc.hInstance = instance;
            wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
            wc.hbrBackground = reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1));
            wc.lpszClassName = T::GetWndClassName();
            if (!RegisterClassExW(&wc))
                return nullptr;
        }
        // The rectangle holds edges, while the call wants a size: 10, 20, 330, 260 gives 320 x
        // 240. WM_NCCREATE arrives during this call, so m_hWnd is set before it returns.
        return CreateWindowExW(exStyle, T::GetWndClassName(), title, style, rect.left, rect.top, rect.right - rect.left,
                               rect.bottom - rect.top, parent, nullptr, instance, this);
    }

    BOOL DestroyWindow() { return ::DestroyWindow(m_hWnd); }

  protected:
    static LRESULT CALLBACK WindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        CWindowImpl* self = nullptr;
        if (message == WM_NCCREATE)
        {
            self = static_cast<CWindowImpl*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
            SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
            self->m_hWnd = hWnd;
        }
        else
        {
            self = reinterpret_cast<CWindowImpl*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
        }
        // Some messages, such as WM_GETMINMAXINFO, can arrive before WM_NCCREATE, when no object
        // is attached yet.
        if (!self)
            return DefWindowProcW(hWnd, message, wParam, lParam);
        LRESULT result = 0;
        BOOL handled = self->ProcessWindowMessage(hWnd, message, wParam, lParam, result, 0);
        if (message == WM_NCDESTROY)
        {
            LRESULT done = DefWindowProcW(hWnd, message, wParam, lParam);
            SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
            self->m_hWnd = nullptr;
            self->OnFinalMessage(hWnd);
            return done;
        }
        return handled ? result : DefWindowProcW(hWnd, message, wParam, lParam);
    }
};
