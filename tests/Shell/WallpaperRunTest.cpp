// A whole "/w" run on the Wine device with the overlay behind a renderer of the test's own: the tray comes up with
// the device objects, the frames reach the renderer through the overlay shader, the tray's commands drive the run
// to its end, and the user's desktop and the Run value are as they should be afterwards.
#include "ShellTestApp.h"
#include "TestDesktop.h"
#include "WallpaperTestSupport.h"

#include "Engine/DesktopRenderer.h"
#include "Engine/DesktopRendererUtils.h"
#include "Engine/IShellMusicPlayer.h"
#include "Engine/RegistryUtils.h"
#include "Engine/RenderToDesktop.h"
#include "Engine/SoundObject.h"

#include <dwmapi.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Keeps the first pixel of every frame it is handed.
class RecordingRenderer : public DesktopRenderer
{
  public:
    HRESULT Render(const BYTE* pixels, UINT pitch) override
    {
        firstPixels.push_back({pixels[0], pixels[1], pixels[2]});
        pitches.push_back(pitch);
        return S_OK;
    }
    HRESULT SetColorKey(DWORD key) override
    {
        keys.push_back(key);
        return S_OK;
    }
    struct Pixel
    {
        BYTE b0, b1, b2;
    };
    std::vector<Pixel> firstPixels;
    std::vector<UINT> pitches;
    std::vector<DWORD> keys;
};

struct FakeDesktop
{
    std::string wallpaper = "C:\\Users\\me\\lake.jpg";
    COLORREF background = RGB(1, 2, 3);
};

// BT.601 studio range as the overlay shader gives it, in bytes.
int Channel(float value)
{
    return static_cast<int>(std::lround(value * 255.0f));
}
} // namespace

class WallpaperRun : public testing::Test
{
  protected:
    void SetUp() override
    {
        Prepare();
        ASSERT_EQ(S_OK, app->Create(GetModuleHandleA(nullptr)));
        // No fade over the colours the test reads.
        app->m_fFadeLevel = 1.0f;
    }

    void Prepare()
    {
        m_pPlaces = std::make_unique<ShellPlaces>();
        app = std::make_unique<ShellTestApp>("/w");
        app->m_dwCreationWidth = 64;
        app->m_dwCreationHeight = 48;
        app->m_System.useDesktopChildWindow = []() { return false; };
        app->m_System.setDesktopComposition = [this](bool on) {
            compositionSwitches.push_back(on);
            composition = on;
            return true;
        };
        app->m_System.createRenderToDesktop = [this]() {
            auto state =
                std::make_unique<RenderToDesktop>(HeldDesktopCalls(*m_pPlaces, desktop.wallpaper, desktop.background));
            state->SetKeyBitmapPath("C:\\Player\\Background.bmp");
            return state;
        };
        app->m_System.initDesktopRenderer = [this](RenderToDesktop& state, int, int) {
            auto made = std::make_unique<RecordingRenderer>();
            renderer = made.get();
            state.SetRenderer(std::move(made));
            state.SetColorManagement(true);
            return S_OK;
        };
        app->m_Wallpaper.notifyIcon = [this](DWORD message, NOTIFYICONDATAA*) {
            iconMessages.push_back(message);
            return TRUE;
        };
        app->m_Wallpaper.isCompositionEnabled = [this]() { return composition; };
    }
    void TearDown() override
    {
        CloseShell(app);
        m_pPlaces.reset();
    }

    // One frame of the scene in this colour, handed to the desktop.
    RecordingRenderer::Pixel Frame(BYTE r, BYTE g, BYTE b)
    {
        app->m_ClearColor = D3DCOLOR_XRGB(r, g, b);
        EXPECT_EQ(S_OK, app->Render3DEnvironment());
        EXPECT_EQ(S_OK, app->Present3DEnvironment());
        return renderer->firstPixels.empty() ? RecordingRenderer::Pixel{} : renderer->firstPixels.back();
    }

