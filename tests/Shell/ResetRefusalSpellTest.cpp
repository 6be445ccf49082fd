// The device's refusal to reset counts its 30 seconds over one unbroken spell of refusals: a pass on which the device
// is lost, a render that needs no reset, and a paused, stopped or dark span each end the spell, and a refusal after
// it counts afresh; each result is logged once until a reset works, however the results alternate and whatever
// breaks the spells; and the loading screen closes the run on a device given up, as a failed render does.
#include "D3DApplication/RefusingDevice.h"
#include "WallpaperTestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace
{
// Each refused reset pauses half a second.
constexpr int kPassesPerSecond = 2;

enum class Pass
{
    // A render whose reset is refused with the step's result (or, with a second result, the two in turn).
    Refused,
    // The device is lost: the render tries no reset.
    Lost,
    // The device needs no reset: the render draws.
    Drawn,
    // The frame stops rendering and starts again (a stop, the display going dark and coming back).
    Stopped,
    Dark,
};

struct Step
{
    Pass pass;
    int count;
    HRESULT result;
    HRESULT alternate;
};

struct SpellCase
{
    const char* name;
    std::vector<Step> steps;
    // The refused pass, counted from 1 over the case, on which the device is given up; 0 for none.
    int givenUpAt;
    std::vector<std::string> lines;
};

std::ostream& operator<<(std::ostream& out, const SpellCase& c)
{
    return out << c.name;
}

constexpr HRESULT kNone = S_OK;
const char kGiveUp[] = "Error: the device has refused to reset for 30 seconds (";
const char kRefused[] = "FAILED to reset device: D3DERR_NOTAVAILABLE";
const char kInternal[] = "FAILED to reset device: D3DERR_DRIVERINTERNALERROR";

const SpellCase kSpellCases[] = {
    {"LostPassBetweenRefusals",
     {{Pass::Refused, 20 * kPassesPerSecond, D3DERR_NOTAVAILABLE, kNone},
      {Pass::Lost, 1, kNone, kNone},
      {Pass::Refused, 20 * kPassesPerSecond, D3DERR_NOTAVAILABLE, kNone}},
     0,
     {kRefused, "Device reset after 80 failed attempts"}},
    {"DrawnPassBetweenRefusals",
     {{Pass::Refused, 20 * kPassesPerSecond, D3DERR_NOTAVAILABLE, kNone},
      {Pass::Drawn, 1, kNone, kNone},
      {Pass::Refused, 20 * kPassesPerSecond, D3DERR_NOTAVAILABLE, kNone}},
     0,
     {kRefused, "Device reset after 80 failed attempts"}},
    {"StopBetweenRefusals",
     {{Pass::Refused, 20 * kPassesPerSecond, D3DERR_NOTAVAILABLE, kNone},
      {Pass::Stopped, 1, kNone, kNone},
      {Pass::Refused, 20 * kPassesPerSecond, D3DERR_NOTAVAILABLE, kNone}},
     0,
     {kRefused, "Device reset after 80 failed attempts"}},
    {"DarkSpanBetweenRefusals",
     {{Pass::Refused, 20 * kPassesPerSecond, D3DERR_NOTAVAILABLE, kNone},
      {Pass::Dark, 1, kNone, kNone},
      {Pass::Refused, 20 * kPassesPerSecond, D3DERR_NOTAVAILABLE, kNone}},
     0,
     {kRefused, "Device reset after 80 failed attempts"}},
    // A spell after a break still gives up once it lasts its own 30 seconds.
    {"UnbrokenSpellAfterABreak",
     {{Pass::Refused, 20 * kPassesPerSecond, D3DERR_NOTAVAILABLE, kNone},
      {Pass::Stopped, 1, kNone, kNone},
      {Pass::Refused, 30 * kPassesPerSecond + 1, D3DERR_NOTAVAILABLE, kNone}},
     40 + 61,
     {kRefused, std::string(kGiveUp) + "D3DERR_NOTAVAILABLE)"}},
    {"TwoResultsInTurn",
     {{Pass::Refused, 30 * kPassesPerSecond + 1, D3DERR_NOTAVAILABLE, D3DERR_DRIVERINTERNALERROR}},
     61,
     {kRefused, kInternal, std::string(kGiveUp) + "D3DERR_NOTAVAILABLE)"}},
    {"TwoResultsInTurnAroundABreak",
     {{Pass::Refused, 10 * kPassesPerSecond, D3DERR_NOTAVAILABLE, D3DERR_DRIVERINTERNALERROR},
      {Pass::Lost, 1, kNone, kNone},
      {Pass::Refused, 10 * kPassesPerSecond, D3DERR_NOTAVAILABLE, D3DERR_DRIVERINTERNALERROR}},
     0,
     {kRefused, kInternal, "Device reset after 40 failed attempts"}},
};

// The reset's lines of a log text without their time stamps; a drawn frame logs lines of its own.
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

// Takes a close posted to the window out of the queue; true when there was one.
bool TakeClose(HWND window)
{
    MSG msg;
    return PeekMessageA(&msg, window, WM_CLOSE, WM_CLOSE, PM_REMOVE) != FALSE;
}
} // namespace

