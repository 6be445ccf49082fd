// A device whose reset keeps failing: the log gets each distinct result once and the count once a reset works; a device
// that refuses for 30 seconds of counted time (a lost one may wait for ever) closes the screensaver as a failed render
// closes it and restarts the wallpaper once; and a device that fails in the restarted process too restarts it again as
// the next of its chain.
#include "D3DApplication/RefusingDevice.h"
#include "RestartChainSupport.h"
#include "WallpaperTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Each failed reset pauses half a second: so many passes make a span of the counted time.
constexpr int kPassesPerSecond = 2;
constexpr DWORD kEightHoursMs = 8u * 3600u * 1000u;

struct Segment
{
    HRESULT result;
    int passes;
    // The tick count's jump before the segment's first pass (a sleep of the machine).
    DWORD jumpMs;
};

struct RefusalCase
{
    const char* name;
    std::vector<Segment> segments;
    // The pass, counted from 1 over all segments, whose render fails because the device is given up; 0 when none
    // does and a reset works after the last segment.
    int givenUpAt;
    std::vector<std::string> lines;
};

const char kGiveUpLine[] = "Error: the device has refused to reset for 30 seconds (";

const RefusalCase kRefusalCases[] = {
    {"RefusedTwentySecondsThenReset",
     {{D3DERR_NOTAVAILABLE, 20 * kPassesPerSecond, 0}},
     0,
     {"FAILED to reset device: D3DERR_NOTAVAILABLE", "Device reset after 40 failed attempts"}},
    {"RefusedThirtySeconds",
     {{D3DERR_NOTAVAILABLE, 30 * kPassesPerSecond + 1, 0}},
     61,
     {"FAILED to reset device: D3DERR_NOTAVAILABLE", std::string(kGiveUpLine) + "D3DERR_NOTAVAILABLE)"}},
    {"LostForTenMinutes",
     {{D3DERR_DEVICELOST, 600 * kPassesPerSecond, 0}},
     0,
     {"FAILED to reset device: D3DERR_DEVICELOST", "Device reset after 1200 failed attempts"}},
    {"LostBetweenTwoRefusals",
     {{D3DERR_NOTAVAILABLE, 20 * kPassesPerSecond, 0},
      {D3DERR_DEVICELOST, 5 * kPassesPerSecond, 0},
      {D3DERR_NOTAVAILABLE, 20 * kPassesPerSecond, 0}},
     0,
     {"FAILED to reset device: D3DERR_NOTAVAILABLE", "FAILED to reset device: D3DERR_DEVICELOST",
      "Device reset after 90 failed attempts"}},
    {"RefusalThatChangesItsResult",
     {{D3DERR_NOTAVAILABLE, 20 * kPassesPerSecond, 0}, {D3DERR_DRIVERINTERNALERROR, 10 * kPassesPerSecond + 1, 0}},
     61,
     {"FAILED to reset device: D3DERR_NOTAVAILABLE", "FAILED to reset device: D3DERR_DRIVERINTERNALERROR",
      std::string(kGiveUpLine) + "D3DERR_DRIVERINTERNALERROR)"}},
    // Eight hours asleep count ten seconds: 9.5 + 10 + 9.5 is not yet 30.
    {"SleepBetweenRefusals",
     {{D3DERR_NOTAVAILABLE, 20, 0}, {D3DERR_NOTAVAILABLE, 20, kEightHoursMs}},
     0,
     {"FAILED to reset device: D3DERR_NOTAVAILABLE", "Device reset after 40 failed attempts"}},
};

// The lines of a log text without their time stamps.
std::vector<std::string> LogLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        const size_t stamp = line.find(" - ");
        lines.push_back(stamp == std::string::npos ? line : line.substr(stamp + 3));
    }
    return lines;
}

std::string FirstLineOf(const std::string& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    const size_t stamp = line.find(" - ");
    return stamp == std::string::npos ? line : line.substr(stamp + 3);
}
} // namespace

// A screensaver on the real device with the device's reset and the tick count in the test's hands.
class ScreensaverResetRefusal : public testing::Test
{
  protected:
    void SetUp() override
    {
        g_bTestingMode = 0;
        m_pPlaces = std::make_unique<ShellPlaces>();
        app = std::make_unique<ShellTestApp>("/s");
        app->m_dwCreationWidth = 320;
        app->m_dwCreationHeight = 240;
        ASSERT_EQ(S_OK, app->Create(GetModuleHandleA(nullptr)));
        device.Install(*app);
        DrainShellMessages();
    }
    void TearDown() override
    {
        CloseShell(app);
        m_pPlaces.reset();
    }

    FakePowerControl power;
    ScopedPowerControl powerScope{&power};
    RefusingDevice device;
    std::unique_ptr<ShellPlaces> m_pPlaces;
    std::unique_ptr<ShellTestApp> app;
};