    std::unique_ptr<ShellPlaces> m_pPlaces;
    std::unique_ptr<ShellTestApp> app;
    RecordingRenderer* renderer = nullptr;
    FakeDesktop desktop;
    bool composition = true;
    std::vector<bool> compositionSwitches;
    std::vector<DWORD> iconMessages;
};

TEST_F(WallpaperRun, DeviceSetUpBringsUpTheTrayAndTheKeyWallpaper)
{
    ASSERT_NE(nullptr, renderer);
    EXPECT_TRUE(app->m_bWallpaperTargetInUse);
    EXPECT_FALSE(IsWindowVisible(app->m_hWnd));
    EXPECT_EQ(std::vector<DWORD>{NIM_ADD}, iconMessages);
    EXPECT_EQ(app->m_hWnd, app->GetTrayIconData().hWnd);
    EXPECT_EQ("C:\\Player\\Background.bmp", desktop.wallpaper);
    EXPECT_EQ(std::vector<bool>{false}, compositionSwitches);
}

struct ShaderCase
{
    BYTE r, g, b;
};

// The overlay shader assembled by Wine's D3DX converts each frame on the device: Y into the third byte, V (Cr)
// into the second and U (Cb) into the first, as the CPU's BT.601 conversion gives them.
TEST_F(WallpaperRun, FramesReachTheRendererConvertedByTheOverlayShader)
{
    ASSERT_NE(nullptr, app->m_pOverlayShader) << "Overlay.psh did not assemble";
    EXPECT_EQ(DesktopRenderer::ModeYuv, renderer->GetMode());
    const std::vector<ShaderCase> colours = {{0, 0, 0},     {255, 255, 255}, {255, 0, 0},   {0, 255, 0},
                                             {0, 0, 255},   {128, 128, 128}, {200, 60, 30}, {16, 235, 128},
                                             {255, 255, 0}, {0, 255, 255},   {90, 10, 220}};
    for (const ShaderCase& c : colours)
    {
        const RecordingRenderer::Pixel pixel = Frame(c.r, c.g, c.b);
        const float r = c.r / 255.0f, g = c.g / 255.0f, b = c.b / 255.0f;
        const int y = Channel(0.257f * r + 0.504f * g + 0.098f * b + 0.062f);
        const int v = Channel(0.439f * r - 0.368f * g - 0.071f * b + 0.5f);
        const int u = Channel(-0.148f * r - 0.291f * g + 0.439f * b + 0.5f);
        const std::string colour = std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b);
        EXPECT_NEAR(u, pixel.b0, 2) << colour;
        EXPECT_NEAR(v, pixel.b1, 2) << colour;
        EXPECT_NEAR(y, pixel.b2, 2) << colour;
    }
    // The key is shown with the second frame and not again.
    EXPECT_EQ(std::vector<DWORD>{kDesktopKeyColor}, renderer->keys);
    EXPECT_EQ(kDesktopKeyColor, desktop.background);
    EXPECT_GE(renderer->pitches.front(), 64u * 4u);
}

TEST_F(WallpaperRun, TrayCommandsRunTheWallpaperToItsEndAndTheDesktopComesBack)
{
    Frame(10, 20, 30);
    Frame(10, 20, 30);
    ASSERT_EQ(kDesktopKeyColor, desktop.background);
    // As the tray thread posts them: start with Windows, stop, start, exit.
    for (UINT command : {1006u, 1003u, 1002u, 1001u})
        PostMessageA(app->m_hWnd, WM_COMMAND, command, 0);
    EXPECT_EQ(0, app->Run());

    std::string value;
    ASSERT_TRUE(SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, m_pPlaces->key.Path("Run").c_str(),
                                             "QuorvaneAnimatedWallpaper", value, true)));
    EXPECT_EQ(GetAutostartCommand(), value);
    EXPECT_EQ(static_cast<DWORD>(NIM_DELETE), iconMessages.back());
    EXPECT_EQ("C:\\Users\\me\\lake.jpg", desktop.wallpaper);
    EXPECT_EQ(RGB(1, 2, 3), desktop.background);
    // Off at the set-up, on at the stop, off at the start, on at the end.
    EXPECT_EQ((std::vector<bool>{false, true, false, true}), compositionSwitches);
    EXPECT_EQ(nullptr, app->m_pRenderToDesktop->GetCurrentRenderer());
    std::string saved;
    EXPECT_FALSE(
        SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, m_pPlaces->key.Path("Saved").c_str(), "Saved", saved, false)));
}

