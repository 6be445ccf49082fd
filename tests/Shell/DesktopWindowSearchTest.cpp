// The window the child-window wallpaper goes into, found among desktop windows of the test's own making: the
// window behind the icons on Windows 8 and later, Progman on Windows 7 (with that window hidden) and on the
// newer desktop builds, and none when the desktop has no such window.
#include "ShellTestApp.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{
struct SentMessage
{
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<SentMessage> g_ProgmanMessages;
// Set where the program manager answers the first of the start-up messages only once the sender gave up on it: when
// its next message waits, or when the test says the search is over.
bool g_LateFirstAnswer = false;
HANDLE g_SearchOver = nullptr;

void AnswerLate()
{
    // A watchdog far above the sender's bound.
    for (int i = 0; i < 3000; ++i)
    {
        if (HIWORD(GetQueueStatus(QS_SENDMESSAGE)) & QS_SENDMESSAGE)
            return;
        if (WaitForSingleObject(g_SearchOver, 10) == WAIT_OBJECT_0)
            return;
    }
}

LRESULT CALLBACK ProgmanProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == 0x052C)
    {
        g_ProgmanMessages.push_back({wParam, lParam});
        if (g_LateFirstAnswer && lParam == 0)
            AnswerLate();
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

// "Program Manager" on a thread of its own, so that a late answer is one the sender stops waiting for.
class ProgmanOnItsOwnThread
{
  public:
    ProgmanOnItsOwnThread() : m_Made(CreateEventA(nullptr, TRUE, FALSE, nullptr))
    {
        g_SearchOver = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        m_Thread = std::thread([this]() {
            m_ThreadId = GetCurrentThreadId();
            HWND window = CreateWindowExA(0, "Progman", "Program Manager", WS_OVERLAPPED, 0, 0, 10, 10, nullptr,
                                          nullptr, GetModuleHandleA(nullptr), nullptr);
            SetEvent(m_Made);
            MSG msg;
            while (GetMessageA(&msg, nullptr, 0, 0) > 0)
                DispatchMessageA(&msg);
            DestroyWindow(window);
        });
        WaitForSingleObject(m_Made, INFINITE);
    }
    // Once the thread is gone, whatever its window recorded may be read.
    ~ProgmanOnItsOwnThread()
    {
        SetEvent(g_SearchOver);
        PostThreadMessageA(m_ThreadId, WM_QUIT, 0, 0);
        m_Thread.join();
        CloseHandle(m_Made);
        CloseHandle(g_SearchOver);
        g_SearchOver = nullptr;
    }

  private:
    HANDLE m_Made;
    std::thread m_Thread;
    DWORD m_ThreadId = 0;
};

void Register(const char* name, WNDPROC proc)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = proc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = name;
    RegisterClassA(&windowClass);
}
} // namespace

class DesktopWindowSearch : public testing::Test
{
  protected:
    void SetUp() override
    {
        if (FindWindowA("Progman", "Program Manager"))
            GTEST_SKIP() << "this desktop has a shell of its own";
        Register("Progman", ProgmanProc);
        Register("WorkerW", DefWindowProcA);
        Register("SHELLDLL_DefView", DefWindowProcA);
        g_ProgmanMessages.clear();
        g_LateFirstAnswer = false;
        app.m_System.windowsBuildNumber = [this]() { return build; };
        app.m_System.isWindows8OrLater = [this]() { return windows8; };
    }
    void TearDown() override
    {
        for (auto it = windows.rbegin(); it != windows.rend(); ++it)
            DestroyWindow(*it);
    }

    HWND Make(const char* className, const char* title, HWND parent = nullptr)
    {
        HWND window = CreateWindowExA(0, className, title, parent ? WS_CHILD : WS_OVERLAPPED, 0, 0, 10, 10, parent,
                                      nullptr, GetModuleHandleA(nullptr), nullptr);
        EXPECT_NE(nullptr, window);
        windows.push_back(window);
        return window;
    }

