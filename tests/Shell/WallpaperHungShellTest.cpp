// A desktop shell whose "Program Manager" window exists but does not answer, as an Explorer that hangs while it
// starts: the wallpaper's Stop, Start and restart each go on past it, the restart still starting its new player,
// and a run whose window went does not take a desktop that does not answer for one that is back.
#include "WallpaperTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

namespace
{
constexpr UINT kTrayStart = 1002;
constexpr UINT kTrayStop = 1003;
constexpr UINT kTrayRestart = 1007;
// Far above the bound on each message; a send without a bound would wait here until the watchdog lets it go.
constexpr DWORD kWatchdogMs = 60000;

// The shell's "Program Manager" on a thread of its own that stops taking messages once the window is made, until
// told to answer. A watchdog lets it answer when a step has not come back long after any bound, and says so.
class HungProgman
{
  public:
    HungProgman()
        : m_Answer(CreateEventA(nullptr, TRUE, FALSE, nullptr)), m_Made(CreateEventA(nullptr, TRUE, FALSE, nullptr)),
          m_StepDone(CreateEventA(nullptr, FALSE, FALSE, nullptr))
    {
        m_Thread = std::thread([this]() {
            m_ThreadId = GetCurrentThreadId();
            m_Window = CreateWindowExA(0, "Progman", "Program Manager", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                       GetModuleHandleA(nullptr), nullptr);
            SetEvent(m_Made);
            WaitForSingleObject(m_Answer, INFINITE);
            MSG msg;
            while (GetMessageA(&msg, nullptr, 0, 0) > 0)
                DispatchMessageA(&msg);
            if (m_Window)
                DestroyWindow(m_Window);
        });
        WaitForSingleObject(m_Made, INFINITE);
    }
    ~HungProgman() { Stop(); }

    HWND Window() const { return m_Window; }
    void Answer()
    {
        m_bAnswering = true;
        SetEvent(m_Answer);
    }
    bool Answering() const { return m_bAnswering; }
    void Stop()
    {
        if (!m_Thread.joinable())
            return;
        Answer();
        PostThreadMessageA(m_ThreadId, WM_QUIT, 0, 0);
        m_Thread.join();
        CloseHandle(m_Answer);
        CloseHandle(m_Made);
        CloseHandle(m_StepDone);
    }

    // Runs the step under the watchdog; false when the watchdog had to make the window answer.
    template <class Step> bool Watched(Step step)
    {
        bool fired = false;
        std::thread watchdog([this, &fired]() {
            if (WaitForSingleObject(m_StepDone, kWatchdogMs) != WAIT_OBJECT_0)
            {
                fired = true;
                Answer();
            }
        });
        step();
        SetEvent(m_StepDone);
        watchdog.join();
        return !fired;
    }

  private:
    HANDLE m_Answer;
    HANDLE m_Made;
    HANDLE m_StepDone;
    std::thread m_Thread;
    DWORD m_ThreadId = 0;
    HWND m_Window = nullptr;
    std::atomic<bool> m_bAnswering{false};
};
} // namespace

class WallpaperHungShell : public WallpaperStepTest, public testing::Test
{
  protected:
    void SetUp() override
    {
        if (!PrepareWallpaper(true))
            GTEST_SKIP() << "this desktop has a shell of its own";
    }
    void TearDown() override
    {
        m_pProgman.reset();
        EndWallpaper();
    }

    // The wallpaper made as usual, then the shell's program manager replaced by one that does not answer.
    void MakeShellThenHang()
    {
        MakeShell();
        ASSERT_FALSE(HasFatalFailure());
        DestroyWindow(desktop.progman);
        m_pProgman = std::make_unique<HungProgman>();
        ASSERT_NE(nullptr, m_pProgman->Window());
        ASSERT_EQ(m_pProgman->Window(), FindWindowA("Progman", "Program Manager"));
        // A window that does not answer is waited for within the run's own bound. Once told to answer, its answer
        // is what the run gets, however long its thread takes to come to it on a slow machine: under the watchdog,
        // not the run's second.
        auto send = app->m_System.sendToShellWindow;
        app->m_System.sendToShellWindow = [this, send](HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                                       UINT timeoutMs) {
            if (!m_pProgman || !m_pProgman->Answering() || window != m_pProgman->Window())
                return send(window, message, wParam, lParam, timeoutMs);
            DWORD_PTR result = 0;
            return SendMessageTimeoutA(window, message, wParam, lParam, SMTO_NORMAL, kWatchdogMs, &result) != 0;
        };
    }

