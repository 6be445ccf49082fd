// A stopped wallpaper gives the user's own desktop back whatever stopped it: a composition stop of the overlay,
// with the scene running or still loading, restores the user's picture, style and colour, and from then on no
// frame and no key colour reaches the overlay; a frame whose own check stopped the wallpaper hands nothing either.
// The desktop's own child window, which is not told that composition went off, sees it at its next frame.
#include "WallpaperTestSupport.h"

#include "Engine/DesktopRendererUtils.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

class WallpaperStoppedDesktop : public WallpaperStepTest
{
  protected:
    void ExpectUsersDesktop(const std::string& at)
    {
        EXPECT_EQ(kUserPicture, wallpaper) << at;
        EXPECT_EQ(kUserStyle, DesktopValue("WallpaperStyle")) << at;
        EXPECT_EQ(kUserColour, background) << at;
    }
    void ExpectKeyOnTheDesktop(const std::string& at)
    {
        EXPECT_EQ(kKeyBitmap, wallpaper) << at;
        EXPECT_EQ("2", DesktopValue("WallpaperStyle")) << at;
        EXPECT_EQ(kDesktopKeyColor, background) << at;
    }
    void ExpectNothingReachedTheOverlayWhileStopped()
    {
        ASSERT_NE(nullptr, renderer);
        EXPECT_EQ(0, renderer->framesWhileStopped);
        EXPECT_EQ(0, renderer->keysWhileStopped);
    }
};

class WallpaperOverlayCompositionStop : public testing::TestWithParam<bool>, public WallpaperStoppedDesktop
{
  protected:
    void SetUp() override { ASSERT_TRUE(PrepareWallpaper(false)); }
    void TearDown() override { EndWallpaper(); }
};

TEST_P(WallpaperOverlayCompositionStop, RestoresTheUsersPictureStyleAndColour)
{
    const bool whileLoading = GetParam();
    if (whileLoading)
    {
        MakeShell([this]() {
            // The loading screen has keyed the overlay by its second frame.
            for (unsigned step = 1; step <= 3; ++step)
                EXPECT_TRUE(LoadingStep(step));
            ExpectKeyOnTheDesktop("loading");
            SwitchComposition(true);
            EXPECT_TRUE(app->m_bStoppedWhileSettingUp);
            ExpectUsersDesktop("stopped while loading");
            const int frames = renderer->frames;
            for (unsigned step = 4; step <= 6; ++step)
                LoadingStep(step);
            EXPECT_EQ(frames, renderer->frames) << "the loading screen went on in the overlay";
            ExpectUsersDesktop("loading on");
        });
        ASSERT_FALSE(HasFatalFailure());
    }
    else
    {
        MakeShell();
        ASSERT_FALSE(HasFatalFailure());
        Settle();
        Settle();
        ExpectKeyOnTheDesktop("running");
        SwitchComposition(true);
    }
    EXPECT_TRUE(app->IsWallpaperStopped());
    EXPECT_EQ(1, balloons);
    ExpectUsersDesktop("stopped");
    // Whatever presents now hands nothing over.
    const int frames = renderer->frames;
    Settle();
    EXPECT_EQ(S_FALSE, app->PresentToDesktop());
    EXPECT_EQ(frames, renderer->frames);
    ExpectUsersDesktop("after the set-up");
    ExpectNothingReachedTheOverlayWhileStopped();

    // Start keys the overlay again, and Stop gives the desktop back once more.
    Tray(1002);
    Settle();
    EXPECT_FALSE(app->IsWallpaperStopped());
    EXPECT_GT(renderer->frames, frames);
    ExpectKeyOnTheDesktop("started");
    Tray(1003);
    Settle();
    ExpectUsersDesktop("stopped again");
    ExpectNothingReachedTheOverlayWhileStopped();
}

INSTANTIATE_TEST_SUITE_P(Loading, WallpaperOverlayCompositionStop, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "WhileTheSceneLoads" : "WhileRunning");
                         });

class WallpaperOverlayFrameStop : public testing::Test, public WallpaperStoppedDesktop
{
  protected:
    void SetUp() override { ASSERT_TRUE(PrepareWallpaper(false)); }
    void TearDown() override { EndWallpaper(); }
};

