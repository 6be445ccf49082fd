// The loading screen while the test application's scene loads: percentages, redraw throttling, the finished
// frame captured for the fade, a lost device, and the fade from the captured frame.
#include "ShellTestApp.h"

#include "Engine/CRenderToTexture.h"

#include <gtest/gtest.h>

#include <memory>

// Runs the loading screen inside Create: the onLoadScene callback sets m_LoadingTotal and calls
// OnLoadingProgress, once for each step, and the drawn texts collect in loadingFrames. Create then
// finishes the loading and leaves the captured frame in m_pSplashScreen. Render3DEnvironment fades
// from that frame and deletes it once m_fFadeLevel reaches 1. Time comes from m_Now, so redraw
// limits are tested without waiting. The last tests check the picture's rectangle by calculation
// alone.
class ShellLoadingScreen : public testing::Test
{
  protected:
    void SetUp() override
    {
        m_pPlaces = std::make_unique<ShellPlaces>();
        m_pApp = std::make_unique<ShellTestApp>("/s");
        m_pApp->m_dwCreationWidth = 320;
        m_pApp->m_dwCreationHeight = 240;
        // The clock stands still unless a test moves m_Now, so the time between two steps is
        // exact.
        m_pApp->m_LoadingClock = [this]() { return m_Now; };
    }

    void TearDown() override
    {
        // The shell is closed first, while the places it was created in still exist.
        CloseShell(m_pApp);
        m_pPlaces.reset();
    }

    // Loads with the given total; each entry of steps is one loading step at that clock time.
    void LoadWith(uint32_t total, const std::vector<DWORD>& steps)
    {
        m_pApp->onLoadScene = [this, total, steps]() {
            // The total must be set before the first step, since the percentages are taken from
            // it.
            m_pApp->m_LoadingTotal = total;
            for (DWORD at : steps)
            {
                m_Now = at;
                m_pApp->OnLoadingProgress(0, 0);
            }
            // The finishing call comes 1 ms after the last step, well inside the 50 ms limit, so a
            // 100% drawn there shows that the end is not held back.
            m_Now += 1;
        };
        ASSERT_EQ(m_pApp->Create(GetModuleHandleA(nullptr)), S_OK);
    }

    std::unique_ptr<ShellPlaces> m_pPlaces;
    std::unique_ptr<ShellTestApp> m_pApp;
    // The loading screen's tick count in milliseconds.
    DWORD m_Now = 100000;
};

TEST_F(ShellLoadingScreen, StepsRedrawAtMostEveryFiftyMillisecondsButAlwaysAtTheEnd)
{
    ShellLogMark mark;
    // 1 of 3 drawn; 2 of 3 within 50 ms not; 3 of 3 drawn at once.
    LoadWith(3, {100000, 100010, 100020});
    EXPECT_EQ(m_pApp->loadingFrames, (std::vector<std::string>{"Loading... 33%", "Loading... 100%"}));
    // All three steps are counted, including the second, which was not drawn.
    EXPECT_EQ(m_pApp->m_LoadingCounter, 3u + 100000u);
    EXPECT_EQ(mark.Since().find("Loading index:"), std::string::npos) << "no difference, no line";
}

TEST_F(ShellLoadingScreen, TheSamePercentageLaterIsNotDrawnAgain)
{
    // Steps 200 ms apart are past the 50 ms limit, so only an unchanged percentage can hold back a
    // redraw.
    LoadWith(300, {100000, 100200, 100400});
    // 1, 2 and 3 of 300 are all 0 % and 1 %: only the first of each is drawn; the final call finishes.
    ASSERT_GE(m_pApp->loadingFrames.size(), 2u);
    EXPECT_EQ(m_pApp->loadingFrames[0], "Loading... 0%");
    EXPECT_EQ(m_pApp->loadingFrames[1], "Loading... 1%");
    EXPECT_EQ(m_pApp->loadingFrames.back(), "Loading... 100%");
    EXPECT_EQ(m_pApp->loadingFrames.size(), 3u);
}

TEST_F(ShellLoadingScreen, ACounterShortOfTheTotalIsLoggedAndFinishedByTheFinalCall)
{
    ShellLogMark mark;
    // One step of ten draws 10% and leaves the counter at 1, hence the logged difference 1 - 10 =
    // -9.
    LoadWith(10, {100000});
    EXPECT_EQ(m_pApp->loadingFrames, (std::vector<std::string>{"Loading... 10%", "Loading... 100%"}));
    EXPECT_NE(mark.Since().find("Loading index: 1 of 10 (diff. -9)\n"), std::string::npos) << mark.Since();
}

