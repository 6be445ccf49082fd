// A hot key held down: the keyboard repeats its key-down with the previous-state bit set, and the key acts on the
// press only; whether the player closes stays as it was. A screenshot that finds no free name is logged once per
// run of such failures.
#include "ShellTestApp.h"

#include "Engine/Screenshot.h"

#include <gtest/gtest.h>

#include <shlobj.h>

#include <memory>
#include <ostream>
#include <string>

namespace
{
// The lParam of a key-down: a repeat count of 1, and bit 30 set when the key was already down.
constexpr LPARAM kPress = 1;
constexpr LPARAM kRepeat = 1 | 0x40000000;
constexpr LPARAM kRelease = 1 | 0x40000000 | static_cast<LPARAM>(0x80000000u);

size_t CountOf(const std::string& text, const std::string& what)
{
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++count;
    return count;
}

class ShellHeldKey : public testing::Test
{
  protected:
    void SetUp() override
    {
        m_pPlaces = std::make_unique<ShellPlaces>();
        m_pPlaces->SetMaker("EnableShowFPS", "1");
        m_pApp = std::make_unique<ShellTestApp>("/s");
        m_pApp->m_dwCreationWidth = 320;
        m_pApp->m_dwCreationHeight = 240;
        ASSERT_EQ(m_pApp->Create(GetModuleHandleA(nullptr)), S_OK);
        m_pApp->m_bFirstFrameDrawn = true;
        // The sounds as if started, so that the mute key reaches them.
        m_pApp->m_bSoundInitialised = true;
        m_pApp->m_Sound.toggleMuteAll = [this]() { ++m_MuteToggles; };
        m_pApp->m_Shell.screenshot = [this](UINT, bool, IDirect3DDevice9*, const char*, const char*) -> int {
            ++m_Screenshots;
            if (m_Screenshots <= m_FailingScreenshots || m_Screenshots > m_FreeUntil)
                throw ScreenshotNameUnavailable("Function \"Screenshot\": No free screenshot file name: full.");
            return 0;
        };
        DrainShellMessages();
    }
    void TearDown() override
    {
        CloseShell(m_pApp);
        m_pPlaces.reset();
    }

    bool PostAndSeeClose(UINT message, WPARAM key, LPARAM lParam)
    {
        return ::PostAndSeeClose(*m_pApp, message, key, lParam);
    }

  public:
    const ShellTestApp& App() const { return *m_pApp; }
    int ScreenshotCount() const { return m_Screenshots; }
    int MuteToggles() const { return m_MuteToggles; }

  protected:
    std::unique_ptr<ShellPlaces> m_pPlaces;
    std::unique_ptr<ShellTestApp> m_pApp;
    int m_Screenshots = 0;
    int m_MuteToggles = 0;
    // Screenshots 1 to this one find no free name, and those after m_FreeUntil again.
    int m_FailingScreenshots = 0;
    int m_FreeUntil = 1000;
};

struct HeldKeyCase
{
    const char* name;
    WPARAM key;
    // A value that changes each time the key acts.
    int (*acted)(const ShellHeldKey&);
};

void PrintTo(const HeldKeyCase& c, std::ostream* out)
{
    *out << c.name;
}

class ShellHeldHotKey : public ShellHeldKey, public testing::WithParamInterface<HeldKeyCase>
{
  protected:
    // Sends the key message and counts the key's actions by the value it changes.
    bool Send(UINT message, LPARAM lParam, int& actions)
    {
        const int before = GetParam().acted(*this);
        const bool closed = PostAndSeeClose(message, GetParam().key, lParam);
        if (GetParam().acted(*this) != before)
            ++actions;
        return closed;
    }
};
} // namespace

TEST_P(ShellHeldHotKey, ActsOnThePressOnlyAndNeverCloses)
{
    int actions = 0;
    EXPECT_FALSE(Send(WM_KEYDOWN, kPress, actions));
    for (int repeat = 0; repeat < 5; ++repeat)
        EXPECT_FALSE(Send(WM_KEYDOWN, kRepeat, actions)) << "repeat " << repeat;
    EXPECT_EQ(actions, 1) << "held down, the key acts once";

    // Let go and pressed again: it acts again, once.
    EXPECT_FALSE(Send(WM_KEYUP, kRelease, actions));
    EXPECT_FALSE(Send(WM_KEYDOWN, kPress, actions));
    EXPECT_FALSE(Send(WM_KEYDOWN, kRepeat, actions));
    EXPECT_EQ(actions, 2);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, ShellHeldHotKey,
    testing::Values(
        HeldKeyCase{"screenshot", 'P', [](const ShellHeldKey& test) { return test.ScreenshotCount(); }},
        HeldKeyCase{"mute", 'M', [](const ShellHeldKey& test) { return test.MuteToggles(); }},
        HeldKeyCase{"widescreen", 'W', [](const ShellHeldKey& test) { return test.App().m_bWidescreen ? 1 : 0; }},
        HeldKeyCase{"frameRate", 'F', [](const ShellHeldKey& test) { return test.App().m_bShowFPS ? 1 : 0; }}),
    [](const testing::TestParamInfo<HeldKeyCase>& info) { return std::string(info.param.name); });

