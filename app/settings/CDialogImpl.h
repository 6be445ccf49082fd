#pragma once
// A dialog built from a template in the program's resources, whose messages go to the derived class's message
// map (ProcessWindowMessage). Runs modally, or modeless so that a caller can drive it by messages.
#include "CAppModule.h"
#include "CWindow.h"

template <class T> class CDialogImpl : public CWindow
{
  public:
    // Answers one message of map `mapId`; true when handled, with `result` as the message's result.
    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result,
                                      DWORD mapId) = 0;
    virtual ~CDialogImpl() = default;
    // The procedure the system calls for the dialog's messages.
    virtual DLGPROC GetDialogProc() { return DialogProc; }
    virtual void OnFinalMessage(HWND) {}

    // The few messages whose result a dialog procedure returns itself instead of leaving it in the dialog's
    // result slot; for every other handled message the return value only says "handled".
    static bool ReturnsResultDirectly(UINT message)
    {
        switch (message)
        {
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
        case WM_COMPAREITEM:
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
        case WM_QUERYDRAGICON:
        case WM_INITDIALOG:
            return true;
        default:
            return false;
        }
    }

    INT_PTR DoModal(HWND parent = ::GetActiveWindow(), LPARAM initParam = 0)
    {
        m_bModal = true;
        m_InitParam = initParam;
        return DialogBoxParamW(g_Module.GetResourceInstance(), MAKEINTRESOURCEW(T::IDD), parent, GetDialogProc(),
                               reinterpret_cast<LPARAM>(this));
    }

    HWND Create(HWND parent, LPARAM initParam = 0)
    {
        m_bModal = false;
        m_InitParam = initParam;
        return CreateDialogParamW(g_Module.GetResourceInstance(), MAKEINTRESOURCEW(T::IDD), parent, GetDialogProc(),
                                  reinterpret_cast<LPARAM>(this));
    }

    // A modeless dialog has no modal loop to leave: it is destroyed and keeps its result.
    BOOL EndDialog(int result)
    {
        m_Result = result;
        if (m_bModal)
            return ::EndDialog(m_hWnd, result);
        return ::DestroyWindow(m_hWnd);
    }

    bool IsModal() const { return m_bModal; }
    int GetResult() const { return m_Result; }

  protected:
    static INT_PTR CALLBACK DialogProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        CDialogImpl* self = nullptr;
        if (message == WM_INITDIALOG)
        {
            self = reinterpret_cast<CDialogImpl*>(lParam);
            SetWindowLongPtrW(hWnd, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
            self->m_hWnd = hWnd;
            lParam = self->m_InitParam;
        }
        else
        {
            self = reinterpret_cast<CDialogImpl*>(GetWindowLongPtrW(hWnd, DWLP_USER));
        }
        if (!self)
            return FALSE;
        LRESULT result = 0;
        BOOL handled = self->ProcessWindowMessage(hWnd, message, wParam, lParam, result, 0);
        if (message == WM_NCDESTROY)
        {
            SetWindowLongPtrW(hWnd, DWLP_USER, 0);
            self->m_hWnd = nullptr;
            self->OnFinalMessage(hWnd);
            return FALSE;
        }
        if (!handled)
            return FALSE;
        if (ReturnsResultDirectly(message))
            return static_cast<INT_PTR>(result);
        SetWindowLongPtrW(hWnd, DWLP_MSGRESULT, static_cast<LONG_PTR>(result));
        return TRUE;
    }

  private:
    bool m_bModal = false;
    LPARAM m_InitParam = 0;
    int m_Result = 0;
};
