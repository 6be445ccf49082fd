// The shell on the Wine device: viewport and widescreen emulation, the hot keys it registers and what they do,
// texture quality, the frame-rate limit, the help list's timing and the tuning editor's look.
#include "ShellTestApp.h"

#include "Engine/IShellMusicPlayer.h"
#include "Engine/CTimer.h"
#include "Engine/OnScreenMessages.h"
#include "Engine/TimeUtils.h"
#include "Engine/TuningBranch.h"
#include "Engine/TuningDrawSettings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
D3DVIEWPORT9 Viewport(DWORD width, DWORD height)
{
    D3DVIEWPORT9 viewport = {};
    viewport.Width = width;
    viewport.Height = height;
    viewport.MaxZ = 1.0f;
    return viewport;
}

class CountingMusic : public IShellMusicPlayer
{
  public:
    void Stop(bool) override {}
    void SetVolume(int) override {}
    void ToggleMute() override { ++toggles; }
    int toggles = 0;
};
} // namespace

struct EmulationCase
{
    const char* name;
    DWORD width, height;
    float normalAspect, monitorAspect;
    DWORD x, y, emulatedWidth, emulatedHeight;
};

class ShellEmulationViewport : public testing::TestWithParam<EmulationCase>
{
};

TEST_P(ShellEmulationViewport, BandsFollowTheNormalAndMonitorAspect)
{
    const EmulationCase& c = GetParam();
    const D3DVIEWPORT9 result =
        CScreensaverApp::ComputeEmulationViewport(Viewport(c.width, c.height), c.normalAspect, c.monitorAspect);
    EXPECT_EQ(result.X, c.x);
    EXPECT_EQ(result.Y, c.y);
    EXPECT_EQ(result.Width, c.emulatedWidth);
    EXPECT_EQ(result.Height, c.emulatedHeight);
    EXPECT_LE(result.X + result.Width, c.width);
    EXPECT_LE(result.Y + result.Height, c.height);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShellEmulationViewport,
    testing::Values(EmulationCase{"sxga54", 1280, 1024, 1.6f, 1.25f, 0, 112, 1280, 800},
                    EmulationCase{"xga43", 1024, 768, 1.6f, 1.3333334f, 0, 64, 1024, 640},
                    EmulationCase{"tripleHead", 5760, 1080, 3.5555556f, 5760.0f / 1080.0f, 960, 0, 3840, 1080},
                    // Pixels that are not square would ask for 2304 columns: clamped to the device's 1920.
                    EmulationCase{"nonSquarePixels", 1920, 1080, 1.6f, 1.3333334f, 0, 0, 1920, 1080},
                    EmulationCase{"nonSquareRows", 1280, 1024, 1.6f, 1.7777778f, 0, 0, 1280, 1024}),
    [](const testing::TestParamInfo<EmulationCase>& info) { return std::string(info.param.name); });

class ShellDeviceObjects : public testing::Test
{
  protected:
    void SetUp() override { m_pPlaces = std::make_unique<ShellPlaces>(); }

    void Start(const std::string& commandLine = "/s")
    {
        m_pApp = std::make_unique<ShellTestApp>(commandLine);
        m_pApp->m_dwCreationWidth = 320;
        m_pApp->m_dwCreationHeight = 240;
        ASSERT_EQ(m_pApp->Create(GetModuleHandleA(nullptr)), S_OK);
        m_pApp->m_pMusicPlayer = &m_Music;
        m_pApp->m_bFirstFrameDrawn = true;
        DrainShellMessages();
    }

    void TearDown() override
    {
        if (m_pApp)
        {
            m_pApp->m_pMusicPlayer = nullptr;
            if (m_pApp->m_hWnd)
                SendMessageA(m_pApp->m_hWnd, WM_CLOSE, 0, 0);
            m_pApp->ReleaseDeviceAndDestroyWindow();
            DrainShellMessages();
            m_pApp.reset();
        }
        m_pPlaces.reset();
    }

    std::string KeyNames() const
    {
        std::string names;
        for (const HotKey& key : m_pApp->m_HotKeys)
            names += key.keyName + " ";
        return names;
    }

