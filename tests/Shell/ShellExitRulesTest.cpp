// The exit rules by posted messages on a running shell: which input closes a screensaver and which does not.
#include "ShellTestApp.h"

#include "Engine/CControlledCamera.h"
#include "Engine/CTimer.h"
#include "Engine/IShellMusicPlayer.h"
#include "Engine/Scene.h"

#include <gtest/gtest.h>

#include <stdexcept>

// Posts input to the window of a running shell and watches the message queue for the close request
// that may follow. The fixture creates the app, lends it a camera and a recording music player,
// and marks the first frame as drawn, because input before that is ignored. PostAndSeeClose
// catches the request without handing it on, so one test can try several messages on the same
// window. Further tests cover the camera keys, failing screenshots, the monitor power message and
// the music at shutdown, with recorders standing in for the player and the clock.
class RecordingMusic : public IShellMusicPlayer
{
  public:
    // Keeps the fade flag of each call in order, so a test can check both how often and how the
    // music was stopped.
    void Stop(bool fade) override { stops.push_back(fade); }
    void SetVolume(int percent) override { volumes.push_back(percent); }
    void ToggleMute() override { ++toggles; }
    int toggles = 0;
    std::vector<bool> stops;
    std::vector<int> volumes;
};

// Holds a shell that is ready for input although it has drawn no frame. The app only borrows the
// camera and the player, so TearDown has to finish with the app while both still exist.
class ShellExitRules : public testing::Test
{
  protected:
    void SetUp() override
    {
        m_pPlaces = std::make_unique<ShellPlaces>();
        m_pApp = std::make_unique<ShellTestApp>("/s");
        m_pApp->m_dwCreationWidth = 320;
        m_pApp->m_dwCreationHeight = 240;
        ASSERT_EQ(m_pApp->Create(GetModuleHandleA(nullptr)), S_OK);
        // The hand-controlled camera as the scene's current one: the shell asks it about every key.
        m_Camera.SetSaveOnExit(false);
        // The fixture keeps no pointer of its own to the scene and never deletes it, unlike the
        // camera and the player, which are its members.
        m_pApp->m_pMainScene = new Scene(m_pApp->m_pd3dDevice);
        m_pApp->m_pMainScene->SetCurrentCamera(&m_Camera);
        m_pApp->m_pMusicPlayer = &m_Music;
        // Set by hand in place of drawing; the tests for input before the first frame clear it
        // again.
        m_pApp->m_bFirstFrameDrawn = true;
        // Clears what creating the window left in the queue, so that the first test message is not
        // mixed with it.
        DrainShellMessages();
    }

    void TearDown() override
    {
        // Taken away before the close below, because closing the shell stops the music.
        m_pApp->m_pMusicPlayer = nullptr;
        // A test may have closed the window already, as the shutdown test does.
        if (m_pApp->m_hWnd)
            SendMessageA(m_pApp->m_hWnd, WM_CLOSE, 0, 0);
        m_pApp->ReleaseDeviceAndDestroyWindow();
        DrainShellMessages();
        m_pApp.reset();
        m_pPlaces.reset();
    }

    // Posts the message, lets the window handle it, and tells whether a close request followed. The close itself
    // is not handled, so the shell keeps running for the next message.
    bool PostAndSeeClose(UINT message, WPARAM wParam, LPARAM lParam)
    {
        // An earlier close request in the same test has cleared this flag, and the check below
        // needs to see it cleared anew.
        m_pApp->m_bActive = true;
        PostMessageA(m_pApp->m_hWnd, message, wParam, lParam);
        bool closed = false;
        MSG msg;
        // The inner loop runs until the queue is empty, including messages that the handlers post
        // meanwhile. The further rounds pick up what arrives after it first ran dry.
        for (int round = 0; round < 3; ++round)
        {
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            {
                // Only a posted close passes through here; one sent with SendMessage goes straight
                // to the window procedure and would not be counted. A close for another window is
                // dispatched as usual.
                if (msg.message == WM_CLOSE && msg.hwnd == m_pApp->m_hWnd)
                {
                    closed = true;
                    continue;
                }
                TranslateMessage(&msg);
                DispatchMessageA(&msg);
            }
        }
        if (closed)
        {
            EXPECT_FALSE(m_pApp->m_bActive) << "a close request stops the frames first";
        }
        return closed;
    }

