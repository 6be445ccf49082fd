// The user's own desktop while the wallpaper is stopped: a picture, style or colour chosen then is what Start
// takes as the user's (it stops nothing, and Stop puts it back), while the key picture and colour that a
// screensaver's pause or a failed colour restore left on the desktop are never taken for the user's.
#include "WallpaperTestSupport.h"

#include "Engine/DesktopRendererUtils.h"
#include "Engine/RegistryUtils.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace
{
const char kLake[] = "C:\\Users\\me\\lake.jpg";
const char kNew[] = "C:\\Users\\me\\new.png";
const char kKeyBitmap[] = "C:\\Player\\Background.bmp";

// What leaves the desktop as it is when Start comes.
enum class LeftBy
{
    // Stop, then the user picks a new picture, style and colour.
    UserAfterStop,
    // A screensaver's pause: the key picture and colour stay.
    ScreensaverPause,
    // A composition stop: the user's desktop is back.
    CompositionStop,
    // A composition stop, then the user picks a new picture and style.
    UserAfterCompositionStop,
    // Stop whose colour restore failed: the user's picture is back, the key colour stays.
    FailedColourRestore
};

struct DesktopCase
{
    const char* name;
    LeftBy leftBy;
    // What the next Stop puts on the desktop, and what is kept for a killed run meanwhile.
    const char* wallpaper;
    const char* style;
    COLORREF colour;
};

const DesktopCase kCases[] = {
    {"UserAfterStop", LeftBy::UserAfterStop, kNew, "6", RGB(9, 9, 9)},
    {"ScreensaverPause", LeftBy::ScreensaverPause, kLake, "10", RGB(1, 2, 3)},
    {"CompositionStop", LeftBy::CompositionStop, kLake, "10", RGB(1, 2, 3)},
    {"UserAfterCompositionStop", LeftBy::UserAfterCompositionStop, kNew, "6", RGB(1, 2, 3)},
    {"FailedColourRestore", LeftBy::FailedColourRestore, kLake, "10", RGB(1, 2, 3)},
};

void PrintTo(const DesktopCase& c, std::ostream* out)
{
    *out << c.name;
}

// Frames the running wallpaper draws after Start; each checks the user's wallpaper, and the registry's notice
// of a change is given a moment to arrive between them.
constexpr int kFramesAfterStart = 12;
} // namespace

class WallpaperChangedWhileStopped : public testing::TestWithParam<DesktopCase>, public WallpaperSystemStandIn
{
  protected:
    void SetUp() override
    {
        m_pPlaces = std::make_unique<ShellPlaces>();
        SetDesktopValue("WallPaper", kLake);
        SetDesktopValue("WallpaperStyle", "10");
        app = std::make_unique<ShellTestApp>("/w");
        app->m_dwCreationWidth = 64;
        app->m_dwCreationHeight = 48;
        app->m_System.useDesktopChildWindow = []() { return false; };
        InstallSystemStandIn(*app);
        app->m_System.createRenderToDesktop = [this]() {
            RenderToDesktop::DesktopCalls calls = HeldDesktopCalls(*m_pPlaces, wallpaper, background);
            calls.setBackgroundColor = [this](COLORREF color) {
                if (colourRefused)
                    return FALSE;
                background = color;
                return TRUE;
            };
            auto state = std::make_unique<RenderToDesktop>(calls);
            state->SetKeyBitmapPath(kKeyBitmap);
            return state;
        };
        app->m_System.initDesktopRenderer = [](RenderToDesktop& state, int, int) {
            state.SetRenderer(std::make_unique<NullRenderer>());
            state.SetColorManagement(true);
            return S_OK;
        };
        ASSERT_EQ(S_OK, app->Create(GetModuleHandleA(nullptr)));
        app->m_fFadeLevel = 1.0f;
        // The second frame shows the key colour.
        Frame();
        Frame();
        ASSERT_EQ(kKeyBitmap, wallpaper);
        ASSERT_EQ(kDesktopKeyColor, background);
        ASSERT_FALSE(composition);
    }
    void TearDown() override
    {
        CloseShell(app);
        m_pPlaces.reset();
    }

