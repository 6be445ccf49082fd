// S pressed while the loading screen is shown: the set-up runs to its end undisturbed, then the run ends before the
// first frame and the settings program opens, as S does in a frame. Other keys on the loading screen close nothing.
#include "ShellTestApp.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace
{
// Counts the scene frames drawn; after enough of them the test closes the run itself, so that a run the key did not
// end still ends.
class CountingShell : public ShellTestApp
{
  public:
    CountingShell() : ShellTestApp("/s") {}
    HRESULT DrawScene() override
    {
        if (++framesDrawn == kWatchdogFrames)
            PostMessageA(m_hWnd, WM_CLOSE, 0, 0);
        return S_OK;
    }
    static constexpr int kWatchdogFrames = 30;
    int framesDrawn = 0;
};

enum class KeyTime
{
    DuringLoading, // dispatched by the loading screen's own message pump
    AfterTheSetUp, // waiting in the queue when the frame's loop starts
};

struct KeyCase
{
    const char* name;
    WPARAM key;
    KeyTime when;
    bool opensSettings;
};

class ShellLoadingSettingsKey : public testing::TestWithParam<KeyCase>
{
  protected:
    void SetUp() override
    {
        m_pPlaces = std::make_unique<ShellPlaces>();
        m_pApp = std::make_unique<CountingShell>();
        m_pApp->m_dwCreationWidth = 320;
        m_pApp->m_dwCreationHeight = 240;
        m_pApp->m_LoadingClock = [this]() { return m_Now += 1000; };
    }
    void TearDown() override
    {
        m_pApp->ReleaseDeviceAndDestroyWindow();
        DrainShellMessages();
        m_pApp.reset();
        m_pPlaces.reset();
    }

    std::unique_ptr<ShellPlaces> m_pPlaces;
    std::unique_ptr<CountingShell> m_pApp;
    DWORD m_Now = 0;
};
} // namespace

TEST_P(ShellLoadingSettingsKey, EndsTheRunBeforeTheFirstFrameOnlyForS)
{
    const KeyCase& c = GetParam();
    bool closedWhileLoading = false;
    m_pApp->onLoadScene = [this, &c, &closedWhileLoading]() {
        m_pApp->m_LoadingTotal = 4;
        m_pApp->OnLoadingProgress(0, 0);
        if (c.when == KeyTime::DuringLoading)
            PostMessageA(m_pApp->m_hWnd, WM_KEYDOWN, c.key, 0);
        // The key is dispatched by the next step's pump; the steps after it must still find the window.
        for (int step = 0; step < 3; ++step)
            m_pApp->OnLoadingProgress(0, 0);
        closedWhileLoading = !IsWindow(m_pApp->m_hWnd) || !m_pApp->exitCodes.empty();
    };
    ShellLogMark mark;
    ASSERT_EQ(m_pApp->Create(GetModuleHandleA(nullptr)), S_OK);
    EXPECT_FALSE(closedWhileLoading);
    EXPECT_EQ(m_pApp->m_bOpenSettings, c.opensSettings && c.when == KeyTime::DuringLoading)
        << "the key was handled on the loading screen";
    if (c.when == KeyTime::AfterTheSetUp)
        PostMessageA(m_pApp->m_hWnd, WM_KEYDOWN, c.key, 0);

    EXPECT_EQ(m_pApp->Run(), 0);
    EXPECT_TRUE(m_pApp->exitCodes.empty()) << "the process was never ended from inside the set-up";
    EXPECT_EQ(mark.Since().find("Close requested during loading"), std::string::npos) << mark.Since();
    if (c.opensSettings)
    {
        EXPECT_EQ(m_pApp->framesDrawn, 0) << "the run ends before its first frame";
        EXPECT_FALSE(m_pApp->m_bFirstFrameDrawn);
        ASSERT_EQ(m_pApp->startedPrograms.size(), 1u);
        EXPECT_EQ(m_pApp->startedPrograms[0].rfind(m_pPlaces->folder.Path("system\\"), 0), 0u)
            << m_pApp->startedPrograms[0];
        EXPECT_NE(m_pApp->startedPrograms[0].find("Tarnwick 3D Screensaver.scr"), std::string::npos);
    }
    else
    {
        // The loading screen ignores the key; the frames go on until something else ends the run.
        EXPECT_EQ(m_pApp->framesDrawn, CountingShell::kWatchdogFrames);
        EXPECT_TRUE(m_pApp->startedPrograms.empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, ShellLoadingSettingsKey,
                         testing::Values(KeyCase{"settingsKeyWhileLoading", 'S', KeyTime::DuringLoading, true},
                                         KeyCase{"settingsKeyBeforeTheFirstFrame", 'S', KeyTime::AfterTheSetUp, true},
                                         KeyCase{"otherKeyWhileLoading", 'A', KeyTime::DuringLoading, false},
                                         KeyCase{"helpKeyWhileLoading", VK_F1, KeyTime::DuringLoading, false}),
                         [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });
