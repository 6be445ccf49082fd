// What the shell takes from its command line, the maker's key and its own executable when it is built.
#include "ShellTestApp.h"

#include <gtest/gtest.h>

struct ModeCase
{
    const char* commandLine;
    bool wallpaper;
    bool autostart;
};

class ShellMode : public testing::TestWithParam<ModeCase>
{
};

TEST_P(ShellMode, FollowsTheCommandLine)
{
    ShellPlaces places;
    ShellTestApp app(GetParam().commandLine);
    EXPECT_EQ(app.m_bWallpaperMode, GetParam().wallpaper);
    EXPECT_EQ(app.m_bAutostartSwitch, GetParam().autostart);
    // The wallpaper starts at 25 frames per second; the frame's own default stays otherwise.
    if (GetParam().wallpaper)
        EXPECT_EQ(app.m_fFrameCap, 25.0f);
    else
        EXPECT_EQ(app.m_fFrameCap, 100000.0f);
}

INSTANTIATE_TEST_SUITE_P(Modes, ShellMode,
                         testing::Values(ModeCase{"", false, false}, ModeCase{"/s", false, false},
                                         ModeCase{"/w", true, false}, ModeCase{"/w /a", true, true},
                                         // Inside a longer word still counts; the upper-case form does not.
                                         ModeCase{"x/wallpaper", true, false}, ModeCase{"/W", false, false},
                                         ModeCase{"/a", false, true}));

TEST(ShellConstruction, IdentityAndWindowSizeStartAsTheShellSetsThem)
{
    ShellPlaces places;
    struct Plain : CScreensaverApp
    {
        Plain() : CScreensaverApp("") {}
        HRESULT LoadScene() override { return S_OK; }
        void DeleteSceneResources() override {}
        HRESULT UpdateScene() override { return S_OK; }
        HRESULT DrawScene() override { return S_OK; }
    } app;
    EXPECT_EQ(app.GetAppName(), "Simple");
    EXPECT_EQ(app.GetAppId(), "simple");
    EXPECT_EQ(app.m_ScreensaverTitle, "Simple 3D Screensaver");
    EXPECT_EQ(app.m_WallpaperTitle, "");
    EXPECT_EQ(app.GetProductKey(), places.key.Path() + "\\Simple 3D Screensaver");
    EXPECT_EQ(app.m_dwCreationWidth, static_cast<uint32_t>(GetSystemMetrics(SM_CXSCREEN)));
    EXPECT_EQ(app.m_dwCreationHeight, static_cast<uint32_t>(GetSystemMetrics(SM_CYSCREEN)));
    EXPECT_EQ(app.m_FirstMouseX, -1);
    EXPECT_EQ(app.m_FirstMouseY, -1);
    EXPECT_FALSE(app.m_bFirstFrameDrawn);
    EXPECT_FALSE(app.m_bOpenSettings);
    EXPECT_FLOAT_EQ(app.m_CameraAspect, 4.0f / 3.0f);
    EXPECT_FLOAT_EQ(app.m_NormalAspect, 1.6f);
}

struct SwitchCase
{
    const char* value; // null: absent
    bool showFpsKeyEnabled;
};

class ShellShowFpsSwitch : public testing::TestWithParam<SwitchCase>
{
};

TEST_P(ShellShowFpsSwitch, EnablesTheKeyOnlyForExactlyOne)
{
    ShellPlaces places;
    if (GetParam().value)
        places.SetMaker("EnableShowFPS", GetParam().value);
    ShellTestApp screensaver("/s");
    EXPECT_EQ(!screensaver.m_bDisableShowFPSKey, GetParam().showFpsKeyEnabled);
    // Never in wallpaper mode.
    ShellTestApp wallpaper("/w");
    EXPECT_TRUE(wallpaper.m_bDisableShowFPSKey);
}

INSTANTIATE_TEST_SUITE_P(Values, ShellShowFpsSwitch,
                         testing::Values(SwitchCase{nullptr, false}, SwitchCase{"1", true}, SwitchCase{"01", false},
                                         SwitchCase{"yes", false}, SwitchCase{" 1 ", false}, SwitchCase{"", false}));

TEST(ShellConstruction, VerticalSyncFollowsTheMakerKeyOnlyWhenReadable)
{
    {
        ShellPlaces places;
        ShellTestApp app;
        EXPECT_TRUE(app.m_bVSync); // the frame's default
    }
    for (const char* value : {"1", "0", "true"})
    {
        ShellPlaces places;
        places.SetMaker("EnableVSync", value);
        ShellTestApp app;
        EXPECT_EQ(app.m_bVSync, std::string(value) == "1") << value;
    }
}

struct TextureSizeCase
{
    int quality;
    std::int32_t width, height;
    std::int32_t expectedWidth, expectedHeight;
};

class ShellTextureSize : public testing::TestWithParam<TextureSizeCase>
{
};

TEST_P(ShellTextureSize, HalvesUnlessHighQuality)
{
    ShellPlaces places;
    ShellTestApp app;
    app.m_HighQualityTextures = GetParam().quality;
    std::int32_t width = GetParam().width;
    std::int32_t height = GetParam().height;
    app.ModifyTextureSize("grass.dds", width, height);
    EXPECT_EQ(width, GetParam().expectedWidth);
    EXPECT_EQ(height, GetParam().expectedHeight);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ShellTextureSize,
                         testing::Values(TextureSizeCase{0, 1024, 512, 512, 256},
                                         TextureSizeCase{1, 1024, 512, 1024, 512}, TextureSizeCase{0, 1025, 3, 512, 1},
                                         TextureSizeCase{2, 64, 64, 64, 64}));

TEST(ShellConstruction, BuildHashIsBoundedByItsResource)
{
    ShellPlaces places;
    // The test program's hash resource holds no NUL at all: the hash is its bytes, nothing past them.
    ShellTestApp app;
    EXPECT_EQ(app.GetBuildHash(), "0123456789abcdef");
    EXPECT_EQ(app.GetBuildHash(), "0123456789abcdef");
}

TEST(ShellConstruction, NoBuildHashResourceGivesEmptyAndIsAskedAgain)
{
    ShellPlaces places;
    ShellTestApp app;
    app.m_Locations.resourceModule = GetModuleHandleA("kernel32.dll");
    EXPECT_EQ(app.GetBuildHash(), "");
    // Nothing is kept for a failed lookup: the next call looks again.
    app.m_Locations.resourceModule = nullptr;
    EXPECT_EQ(app.GetBuildHash(), "0123456789abcdef");
}
