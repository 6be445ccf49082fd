// Whether the screen is the user's, from the system's raw answers: the session's connect state, the input desktop
// against the player's own, the shell's notification state and the product's screensaver. Only a state in which a
// new device would fail or nobody sees the desktop holds it; an answer that tells nothing does not.
#include "ShellTestApp.h"

#include <shellapi.h>
#include <wtsapi32.h>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>

namespace
{
using Answers = CScreensaverApp::ScreenHoldAnswers;

// What the system answers while the user looks at the desktop.
Answers UsersScreen()
{
    Answers answers;
    answers.connectStateRead = true;
    answers.connectState = WTSActive;
    answers.inputDesktopOpened = true;
    answers.inputDesktopName = "Default";
    answers.threadDesktopName = "Default";
    answers.notificationResult = S_OK;
    answers.notificationState = QUNS_ACCEPTS_NOTIFICATIONS;
    return answers;
}

struct HeldCase
{
    const char* name;
    std::function<void(Answers&)> change;
    bool held;
};

std::ostream& operator<<(std::ostream& out, const HeldCase& c)
{
    return out << c.name;
}

auto Notification(int state)
{
    return [state](Answers& a) { a.notificationState = state; };
}

auto Connect(WTS_CONNECTSTATE_CLASS state)
{
    return [state](Answers& a) { a.connectState = state; };
}

const HeldCase kHeldCases[] = {
    {"UsersDesktop", [](Answers&) {}, false},
    // The shell's notification state.
    {"NotPresent", Notification(QUNS_NOT_PRESENT), true},
    {"Busy", Notification(QUNS_BUSY), false},
    {"RunningD3DFullScreen", Notification(QUNS_RUNNING_D3D_FULL_SCREEN), true},
    {"PresentationMode", Notification(QUNS_PRESENTATION_MODE), false},
    {"AcceptsNotifications", Notification(QUNS_ACCEPTS_NOTIFICATIONS), false},
    {"QuietTime", Notification(QUNS_QUIET_TIME), false},
    {"App", Notification(7), false},
    {"UnknownNotificationState", Notification(99), false},
    {"NotificationQueryFailed",
     [](Answers& a) {
         a.notificationResult = E_FAIL;
         a.notificationState = QUNS_RUNNING_D3D_FULL_SCREEN;
     },
     false},
    // The input desktop.
    {"SignInScreen", [](Answers& a) { a.inputDesktopName = "Winlogon"; }, true},
    {"ScreensaverDesktop", [](Answers& a) { a.inputDesktopName = "Screen-saver"; }, true},
    {"SameDesktopOtherCase", [](Answers& a) { a.inputDesktopName = "DEFAULT"; }, false},
    {"InputDesktopRefused",
     [](Answers& a) {
         a.inputDesktopOpened = false;
         a.inputDesktopName.clear();
         a.inputDesktopError = ERROR_ACCESS_DENIED;
     },
     true},
    {"InputDesktopFailedOtherwise",
     [](Answers& a) {
         a.inputDesktopOpened = false;
         a.inputDesktopName.clear();
         a.inputDesktopError = ERROR_NOT_ENOUGH_MEMORY;
     },
     false},
    {"InputDesktopNameUnread", [](Answers& a) { a.inputDesktopName.clear(); }, false},
    {"OwnDesktopNameUnread",
     [](Answers& a) {
         a.inputDesktopName = "Winlogon";
         a.threadDesktopName.clear();
     },
     false},
    // The session.
    {"Connected", Connect(WTSConnected), true},
    {"ConnectQuery", Connect(WTSConnectQuery), true},
    {"Shadow", Connect(WTSShadow), true},
    {"Disconnected", Connect(WTSDisconnected), true},
    {"Idle", Connect(WTSIdle), true},
    {"Listen", Connect(WTSListen), true},
    {"Reset", Connect(WTSReset), true},
    {"Down", Connect(WTSDown), true},
    {"Init", Connect(WTSInit), true},
    {"ConnectStateUnread",
     [](Answers& a) {
         a.connectStateRead = false;
         a.connectState = WTSDisconnected;
     },
     false},
    // The product's screensaver.
    {"ScreensaverRuns", [](Answers& a) { a.screensaverRuns = true; }, true},
};
} // namespace

class ScreenHeldRule : public testing::TestWithParam<HeldCase>
{
};

TEST_P(ScreenHeldRule, HoldsOnlyWhereTheScreenIsNotTheUsers)
{
    Answers answers = UsersScreen();
    GetParam().change(answers);
    EXPECT_EQ(GetParam().held, CScreensaverApp::IsScreenHeldBy(answers));
}

INSTANTIATE_TEST_SUITE_P(Shell, ScreenHeldRule, testing::ValuesIn(kHeldCases),
                         [](const testing::TestParamInfo<HeldCase>& info) { return info.param.name; });

// The shell asks the system afresh at every check, the screensaver's mutex included, and only in wallpaper mode.
TEST(ScreenHeldAsked, AfreshAtEveryCheckAndOnlyInWallpaperMode)
{
    ShellPlaces places;
    for (const char* mode : {"/w", "/s"})
    {
        SCOPED_TRACE(mode);
        ShellTestApp app(mode);
        const bool wallpaper = std::string(mode) == "/w";
        Answers answers = UsersScreen();
        bool screensaver = false;
        int reads = 0;
        app.m_Wallpaper.readScreenHold = [&]() {
            ++reads;
            return answers;
        };
        app.m_Wallpaper.mutexExists = [&](const char* name) {
            EXPECT_STREQ("Quorvane Screensaver mutex", name);
            return screensaver;
        };
        EXPECT_FALSE(app.IsScreenHeld());
        answers.inputDesktopName = "Winlogon";
        EXPECT_EQ(wallpaper, app.IsScreenHeld());
        answers = UsersScreen();
        EXPECT_FALSE(app.IsScreenHeld());
        screensaver = true;
        EXPECT_EQ(wallpaper, app.IsScreenHeld());
        screensaver = false;
        EXPECT_FALSE(app.IsScreenHeld());
        EXPECT_EQ(wallpaper ? 5 : 0, reads);
    }
}

// The system's own answers are read without a fault on any machine; this one's test desktop is the user's.
TEST(ScreenHeldAsked, TheSystemsAnswersOnTheTestDesktop)
{
    const Answers answers = CScreensaverApp::ReadScreenHoldAnswers();
    EXPECT_FALSE(answers.screensaverRuns) << "the mutex is the shell's to ask";
    EXPECT_FALSE(CScreensaverApp::IsScreenHeldBy(answers))
        << "connect " << answers.connectStateRead << "/" << answers.connectState << ", input "
        << answers.inputDesktopOpened << " \"" << answers.inputDesktopName << "\" (" << answers.inputDesktopError
        << "), own \"" << answers.threadDesktopName << "\", notification " << std::hex << answers.notificationResult
        << "/" << answers.notificationState;
}
