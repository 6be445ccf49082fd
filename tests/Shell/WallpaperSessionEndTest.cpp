// Windows ending the session under the overlay wallpaper: the overlay's top-level window lets the session end, and
// a session that does end gets the run's end steps before the system ends the process (the user's picture, style
// and colour back, the tray icon gone); a close asked with it closes as the tray's Exit; a session that goes on
// changes nothing.
#include "WallpaperTestSupport.h"

#include "Engine/DesktopRendererUtils.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace
{
struct SessionEndCase
{
    const char* name;
    WPARAM ending;
    LPARAM flags;
    bool desktopBack;
    bool closes;
};

std::ostream& operator<<(std::ostream& out, const SessionEndCase& c)
{
    return out << c.name;
}

const SessionEndCase kSessionEndCases[] = {
    {"ShutDown", TRUE, 0, true, false},
    {"LogOff", TRUE, static_cast<LPARAM>(ENDSESSION_LOGOFF), true, false},
    {"CriticalShutDown", TRUE, static_cast<LPARAM>(ENDSESSION_CRITICAL), true, false},
    {"CloseForAnUpdate", TRUE, static_cast<LPARAM>(ENDSESSION_CLOSEAPP), true, true},
    {"Cancelled", FALSE, 0, false, false},
    {"CancelledLogOff", FALSE, static_cast<LPARAM>(ENDSESSION_LOGOFF), false, false},
    {"CancelledClose", FALSE, static_cast<LPARAM>(ENDSESSION_CLOSEAPP), false, false},
};

bool CloseWaiting(HWND window)
{
    MSG msg;
    return PeekMessageA(&msg, window, WM_CLOSE, WM_CLOSE, PM_NOREMOVE) != FALSE;
}
} // namespace

class WallpaperSessionEnd : public WallpaperStepTest, public testing::TestWithParam<SessionEndCase>
{
  protected:
    void SetUp() override { ASSERT_TRUE(PrepareWallpaper(false)); }
    void TearDown() override { EndWallpaper(); }
};

TEST_P(WallpaperSessionEnd, TheUsersDesktopIsBackBeforeTheProcessEnds)
{
    const SessionEndCase& c = GetParam();
    MakeShell();
    ASSERT_FALSE(HasFatalFailure());
    int trayRemovals = 0;
    auto notify = app->m_Wallpaper.notifyIcon;
    app->m_Wallpaper.notifyIcon = [&trayRemovals, notify](DWORD message, NOTIFYICONDATAA* data) {
        if (message == NIM_DELETE)
            ++trayRemovals;
        return notify(message, data);
    };
    // The second frame shows the key on the desktop.
    Settle();
    Settle();
    ASSERT_EQ(kKeyBitmap, wallpaper);
    ASSERT_EQ("2", DesktopValue("WallpaperStyle"));
    ASSERT_EQ(static_cast<COLORREF>(kDesktopKeyColor), background);
    DrainShellMessages();

    EXPECT_NE(0, SendMessageA(app->m_hWnd, WM_QUERYENDSESSION, 0, static_cast<LPARAM>(c.flags)))
        << "the wallpaper holds no session up";
    ShellLogMark mark;
    EXPECT_EQ(0, SendMessageA(app->m_hWnd, WM_ENDSESSION, c.ending, c.flags));

    if (c.desktopBack)
    {
        EXPECT_EQ(kUserPicture, wallpaper);
        EXPECT_EQ(kUserStyle, DesktopValue("WallpaperStyle"));
        EXPECT_EQ(kUserColour, background);
        EXPECT_EQ(1, trayRemovals);
        EXPECT_TRUE(app->IsWallpaperStopped()) << "nothing is drawn on the desktop given back";
        EXPECT_NE(std::string::npos, mark.Since().find("The session ends: the wallpaper gives the desktop back\n"));
    }
    else
    {
        EXPECT_EQ(kKeyBitmap, wallpaper);
        EXPECT_EQ("2", DesktopValue("WallpaperStyle"));
        EXPECT_EQ(static_cast<COLORREF>(kDesktopKeyColor), background);
        EXPECT_EQ(0, trayRemovals);
        EXPECT_FALSE(app->IsWallpaperStopped());
        EXPECT_EQ("", mark.Since());
    }
    EXPECT_EQ(c.closes, CloseWaiting(app->m_hWnd));

    // A run the system did not end yet goes on to its own end, which does not take the steps a second time.
    if (c.desktopBack)
    {
        app->EndWallpaper();
        EXPECT_EQ(1, trayRemovals);
    }
}

INSTANTIATE_TEST_SUITE_P(Session, WallpaperSessionEnd, testing::ValuesIn(kSessionEndCases),
                         [](const testing::TestParamInfo<SessionEndCase>& info) { return info.param.name; });