    // Posts a key to the window and tells whether a close request followed.
    bool PressKey(WPARAM key)
    {
        m_pApp->m_bActive = true;
        PostMessageA(m_pApp->m_hWnd, WM_KEYDOWN, key, 0);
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
        return closed;
    }

    std::unique_ptr<ShellPlaces> m_pPlaces;
    std::unique_ptr<ShellTestApp> m_pApp;
    CountingMusic m_Music;
};

TEST_F(ShellDeviceObjects, HotKeysAreRegisteredInTheHelpOrderUnderTheirConditions)
{
    m_pPlaces->SetMaker("EnableShowFPS", "1");
    m_pPlaces->SetMaker("EnableVideoRecording", "1");
    Start();
    EXPECT_EQ(KeyNames(), "F1 W F M P S F9 ");
    EXPECT_EQ(m_pApp->m_HotKeys[4].description, "- Take a screenshot to My Pictures");
    for (const HotKey& key : m_pApp->m_HotKeys)
    {
        EXPECT_EQ(key.message, static_cast<UINT>(WM_KEYDOWN));
        EXPECT_EQ(key.argument, key.keyCode);
    }
}

TEST_F(ShellDeviceObjects, VideoRecordingNeedsExactlyOneAndWideMonitorsHaveNoWidescreenKey)
{
    m_pPlaces->SetMaker("EnableVideoRecording", "1 ");
    m_pPlaces->SetProduct("MonitorAspectRatio", "2: 3");
    Start();
    EXPECT_EQ(KeyNames(), "F1 M P S ");
}

TEST_F(ShellDeviceObjects, WidescreenModeOnAFourThirdsMonitorEmulatesSixteenTenths)
{
    m_pPlaces->SetProduct("WidescreenMode", "2: 1");
    m_pPlaces->SetProduct("MonitorAspectRatio", "2: 1");
    Start();
    EXPECT_TRUE(m_pApp->m_bWidescreen);
    EXPECT_FLOAT_EQ(m_pApp->m_CameraAspect, 1.6f);
    const D3DVIEWPORT9 expected = CScreensaverApp::ComputeEmulationViewport(m_pApp->m_DeviceViewport, 1.6f, 1.3333334f);
    EXPECT_EQ(m_pApp->m_EmulationViewport.Y, expected.Y);
    EXPECT_EQ(m_pApp->m_EmulationViewport.Height, expected.Height);
    EXPECT_LT(m_pApp->m_EmulationViewport.Height, m_pApp->m_DeviceViewport.Height);
}

TEST_F(ShellDeviceObjects, WithoutWidescreenModeTheCamerasGetTheMonitorAspect)
{
    m_pPlaces->SetProduct("MonitorAspectRatio", "2: 5");
    Start();
    EXPECT_FALSE(m_pApp->m_bWidescreen);
    EXPECT_FLOAT_EQ(m_pApp->m_CameraAspect, 2.3333333f);
}