    void Frame()
    {
        EXPECT_EQ(S_OK, app->Render3DEnvironment());
        EXPECT_EQ(S_OK, app->Present3DEnvironment());
    }
    void SetDesktopValue(const char* name, const std::string& value)
    {
        WriteRegistryValue(HKEY_LOCAL_MACHINE, m_pPlaces->key.Path("Desktop").c_str(), name, value.c_str(), false);
    }
    std::string DesktopValue(const char* name) const
    {
        std::string value;
        ReadRegistryString(HKEY_LOCAL_MACHINE, m_pPlaces->key.Path("Desktop").c_str(), name, value, false);
        return value;
    }
    std::string SavedValue(const char* name) const
    {
        std::string value;
        ReadRegistryString(HKEY_LOCAL_MACHINE, m_pPlaces->key.Path("Saved").c_str(), name, value, false);
        return value;
    }
    // As the system's personalisation does: the stored value and the picture in use, then the notice.
    void UserPicks(const char* picture, const char* style)
    {
        SetDesktopValue("WallPaper", picture);
        SetDesktopValue("WallpaperStyle", style);
        wallpaper = picture;
        SendMessageA(app->m_hWnd, WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0);
    }
    void Idle()
    {
        now += 2000;
        app->OnIdle();
    }
    // The wallpaper draws frame after frame and nothing stops it.
    bool RunsOn()
    {
        for (int frame = 0; frame < kFramesAfterStart; ++frame)
        {
            if (app->IsWallpaperStopped())
                return false;
            Frame();
            Sleep(20);
        }
        return !app->IsWallpaperStopped();
    }

    std::unique_ptr<ShellPlaces> m_pPlaces;
    std::unique_ptr<ShellTestApp> app;
    std::string wallpaper = kLake;
    COLORREF background = RGB(1, 2, 3);
    bool colourRefused = false;
};

TEST_P(WallpaperChangedWhileStopped, StartTakesTheUsersDesktopAndNeverTheKey)
{
    const DesktopCase& c = GetParam();
    switch (c.leftBy)
    {
    case LeftBy::UserAfterStop:
        Tray(1003);
        ASSERT_EQ(kLake, wallpaper);
        UserPicks(kNew, "6");
        background = RGB(9, 9, 9);
        break;
    case LeftBy::ScreensaverPause:
        app->OnIdle();
        ScreensaverStarts();
        Idle();
        ASSERT_TRUE(app->IsPausedByScreensaver());
        break;
    case LeftBy::CompositionStop:
    case LeftBy::UserAfterCompositionStop:
        SwitchComposition(true);
        ASSERT_TRUE(app->IsWallpaperStopped());
        if (c.leftBy == LeftBy::UserAfterCompositionStop)
            UserPicks(kNew, "6");
        break;
    case LeftBy::FailedColourRestore:
        colourRefused = true;
        Tray(1003);
        colourRefused = false;
        ASSERT_EQ(kLake, wallpaper);
        ASSERT_EQ("10", DesktopValue("WallpaperStyle"));
        ASSERT_EQ(kDesktopKeyColor, background);
        break;
    }
    const int balloonsBefore = balloons;

    Tray(1002);
    ASSERT_FALSE(app->IsWallpaperStopped());
    EXPECT_EQ(kKeyBitmap, wallpaper);
    EXPECT_EQ(kDesktopKeyColor, background);
    // Kept for a restore by the next start, should this run be killed now.
    EXPECT_EQ("1", SavedValue("Saved"));
    EXPECT_EQ(c.wallpaper, SavedValue("Wallpaper"));
    EXPECT_EQ(c.style, SavedValue("WallpaperStyle"));
    EXPECT_EQ(std::to_string(c.colour), SavedValue("Background"));

    EXPECT_TRUE(RunsOn()) << "a change made while stopped stopped the started wallpaper";
    EXPECT_EQ(balloonsBefore, balloons);

    Tray(1003);
    EXPECT_EQ(c.wallpaper, wallpaper);
    EXPECT_EQ(c.style, DesktopValue("WallpaperStyle"));
    EXPECT_EQ(c.colour, background);
    EXPECT_EQ("", SavedValue("Saved"));

    // A screensaver that paused the wallpaper before the user's Start and Stop ends: nothing resumes.
    ScreensaverEnds();
    Idle();
    Idle();
    EXPECT_TRUE(app->IsWallpaperStopped());
    EXPECT_EQ(c.wallpaper, wallpaper);
}

