// The window the child-window wallpaper goes into, found among desktop windows of the test's own making: the
// window behind the icons on Windows 8 and later, Progman on Windows 7 (with that window hidden) and on the
// newer desktop builds, and none when the desktop has no such window.
#include "ShellTestApp.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
struct SentMessage
{
    WPARAM wParam;
    LPARAM lParam;
};
std::vector<SentMessage> g_ProgmanMessages;

LRESULT CALLBACK ProgmanProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == 0x052C)
        g_ProgmanMessages.push_back({wParam, lParam});
    return DefWindowProcA(window, message, wParam, lParam);
}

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
