// The user's desktop around the overlay wallpaper: saved, replaced by the key bitmap and colour, and put back at
// the end, after the user changed things meanwhile, and on the next start after a run that was killed.
#include "Engine/DesktopRenderer.h"
#include "Engine/DesktopRendererUtils.h"
#include "Engine/RegistryUtils.h"
#include "Engine/RenderToDesktop.h"

#include "Utils/TestRegistryKey.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
// The seams below treat this path as plain text and open no file, so the bitmap need not exist; it
// just has to differ from the wallpaper the fake desktop starts with.
const char kKeyBitmap[] = "C:\\Player\\Background.bmp";

// The desktop as the seams see it.
struct FakeDesktop
{
    std::string wallpaper = "C:\\Users\\me\\lake.jpg";
    COLORREF background = RGB(1, 2, 3);
    bool colorChangeFails = false;
    // Paths that came through the seam, in order. A test that assigns the wallpaper itself, as a
    // user would from outside, leaves no entry here, so an empty list proves that the code under
    // test set nothing.
    std::vector<std::string> wallpaperSets;
};

class KeyedRenderer : public DesktopRenderer
{
  public:
    HRESULT Render(const BYTE*, UINT) override { return S_OK; }
    HRESULT SetColorKey(DWORD key) override
    {
        keys.push_back(key);
        return S_OK;
    }
    std::vector<DWORD> keys;
};
} // namespace

// Wallpaper and colour live in memory, while the style and the saved state go through the registry
// functions below the test key. Objects a test makes are locals of its body and die before the
// fixture members their seams point to.
class DesktopWallpaperState : public testing::Test
{
  protected:
    // Objects built from these calls share one fake desktop and one pair of registry paths, which
    // lets a second object play the next process and find what the first left behind.
    RenderToDesktop::DesktopCalls Calls()
    {
        RenderToDesktop::DesktopCalls calls;
        calls.getBackgroundColor = [this]() { return desktop.background; };
        calls.setBackgroundColor = [this](COLORREF color) {
            if (desktop.colorChangeFails)
                return FALSE;
            desktop.background = color;
            return TRUE;
        };
        calls.getWallpaper = [this]() { return desktop.wallpaper; };
        calls.setWallpaper = [this](const std::string& path) {
            desktop.wallpaper = path;
            desktop.wallpaperSets.push_back(path);
        };
        calls.invalidateScreen = []() {};
        calls.makeKeyBitmap = [this](const std::string& path) { keyBitmapsMade.push_back(path); };
        calls.registryRoot = HKEY_LOCAL_MACHINE;
        calls.desktopKey = key.Path("Desktop");
        calls.savedStateKey = key.Path("Saved");
        return calls;
    }

    std::unique_ptr<RenderToDesktop> Make()
    {
        auto state = std::make_unique<RenderToDesktop>(Calls());
        state->SetKeyBitmapPath(kKeyBitmap);
        return state;
    }

    // Saves, applies the key bitmap and shows the overlay as a wallpaper start does.
    std::unique_ptr<RenderToDesktop> StartOverlay()
    {
        auto state = Make();
        // The save has to come before the key bitmap is applied; the other way round, the key
        // bitmap itself would be recorded as the user's wallpaper. EXPECT is used because ASSERT
        // needs a function that returns void.
        EXPECT_EQ(S_OK, state->SaveDesktopWallpaper());
        state->SetColorManagement(true);
        // Without a renderer ShowOverlay returns E_FAIL, so one must be set first.
        state->SetRenderer(std::make_unique<KeyedRenderer>());
        state->ApplyKeyWallpaper();
        EXPECT_EQ(S_OK, state->ShowOverlay());
        EXPECT_EQ(kKeyBitmap, desktop.wallpaper);
        EXPECT_EQ(kDesktopKeyColor, desktop.background);
        EXPECT_EQ("2", Style());
        return state;
    }

    std::string Style()
    {
        std::string style;
        ReadRegistryString(HKEY_LOCAL_MACHINE, key.Path("Desktop").c_str(), "WallpaperStyle", style, false);
        return style;
    }
    void SetStyle(const char* style)
    {
        WriteRegistryValue(HKEY_LOCAL_MACHINE, key.Path("Desktop").c_str(), "WallpaperStyle", style, false);
    }
    bool SavedStateKept()
    {
        std::string saved;
        return SUCCEEDED(ReadRegistryString(HKEY_LOCAL_MACHINE, key.Path("Saved").c_str(), "Saved", saved, false));
    }

    TestRegistryKey key;
    FakeDesktop desktop;
    std::vector<std::string> keyBitmapsMade;
};

TEST_F(DesktopWallpaperState, NormalEndPutsEverythingBack)
{
    SetStyle("10");
    auto state = StartOverlay();
    EXPECT_TRUE(SavedStateKept());
    EXPECT_EQ(S_OK, state->RestoreDesktopWallpaper());
    EXPECT_EQ("C:\\Users\\me\\lake.jpg", desktop.wallpaper);
    EXPECT_EQ(RGB(1, 2, 3), desktop.background);
    EXPECT_EQ("10", Style());
    // A finished restore removes the saved state; otherwise the next start would take it for that
    // of a killed run.
    EXPECT_FALSE(SavedStateKept());
}