// "4" takes the shape of the display mode the monitor runs in, which need not be the shape of its desktop area.
TEST_F(ShellDeviceObjects, MonitorAspectFourIsTheShapeOfTheCurrentDisplayMode)
{
    m_pPlaces->SetProduct("MonitorAspectRatio", "2: 4");
    Start();
    const uint32_t adapter = m_pApp->m_SelectedAdapter;
    D3DDeviceInfo& device = m_pApp->m_Adapters[adapter].devices[0];
    const RECT& desktop = m_pApp->m_Monitors[0].rcScreen;
    const float desktopAspect =
        static_cast<float>(desktop.right - desktop.left) / static_cast<float>(desktop.bottom - desktop.top);
    // The adapter also offers 800 x 600 (Xvfb offers only its own size): the user's chosen mode.
    ASSERT_GT(device.dwNumModes, 0u);
    ASSERT_LT(device.dwNumModes, D3DDeviceInfo::kMaxModes);
    D3DModeInfo extra = device.modes[0];
    extra.Width = 800;
    extra.Height = 600;
    device.modes[device.dwNumModes++] = extra;
    ASSERT_GT(std::fabs(desktopAspect - 4.0f / 3.0f), 0.01f) << "the desktop must have another shape";

    m_pApp->m_Settings.Get("UseDesktopRes") = NodeValue(0);
    m_pApp->m_Settings.Get("ModeWidth") = NodeValue(800);
    m_pApp->m_Settings.Get("ModeHeight") = NodeValue(600);
    m_pApp->m_Settings.Get("ModeFormat") = NodeValue(static_cast<int>(extra.Format));
    m_pApp->SelectDisplayMode(adapter);
    ASSERT_EQ(device.dwCurrentMode, device.dwNumModes - 1);
    EXPECT_FLOAT_EQ(m_pApp->GetMonitorAspectRatio(), 800.0f / 600.0f);
    // Back to the desktop's own mode: its shape.
    m_pApp->m_Settings.Get("UseDesktopRes") = NodeValue(1);
    m_pApp->SelectDisplayMode(adapter);
    EXPECT_FLOAT_EQ(m_pApp->GetMonitorAspectRatio(), desktopAspect);

    // An adapter without modes has no shape: the camera aspect stays, with a log line.
    m_pApp->m_SelectedAdapter = m_pApp->m_AdapterCount;
    m_pApp->m_CameraAspect = 1.5f;
    ShellLogMark mark;
    EXPECT_FLOAT_EQ(m_pApp->GetMonitorAspectRatio(), 1.5f);
    EXPECT_NE(mark.Since().find("Error: no display mode of monitor"), std::string::npos);
    m_pApp->m_SelectedAdapter = adapter;
    --device.dwNumModes;
}

struct QualityCase
{
    const char* name;
    const char* graphicsQuality;
    const char* highQualityTextures;
    int expected;
};

class ShellTextureQuality : public ShellDeviceObjects, public testing::WithParamInterface<QualityCase>
{
};

TEST_P(ShellTextureQuality, HalvesTexturesUnlessHighQuality)
{
    if (GetParam().graphicsQuality)
        m_pPlaces->SetProduct("GraphicsQuality", GetParam().graphicsQuality);
    if (GetParam().highQualityTextures)
        m_pPlaces->SetProduct("HighQualityTextures", GetParam().highQualityTextures);
    Start();
    EXPECT_EQ(m_pApp->m_HighQualityTextures, GetParam().expected);
    int32_t width = 512, height = 256;
    m_pApp->ModifyTextureSize("t", width, height);
    EXPECT_EQ(width, GetParam().expected ? 512 : 256);
    EXPECT_EQ(height, GetParam().expected ? 256 : 128);
}

INSTANTIATE_TEST_SUITE_P(Cases, ShellTextureQuality,
                         testing::Values(QualityCase{"lowQualityWinsOverHighTextures", "2: 1", "2: 1", 0},
                                         QualityCase{"highQuality", "2: 2", nullptr, 1},
                                         QualityCase{"textureSwitchOn", nullptr, "2: 1", 1},
                                         QualityCase{"defaults", nullptr, nullptr, 1},
                                         QualityCase{"textSwitchCountsAsZero", nullptr, "3: 1", 0}),
                         [](const testing::TestParamInfo<QualityCase>& info) { return std::string(info.param.name); });

TEST_F(ShellDeviceObjects, TheGammaFactorComesFromGammaControl)
{
    m_pPlaces->SetProduct("GammaControl", "3: 50");
    Start();
    EXPECT_FLOAT_EQ(m_pApp->m_GammaFactor, 0.5f) << "a text counts as 0";
    TearDown();
    SetUp();
    m_pPlaces->SetProduct("GammaControl", "2: 100");
    Start();
    EXPECT_FLOAT_EQ(m_pApp->m_GammaFactor, 1.5f);
}

struct LimitCase
{
    const char* name;
    const char* text;
    float expected;
};

class ShellFrameRateLimit : public ShellDeviceObjects, public testing::WithParamInterface<LimitCase>
{
};

TEST_P(ShellFrameRateLimit, CustomLimitReplacesTheCap)
{
    if (GetParam().text)
        m_pPlaces->SetMaker("CustomFPSLimit", GetParam().text);
    Start();
    if (GetParam().expected > 0.0f)
        EXPECT_FLOAT_EQ(m_pApp->m_fFrameCap, GetParam().expected);
    else
        EXPECT_TRUE(m_pApp->m_fFrameCap == 25.0f || m_pApp->m_fFrameCap == 30.0f) << m_pApp->m_fFrameCap;
}

