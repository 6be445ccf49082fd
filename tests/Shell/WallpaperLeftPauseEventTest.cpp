// The screensaver's pause event as a wallpaper's idle pass finds it: it pauses the wallpaper only while the
// screensaver's mutex says one runs. A screensaver that started and ended while the wallpaper loaded, or between two
// of its checks, leaves the event set and nothing to pause for: the wallpaper goes on drawing and playing.
#include "WallpaperTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>

namespace
{
struct LeftPauseCase
{
    const char* name;
    bool child;
    // The screensaver starts while the scene loads, else after the first frames.
    bool whileLoading;
    // It still runs at the wallpaper's next idle pass.
    bool stillRuns;
};

std::ostream& operator<<(std::ostream& out, const LeftPauseCase& c)
{
    return out << c.name;
}

const LeftPauseCase kLeftPauseCases[] = {
    {"OverlayEndedWhileLoading", false, true, false},      {"ChildEndedWhileLoading", true, true, false},
    {"OverlayEndedBetweenTwoChecks", false, false, false}, {"ChildEndedBetweenTwoChecks", true, false, false},
    {"OverlayRunsAtTheCheck", false, false, true},         {"ChildStartedWhileLoadingAndRuns", true, true, true},
};
} // namespace

class WallpaperLeftPauseEvent : public WallpaperStepTest, public testing::TestWithParam<LeftPauseCase>
{
  protected:
    void SetUp() override
    {
        if (!PrepareWallpaper(GetParam().child))
            GTEST_SKIP() << "this desktop has a shell of its own";
    }
    void TearDown() override { EndWallpaper(); }

    void Screensaver()
    {
        ScreensaverStarts();
        if (!GetParam().stillRuns)
            ScreensaverEnds();
    }
};

TEST_P(WallpaperLeftPauseEvent, PausesOnlyWhileTheScreensaverRuns)
{
    const LeftPauseCase& c = GetParam();
    if (c.whileLoading)
    {
        MakeShell([this]() { Screensaver(); });
        ASSERT_FALSE(HasFatalFailure());
    }
    else
    {
        MakeShell();
        ASSERT_FALSE(HasFatalFailure());
        Settle();
        ASSERT_TRUE(drew);
        Screensaver();
    }
    const bool paused = c.stillRuns;
    // Two idle passes: a pause nobody asked for would last one, until the next pass finds the mutex gone.
    for (int pass = 0; pass < 2; ++pass)
    {
        Settle();
        EXPECT_EQ(paused, app->IsPausedByScreensaver()) << "pass " << pass;
        EXPECT_EQ(!paused, drew) << "pass " << pass;
        EXPECT_EQ(paused, SoundsMuted()) << "pass " << pass;
        EXPECT_EQ(paused, MusicMuted()) << "pass " << pass;
    }
    if (!paused)
        return;
    ScreensaverEnds();
    Settle();
    EXPECT_FALSE(app->IsPausedByScreensaver());
    EXPECT_FALSE(SoundsMuted());
    Settle();
    EXPECT_TRUE(drew) << "resumed once the screensaver ended";
}

INSTANTIATE_TEST_SUITE_P(Shell, WallpaperLeftPauseEvent, testing::ValuesIn(kLeftPauseCases),
                         [](const testing::TestParamInfo<LeftPauseCase>& info) { return info.param.name; });