TEST_F(WallpaperRun, WindowProcedureHandsTheWallpaperMessagesOn)
{
    // The reload message makes the wallpaper read the Run value again.
    WriteRegistryValue(HKEY_LOCAL_MACHINE, m_pPlaces->key.Path("Run").c_str(), "QuorvaneAnimatedWallpaper",
                       GetAutostartCommand().c_str(), true);
    EXPECT_FALSE(app->GetAutostart());
    SendMessageA(app->m_hWnd, app->GetReloadMessage(), 0, 0);
    EXPECT_TRUE(app->GetAutostart());

    // A tray command arrives as WM_COMMAND: "Settings..." starts the settings program and the wallpaper goes on.
    EXPECT_EQ(0, SendMessageA(app->m_hWnd, WM_COMMAND, 1004, 0));
    ASSERT_EQ(1u, app->startedPrograms.size());
    EXPECT_EQ(0u, app->startedPrograms[0].rfind(m_pPlaces->folder.Path("system\\"), 0));
    EXPECT_FALSE(app->IsWallpaperStopped());

    // Desktop composition was switched on, which the overlay cannot draw in: the wallpaper stops with the balloon.
    ShellLogMark mark;
    composition = true;
    const size_t icons = iconMessages.size();
    SendMessageA(app->m_hWnd, WM_DWMCOMPOSITIONCHANGED, 0, 0);
    EXPECT_NE(std::string::npos, mark.Since().find("WM_DWMCOMPOSITIONCHANGED\n"));
    EXPECT_TRUE(app->IsWallpaperStopped());
    EXPECT_FALSE(IsWindowVisible(app->m_hWnd));
    ASSERT_EQ(icons + 1, iconMessages.size());
    EXPECT_EQ(static_cast<DWORD>(NIM_MODIFY), iconMessages.back());
}

TEST_F(WallpaperRun, EveryFrameChecksTheUsersWallpaper)
{
    Frame(1, 2, 3);
    EXPECT_FALSE(app->IsWallpaperStopped());
    WriteRegistryValue(HKEY_LOCAL_MACHINE, m_pPlaces->key.Path("Desktop").c_str(), "WallPaper",
                       "C:\\Users\\me\\new.png", false);
    desktop.wallpaper = "C:\\Users\\me\\new.png";
    bool stopped = false;
    for (int frame = 0; frame < 20 && !stopped; ++frame)
    {
        Frame(1, 2, 3);
        stopped = app->IsWallpaperStopped();
        if (!stopped)
            Sleep(20);
    }
    EXPECT_TRUE(stopped);
    EXPECT_EQ(static_cast<DWORD>(NIM_MODIFY), iconMessages.back());
    EXPECT_EQ("C:\\Users\\me\\new.png", desktop.wallpaper);
    EXPECT_EQ(RGB(1, 2, 3), desktop.background);
}

// The user closes the wallpaper while the scene still loads: the player ends there, with the desktop back.
class WallpaperLoadingClose : public WallpaperRun
{
  protected:
    void SetUp() override { Prepare(); }
};