TEST_F(DesktopWallpaperState, NothingSavedIsAnError)
{
    auto state = Make();
    // Without saved state the desktop is left alone; not even an empty path is set.
    EXPECT_EQ(E_FAIL, state->RestoreDesktopWallpaper());
    EXPECT_TRUE(desktop.wallpaperSets.empty());
}

TEST_F(DesktopWallpaperState, WallpaperTheUserChoseMeanwhileStays)
{
    SetStyle("10");
    auto state = StartOverlay();
    // Assigned directly, past the seams. Wallpaper, style and colour then all differ from what the
    // overlay set, which marks them as the user's.
    desktop.wallpaper = "C:\\Users\\me\\new.png";
    SetStyle("6");
    desktop.background = RGB(9, 9, 9);
    EXPECT_EQ(S_OK, state->RestoreDesktopWallpaper());
    EXPECT_EQ("C:\\Users\\me\\new.png", desktop.wallpaper);
    EXPECT_EQ("6", Style());
    EXPECT_EQ(RGB(9, 9, 9), desktop.background);
}

TEST_F(DesktopWallpaperState, FailedColourRestoreIsReportedAndKeptForLater)
{
    auto state = StartOverlay();
    desktop.colorChangeFails = true;
    EXPECT_EQ(E_FAIL, state->RestoreDesktopWallpaper());
    // With the state kept, a later start can try the colour again.
    EXPECT_TRUE(SavedStateKept());
}

TEST_F(DesktopWallpaperState, NextStartRestoresWhatAKilledRunLeftBehind)
{
    SetStyle("10");
    {
        auto state = StartOverlay();
        // Killed: the object goes without a restore.
    }
    EXPECT_EQ(kKeyBitmap, desktop.wallpaper);
    auto next = Make();
    // The new run's key bitmap path differs from the one still on the desktop. Comparing with this
    // path alone would take C:\Player\Background.bmp for a new choice of the user and leave it
    // there.
    next->SetKeyBitmapPath("D:\\Elsewhere\\Background.bmp");
    EXPECT_TRUE(next->RestoreLeftoverWallpaper());
    EXPECT_EQ("C:\\Users\\me\\lake.jpg", desktop.wallpaper);
    EXPECT_EQ("10", Style());
    EXPECT_EQ(RGB(1, 2, 3), desktop.background);
    EXPECT_FALSE(SavedStateKept());
    // The first call used up the saved state, so a second one finds nothing and returns false.
    EXPECT_FALSE(next->RestoreLeftoverWallpaper());
}

TEST_F(DesktopWallpaperState, LeftoverRestoreNeverOverwritesTheUsersNewChoice)
{
    SetStyle("10");
    {
        auto state = StartOverlay();
    }
    desktop.wallpaper = "C:\\Users\\me\\new.png";
    SetStyle("0");
    desktop.background = RGB(7, 7, 7);
    // Drops the entry made when the overlay started, so the list shows just what the leftover
    // restore sets.
    desktop.wallpaperSets.clear();
    // True tells that saved state was found and dealt with, not that the wallpaper was put back.
    EXPECT_TRUE(Make()->RestoreLeftoverWallpaper());
    EXPECT_EQ("C:\\Users\\me\\new.png", desktop.wallpaper);
    EXPECT_EQ("0", Style());
    EXPECT_EQ(RGB(7, 7, 7), desktop.background);
    EXPECT_TRUE(desktop.wallpaperSets.empty());
}

TEST_F(DesktopWallpaperState, UnreadableSavedColourLeavesTheColourAlone)
{
    {
        auto state = StartOverlay();
    }
    // The text put in place of the saved colour cannot be read as one. The wallpaper must still
    // come back, and the colour must stay at the key colour instead of turning into some default.
    WriteRegistryValue(HKEY_LOCAL_MACHINE, key.Path("Saved").c_str(), "Background", "blue", false);
    EXPECT_TRUE(Make()->RestoreLeftoverWallpaper());
    EXPECT_EQ("C:\\Users\\me\\lake.jpg", desktop.wallpaper);
    EXPECT_EQ(kDesktopKeyColor, desktop.background);
}

TEST_F(DesktopWallpaperState, OverlayKeyNeedsAnActiveRenderer)
{
    auto state = Make();
    state->SetColorManagement(true);
    EXPECT_EQ(E_FAIL, state->ShowOverlay());
    EXPECT_EQ(E_FAIL, state->Render(nullptr, 0));
    auto renderer = std::make_unique<KeyedRenderer>();
    KeyedRenderer* keyed = renderer.get();
    state->SetRenderer(std::move(renderer));
    desktop.colorChangeFails = true;
    EXPECT_EQ(E_FAIL, state->ShowOverlay());
    // The renderer gets its key even though the background colour could not be changed and
    // ShowOverlay failed. There is one entry because the earlier call had no renderer to give a
    // key to.
    EXPECT_EQ(std::vector<DWORD>{kDesktopKeyColor}, keyed->keys);
    state->EnableShaderMode();
    EXPECT_EQ(DesktopRenderer::ModeYuv, keyed->GetMode());
}