// The user picks a picture while the scene loads: the first frame's own check stops the wallpaper, and the
// presentation of that very frame hands nothing to the overlay.
TEST_F(WallpaperOverlayFrameStop, TheFrameThatStoppedTheWallpaperIsNotHandedOver)
{
    const char kNew[] = "C:\\Users\\me\\new.png";
    MakeShell([&]() {
        LoadingStep(1);
        SetDesktopValue("WallPaper", kNew);
        SetDesktopValue("WallpaperStyle", "6");
        wallpaper = kNew;
        LoadingStep(2);
    });
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(app->IsWallpaperStopped());
    // The registry's notice of the change is given a moment to arrive.
    for (int frame = 0; frame < 250 && !app->IsWallpaperStopped(); ++frame)
    {
        Settle();
        Sleep(20);
    }
    ASSERT_TRUE(app->IsWallpaperStopped());
    EXPECT_TRUE(drew);
    EXPECT_EQ(1, balloons);
    EXPECT_EQ(kNew, wallpaper);
    EXPECT_EQ("6", DesktopValue("WallpaperStyle"));
    EXPECT_EQ(kUserColour, background);
    ExpectNothingReachedTheOverlayWhileStopped();
}

namespace
{
struct UnnoticedCase
{
    const char* name;
    bool child;
    // Paused by a screensaver when composition changes; it ends before the next frame.
    bool duringThePause;
    // The overlay waits for its notice; the child window hears none.
    bool stopsAtTheFrame;
};

void PrintTo(const UnnoticedCase& c, std::ostream* out)
{
    *out << c.name;
}
} // namespace

class WallpaperUnnoticedComposition : public testing::TestWithParam<UnnoticedCase>, public WallpaperStoppedDesktop
{
  protected:
    void SetUp() override
    {
        if (!PrepareWallpaper(GetParam().child))
            GTEST_SKIP() << "this desktop has a shell of its own";
    }
    void TearDown() override { EndWallpaper(); }
};

TEST_P(WallpaperUnnoticedComposition, OnlyTheChildWindowLooksForItselfAtItsNextFrame)
{
    const UnnoticedCase& c = GetParam();
    MakeShell();
    ASSERT_FALSE(HasFatalFailure());
    Settle();
    ASSERT_FALSE(app->IsWallpaperStopped());
    if (c.duringThePause)
    {
        ScreensaverStarts();
        Settle();
        ASSERT_TRUE(app->IsPausedByScreensaver());
    }
    ShellLogMark mark;
    // Composition as the mode cannot draw in, with no notice to any window.
    composition = !c.child;
    if (c.duringThePause)
        ScreensaverEnds();
    Settle();
    EXPECT_EQ(c.stopsAtTheFrame, app->IsWallpaperStopped());
    EXPECT_EQ(c.stopsAtTheFrame ? 1 : 0, balloons);
    EXPECT_EQ(c.stopsAtTheFrame, SoundsMuted());
    EXPECT_EQ(c.stopsAtTheFrame, MusicMuted());
    EXPECT_EQ(c.stopsAtTheFrame, mark.Since().find("Desktop composition is off") != std::string::npos);
    if (c.child)
        EXPECT_EQ(!c.stopsAtTheFrame, IsWindowVisible(app->m_hWnd) != FALSE);
    if (!c.stopsAtTheFrame)
    {
        // The overlay's notice comes and stops it.
        CompositionNotice();
        EXPECT_TRUE(app->IsWallpaperStopped());
        ExpectUsersDesktop("stopped by the notice");
        return;
    }
    // Back with composition, Start runs it again and it plays.
    composition = c.child;
    Tray(1002);
    Settle();
    EXPECT_FALSE(app->IsWallpaperStopped());
    EXPECT_TRUE(drew);
    EXPECT_FALSE(SoundsMuted());
    EXPECT_FALSE(MusicMuted());
}

INSTANTIATE_TEST_SUITE_P(Cases, WallpaperUnnoticedComposition,
                         testing::Values(UnnoticedCase{"DesktopChild", true, false, true},
                                         UnnoticedCase{"DesktopChildDuringAPause", true, true, true},
                                         UnnoticedCase{"Overlay", false, false, false}),
                         [](const testing::TestParamInfo<UnnoticedCase>& info) {
                             return std::string(info.param.name);
                         });