TEST_F(WallpaperLoadingClose, DesktopComesBackBeforeTheProcessEnds)
{
    std::string styleDuringLoading;
    app->onLoadScene = [this, &styleDuringLoading]() {
        ReadRegistryString(HKEY_LOCAL_MACHINE, m_pPlaces->key.Path("Desktop").c_str(), "WallpaperStyle",
                           styleDuringLoading, false);
        EXPECT_EQ("C:\\Player\\Background.bmp", desktop.wallpaper);
        // The close arrives while the loading screen pumps messages; the player ends there.
        PostMessageA(app->m_hWnd, WM_CLOSE, 0, 0);
        app->OnLoadingProgress(1, 2);
        ASSERT_EQ(std::vector<UINT>{0u}, app->exitCodes);
        std::string style;
        ReadRegistryString(HKEY_LOCAL_MACHINE, m_pPlaces->key.Path("Desktop").c_str(), "WallpaperStyle", style, false);
        EXPECT_EQ("10", style);
        EXPECT_EQ("C:\\Users\\me\\lake.jpg", desktop.wallpaper);
        EXPECT_EQ(RGB(1, 2, 3), desktop.background);
        EXPECT_EQ(static_cast<DWORD>(NIM_DELETE), iconMessages.back());
        ASSERT_FALSE(compositionSwitches.empty());
        EXPECT_TRUE(compositionSwitches.back());
        std::string saved;
        EXPECT_FALSE(SUCCEEDED(
            ReadRegistryString(HKEY_LOCAL_MACHINE, m_pPlaces->key.Path("Saved").c_str(), "Saved", saved, false)));
    };
    WriteRegistryValue(HKEY_LOCAL_MACHINE, m_pPlaces->key.Path("Desktop").c_str(), "WallpaperStyle", "10", false);
    app->Create(GetModuleHandleA(nullptr));
    EXPECT_EQ("2", styleDuringLoading);
}

struct WallpaperSoundCase
{
    const char* name;
    const char* soundsInWallpaper;
    const char* musicInWallpaper;
    const char* disabled;
    bool soundsMuted;
    int musicMutes;
};

// A wallpaper starts with its sound effects and its music muted unless the settings let it play them; what was
// never started is not touched.
class WallpaperSoundStart : public WallpaperRun, public testing::WithParamInterface<WallpaperSoundCase>
{
  protected:
    void SetUp() override { Prepare(); }
};

TEST_P(WallpaperSoundStart, SoundsAndMusicStartMutedUnlessTheSettingsLetThemPlay)
{
    const WallpaperSoundCase& c = GetParam();
    if (c.soundsInWallpaper)
        m_pPlaces->SetProduct("SoundsInWallpaper", c.soundsInWallpaper);
    if (c.musicInWallpaper)
        m_pPlaces->SetProduct("MusicInWallpaper", c.musicInWallpaper);
    m_pPlaces->SetProduct("DisableSound", c.disabled);
    m_pPlaces->SetProduct("DisableMusic", c.disabled);
    app->m_Sound.initDirectSound = [](HWND) { return S_OK; };
    app->m_Sound.toggleMuteAll = []() { SoundObject::ToggleMuteAll(); };
    int musicMutes = 0;
    app->m_Sound.createMusicPlayer = [&musicMutes]() -> IShellMusicPlayer* {
        return new MuteCountingMusic(musicMutes);
    };
    // A sound effect of the scene, made while it loads.
    SoundObject* effect = nullptr;
    app->onLoadScene = [this, &effect]() { effect = app->CreateSound("BEEP.WAV", true, false); };

    ASSERT_EQ(S_OK, app->Create(GetModuleHandleA(nullptr)));
    ASSERT_NE(nullptr, effect);
    EXPECT_EQ(c.soundsMuted, effect->IsMuted());
    EXPECT_EQ(c.musicMutes, musicMutes);
    const bool soundsPlay = c.soundsInWallpaper && std::atoi(c.soundsInWallpaper + 3) > 0;
    const bool musicPlays = c.musicInWallpaper && std::atoi(c.musicInWallpaper + 3) > 0;
    EXPECT_EQ(soundsPlay, app->GetSoundsInWallpaper());
    EXPECT_EQ(musicPlays, app->GetMusicInWallpaper());
}

