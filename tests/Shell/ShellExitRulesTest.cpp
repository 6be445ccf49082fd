// The exit rules by posted messages on a running shell: which input closes a screensaver and which does not.
#include "ShellTestApp.h"

#include "Engine/IShellControlledCamera.h"
#include "Engine/IShellMusicPlayer.h"

#include <gtest/gtest.h>

class ArrowKeyCamera : public IShellControlledCamera
{
  public:
    bool IsControlKey(unsigned int key) override { return key == VK_UP || key == VK_DOWN; }
};

class RecordingMusic : public IShellMusicPlayer
{
  public:
    void Stop(bool fade) override { stops.push_back(fade); }
    void SetVolume(int percent) override { volumes.push_back(percent); }
    std::vector<bool> stops;
    std::vector<int> volumes;
};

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
        // The hot keys the device-object set-up registers, with the shell's handler.
        auto onHotKey = [this](LONG_PTR key) { return m_pApp->OnHotKey(key); };
        m_pApp->AddHotKey(VK_F1, 0, WM_KEYDOWN, "F1", "- Help", onHotKey, VK_F1);
        m_pApp->AddHotKey('S', 0, WM_KEYDOWN, "S", "- Open settings", onHotKey, 'S');
        m_pApp->controlledCamera = &m_Camera;
        m_pApp->m_pMusicPlayer = &m_Music;
        m_pApp->m_bFirstFrameDrawn = true;
        DrainShellMessages();
    }

    void TearDown() override
    {
        m_pApp->m_pMusicPlayer = nullptr;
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
        m_pApp->m_bActive = true;
        PostMessageA(m_pApp->m_hWnd, message, wParam, lParam);
        bool closed = false;
        MSG msg;
        for (int round = 0; round < 3; ++round)
        {
            while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
            {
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

    std::unique_ptr<ShellPlaces> m_pPlaces;
    std::unique_ptr<ShellTestApp> m_pApp;
    ArrowKeyCamera m_Camera;
    RecordingMusic m_Music;
};

struct InputCase
{
    const char* name;
    UINT message;
    WPARAM wParam;
    bool firstFrameDrawn;
    bool closes;
};

class ShellExitRulesInput : public ShellExitRules, public testing::WithParamInterface<InputCase>
{
};

TEST_P(ShellExitRulesInput, ClosesAsTheRulesSay)
{
    m_pApp->m_bFirstFrameDrawn = GetParam().firstFrameDrawn;
    EXPECT_EQ(PostAndSeeClose(GetParam().message, GetParam().wParam, 0), GetParam().closes) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Keys, ShellExitRulesInput,
                         testing::Values(InputCase{"key", WM_KEYDOWN, 'A', true, true},
                                         InputCase{"keyBeforeFirstFrame", WM_KEYDOWN, 'A', false, false},
                                         InputCase{"leftButton", WM_LBUTTONDOWN, MK_LBUTTON, true, true},
                                         InputCase{"rightButton", WM_RBUTTONDOWN, MK_RBUTTON, true, true},
                                         InputCase{"middleButton", WM_MBUTTONDOWN, MK_MBUTTON, true, true},
                                         InputCase{"buttonBeforeFirstFrame", WM_LBUTTONDOWN, MK_LBUTTON, false, false},
                                         InputCase{"hotKey", WM_KEYDOWN, VK_F1, true, false},
                                         InputCase{"printScreen", WM_KEYDOWN, VK_SNAPSHOT, true, false},
                                         InputCase{"cameraKey", WM_KEYDOWN, VK_UP, true, false},
                                         InputCase{"keyUp", WM_KEYUP, 'A', true, false},
                                         InputCase{"deactivation", WM_ACTIVATEAPP, FALSE, true, true},
                                         InputCase{"activation", WM_ACTIVATEAPP, TRUE, true, false},
                                         InputCase{"systemClose", WM_SYSCOMMAND, SC_CLOSE, true, false},
                                         InputCase{"systemScreensave", WM_SYSCOMMAND, SC_SCREENSAVE, true, false}),
                         [](const testing::TestParamInfo<InputCase>& info) { return std::string(info.param.name); });

TEST_F(ShellExitRules, TheSettingsKeyClosesAndAsksForTheSettingsProgram)
{
    EXPECT_TRUE(PostAndSeeClose(WM_KEYDOWN, 'S', 0));
    EXPECT_TRUE(m_pApp->m_bOpenSettings);
}

TEST_F(ShellExitRules, MouseMovementClosesOnlyWhenTheSettingsSaySo)
{
    // The default: movement never closes.
    EXPECT_FALSE(PostAndSeeClose(WM_MOUSEMOVE, 0, MAKELPARAM(10, 10)));
    EXPECT_FALSE(PostAndSeeClose(WM_MOUSEMOVE, 0, MAKELPARAM(200, 100)));

    m_pApp->m_Settings.Get("DisableOnMouseActivate") = NodeValue(0);
    // The first movement only stores the position, the same position again does nothing, one pixel off closes.
    EXPECT_FALSE(PostAndSeeClose(WM_MOUSEMOVE, 0, MAKELPARAM(50, 60)));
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
    EXPECT_EQ(m_pApp->m_FirstMouseX, -1);
}

TEST_F(ShellExitRules, TheWallpaperLeavesKeysButtonsAndMovementAlone)
{
    m_pApp->m_bWallpaperMode = true;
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
    keys[VK_LCONTROL] = 0x80;
    SetKeyboardState(keys);
    const bool closed = PostAndSeeClose(WM_KEYDOWN, VK_F1, 0);
    keys[VK_LCONTROL] = saved;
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
    EXPECT_EQ(m_pApp->soundVolumes, (std::vector<int>{0, 100, 0}));
    EXPECT_EQ(m_Music.volumes, (std::vector<int>{0, 60, 0}));
}

TEST_F(ShellExitRules, MessagesBeforeTheDeviceGetTheDefaultAnswer)
{
    IDirect3DDevice9* device = m_pApp->m_pd3dDevice;
    m_pApp->m_pd3dDevice = nullptr;
    const bool closed = PostAndSeeClose(WM_KEYDOWN, 'A', 0);
    m_pApp->m_pd3dDevice = device;
    EXPECT_FALSE(closed);
}

TEST_F(ShellExitRules, ShutDownStopsTheMusicWithoutFade)
{
    SendMessageA(m_pApp->m_hWnd, WM_CLOSE, 0, 0);
    EXPECT_EQ(m_Music.stops, (std::vector<bool>{false}));
}