INSTANTIATE_TEST_SUITE_P(Cases, WallpaperChangedWhileStopped, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DesktopCase>& info) { return std::string(info.param.name); });

// The desktop's own child window: a picture chosen while stopped does not stop the next start.
class WallpaperChildChangedWhileStopped : public testing::Test
{
  protected:
    void SetUp() override
    {
        if (TestDesktop::HasOwnShell())
            GTEST_SKIP() << "this desktop has a shell of its own";
        desktop.Build();
        m_bDesktopBuilt = true;
        DrainShellMessages();
        m_pPlaces = std::make_unique<ShellPlaces>();
        WriteRegistryValue(HKEY_LOCAL_MACHINE, m_pPlaces->key.Path("Desktop").c_str(), "WallPaper", kLake, false);
        app = std::make_unique<ShellTestApp>("/w");
        UseDesktopChildWindow(*app);
        app->m_System.createRenderToDesktop = [this]() {
            return std::make_unique<RenderToDesktop>(FixedDesktopCalls(*m_pPlaces, kLake));
        };
        app->m_Wallpaper.notifyIcon = [this](DWORD message, NOTIFYICONDATAA* data) {
            if (message == NIM_MODIFY && (data->uFlags & NIF_INFO) != 0)
                ++balloons;
            return TRUE;
        };
        ASSERT_EQ(S_OK, app->Create(GetModuleHandleA(nullptr)));
        ASSERT_TRUE(app->m_bDesktopChildWindow);
        app->m_fFadeLevel = 1.0f;
    }
    void TearDown() override
    {
        CloseShell(app);
        m_pPlaces.reset();
        if (m_bDesktopBuilt)
            desktop.Destroy();
    }

    bool m_bDesktopBuilt = false;
    TestDesktop desktop;
    std::unique_ptr<ShellPlaces> m_pPlaces;
    std::unique_ptr<ShellTestApp> app;
    int balloons = 0;
};

TEST_F(WallpaperChildChangedWhileStopped, StartRunsOnWithThePictureChosenWhileStopped)
{
    ASSERT_EQ(S_OK, app->Render3DEnvironment());
    app->OnTrayCommand(1003);
    ASSERT_TRUE(app->IsWallpaperStopped());
    WriteRegistryValue(HKEY_LOCAL_MACHINE, m_pPlaces->key.Path("Desktop").c_str(), "WallPaper", kNew, false);
    SendMessageA(app->m_hWnd, WM_SETTINGCHANGE, SPI_SETDESKWALLPAPER, 0);
    app->OnTrayCommand(1002);
    for (int frame = 0; frame < kFramesAfterStart && !app->IsWallpaperStopped(); ++frame)
    {
        EXPECT_EQ(S_OK, app->Render3DEnvironment());
        Sleep(20);
    }
    EXPECT_FALSE(app->IsWallpaperStopped());
    EXPECT_TRUE(IsWindowVisible(app->m_hWnd));
    EXPECT_EQ(0, balloons);

    // A change while it runs still stops it, with the balloon.
    WriteRegistryValue(HKEY_LOCAL_MACHINE, m_pPlaces->key.Path("Desktop").c_str(), "WallPaper", kLake, false);
    for (int frame = 0; frame < 100 && !app->IsWallpaperStopped(); ++frame)
    {
        EXPECT_EQ(S_OK, app->Render3DEnvironment());
        Sleep(20);
    }
    EXPECT_TRUE(app->IsWallpaperStopped());
    EXPECT_EQ(1, balloons);
}