    std::unique_ptr<HungProgman> m_pProgman;
};

TEST_F(WallpaperHungShell, StopStartAndRestartGoOnAndTheRestartStartsItsPlayer)
{
    MakeShellThenHang();
    ASSERT_FALSE(HasFatalFailure());
    Settle();
    ASSERT_FALSE(app->IsWallpaperStopped());

    EXPECT_TRUE(m_pProgman->Watched([this]() { Tray(kTrayStop); })) << "Stop waited for the shell";
    EXPECT_TRUE(app->IsWallpaperStopped());
    EXPECT_TRUE(m_pProgman->Watched([this]() { Tray(kTrayStart); })) << "Start waited for the shell";
    EXPECT_FALSE(app->IsWallpaperStopped());
    Settle();
    ShellLogMark mark;
    EXPECT_TRUE(m_pProgman->Watched([this]() { Tray(kTrayRestart); })) << "the restart waited for the shell";
    ASSERT_EQ(1u, app->startedPrograms.size()) << "the new player started";
    EXPECT_EQ(0u, app->startedPrograms[0].find("|" + GetAutostartCommand())) << app->startedPrograms[0];
    EXPECT_NE(std::string::npos, mark.Since().find("The desktop shell did not answer within 1000 ms")) << mark.Since();
    EXPECT_TRUE(m_pProgman->Watched([this]() { DrainShellMessages(); })) << "the close waited for the shell";
}

TEST_F(WallpaperHungShell, AWindowGoneWaitsForADesktopThatAnswers)
{
    MakeShellThenHang();
    ASSERT_FALSE(HasFatalFailure());
    // A desktop that answers is then the program manager itself, so the search needs nothing else of the shell.
    app->m_System.windowsBuildNumber = []() { return DWORD(26100); };
    Settle();
    ShellLogMark mark;
    DestroyWindow(desktop.behindIcons);
    ASSERT_TRUE(app->IsWindowGone());

    // Each of the run's once-a-second checks finds the shell there but not answering.
    for (int i = 0; i < 3; ++i)
        Settle();
    EXPECT_TRUE(app->startedPrograms.empty()) << "a desktop that does not answer is not back";
    EXPECT_NE(nullptr, app->m_pd3dDevice) << "still waiting";
    EXPECT_EQ(std::string::npos, mark.Since().find("No desktop came back"));

    m_pProgman->Answer();
    Settle();
    ASSERT_EQ(1u, app->startedPrograms.size()) << "the desktop answers: the restart";
    EXPECT_EQ(0u, app->startedPrograms[0].find("|" + GetAutostartCommand())) << app->startedPrograms[0];
    EXPECT_EQ(nullptr, app->m_pd3dDevice) << "the run ended through its end steps";
}

TEST_F(WallpaperHungShell, AShellThatNeverAnswersEndsTheWaitAfterSixtySeconds)
{
    MakeShellThenHang();
    ASSERT_FALSE(HasFatalFailure());
    app->m_System.windowsBuildNumber = []() { return DWORD(26100); };
    Settle();
    ShellLogMark mark;
    DestroyWindow(desktop.behindIcons);
    ASSERT_TRUE(app->IsWindowGone());
    for (int i = 0; i < 31 && app->m_pd3dDevice; ++i)
        Settle();
    EXPECT_TRUE(app->startedPrograms.empty());
    EXPECT_EQ(nullptr, app->m_pd3dDevice);
    EXPECT_NE(std::string::npos, mark.Since().find("No desktop came back within 60 seconds: the wallpaper ends\n"))
        << mark.Since();
}