INSTANTIATE_TEST_SUITE_P(Cases, ShellFrameRateLimit,
                         testing::Values(LimitCase{"sixty", "60", 60.0f}, LimitCase{"leadingSpace", "  45fps", 45.0f},
                                         LimitCase{"zeroRestoresTheDefault", "0", 100000.0f},
                                         LimitCase{"absentLeavesTheMonitorRate", nullptr, 0.0f},
                                         LimitCase{"notANumberLeavesIt", "fast", 0.0f}),
                         [](const testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.name); });

TEST_F(ShellDeviceObjects, FrameRateKeyTogglesTheDisplayAndDoesNotClose)
{
    m_pPlaces->SetMaker("EnableShowFPS", "1");
    Start();
    EXPECT_FALSE(m_pApp->m_bShowFPS);
    EXPECT_FALSE(PressKey('F'));
    EXPECT_TRUE(m_pApp->m_bShowFPS);
    EXPECT_TRUE(m_pApp->m_bShowFPSChanged);
    EXPECT_FALSE(PressKey('F'));
    EXPECT_FALSE(m_pApp->m_bShowFPS);
}

TEST_F(ShellDeviceObjects, MuteKeyTogglesTheMusic)
{
    Start();
    // The stand-in player's music plays: only music that was started has a mute to toggle.
    m_pApp->m_bMusicInitialised = true;
    EXPECT_FALSE(PressKey('M'));
    EXPECT_FALSE(PressKey('M'));
    EXPECT_EQ(m_Music.toggles, 2);
}

TEST_F(ShellDeviceObjects, WidescreenKeyTogglesTheEmulationUnlessTheEditorDraws)
{
    Start();
    ASSERT_FALSE(m_pApp->m_bWidescreen);
    EXPECT_FALSE(PressKey('W'));
    EXPECT_TRUE(m_pApp->m_bWidescreen);
    EXPECT_TRUE(m_pApp->m_bWidescreenChanged);
    EXPECT_FLOAT_EQ(m_pApp->m_CameraAspect, m_pApp->m_NormalAspect);
    EXPECT_FALSE(PressKey('W'));
    EXPECT_FALSE(m_pApp->m_bWidescreen);
    EXPECT_FLOAT_EQ(m_pApp->m_CameraAspect, 1.25f);

    *m_pApp->m_Tuning.GetValue("Tuning.EnableDraw") = 0.5f;
    EXPECT_TRUE(PressKey('W')) << "not consumed, so the key closes the player";
    EXPECT_FALSE(m_pApp->m_bWidescreen);
}

TEST_F(ShellDeviceObjects, SettingsKeyClosesAndAsksForTheSettingsProgramAndAReset)
{
    Start();
    EXPECT_TRUE(PressKey('S'));
    EXPECT_TRUE(m_pApp->m_bOpenSettings);
    EXPECT_TRUE(m_pApp->m_bResetOnExit);
}

TEST_F(ShellDeviceObjects, KeysHeldWithCtrlAreNoHotKeys)
{
    m_pPlaces->SetMaker("EnableShowFPS", "1");
    Start();
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_LCONTROL] = 0x80;
    keys[VK_CONTROL] = 0x80;
    SetKeyboardState(keys);
    const bool closed = PressKey('F');
    keys[VK_LCONTROL] = 0;
    keys[VK_CONTROL] = 0;
    SetKeyboardState(keys);
    EXPECT_TRUE(closed);
    EXPECT_FALSE(m_pApp->m_bShowFPS);
}