TEST_F(ShellLoadingScreen, ATotalOfZeroDrawsAndCapturesTheFinishedFrame)
{
    ShellLogMark mark;
    // Without a step and with nothing to divide by, the only frame is the finished one.
    LoadWith(0, {});
    EXPECT_EQ(m_pApp->loadingFrames, (std::vector<std::string>{"Loading... 100%"}));
    EXPECT_NE(mark.Since().find("Loading total is 0"), std::string::npos);
    ASSERT_NE(m_pApp->m_pSplashScreen, nullptr) << "the captured frame stays for the fade";
    EXPECT_TRUE(m_pApp->m_pSplashScreen->IsValid());
}

TEST_F(ShellLoadingScreen, ALostDeviceDropsTheStep)
{
    ShellLogMark mark;
    m_pApp->onLoadScene = [this]() {
        m_pApp->m_LoadingTotal = 5;
        m_pApp->m_System.testCooperativeLevel = [](IDirect3DDevice9*) { return D3DERR_DEVICELOST; };
        m_pApp->OnLoadingProgress(0, 0);
        // The step is dropped before it is counted, not merely left undrawn.
        EXPECT_EQ(m_pApp->m_LoadingCounter, 0u);
        // The real query is put back before the callback returns, so that the rest of Create sees
        // a working device.
        m_pApp->m_System.testCooperativeLevel = [](IDirect3DDevice9* device) { return device->TestCooperativeLevel(); };
    };
    ASSERT_EQ(m_pApp->Create(GetModuleHandleA(nullptr)), S_OK);
    EXPECT_NE(mark.Since().find("DrawLoadingScreen FAILED: D3DERR_DEVICELOST\n"), std::string::npos) << mark.Since();
}

TEST_F(ShellLoadingScreen, TheFadeBlendsFromTheSplashAndThenDeletesIt)
{
    LoadWith(1, {100000});
    ASSERT_NE(m_pApp->m_pSplashScreen, nullptr);
    m_pApp->m_fFadeLevel = 0.5f;
    EXPECT_EQ(m_pApp->Render3DEnvironment(), S_OK);
    EXPECT_NE(m_pApp->m_pSplashScreen, nullptr);
    // Marked after the half-way frame, so the deletion line must come from the frame at level 1.
    ShellLogMark mark;
    m_pApp->m_fFadeLevel = 1.0f;
    EXPECT_EQ(m_pApp->Render3DEnvironment(), S_OK);
    EXPECT_EQ(m_pApp->m_pSplashScreen, nullptr);
    EXPECT_NE(mark.Since().find("Deleting splash screen\n"), std::string::npos);
}

namespace
{
// A splash target whose device takes the surfaces back at the end of the capture but refuses the viewport.
class ViewportRefusingTarget : public CRenderToTexture
{
  protected:
    HRESULT SetDeviceViewport(const D3DVIEWPORT9& viewport) override
    {
        const HRESULT hr = CRenderToTexture::SetDeviceViewport(viewport);
        // The base class has already set the viewport; only the result is changed. Call 1 reports
        // the real one, call 2 and later ones report failure.
        return ++m_Calls > 1 ? D3DERR_INVALIDCALL : hr;
    }

  private:
    int m_Calls = 0;
};
} // namespace