INSTANTIATE_TEST_SUITE_P(Settings, WallpaperSoundStart,
                         testing::Values(WallpaperSoundCase{"notSet", nullptr, nullptr, "2: 0", true, 1},
                                         WallpaperSoundCase{"bothOn", "2: 1", "2: 1", "2: 0", false, 0},
                                         WallpaperSoundCase{"soundsOnly", "2: 2", "2: 0", "2: 0", false, 1},
                                         WallpaperSoundCase{"musicOnly", "2: -1", "2: 3", "2: 0", true, 0},
                                         WallpaperSoundCase{"bothOffButDisabled", "2: 0", "2: 0", "2: 1", false, 0}),
                         [](const testing::TestParamInfo<WallpaperSoundCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(WallpaperRun, SecondWallpaperStartEndsThisOne)
{
    HANDLE event = OpenEventA(EVENT_MODIFY_STATE, FALSE, "Quorvane Animated Wallpaper event");
    ASSERT_NE(nullptr, event);
    SetEvent(event);
    CloseHandle(event);
    EXPECT_EQ(0, app->Run());
    EXPECT_EQ("C:\\Users\\me\\lake.jpg", desktop.wallpaper);
    EXPECT_EQ(static_cast<DWORD>(NIM_DELETE), iconMessages.back());
}

// "/w" with desktop composition on, over a desktop of the test's own: the player's window becomes a child of the
// window behind the icons, and the scene is drawn into it.
class WallpaperChildWindow : public testing::Test
{
  protected:
    void SetUp() override
    {
        if (TestDesktop::HasOwnShell())
            GTEST_SKIP() << "this desktop has a shell of its own";
        desktop.Build();
        DrainShellMessages();

        m_pPlaces = std::make_unique<ShellPlaces>();
        app = std::make_unique<ShellTestApp>("/w");
        UseDesktopChildWindow(*app);
        app->m_Wallpaper.notifyIcon = [this](DWORD message, NOTIFYICONDATAA*) {
            iconMessages.push_back(message);
            return TRUE;
        };
        app->m_System.createRenderToDesktop = [this]() {
            return std::make_unique<RenderToDesktop>(HeldDesktopCalls(*m_pPlaces, wallpaper, background));
        };
    }
    void TearDown() override
    {
        CloseShell(app);
        m_pPlaces.reset();
        desktop.Destroy();
    }

    std::unique_ptr<ShellPlaces> m_pPlaces;
    std::unique_ptr<ShellTestApp> app;
    TestDesktop desktop;
    std::vector<DWORD> iconMessages;
    std::string wallpaper = "C:\\Player\\Background.bmp";
    COLORREF background = kDesktopKeyColor;
};

TEST_F(WallpaperChildWindow, SceneIsDrawnIntoTheChildOfTheWindowBehindTheIcons)
{
    ASSERT_EQ(S_OK, app->Create(GetModuleHandleA(nullptr)));
    EXPECT_TRUE(app->m_bDesktopChildWindow);
    EXPECT_TRUE(app->m_bWallpaperTargetInUse);
    EXPECT_EQ(desktop.behindIcons, GetParent(app->m_hWnd));
    EXPECT_NE(0, GetWindowLongA(app->m_hWnd, GWL_STYLE) & WS_CHILD);
    EXPECT_TRUE(IsWindowVisible(app->m_hWnd));
    // The tray comes up in this mode too; there is no overlay and no key wallpaper.
    EXPECT_EQ(std::vector<DWORD>{NIM_ADD}, iconMessages);
    EXPECT_EQ(nullptr, app->m_pRenderToDesktop.get());

    // What the device presents into that window. Wine in Xvfb does not put a Direct3D child of another window on
    // the screen, so the frame is read back from the swap chain of the window rather than from the screen.
    IDirect3DSwapChain9* chain = nullptr;
    ASSERT_EQ(D3D_OK, app->m_pd3dDevice->GetSwapChain(0, &chain));
    D3DPRESENT_PARAMETERS parameters = {};
    chain->GetPresentParameters(&parameters);
    EXPECT_TRUE(parameters.Windowed);
    EXPECT_TRUE(parameters.hDeviceWindow == app->m_hWnd || parameters.hDeviceWindow == nullptr);
    D3DDEVICE_CREATION_PARAMETERS creation = {};
    app->m_pd3dDevice->GetCreationParameters(&creation);
    EXPECT_EQ(parameters.hDeviceWindow ? parameters.hDeviceWindow : creation.hFocusWindow, app->m_hWnd);

    app->m_fFadeLevel = 1.0f;
    app->m_ClearColor = D3DCOLOR_XRGB(200, 60, 30);
    ASSERT_EQ(S_OK, app->Render3DEnvironment());
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(D3D_OK, chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &back));
    D3DSURFACE_DESC desc = {};
    back->GetDesc(&desc);
    IDirect3DSurface9* copy = nullptr;
    ASSERT_EQ(D3D_OK, app->m_pd3dDevice->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format,
                                                                     D3DPOOL_SYSTEMMEM, &copy, nullptr));
    ASSERT_EQ(D3D_OK, app->m_pd3dDevice->GetRenderTargetData(back, copy));
    D3DLOCKED_RECT locked = {};
    ASSERT_EQ(D3D_OK, copy->LockRect(&locked, nullptr, D3DLOCK_READONLY));
    for (const POINT& at :
         {POINT{0, 0}, POINT{20, 20}, POINT{static_cast<LONG>(desc.Width) - 1, static_cast<LONG>(desc.Height) - 1}})
    {
        const BYTE* pixel = static_cast<const BYTE*>(locked.pBits) + at.y * locked.Pitch + at.x * 4;
        EXPECT_EQ(RGB(200, 60, 30), RGB(pixel[2], pixel[1], pixel[0])) << at.x << "," << at.y;
    }
    copy->UnlockRect();
    copy->Release();
    back->Release();
    chain->Release();
    EXPECT_EQ(S_OK, app->Present3DEnvironment());
    EXPECT_EQ(desc.Width, static_cast<UINT>(GetSystemMetrics(SM_CXSCREEN)));

    // Stop hides it, start shows it again.
    app->OnTrayCommand(1003);
    EXPECT_FALSE(IsWindowVisible(app->m_hWnd));
    app->OnTrayCommand(1002);
    EXPECT_TRUE(IsWindowVisible(app->m_hWnd));
}