TEST_F(ShellDeviceObjects, HelpShowsEveryHotKeyWithStaggeredTiming)
{
    Start();
    OnScreenMessages& messages = OnScreenMessages::Get();
    const size_t before = messages.GetCount();
    const float now = static_cast<float>(messages.GetClock().GetTime());
    EXPECT_FALSE(PressKey(VK_F1));
    const size_t keys = m_pApp->m_HotKeys.size();
    ASSERT_EQ(messages.GetCount(), before + 2 * keys);
    for (size_t i = 0; i < keys; ++i)
    {
        const OnScreenMessage& name = messages.GetMessage(before + 2 * i);
        const OnScreenMessage& description = messages.GetMessage(before + 2 * i + 1);
        EXPECT_EQ(name.text, m_pApp->m_HotKeys[i].keyName);
        EXPECT_EQ(description.text, m_pApp->m_HotKeys[i].description);
        EXPECT_NEAR(name.startTime - now, 0.1f * static_cast<float>(i), 0.05f);
        EXPECT_FLOAT_EQ(name.duration, 7.0f - 0.25f * static_cast<float>(i));
        EXPECT_EQ(name.y, description.y);
        EXPECT_GT(description.x, name.x);
    }
}

TEST_F(ShellDeviceObjects, TheFirstFrameDrawsAndReportsVideoMemoryOnce)
{
    Start();
    m_pApp->m_bFirstFrameDrawn = false;
    ShellLogMark mark;
    EXPECT_EQ(m_pApp->RenderScene(), S_OK);
    EXPECT_EQ(m_pApp->RenderScene(), S_OK);
    EXPECT_TRUE(m_pApp->m_bFirstFrameDrawn);
    EXPECT_EQ(m_pApp->m_FrameCount, 2u);
    const std::string log = mark.Since();
    const size_t first = log.find("Total video memory used: ");
    ASSERT_NE(first, std::string::npos) << log;
    EXPECT_EQ(log.find("Total video memory used: ", first + 1), std::string::npos);
    EXPECT_NE(log.find(" loaded textures: "), std::string::npos);
}

TEST_F(ShellDeviceObjects, FrameRatesOfOneOrLessAreNotCounted)
{
    Start();
    m_pApp->m_fFPS = 0.5f;
    m_pApp->RenderScene();
    EXPECT_EQ(m_pApp->m_LowestFPS, 0.0f);
    m_pApp->m_fFPS = 30.0f;
    m_pApp->RenderScene();
    m_pApp->m_fFPS = 20.0f;
    m_pApp->RenderScene();
    EXPECT_EQ(m_pApp->m_LowestFPS, 20.0f);
    EXPECT_EQ(m_pApp->m_HighestFPS, 30.0f);
}

TEST_F(ShellDeviceObjects, HelpAgainWhileShowingFadesTheLinesOutEarlyButNotWhileTheyFadeIn)
{
    Start();
    OnScreenMessages& messages = OnScreenMessages::Get();
    const size_t before = messages.GetCount();
    PressKey(VK_F1);
    const size_t after = messages.GetCount();
    ASSERT_GT(after, before);
    std::vector<float> starts;
    for (size_t i = before; i < after; ++i)
        starts.push_back(messages.GetStartTime(i));

    // Still fading in: nothing moves.
    PressKey(VK_F1);
    ASSERT_EQ(messages.GetCount(), after);
    for (size_t i = before; i < after; ++i)
        EXPECT_FLOAT_EQ(messages.GetStartTime(i), starts[i - before]);

    // The help runs on the frame clock, which stays paused until the frame loop's first frame.
    CTimer* clock = GetGlobalTimer();
    clock->Resume();
    clock->Update();
    Sleep(1500);
    clock->Update();
    PressKey(VK_F1);
    clock->Pause();
    ASSERT_EQ(messages.GetCount(), after) << "no new list while the old one shows";
    const float shift = starts[0] - messages.GetStartTime(before);
    // s = last duration - (t - (fade-in + last delay)) - fade-out: 5.25 - (t - 0.95) - 0.25 for t past 0.95 s.
    EXPECT_GT(shift, 3.0f);
    EXPECT_LT(shift, 5.0f);
    for (size_t i = before; i < after; ++i)
        EXPECT_NEAR(starts[i - before] - messages.GetStartTime(i), shift, 1e-3f);
}