    // Members are destroyed in reverse order, which would take the camera and the player before
    // the app; TearDown avoids that by resetting the app itself.
    std::unique_ptr<ShellPlaces> m_pPlaces;
    std::unique_ptr<ShellTestApp> m_pApp;
    CControlledCamera m_Camera;
    RecordingMusic m_Music;
};

// One message with the state it meets and the expected outcome. The lParam is 0 for every row.
struct InputCase
{
    const char* name;
    UINT message;
    WPARAM wParam;
    bool firstFrameDrawn;
    // The hand-controlled camera is the scene's current camera.
    bool controlledCamera;
    bool closes;
};

class ShellExitRulesInput : public ShellExitRules, public testing::WithParamInterface<InputCase>
{
};

TEST_P(ShellExitRulesInput, ClosesAsTheRulesSay)
{
    // Overrides the true from SetUp, for the rows that test input before the first frame.
    m_pApp->m_bFirstFrameDrawn = GetParam().firstFrameDrawn;
    Camera sceneCamera("Camera01");
    m_pApp->m_pMainScene->SetCurrentCamera(GetParam().controlledCamera ? static_cast<Camera*>(&m_Camera)
                                                                       : &sceneCamera);
    const bool closed = PostAndSeeClose(GetParam().message, GetParam().wParam, 0);
    // sceneCamera ends with this function, while TearDown still works with the scene, so the scene
    // must not keep a pointer to it.
    m_pApp->m_pMainScene->SetCurrentCamera(&m_Camera);
    EXPECT_EQ(closed, GetParam().closes) << GetParam().name;
}