TEST_F(WallpaperChildWindow, StartPutsBackWhatAKilledOverlayRunLeft)
{
    // What an overlay run saved before it was killed, with the key wallpaper and colour still on the desktop.
    const std::string saved = m_pPlaces->key.Path("Saved");
    WriteRegistryValue(HKEY_LOCAL_MACHINE, saved.c_str(), "Wallpaper", "C:\\Users\\me\\lake.jpg", false);
    WriteRegistryValue(HKEY_LOCAL_MACHINE, saved.c_str(), "WallpaperStyle", "10", false);
    WriteRegistryValue(HKEY_LOCAL_MACHINE, saved.c_str(), "Background", std::to_string(RGB(1, 2, 3)).c_str(), false);
    WriteRegistryValue(HKEY_LOCAL_MACHINE, saved.c_str(), "KeyBitmap", "C:\\Player\\Background.bmp", false);
    WriteRegistryValue(HKEY_LOCAL_MACHINE, saved.c_str(), "Saved", "1", false);
    WriteRegistryValue(HKEY_LOCAL_MACHINE, m_pPlaces->key.Path("Desktop").c_str(), "WallpaperStyle", "2", false);
    ASSERT_EQ(S_OK, app->Create(GetModuleHandleA(nullptr)));
    EXPECT_TRUE(app->m_bDesktopChildWindow);
    EXPECT_EQ("C:\\Users\\me\\lake.jpg", wallpaper);
    EXPECT_EQ(RGB(1, 2, 3), background);
    std::string style;
    ReadRegistryString(HKEY_LOCAL_MACHINE, m_pPlaces->key.Path("Desktop").c_str(), "WallpaperStyle", style, false);
    EXPECT_EQ("10", style);
    std::string flag;
    EXPECT_FALSE(SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, saved.c_str(), "Saved", flag, false)));
}
