// The dialog and window classes under the settings program's dialogs: which result of a handled message the
// system gets, and which procedures the system calls.
#include "CDialogImpl.h"
#include "CPreviewWnd.h"
#include "CWindowImpl.h"
#include "SettingsTestSupport.h"

#include <map>

namespace
{
const UINT kPlainMessage = WM_APP + 7;

// A dialog on the playlist editor's template that answers a fixed result for each message of its table.
class AnsweringDlg : public CDialogImpl<AnsweringDlg>
{
  public:
    enum
    {
        IDD = 162
    };

    BOOL ProcessWindowMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT& result, DWORD mapId) override
    {
        auto found = answers.find(message);
        if (mapId != 0 || found == answers.end())
            return FALSE;
        result = found->second;
        return TRUE;
    }

    // Counts the messages that come through the procedure it hands out.
    DLGPROC GetDialogProc() override { return CountingProc; }
    static INT_PTR CALLBACK CountingProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        ++s_Calls;
        return DialogProc(hWnd, message, wParam, lParam);
    }

    std::map<UINT, LRESULT> answers;
    static int s_Calls;
};
int AnsweringDlg::s_Calls = 0;

TEST(WindowLayer, DialogResultsGoWhereTheSystemLooksForThem)
{
    AnsweringDlg dialog;
    HBRUSH brush = GetSysColorBrush(COLOR_INFOBK);
    HICON icon = LoadIcon(nullptr, IDI_APPLICATION);
    // Messages whose result is the procedure's return value, and two whose result lies in the result slot.
    const struct
    {
        UINT message;
        LRESULT result;
    } cases[] = {
        {WM_CTLCOLORMSGBOX, reinterpret_cast<LRESULT>(brush)},
        {WM_CTLCOLOREDIT, reinterpret_cast<LRESULT>(brush)},
        {WM_CTLCOLORLISTBOX, reinterpret_cast<LRESULT>(brush)},
        {WM_CTLCOLORBTN, reinterpret_cast<LRESULT>(brush)},
        {WM_CTLCOLORDLG, reinterpret_cast<LRESULT>(brush)},
        {WM_CTLCOLORSCROLLBAR, reinterpret_cast<LRESULT>(brush)},
        {WM_CTLCOLORSTATIC, reinterpret_cast<LRESULT>(brush)},
        {WM_QUERYDRAGICON, reinterpret_cast<LRESULT>(icon)},
        {WM_COMPAREITEM, -1},
        {WM_VKEYTOITEM, -2},
        {WM_CHARTOITEM, 3},
        {kPlainMessage, 1234},
        {WM_NOTIFY, 77},
    };
    for (const auto& c : cases)
        dialog.answers[c.message] = c.result;
    AnsweringDlg::s_Calls = 0;
    ASSERT_NE(dialog.Create(nullptr), nullptr);
    EXPECT_GT(AnsweringDlg::s_Calls, 0) << "the handed-out procedure is the one the dialog runs";
    EXPECT_EQ(reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog.m_hWnd, DWLP_DLGPROC)), dialog.GetDialogProc());
    for (const auto& c : cases)
    {
        const int before = AnsweringDlg::s_Calls;
        EXPECT_EQ(SendMessageW(dialog.m_hWnd, c.message, 0, 0), c.result) << std::hex << c.message;
        EXPECT_GT(AnsweringDlg::s_Calls, before);
    }
    // A message the map leaves alone gets the default processing.
    EXPECT_EQ(SendMessageW(dialog.m_hWnd, kPlainMessage + 1, 0, 0), 0);
    DestroyWindow(dialog.m_hWnd);
    EXPECT_EQ(dialog.m_hWnd, nullptr) << "the final message was seen";
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
    }
}

TEST(WindowLayer, WindowClassRunsTheHandedOutProcedure)
{
    HWND host = CreateWindowExW(0, L"STATIC", L"host", WS_POPUP, 0, 0, 64, 48, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(host, nullptr);
    CPreviewWnd preview;
    RECT rect = {0, 0, 64, 48};
    ASSERT_NE(preview.Create(host, rect, L"", WS_CHILD | WS_VISIBLE), nullptr);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(preview.m_hWnd, GWLP_WNDPROC)), preview.GetWindowProc());
    WNDCLASSEXW wc = {};
    wc.cbSize = sizeof(wc);
    ASSERT_TRUE(GetClassInfoExW(g_Module.GetResourceInstance(), CPreviewWnd::GetWndClassName(), &wc));
    EXPECT_EQ(wc.lpfnWndProc, preview.GetWindowProc());
    DestroyWindow(host);
    EXPECT_EQ(preview.m_hWnd, nullptr) << "destroyed with its parent";
    // The preview ends its loop when its window goes.
    MSG msg;
    bool quit = false;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
        quit = quit || msg.message == WM_QUIT;
    EXPECT_TRUE(quit);
}
} // namespace