// A screensaver on the real device with the device's test, its reset and the tick count in the test's hands.
class ResetRefusalSpell : public testing::Test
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
        DrainShellMessages();
    }
    void TearDown() override
    {
        if (app && app->m_hWnd)
            TakeClose(app->m_hWnd);
        CloseShell(app);
        m_pPlaces.reset();
    }

    FakePowerControl power;
    ScopedPowerControl powerScope{&power};
    RefusingDevice device;
    bool lost = false;
    std::unique_ptr<ShellPlaces> m_pPlaces;
    std::unique_ptr<ShellTestApp> app;
};

TEST_F(ResetRefusalSpell, CountsAndLogsOneUnbrokenSpell)
{
    for (const SpellCase& c : kSpellCases)
    {
        SCOPED_TRACE(c.name);
        // A reset that works ends whatever the case before left failing.
        lost = false;
        device.resetDue = true;
        device.result = S_OK;
        app->SetActive(true);
        ASSERT_EQ(S_OK, app->Render3DEnvironment());
        ShellLogMark mark;
        int refused = 0;
        int givenUpAt = 0;
        for (const Step& step : c.steps)
        {
            for (int i = 0; i < step.count && givenUpAt == 0; ++i)
            {
                switch (step.pass)
                {
                case Pass::Refused: {
                    ++refused;
                    device.resetDue = true;
                    device.result = (step.alternate != kNone && refused % 2 == 0) ? step.alternate : step.result;
                    const HRESULT hr = app->Render3DEnvironment();
                    if (hr == D3DAPPERR_RESETFAILED)
                        givenUpAt = refused;
                    else
                        ASSERT_EQ(S_OK, hr) << "refused pass " << refused;
                    break;
                }
                case Pass::Lost:
                    lost = true;
                    EXPECT_EQ(S_OK, app->Render3DEnvironment());
                    lost = false;
                    break;
                case Pass::Drawn: {
                    device.resetDue = false;
                    const int resets = device.resets;
                    EXPECT_EQ(S_OK, app->Render3DEnvironment());
                    EXPECT_EQ(resets, device.resets);
                    break;
                }
                case Pass::Stopped:
                    app->SetActive(false);
                    // A minute stopped.
                    device.Jump(60000);
                    app->SetActive(true);
                    break;
                case Pass::Dark:
                    app->PauseForDisplay();
                    device.Jump(60000);
                    app->ResumeForDisplay();
                    break;
                }
            }
        }
        EXPECT_EQ(c.givenUpAt, givenUpAt);
        if (c.givenUpAt == 0)
        {
            device.resetDue = true;
            device.result = S_OK;
            EXPECT_EQ(S_OK, app->Render3DEnvironment());
        }
        EXPECT_EQ(c.lines, ResetLines(mark.Since()));
    }
}

TEST_F(ResetRefusalSpell, TheLoadingScreenClosesOnADeviceGivenUp)
{
    device.resetDue = true;
    device.result = D3DERR_NOTAVAILABLE;
    app->SetActive(true);
    ShellLogMark mark;
    // The first refusal starts the count; 59 more make 29.5 seconds.
    for (int i = 0; i < 60; ++i)
    {
        app->DrawLoadingScreen(0);
        ASSERT_FALSE(TakeClose(app->m_hWnd)) << "loading frame " << i;
    }
    EXPECT_TRUE(app->m_bActive);
    app->DrawLoadingScreen(0);
    EXPECT_TRUE(TakeClose(app->m_hWnd)) << "closed as a failed render closes";
    EXPECT_FALSE(app->m_bActive);
    EXPECT_EQ(61, device.resets);
    EXPECT_NE(std::string::npos, mark.Since().find(std::string(kGiveUp) + "D3DERR_NOTAVAILABLE)\n")) << mark.Since();
}