    // Progman, the window holding the icons and, right behind it, the one the wallpaper goes into.
    void MakeDesktop(bool withWindowBehind = true)
    {
        progman = Make("Progman", "Program Manager");
        iconHolder = Make("WorkerW", "");
        Make("SHELLDLL_DefView", "", iconHolder);
        SetWindowPos(iconHolder, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        if (withWindowBehind)
        {
            behindIcons = Make("WorkerW", "");
            ShowWindow(behindIcons, SW_SHOWNA);
            SetWindowPos(behindIcons, iconHolder, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        }
    }

    ShellTestApp app{"/w"};
    DWORD build = 19045;
    bool windows8 = true;
    std::vector<HWND> windows;
    HWND progman = nullptr;
    HWND iconHolder = nullptr;
    HWND behindIcons = nullptr;
};

TEST_F(DesktopWindowSearch, WindowsEightAndLaterUseTheWindowBehindTheIcons)
{
    MakeDesktop();
    app.FindDesktopWindow();
    EXPECT_EQ(behindIcons, app.m_hDesktopParentWindow);
    EXPECT_FALSE(app.m_bLayeredWindow);
    ASSERT_EQ(2u, g_ProgmanMessages.size());
    EXPECT_EQ(13u, g_ProgmanMessages[0].wParam);
    EXPECT_EQ(0, g_ProgmanMessages[0].lParam);
    EXPECT_EQ(13u, g_ProgmanMessages[1].wParam);
    EXPECT_EQ(1, g_ProgmanMessages[1].lParam);
    EXPECT_TRUE(IsWindowVisible(behindIcons));
}

TEST_F(DesktopWindowSearch, WindowsSevenHidesTheWindowBehindTheIconsAndUsesProgman)
{
    windows8 = false;
    build = 7601;
    MakeDesktop();
    app.FindDesktopWindow();
    EXPECT_EQ(progman, app.m_hDesktopParentWindow);
    EXPECT_FALSE(IsWindowVisible(behindIcons));
}

TEST_F(DesktopWindowSearch, NewerDesktopBuildsUseProgmanAsALayeredParent)
{
    build = 26100;
    MakeDesktop(false);
    app.FindDesktopWindow();
    EXPECT_EQ(progman, app.m_hDesktopParentWindow);
    EXPECT_TRUE(app.m_bLayeredWindow);
    EXPECT_EQ(2u, g_ProgmanMessages.size());
}

TEST_F(DesktopWindowSearch, UnknownBuildKeepsTheEarlierChoice)
{
    build = 0;
    app.m_bLayeredWindow = true;
    MakeDesktop(false);
    app.FindDesktopWindow();
    EXPECT_EQ(progman, app.m_hDesktopParentWindow);
}

TEST_F(DesktopWindowSearch, NoProgmanMeansNoDesktopWindow)
{
    app.FindDesktopWindow();
    EXPECT_EQ(nullptr, app.m_hDesktopParentWindow);
    EXPECT_TRUE(g_ProgmanMessages.empty());
}

TEST_F(DesktopWindowSearch, NoWindowBehindTheIconsEndsTheSearchEmptyHanded)
{
    MakeDesktop(false);
    const DWORD start = GetTickCount();
    app.FindDesktopWindow();
    EXPECT_EQ(nullptr, app.m_hDesktopParentWindow);
    EXPECT_GE(GetTickCount() - start, 4900u);
}

// The frame's creation sends both start-up messages whatever the answers and takes the desktop it finds; the wait
// after the window went stops at the first unanswered one and finds no desktop.
TEST_F(DesktopWindowSearch, AnUnansweredFirstMessageStopsOnlyTheSearchThatNeedsAnAnswer)
{
    struct Case
    {
        const char* name;
        bool needAnswer;
        size_t messages;
        bool found;
    };
    const Case cases[] = {
        {"frame's creation", false, 2, true},
        {"wait after the window went", true, 1, false},
    };
    build = 26100;
    g_LateFirstAnswer = true;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        g_ProgmanMessages.clear();
        app.m_hDesktopParentWindow = nullptr;
        HWND found = nullptr;
        {
            ProgmanOnItsOwnThread progman;
            if (c.needAnswer)
                found = app.FindAnsweringDesktopWindow();
            else
            {
                app.FindDesktopWindow();
                found = app.m_hDesktopParentWindow;
            }
            EXPECT_EQ(c.found, found != nullptr);
        }
        ASSERT_EQ(c.messages, g_ProgmanMessages.size());
        for (size_t i = 0; i < c.messages; ++i)
        {
            EXPECT_EQ(13u, g_ProgmanMessages[i].wParam);
            EXPECT_EQ(static_cast<LPARAM>(i), g_ProgmanMessages[i].lParam);
        }
    }
}
