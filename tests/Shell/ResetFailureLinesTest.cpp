// A device that turns between lost and refusing its reset for hours: each result is logged once from the first
// failure until a reset works, however often a lost pass, a stop or a changed result comes between two refusals,
// while the refusal's 30 seconds still count only one unbroken spell.
#include "D3DApplication/RefusingDevice.h"
#include "WallpaperTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
constexpr uint32_t kHourMs = 3600u * 1000u;
// More passes than an hour can hold at the shortest pass (a lost one's 100 ms): the watchdog of a case that would
// never end.
constexpr int kPassLimit = 40000;

enum class Turn
{
    // A render whose reset is refused with the turn's result.
    Refused,
    // The device is lost: the render tries no reset and waits.
    Lost,
    // The frame stops rendering for a minute and starts again.
    Stopped,
};

struct Step
{
    Turn turn;
    HRESULT result;
};

struct LinesCase
{
    const char* name;
    // Repeated until the tick count has moved an hour.
    std::vector<Step> cycle;
    // Refusals in one unbroken spell after the hour: 61 give the device up.
    int refusalsAfter;
    // The failure lines, in order; the last line (the count, or the give-up) follows them.
    std::vector<std::string> lines;
};

std::ostream& operator<<(std::ostream& out, const LinesCase& c)
{
    return out << c.name;
}

const char kRefused[] = "FAILED to reset device: D3DERR_NOTAVAILABLE";
const char kInternal[] = "FAILED to reset device: D3DERR_DRIVERINTERNALERROR";
const char kLost[] = "FAILED to reset device: D3DERR_DEVICELOST";
const char kGiveUp[] = "Error: the device has refused to reset for 30 seconds (D3DERR_NOTAVAILABLE)";

const LinesCase kLinesCases[] = {
    // The device's own test says lost and not reset in turn.
    {"LostPassAndRefusalInTurn", {{Turn::Lost, S_OK}, {Turn::Refused, D3DERR_NOTAVAILABLE}}, 0, {kRefused}},
    // The reset itself answers lost and refused in turn.
    {"ResetLostAndRefusedInTurn",
     {{Turn::Refused, D3DERR_DEVICELOST}, {Turn::Refused, D3DERR_NOTAVAILABLE}},
     0,
     {kLost, kRefused}},
    {"TwoRefusalsBetweenLostPasses",
     {{Turn::Refused, D3DERR_NOTAVAILABLE},
      {Turn::Lost, S_OK},
      {Turn::Refused, D3DERR_DRIVERINTERNALERROR},
      {Turn::Lost, S_OK}},
     0,
     {kRefused, kInternal}},
    {"RefusalsBetweenStops",
     {{Turn::Refused, D3DERR_NOTAVAILABLE}, {Turn::Refused, D3DERR_NOTAVAILABLE}, {Turn::Stopped, S_OK}},
     0,
     {kRefused}},
    // The hour's turns leave the refusal's count as it was: an unbroken spell afterwards still gives up.
    {"AnUnbrokenSpellAfterTheHourGivesUp", {{Turn::Refused, D3DERR_NOTAVAILABLE}, {Turn::Lost, S_OK}}, 61, {kRefused}},
};

// The reset's lines of a log text without their time stamps.
std::vector<std::string> ResetLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        const size_t stamp = line.find(" - ");
        if (stamp != std::string::npos)
            line = line.substr(stamp + 3);
        if (line.find("reset") != std::string::npos)
            lines.push_back(line);
    }
    return lines;
}
} // namespace

// A screensaver on the real device with the device's test, its reset, the frame's sleeps and the tick count in the
// test's hands: an hour passes in as many passes as it takes, at no real cost.
class ResetFailureLines : public testing::Test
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
        auto test = app->m_System.testCooperativeLevel;
        app->m_System.testCooperativeLevel = [this, test](IDirect3DDevice9* d3dDevice) {
            return lost ? D3DERR_DEVICELOST : test(d3dDevice);
        };
        // A lost device's wait moves the tick count as it would.
        app->m_System.sleep = [this](DWORD milliseconds) { device.Jump(milliseconds); };
        DrainShellMessages();
    }
    void TearDown() override { CloseShell(app); }

    // The tick count as the refusal's count reads it.
    static uint32_t Tick() { return GetSystemClock().ReadTickCount(); }

    FakePowerControl power;
    ScopedPowerControl powerScope{&power};
    RefusingDevice device;
    bool lost = false;
    std::unique_ptr<ShellPlaces> m_pPlaces;
    std::unique_ptr<ShellTestApp> app;
};

TEST_F(ResetFailureLines, AnHourOfTurnsLogsEachResultOnce)
{
    for (const LinesCase& c : kLinesCases)
    {
        SCOPED_TRACE(c.name);
        // A reset that works ends whatever the case before left failing.
        lost = false;
        device.resetDue = true;
        device.result = S_OK;
        app->SetActive(true);
        ASSERT_EQ(S_OK, app->Render3DEnvironment());
        ShellLogMark mark;
        const int resetsBefore = device.resets;
        const uint32_t start = Tick();
        int passes = 0;
        int refused = 0;
        auto refuse = [&](HRESULT result) {
            ++refused;
            device.resetDue = true;
            device.result = result;
            return app->Render3DEnvironment();
        };
        while (static_cast<uint32_t>(Tick() - start) < kHourMs && passes < kPassLimit)
        {
            for (const Step& step : c.cycle)
            {
                ++passes;
                switch (step.turn)
                {
                case Turn::Refused:
                    ASSERT_EQ(S_OK, refuse(step.result)) << "pass " << passes;
                    break;
                case Turn::Lost:
                    lost = true;
                    ASSERT_EQ(S_OK, app->Render3DEnvironment()) << "pass " << passes;
                    lost = false;
                    break;
                case Turn::Stopped:
                    app->SetActive(false);
                    device.Jump(60000);
                    app->SetActive(true);
                    break;
                }
            }
        }
        ASSERT_LT(passes, kPassLimit) << "the hour never passed";
        std::vector<std::string> expected = c.lines;
        int givenUpAt = 0;
        for (int i = 1; i <= c.refusalsAfter && givenUpAt == 0; ++i)
        {
            const HRESULT hr = refuse(D3DERR_NOTAVAILABLE);
            if (hr == D3DAPPERR_RESETFAILED)
                givenUpAt = i;
            else
                ASSERT_EQ(S_OK, hr) << "refusal " << i << " after the hour";
        }
        if (c.refusalsAfter > 0)
        {
            EXPECT_EQ(c.refusalsAfter, givenUpAt);
            expected.push_back(kGiveUp);
        }
        else
        {
            device.result = S_OK;
            EXPECT_EQ(S_OK, app->Render3DEnvironment());
            expected.push_back("Device reset after " + std::to_string(refused) + " failed attempts");
        }
        EXPECT_EQ(refused + (c.refusalsAfter > 0 ? 0 : 1), device.resets - resetsBefore);
        EXPECT_EQ(expected, ResetLines(mark.Since()));
    }
}