TEST_F(ShellDeviceObjects, TuningKeysActOnlyWhileTheEditorHasControl)
{
    Start();
    *m_pApp->m_Tuning.GetValue("EnableControl") = 0.0f;
    EXPECT_FALSE(m_pApp->OnTuningKey(m_pApp->m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0));

    *m_pApp->m_Tuning.GetValue("EnableControl") = 1.0f;
    m_pApp->m_bActive = true;
    EXPECT_TRUE(m_pApp->OnTuningKey(m_pApp->m_hWnd, WM_KEYUP, 'A', 0));
    EXPECT_TRUE(m_pApp->m_bActive);
    // Esc saves the changed values into the current folder, the test's own here.
    char saved[MAX_PATH] = {};
    GetCurrentDirectoryA(sizeof(saved), saved);
    SetCurrentDirectoryA(m_pPlaces->folder.Path().c_str());
    const bool taken = m_pApp->OnTuningKey(m_pApp->m_hWnd, WM_KEYDOWN, VK_ESCAPE, 0);
    const DWORD attributes = GetFileAttributesA("values.txt");
    SetCurrentDirectoryA(saved);
    EXPECT_TRUE(taken);
    EXPECT_FALSE(m_pApp->m_bActive) << "Esc closes the player";
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES);
}

TEST_F(ShellDeviceObjects, DebugKeysAreTakenEvenWithoutAScene)
{
    Start();
    EXPECT_TRUE(m_pApp->OnDebugKey(m_pApp->m_hWnd, WM_KEYDOWN, VK_F1, 0));
    EXPECT_TRUE(m_pApp->OnDebugKey(m_pApp->m_hWnd, WM_KEYDOWN, VK_F2, 0));
    EXPECT_FALSE(m_pApp->OnDebugKey(m_pApp->m_hWnd, WM_KEYDOWN, VK_F3, 0));
    EXPECT_FALSE(m_pApp->OnDebugKey(m_pApp->m_hWnd, WM_KEYUP, VK_F1, 0));
}

struct EditorBackgroundCase
{
    const char* name;
    float value;
    bool on;
};

class ShellEditorBackground : public testing::TestWithParam<EditorBackgroundCase>
{
};

// The overlay's editor draws its background only when "Tuning.EnableBackground" is above one half.
TEST_P(ShellEditorBackground, OnlyAboveOneHalf)
{
    ShellPlaces places;
    ShellTestApp app("/s");
    *app.m_Tuning.GetValue("Tuning.EnableBackground") = GetParam().value;
    EXPECT_EQ(app.ReadEditorStyle().m_bBackground, GetParam().on);
}

INSTANTIATE_TEST_SUITE_P(
    Values, ShellEditorBackground,
    testing::Values(EditorBackgroundCase{"zero", 0.0f, false}, EditorBackgroundCase{"negative", -1.0f, false},
                    EditorBackgroundCase{"belowHalf", 0.4f, false}, EditorBackgroundCase{"half", 0.5f, false},
                    EditorBackgroundCase{"aboveHalf", 0.6f, true}, EditorBackgroundCase{"one", 1.0f, true}),
    [](const testing::TestParamInfo<EditorBackgroundCase>& info) { return std::string(info.param.name); });

// On a tree without the editor's values the overlay creates them as it reads them: the path colour before the
// filter colour, each blue first; the font scale defaults to 1 and is taken times the overlay text's.
TEST(ShellEditorStyle, MissingValuesAreCreatedInReadingOrder)
{
    ShellPlaces places;
    ShellTestApp app("/s");
    app.m_TextScale = 1.5f;
    const TuningControl::CDrawSettings style = app.ReadEditorStyle();
    EXPECT_FLOAT_EQ(style.m_FontScale, 1.5f);
    EXPECT_FALSE(style.m_bBackground);
    EXPECT_EQ(style.m_Path.a, 1.0f);
    const TuningControl::CBranch* colours = app.m_Tuning.GetRoot().FindBranchByPath({"Tuning", "Colors"});
    ASSERT_NE(colours, nullptr);
    std::vector<std::string> names;
    for (const auto& child : colours->GetBranches())
        names.push_back(child.first);
    EXPECT_EQ(names, (std::vector<std::string>{"ActiveAdd", "Branches", "Leaves", "Values", "Details",
                                               "BackgroundColor", "Path", "Filter"}));
    std::vector<std::string> channels;
    for (const auto& leaf : colours->GetBranches().back().second.GetLeaves())
        channels.push_back(leaf.first);
    EXPECT_EQ(channels, (std::vector<std::string>{"b", "g", "r"}));
}
