// The overlay at the user's Start: an overlay no frame has reached holds zero bytes, dark green in YUV, and the
// key-coloured desktop would show it. A run stopped before any frame reached the overlay (a stopped restart, a Stop
// while the scene loads) shows it only once a frame has been rendered into it; one that handed frames shows it at
// Start as before.
#include "WallpaperTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

namespace
{
constexpr UINT kFirstFrameTrayStart = 1002;
constexpr UINT kFirstFrameTrayStop = 1003;

// A renderer that draws nowhere and writes what reached it, in order: "F" for a frame, "K" for the key that shows
// the overlay.
class OrderRecordingRenderer : public DesktopRenderer
{
  public:
    explicit OrderRecordingRenderer(std::string& events) : m_Events(events) {}
    HRESULT Render(const BYTE*, UINT) override
    {
        m_Events += 'F';
        return S_OK;
    }
    HRESULT SetColorKey(DWORD) override
    {
        m_Events += 'K';
        return S_OK;
    }

  private:
    std::string& m_Events;
};

struct FirstFrameCase
{
    const char* name;
    const char* commandLine;
    // Loading frames drawn before the set-up's Stop, if the case has one.
    unsigned loadingFrames;
    bool stopWhileLoading;
    // Frames drawn after the set-up before the tray's Stop, if the case has one.
    int framesBeforeStop;
    // What reaches the renderer at the Start itself.
    const char* atStart;
};

std::ostream& operator<<(std::ostream& out, const FirstFrameCase& c)
{
    return out << c.name;
}

const FirstFrameCase kFirstFrameCases[] = {
    {"StoppedRestart", "/w /RESTARTED=shell /RESTARTCHAIN=1,5 /RESTARTSTOPPED", 0, false, 0, ""},
    {"StopWhileLoadingBeforeAnyFrame", "/w", 0, true, 0, ""},
    {"StopWhileLoadingAfterLoadingFrames", "/w", 3, true, 0, "K"},
    {"StopAfterFrames", "/w", 0, false, 3, "K"},
};
} // namespace

class WallpaperOverlayFirstFrame : public WallpaperStepTest, public testing::TestWithParam<FirstFrameCase>
{
  protected:
    void SetUp() override { ASSERT_TRUE(PrepareWallpaper(false)); }
    void TearDown() override { EndWallpaper(); }

    bool KeyOnlyAfterAFrame() const
    {
        const size_t firstKey = events.find('K');
        return firstKey == std::string::npos || events.find('F') < firstKey;
    }

    std::string events;
};

TEST_P(WallpaperOverlayFirstFrame, TheOverlayIsShownOnlyOnceAFrameIsInIt)
{
    const FirstFrameCase& c = GetParam();
    shellCommandLine = c.commandLine;
    beforeCreate = [this]() {
        app->m_System.initDesktopRenderer = [this](RenderToDesktop& state, int, int) {
            state.SetRenderer(std::make_unique<OrderRecordingRenderer>(events));
            state.SetColorManagement(true);
            return S_OK;
        };
    };
    MakeShell([this, &c]() {
        for (unsigned step = 1; step <= c.loadingFrames; ++step)
            LoadingStep(step);
        if (c.stopWhileLoading)
            Tray(kFirstFrameTrayStop);
    });
    ASSERT_FALSE(HasFatalFailure());
    for (int i = 0; i < c.framesBeforeStop; ++i)
        Settle();
    if (c.framesBeforeStop > 0)
        Tray(kFirstFrameTrayStop);
    Settle();
    ASSERT_TRUE(app->IsWallpaperStopped());
    ASSERT_TRUE(KeyOnlyAfterAFrame()) << events;
    const std::string beforeStart = events;

    Tray(kFirstFrameTrayStart);
    EXPECT_EQ(c.atStart, events.substr(beforeStart.size())) << events;
    for (int i = 0; i < 3; ++i)
        Settle();
    EXPECT_TRUE(KeyOnlyAfterAFrame()) << "no key before a frame was rendered into the overlay: " << events;
    EXPECT_NE(std::string::npos, events.find('F', beforeStart.size())) << "frames after the Start: " << events;
    EXPECT_NE(std::string::npos, events.find('K', beforeStart.size())) << "the key after the Start: " << events;
}

INSTANTIATE_TEST_SUITE_P(Shell, WallpaperOverlayFirstFrame, testing::ValuesIn(kFirstFrameCases),
                         [](const testing::TestParamInfo<FirstFrameCase>& info) { return info.param.name; });