TEST_F(ShellLoadingScreen, AFailedSplashRestoreDisablesTheTargetUntilTheFadeDeletesIt)
{
    ShellLogMark mark;
    m_pApp->onLoadScene = [this]() {
        auto splash = std::make_unique<ViewportRefusingTarget>();
        ASSERT_EQ(splash->Create(m_pApp->m_pd3dDevice, 0, 0, false), S_OK);
        // The application holds its splash target by a raw pointer, so the old one is deleted
        // before release() hands over the new one.
        delete m_pApp->m_pSplashScreen;
        m_pApp->m_pSplashScreen = splash.release();
        // With a total of 1 this single step already reaches 100%.
        m_pApp->m_LoadingTotal = 1;
        m_pApp->OnLoadingProgress(0, 0);
        m_Now += 1;
    };
    ASSERT_EQ(m_pApp->Create(GetModuleHandleA(nullptr)), S_OK);
    // The expected text includes a source line number, so it has to follow when that number moves.
    EXPECT_NE(mark.Since().find("Error in src/Graphics/RenderToTexture, line 464\n"), std::string::npos)
        << mark.Since();
    ASSERT_NE(m_pApp->m_pSplashScreen, nullptr) << "disabled, not deleted";
    EXPECT_FALSE(m_pApp->m_pSplashScreen->IsValid());

    // The fade runs from black and ends by deleting the target, with its line.
    m_pApp->m_fFadeLevel = 0.5f;
    EXPECT_EQ(m_pApp->Render3DEnvironment(), S_OK);
    EXPECT_NE(m_pApp->m_pSplashScreen, nullptr);
    m_pApp->m_fFadeLevel = 1.0f;
    EXPECT_EQ(m_pApp->Render3DEnvironment(), S_OK);
    EXPECT_EQ(m_pApp->m_pSplashScreen, nullptr);
    EXPECT_NE(mark.Since().find("Deleting splash screen\n"), std::string::npos);
}

TEST_F(ShellLoadingScreen, ACloseDuringLoadingEndsTheProcessAtOnce)
{
    m_pApp->onLoadScene = [this]() {
        m_pApp->m_LoadingTotal = 5;
        // Posted, not sent: the message waits in the queue until the next loading step dispatches
        // it.
        PostMessageA(m_pApp->m_hWnd, WM_CLOSE, 0, 0);
        m_pApp->OnLoadingProgress(0, 0);
    };
    ASSERT_EQ(m_pApp->Create(GetModuleHandleA(nullptr)), S_OK);
    // The exit is recorded instead of carried out, so Create still returns here.
    EXPECT_EQ(m_pApp->exitCodes, std::vector<UINT>{0u});
}

struct PictureCase
{
    const char* name;
    float width, height;
    UINT imageWidth, imageHeight;
    float cameraAspect;
    // Edges in pixels; left and top may be negative, as a picture larger than the screen is not
    // clipped.
    LONG left, top, right, bottom;
};

class ShellLoadingPicture : public testing::TestWithParam<PictureCase>
{
};

// The last argument is the lowest bottom edge allowed: for 768 rows, 768 / 600 * 450 = 576.
// Centred, the 728-pixel-high picture of the tall case would end at 748, so it is moved up to end
// at 576, and its top becomes -152.
TEST_P(ShellLoadingPicture, IsCentredScaledAndKeptAboveTheBar)
{
    const PictureCase& c = GetParam();
    // The window has the back buffer's size: the lowest bottom edge is 450 of 600 rows.
    const RECT rect = CScreensaverApp::ComputeLoadingPictureRect(c.width, c.height, c.imageWidth, c.imageHeight,
                                                                 c.cameraAspect, c.height / 600.0f * 450.0f);
    EXPECT_EQ(rect.left, c.left);
    EXPECT_EQ(rect.top, c.top);
    EXPECT_EQ(rect.right, c.right);
    EXPECT_EQ(rect.bottom, c.bottom);
}

// The landscape cases scale by height / 1080: for xga 768 / 1080 = 0.711, so 1024 x 512 becomes
// 728 x 364, centred at 512, 384. The portrait case scales by width / 1920 = 0.4 instead, which
// gives 409 x 204.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShellLoadingPicture,
    testing::Values(PictureCase{"fullHd", 1920, 1080, 1024, 512, 16.0f / 9.0f, 448, 284, 1472, 796},
                    PictureCase{"widerThanTheScreen", 1920, 1080, 2000, 400, 16.0f / 9.0f, -40, 340, 1960, 740},
                    PictureCase{"sxga", 1280, 1024, 1024, 512, 1.25f, 155, 269, 1125, 754},
                    PictureCase{"xga", 1024, 768, 1024, 512, 4.0f / 3.0f, 148, 202, 876, 566},
                    PictureCase{"tallPictureRaisedAboveTheBar", 1024, 768, 1024, 1024, 4.0f / 3.0f, 148, -152, 876,
                                576},
                    PictureCase{"portraitScreenScalesByWidth", 768, 1024, 1024, 512, 0.75f, 179, 410, 588, 614}),
    [](const testing::TestParamInfo<PictureCase>& info) { return std::string(info.param.name); });