// Any key closes a screensaver: held, it still does, and S still asks for the settings program on the way.
TEST_F(ShellHeldKey, KeysThatCloseStillCloseWhenHeld)
{
    for (WPARAM key : {WPARAM('A'), WPARAM('S')})
    {
        EXPECT_TRUE(PostAndSeeClose(WM_KEYDOWN, key, kPress)) << static_cast<char>(key);
        EXPECT_TRUE(PostAndSeeClose(WM_KEYDOWN, key, kRepeat)) << static_cast<char>(key);
    }
    EXPECT_TRUE(m_pApp->m_bOpenSettings);
}

// Pressed on the loading screen and held into the first frame: the press took the picture, the repeats neither take
// another nor close the screensaver.
TEST_F(ShellHeldKey, AKeyHeldFromTheLoadingScreenActsOnceAndDoesNotClose)
{
    m_pApp->m_bFirstFrameDrawn = false;
    EXPECT_FALSE(PostAndSeeClose(WM_KEYDOWN, 'P', kPress));
    m_pApp->m_bFirstFrameDrawn = true;
    for (int repeat = 0; repeat < 3; ++repeat)
        EXPECT_FALSE(PostAndSeeClose(WM_KEYDOWN, 'P', kRepeat));
    EXPECT_EQ(m_Screenshots, 1);
}

// Each press in a full folder fails; the failure is logged once for the run, the run's end with its count, and a
// new run again.
TEST_F(ShellHeldKey, NoFreeNameIsLoggedOncePerRunOfFailures)
{
    m_FailingScreenshots = 4;
    m_FreeUntil = 5;
    ShellLogMark mark;
    for (int press = 0; press < 4; ++press)
    {
        EXPECT_FALSE(PostAndSeeClose(WM_KEYDOWN, 'P', kPress));
        EXPECT_FALSE(PostAndSeeClose(WM_KEYUP, 'P', kRelease));
    }
    EXPECT_EQ(m_Screenshots, 4);
    EXPECT_EQ(CountOf(mark.Since(), "FAILED to take a screenshot: Function \"Screenshot\": No free screenshot file "
                                    "name: full.\n"),
              1u)
        << mark.Since();
    EXPECT_EQ(CountOf(mark.Since(), "FAILED"), 1u) << mark.Since();

    // A name is free: the picture is taken and the run ends with its count.
    EXPECT_FALSE(PostAndSeeClose(WM_KEYDOWN, 'P', kPress));
    EXPECT_EQ(CountOf(mark.Since(), "A screenshot name is free again after 4 screenshots found none\n"), 1u)
        << mark.Since();

    // Full again: a new run, logged once more.
    for (int press = 0; press < 3; ++press)
    {
        EXPECT_FALSE(PostAndSeeClose(WM_KEYUP, 'P', kRelease));
        EXPECT_FALSE(PostAndSeeClose(WM_KEYDOWN, 'P', kPress));
    }
    EXPECT_EQ(m_Screenshots, 8);
    EXPECT_EQ(CountOf(mark.Since(), "FAILED to take a screenshot"), 2u) << mark.Since();
}

// The real screenshot in a pictures folder whose numbers are all taken: it throws the name failure, which the key
// logs once for the run; with a number freed the picture is written and the run ends.
TEST_F(ShellHeldKey, TheRealScreenshotInAFullFolderIsLoggedOnce)
{
    m_pApp->m_Shell.screenshot = &Screenshot;
    m_pApp->m_ProductName = "HeldKeyTest";
    char pictures[MAX_PATH] = {};
    ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, pictures, CSIDL_MYPICTURES, TRUE));
    auto shot = [&pictures](int n) {
        char name[64];
        std::snprintf(name, sizeof(name), "\\HeldKeyTest Screenshot %02i.jpg", n);
        return std::string(pictures) + name;
    };
    for (int n = 1; n <= 999; ++n)
    {
        if (FILE* file = std::fopen(shot(n).c_str(), "wb"))
            std::fclose(file);
    }

    ShellLogMark mark;
    for (int press = 0; press < 3; ++press)
    {
        EXPECT_FALSE(PostAndSeeClose(WM_KEYDOWN, 'P', kPress));
        EXPECT_FALSE(PostAndSeeClose(WM_KEYUP, 'P', kRelease));
    }
    EXPECT_EQ(CountOf(mark.Since(), "FAILED"), 1u) << mark.Since();
    EXPECT_EQ(CountOf(mark.Since(), "FAILED to take a screenshot: Function \"Screenshot\": No free screenshot file "
                                    "name: screenshots 1 to 999 all exist in \""),
              1u)
        << mark.Since();

    DeleteFileA(shot(500).c_str());
    EXPECT_FALSE(PostAndSeeClose(WM_KEYDOWN, 'P', kPress));
    EXPECT_NE(mark.Since().find("A screenshot name is free again after 3 screenshots found none\n"), std::string::npos)
        << mark.Since();
    WIN32_FILE_ATTRIBUTE_DATA written = {};
    EXPECT_TRUE(GetFileAttributesExA(shot(500).c_str(), GetFileExInfoStandard, &written));
    EXPECT_GT(written.nFileSizeLow, 0u) << "the picture was written under the freed number";

    for (int n = 1; n <= 999; ++n)
        DeleteFileA(shot(n).c_str());
}