// Several rows differ from another in one field only, which shows what that field decides: 'A'
// closes after the first frame but not before it, and VK_UP closes with a scene camera but not
// with the controlled one.
INSTANTIATE_TEST_SUITE_P(
    Keys, ShellExitRulesInput,
    testing::Values(InputCase{"key", WM_KEYDOWN, 'A', true, false, true},
                    InputCase{"keyBeforeFirstFrame", WM_KEYDOWN, 'A', false, false, false},
                    InputCase{"leftButton", WM_LBUTTONDOWN, MK_LBUTTON, true, false, true},
                    InputCase{"rightButton", WM_RBUTTONDOWN, MK_RBUTTON, true, false, true},
                    InputCase{"middleButton", WM_MBUTTONDOWN, MK_MBUTTON, true, false, true},
                    InputCase{"buttonBeforeFirstFrame", WM_LBUTTONDOWN, MK_LBUTTON, false, false, false},
                    InputCase{"hotKey", WM_KEYDOWN, VK_F1, true, false, false},
                    InputCase{"printScreen", WM_KEYDOWN, VK_SNAPSHOT, true, false, false},
                    InputCase{"keyUp", WM_KEYUP, 'A', true, false, false},
                    InputCase{"deactivation", WM_ACTIVATEAPP, FALSE, true, false, true},
                    InputCase{"activation", WM_ACTIVATEAPP, TRUE, true, false, false},
                    InputCase{"systemClose", WM_SYSCOMMAND, SC_CLOSE, true, false, false},
                    InputCase{"systemScreensave", WM_SYSCOMMAND, SC_SCREENSAVE, true, false, false},
                    // The keys the hand-controlled camera steers by (arrows, End, Insert, digits; the mouse buttons
                    // arrive as their flags, which it takes too) move it instead of closing the screensaver; a
                    // scene camera takes none of them, and the controlled camera no other key.
                    InputCase{"cameraArrowKey", WM_KEYDOWN, VK_UP, true, true, false},
                    InputCase{"arrowKeyOfASceneCamera", WM_KEYDOWN, VK_UP, true, false, true},
                    InputCase{"cameraDigitKey", WM_KEYDOWN, '5', true, true, false},
                    InputCase{"cameraInsertKey", WM_KEYDOWN, VK_INSERT, true, true, false},
                    InputCase{"letterKeyWithTheCamera", WM_KEYDOWN, 'A', true, true, true},
                    InputCase{"leftButtonWithTheCamera", WM_LBUTTONDOWN, MK_LBUTTON, true, true, false}),
    [](const testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

TEST_F(ShellExitRules, F2SwitchesToTheControlledCameraWhichThenTakesItsKeys)
{
    // Removed here and again at the end, so that the test neither finds a states file from an
    // earlier run nor leaves one.
    std::remove(CControlledCamera::kStatesFileName);
    // The fixture's own m_Camera does not count as the instance, so the one found after F2 must
    // come from that key.
    ASSERT_EQ(CControlledCamera::GetExistingInstance(), nullptr);
    Camera sceneCamera("Camera01");
    sceneCamera.SetLocalPosition(D3DXVECTOR3(100.0f, 200.0f, 300.0f));
    m_pApp->m_pMainScene->SetCurrentCamera(&sceneCamera);
    EXPECT_TRUE(PostAndSeeClose(WM_KEYDOWN, VK_UP, 0)) << "a scene camera takes no arrow key";

    // Called directly instead of posted, which also gives the return value to check.
    EXPECT_TRUE(m_pApp->OnDebugKey(m_pApp->m_hWnd, WM_KEYDOWN, VK_F2, 0));
    CControlledCamera* controlled = CControlledCamera::GetExistingInstance();
    ASSERT_NE(controlled, nullptr);
    // Keeps this camera from saving its state, as SetUp does for the fixture's own.
    controlled->SetSaveOnExit(false);
    EXPECT_EQ(m_pApp->m_pMainScene->GetCurrentCamera(), controlled);
    EXPECT_EQ(controlled->GetName(), "ControlledCamera");
    EXPECT_FALSE(PostAndSeeClose(WM_KEYDOWN, VK_UP, 0));
    EXPECT_FALSE(PostAndSeeClose(WM_KEYDOWN, '3', 0));
    // Q is not among the keys the camera steers by, so it closes the shell even while the camera
    // is current.
    EXPECT_TRUE(PostAndSeeClose(WM_KEYDOWN, 'Q', 0));

    // F2 again keeps the same camera; F1 goes back to the scene's own camera (none by that name here).
    EXPECT_TRUE(m_pApp->OnDebugKey(m_pApp->m_hWnd, WM_KEYDOWN, VK_F2, 0));
    EXPECT_EQ(m_pApp->m_pMainScene->GetCurrentCamera(), controlled);
    EXPECT_TRUE(m_pApp->OnDebugKey(m_pApp->m_hWnd, WM_KEYDOWN, VK_F1, 0));
    EXPECT_EQ(m_pApp->m_pMainScene->GetCurrentCamera(), nullptr);
    // F1 left the scene without a current camera; TearDown gets the scene as SetUp made it.
    m_pApp->m_pMainScene->SetCurrentCamera(&m_Camera);
    // The instance is shared by the whole process and would otherwise still be there for the tests
    // that follow.
    CControlledCamera::SetInstance(nullptr);
    std::remove(CControlledCamera::kStatesFileName);
}

// A clock that counts how the P key stops and restarts it.
class CountingClock : public CTimer
{
  public:
    // Time stands still, so only the calls to Pause and Resume tell the test anything.
    double GetTime() override { return 0.0; }
    void Pause() override { ++pauses; }
    void Resume() override { ++resumes; }
    int pauses = 0;
    int resumes = 0;
};

// A way for the screenshot to fail, with the text the log must show for it.
struct ScreenshotFailure
{
    const char* name;
    // Runs inside the replaced screenshot function and throws, so the exception takes the same way
    // out as a real one.
    std::function<void()> raise;
    // What follows "FAILED to take a screenshot" up to the line's end. For the exception that is
    // no std::exception this is just the line break, so no reason may be added.
    const char* logged;
};

class ShellScreenshotKey : public ShellExitRules, public testing::WithParamInterface<ScreenshotFailure>
{
};

// Every way the screenshot fails is thrown; the key still counts as handled, the player goes on and the frame clock
// runs again.
TEST_P(ShellScreenshotKey, AFailedScreenshotIsLoggedAndTheClockRunsOn)
{
    CountingClock clock;
    // The test's clock is a local object, so the app's own clock is put back before the test ends
    // and TearDown runs.
    CTimer* const savedClock = m_pApp->m_pFrameTimer;
    m_pApp->m_pFrameTimer = &clock;
    int calls = 0;
    // Takes the place of the screenshot function and checks its arguments. Its checks run while
    // the key is being handled, so a pause count of 1 at that moment proves that the clock was
    // stopped first.
    m_pApp->m_Shell.screenshot = [&](UINT, bool, IDirect3DDevice9* device, const char* prefix, const char*) -> int {
        ++calls;
        EXPECT_EQ(device, m_pApp->m_pd3dDevice);
        EXPECT_STREQ(prefix, "Tarnwick");
        EXPECT_EQ(clock.pauses, 1) << "the clock stands while the picture is taken";
        GetParam().raise();
        // Not reached in the rows below, since each raise throws; the declared return type asks
        // for it.
        return 0;
    };
    ShellLogMark mark;
    const bool closed = PostAndSeeClose(WM_KEYDOWN, 'P', 0);
    m_pApp->m_pFrameTimer = savedClock;
    EXPECT_FALSE(closed);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(clock.pauses, 1);
    // Exactly one resume for the one pause, although the function between them was left by an
    // exception.
    EXPECT_EQ(clock.resumes, 1);
    EXPECT_NE(mark.Since().find(std::string("FAILED to take a screenshot") + GetParam().logged), std::string::npos)
        << mark.Since();
}

INSTANTIATE_TEST_SUITE_P(
    Failures, ShellScreenshotKey,
    testing::Values(
        ScreenshotFailure{"noFreeName",
                          [] { throw std::runtime_error("Function \"Screenshot\": No free screenshot file name."); },
                          ": Function \"Screenshot\": No free screenshot file name.\n"},
        ScreenshotFailure{
            "lostDevice",
            [] { throw std::runtime_error("Function \"Screenshot\": IDirect3DDevice8::GetFrontBuffer failed."); },
            ": Function \"Screenshot\": IDirect3DDevice8::GetFrontBuffer failed.\n"},
        ScreenshotFailure{"notAStandardException", [] { throw 5; }, "\n"}),
    [](const testing::TestParamInfo<ScreenshotFailure>& info) { return std::string(info.param.name); });

// The real screenshot without a device: it throws, and the key is handled all the same.
TEST(ShellScreenshot, TheRealScreenshotWithoutADeviceFailsQuietly)
{
    // Create is never called, so the app has neither a device nor a window. The key therefore goes
    // to OnHotKey directly instead of through the message queue.
    ShellPlaces places;
    ShellTestApp app;
    CountingClock clock;
    app.m_pFrameTimer = &clock;
    ASSERT_EQ(app.m_pd3dDevice, nullptr);
    ShellLogMark mark;
    EXPECT_TRUE(app.OnHotKey('P'));
    EXPECT_EQ(clock.pauses, 1);
    EXPECT_EQ(clock.resumes, 1);
    EXPECT_NE(
        mark.Since().find("FAILED to take a screenshot: Function \"Screenshot\": LPDIRECT3DDEVICE9 lpDevice is NULL."),
        std::string::npos)
        << mark.Since();
}

TEST_F(ShellExitRules, TheSettingsKeyClosesAndAsksForTheSettingsProgram)
{
    EXPECT_TRUE(PostAndSeeClose(WM_KEYDOWN, 'S', 0));
    // Can be read here because the close request was held back and the shell is still running.
    EXPECT_TRUE(m_pApp->m_bOpenSettings);
}

TEST_F(ShellExitRules, MouseMovementClosesOnlyWhenTheSettingsSaySo)
{
    // The default: movement never closes.
    EXPECT_FALSE(PostAndSeeClose(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10)));
    EXPECT_FALSE(PostAndSeeClose(WM_MOUSEMOVE, 0, MAKELPARAM(200, 100)));

    // The setting works by its negative name: 0 lets movement close the screensaver.
    m_pApp->m_Settings.Get("DisableOnMouseActivate") = NodeValue(0);
    // The first movement only stores the position, the same position again does nothing, one pixel off closes.
    EXPECT_FALSE(PostAndSeeClose(WM_MOUSEMOVE, 0, MAKELPARAM(50, 60)));
    // Had the movements under the default setting been stored, (50, 60) would have differed from
    // them and closed the shell. So the stored position starts only now.
    EXPECT_EQ(m_pApp->m_FirstMouseX, 50);
    EXPECT_EQ(m_pApp->m_FirstMouseY, 60);
    EXPECT_FALSE(PostAndSeeClose(WM_MOUSEMOVE, 0, MAKELPARAM(50, 60)));
    EXPECT_TRUE(PostAndSeeClose(WM_MOUSEMOVE, 0, MAKELPARAM(51, 60)));
}

TEST_F(ShellExitRules, MouseMovementBeforeTheFirstFrameIsIgnored)
{
    m_pApp->m_Settings.Get("DisableOnMouseActivate") = NodeValue(0);
    m_pApp->m_bFirstFrameDrawn = false;
    EXPECT_FALSE(PostAndSeeClose(WM_MOUSEMOVE, 0, MAKELPARAM(5, 5)));
    EXPECT_FALSE(PostAndSeeClose(WM_MOUSEMOVE, 0, MAKELPARAM(9, 9)));
    // Still the unset value: a stored first movement would have left 5 here, and the second one
    // would have closed the shell.
    EXPECT_EQ(m_pApp->m_FirstMouseX, -1);
}

TEST_F(ShellExitRules, TheWallpaperLeavesKeysButtonsAndMovementAlone)
{
    m_pApp->m_bWallpaperMode = true;
    // Movement is allowed to close, so it is the wallpaper mode alone that holds it back here.
    m_pApp->m_Settings.Get("DisableOnMouseActivate") = NodeValue(0);
    EXPECT_FALSE(PostAndSeeClose(WM_KEYDOWN, 'A', 0));
    EXPECT_FALSE(PostAndSeeClose(WM_LBUTTONDOWN, MK_LBUTTON, 0));
    EXPECT_FALSE(PostAndSeeClose(WM_MOUSEMOVE, 0, MAKELPARAM(1, 1)));
    EXPECT_FALSE(PostAndSeeClose(WM_MOUSEMOVE, 0, MAKELPARAM(300, 1)));
    // A wallpaper without a desktop renderer still ends when another window comes to the front.
    EXPECT_TRUE(PostAndSeeClose(WM_ACTIVATEAPP, FALSE, 0));
    m_pApp->m_bWallpaperMode = false;
}

TEST_F(ShellExitRules, CtrlTurnsAHotKeyIntoAnOrdinaryKey)
{
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    const BYTE saved = keys[VK_LCONTROL];
    // The high bit marks the key as held down in the thread's keyboard table.
    keys[VK_LCONTROL] = 0x80;
    SetKeyboardState(keys);
    const bool closed = PostAndSeeClose(WM_KEYDOWN, VK_F1, 0);
    keys[VK_LCONTROL] = saved;
    // Restored before the check, because the table belongs to the thread and a held Ctrl would
    // change the hot keys of later tests.
    SetKeyboardState(keys);
    EXPECT_TRUE(closed);
}

TEST_F(ShellExitRules, MonitorPowerChangesTheVolumesInEveryMode)
{
    m_pApp->m_Settings.Get("MusicVolumePercentage") = NodeValue(60);
    EXPECT_FALSE(PostAndSeeClose(WM_USER, 1, 0));
    EXPECT_FALSE(PostAndSeeClose(WM_USER, 0, 0));
    m_pApp->m_bWallpaperMode = true;
    EXPECT_FALSE(PostAndSeeClose(WM_USER, 1, 0));
    m_pApp->m_bWallpaperMode = false;
    // The messages 1, 0, 1 give silence, full volume, silence; the last one comes in wallpaper
    // mode. The music returns to the 60 from its setting, the sounds to 100.
    EXPECT_EQ(m_pApp->soundVolumes, (std::vector<int>{0, 100, 0}));
    EXPECT_EQ(m_Music.volumes, (std::vector<int>{0, 60, 0}));
}

TEST_F(ShellExitRules, MessagesBeforeTheDeviceGetTheDefaultAnswer)
{
    IDirect3DDevice9* device = m_pApp->m_pd3dDevice;
    // The pointer is only hidden, not released, and comes back before the check so that TearDown
    // can release the device. With a device the same key would close the shell.
    m_pApp->m_pd3dDevice = nullptr;
    const bool closed = PostAndSeeClose(WM_KEYDOWN, 'A', 0);
    m_pApp->m_pd3dDevice = device;
    EXPECT_FALSE(closed);
}

TEST_F(ShellExitRules, ShutDownStopsTheMusicWithoutFade)
{
    // Sent, not posted: the window handles the close before the call returns, and the music calls
    // can be checked at once.
    SendMessageA(m_pApp->m_hWnd, WM_CLOSE, 0, 0);
    // Once as the resources go, once more as the sound is released.
    EXPECT_EQ(m_Music.stops, (std::vector<bool>{false, false}));
}