TEST_F(DesktopWallpaperState, StyleAndKeyQueries)
{
    auto state = StartOverlay();
    // Right after the start, the overlay's own bitmap, style and colour are the baseline, so none
    // of the queries may mistake them for a change by the user.
    EXPECT_FALSE(state->IsWallpaperStyleChanged());
    EXPECT_FALSE(state->IsKeyWallpaperReplaced());
    EXPECT_FALSE(state->IsBackgroundColorChanged());
    SetStyle("22");
    desktop.wallpaper = "x.bmp";
    desktop.background = 0;
    EXPECT_TRUE(state->IsWallpaperStyleChanged());
    EXPECT_TRUE(state->IsKeyWallpaperReplaced());
    EXPECT_TRUE(state->IsBackgroundColorChanged());
}

// The system's own calls, in the test prefix: the wallpaper and background colour come back as they were.
TEST_F(DesktopWallpaperState, SystemDesktopComesBack)
{
    // The wallpaper and colour functions keep their defaults and act on the real desktop; just the
    // registry places are redirected.
    RenderToDesktop::DesktopCalls calls;
    calls.registryRoot = HKEY_LOCAL_MACHINE;
    calls.desktopKey = key.Path("Desktop");
    calls.savedStateKey = key.Path("Saved");
    const std::string wallpaperBefore = calls.getWallpaper();
    const COLORREF colorBefore = calls.getBackgroundColor();

    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    const std::string bitmap = std::string(folder) + "Background.bmp";
    // ASSERT ends the test here, before the real desktop is touched, when the bitmap cannot be
    // written.
    ASSERT_TRUE(WriteKeyColorBitmap(bitmap.c_str(), 8, 8));
    {
        RenderToDesktop state(calls);
        state.SetKeyBitmapPath(bitmap);
        state.SaveDesktopWallpaper();
        state.SetColorManagement(true);
        state.SetRenderer(std::make_unique<KeyedRenderer>());
        state.ApplyKeyWallpaper();
        state.ShowOverlay();
        EXPECT_EQ(kDesktopKeyColor, calls.getBackgroundColor());
        EXPECT_EQ(S_OK, state.RestoreDesktopWallpaper());
    }
    DeleteFileA(bitmap.c_str());
    EXPECT_EQ(wallpaperBefore, calls.getWallpaper());
    EXPECT_EQ(colorBefore, calls.getBackgroundColor());
}

TEST_F(DesktopWallpaperState, KeyBitmapIsMadeBeforeItIsApplied)
{
    auto state = StartOverlay();
    EXPECT_EQ(std::vector<std::string>{kKeyBitmap}, keyBitmapsMade);
}

// The key bitmap in the player's folder is written in the key colour when it is missing, and left alone otherwise.
TEST_F(DesktopWallpaperState, MissingKeyBitmapIsWrittenInTheKeyColour)
{
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    const std::string bitmap = std::string(folder) + "KeyBitmapTest.bmp";
    // A file left by an aborted run would be kept as it is and fail the checks below.
    DeleteFileA(bitmap.c_str());
    const auto make = RenderToDesktop::DesktopCalls().makeKeyBitmap;
    make(bitmap);

    FILE* file = fopen(bitmap.c_str(), "rb");
    ASSERT_NE(nullptr, file);
    // Larger than the 54 + 768 = 822 bytes expected, so a file that is too long shows in the count
    // instead of being cut to fit.
    std::vector<unsigned char> bytes(2048);
    bytes.resize(fread(bytes.data(), 1, bytes.size(), file));
    fclose(file);
    // 16 x 16 pixels of 3 bytes: rows need no padding.
    ASSERT_EQ(54u + 16u * 16u * 3u, bytes.size());
    EXPECT_EQ('B', bytes[0]);
    EXPECT_EQ('M', bytes[1]);
    for (size_t i = 54; i < bytes.size(); i += 3)
    {
        ASSERT_EQ(0x10, bytes[i]) << i;
        ASSERT_EQ(0x00, bytes[i + 1]) << i;
        ASSERT_EQ(0x10, bytes[i + 2]) << i;
    }

    // Four bytes that are no bitmap: the file's existence decides, not its content, so the second
    // call must leave them there.
    file = fopen(bitmap.c_str(), "wb");
    ASSERT_NE(nullptr, file);
    fputs("mine", file);
    fclose(file);
    make(bitmap);
    file = fopen(bitmap.c_str(), "rb");
    // Zero-filled and read one byte short, so the text is terminated whatever the file holds.
    char kept[8] = {};
    fread(kept, 1, sizeof(kept) - 1, file);
    fclose(file);
    DeleteFileA(bitmap.c_str());
    EXPECT_STREQ("mine", kept);
}