TEST_F(ScreensaverResetRefusal, LogsOnceAResultAndGivesUpOnlyAfterThirtySecondsOfRefusal)
{
    for (const RefusalCase& c : kRefusalCases)
    {
        SCOPED_TRACE(c.name);
        // A reset that works ends whatever the case before left failing.
        device.result = S_OK;
        ASSERT_EQ(S_OK, app->Render3DEnvironment());
        device.waits.clear();
        ShellLogMark mark;
        int pass = 0;
        int givenUpAt = 0;
        for (const Segment& segment : c.segments)
        {
            device.Jump(segment.jumpMs);
            device.result = segment.result;
            for (int i = 0; i < segment.passes; ++i)
            {
                ++pass;
                const HRESULT hr = app->Render3DEnvironment();
                if (hr == D3DAPPERR_RESETFAILED && givenUpAt == 0)
                    givenUpAt = pass;
                else
                    ASSERT_EQ(S_OK, hr) << "pass " << pass;
            }
        }
        EXPECT_EQ(c.givenUpAt, givenUpAt);
        if (c.givenUpAt == 0)
        {
            device.result = S_OK;
            EXPECT_EQ(S_OK, app->Render3DEnvironment());
        }
        EXPECT_EQ(c.lines, LogLines(mark.Since()));
        EXPECT_EQ(static_cast<size_t>(pass), device.waits.size());
        for (DWORD wait : device.waits)
            EXPECT_EQ(500u, wait);
    }
}

TEST_F(ScreensaverResetRefusal, ARefusalOfThirtySecondsClosesTheScreensaverAsAFailedRenderDoes)
{
    // Frames as fast as the loop goes; the watchdog ends a loop that never closes.
    app->m_fFrameCap = 100000.0f;
    bool watchdog = false;
    device.onTest = [&]() {
        if (device.tests > 1000)
        {
            watchdog = true;
            PostQuitMessage(0);
        }
    };
    ShellLogMark mark;
    app->Run();
    EXPECT_FALSE(watchdog);
    EXPECT_EQ(61, device.resets);
    EXPECT_EQ(nullptr, app->m_pd3dDevice) << "closed through the frame's own close";
    EXPECT_EQ(nullptr, app->m_hWnd);
    EXPECT_TRUE(app->startedPrograms.empty());
    const std::string log = mark.Since();
    EXPECT_NE(std::string::npos, log.find(std::string(kGiveUpLine) + "D3DERR_NOTAVAILABLE)\n")) << log;
    EXPECT_EQ(log.find("FAILED to reset device"), log.rfind("FAILED to reset device")) << log;
}

// The wallpaper, as the overlay and in the desktop's own child window.
class WallpaperResetRefusal : public WallpaperStepTest, public testing::TestWithParam<bool>
{
  protected:
    void SetUp() override
    {
        if (!PrepareWallpaper(GetParam()))
            GTEST_SKIP() << "this desktop has a shell of its own";
    }
    void TearDown() override { EndWallpaper(); }

    // A new player on a device that refuses every reset from its first pass on.
    void MakeRefusedShell()
    {
        MakeShell();
        if (testing::Test::HasFatalFailure())
            return;
        device.Install(*app);
        auto start = app->m_Shell.createProcess;
        app->m_Shell.createProcess = [this, start](const char* file, char* commandLine, PROCESS_INFORMATION* out) {
            desktopAtStart = wallpaper;
            return start(file, commandLine, out);
        };
        Settle();
    }
    // Idle passes with their frame, each a failed reset of half a second.
    void Passes(int count)
    {
        for (int i = 0; i < count; ++i)
            Settle();
    }

    RefusingDevice device;
    std::string desktopAtStart;
};

TEST_P(WallpaperResetRefusal, ARefusalOfThirtySecondsRestartsTheWallpaperOnce)
{
    MakeRefusedShell();
    ASSERT_FALSE(HasFatalFailure());
    // The first refusal came with the set-up's pass; 59 more make 29.5 seconds.
    Passes(59);
    EXPECT_TRUE(app->startedPrograms.empty());
    EXPECT_FALSE(app->IsWallpaperStopped());
    Passes(1);
    ASSERT_EQ(1u, app->startedPrograms.size());
    EXPECT_EQ("|" + GetAutostartCommand() + " /RESTARTED=device /RESTARTCHAIN=1,T",
              WithoutChainTick(app->startedPrograms[0]));
    EXPECT_EQ(kUserPicture, desktopAtStart) << "the user's desktop came back first";
    EXPECT_TRUE(app->IsWallpaperStopped());
    Passes(100);
    EXPECT_EQ(1u, app->startedPrograms.size());
    EXPECT_EQ(61, device.resets) << "no reset is tried once the restart is asked";
}

TEST_P(WallpaperResetRefusal, ADeviceThatFailsInTheRestartedProcessRestartsItAgain)
{
    MakeRefusedShell();
    ASSERT_FALSE(HasFatalFailure());
    Passes(100);
    ASSERT_EQ(1u, app->startedPrograms.size());
    const std::string reason = SwitchesOf(app->startedPrograms[0]);
    EXPECT_EQ("/w /RESTARTED=device /RESTARTCHAIN=1,T", WithoutChainTick(reason));

    // The new player, as the restart started it, meets the same device.
    shellCommandLine = reason;
    MakeRefusedShell();
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ("Restarted by the wallpaper because the device could not be reset, restart 1 of at most 8 in a row",
              FirstLineOf(m_pPlaces->folder.Path("Tarnwick.log")));
    ShellLogMark mark;
    Passes(100);
    ASSERT_EQ(1u, app->startedPrograms.size());
    EXPECT_EQ("/w /RESTARTED=device /RESTARTCHAIN=2,T", WithoutChainTick(SwitchesOf(app->startedPrograms[0])));
    EXPECT_EQ(std::string::npos, mark.Since().find("it stops")) << mark.Since();
}

INSTANTIATE_TEST_SUITE_P(Shell, WallpaperResetRefusal, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Child" : "Overlay"; });
