// Percentages written into the registry by hand, outside the 0-100 the settings program writes: the gamma control
// and the volumes are held to the range at every read, and the value is reported once.
#include "ShellTestApp.h"

#include "Engine/IShellMusicPlayer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Records each volume in call order, so a test can check the whole sequence and not just the last
// value.
class VolumeRecorder : public IShellMusicPlayer
{
  public:
    void Stop(bool) override {}
    void SetVolume(int percent) override { volumes.push_back(percent); }
    void ToggleMute() override {}
    std::vector<int> volumes;
};

// The search goes on one character after each hit, so overlapping matches would count too. The log
// lines looked for here cannot overlap themselves.
size_t CountOf(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// One stored registry text, the gamma factor expected from it and the log line it must cause. A
// null line means that no report about the setting may appear.
struct GammaCase
{
    const char* name;
    const char* stored;
    float factor;
    const char* reported;
};

// The shell is made in the test body and not in SetUp, because the stored value has to be in the
// registry before Create runs.
class ShellGammaRange : public testing::TestWithParam<GammaCase>
{
  protected:
    void SetUp() override { m_pPlaces = std::make_unique<ShellPlaces>(); }
    void TearDown() override
    {
        // The shell is missing if the test ended before making it. Otherwise its window and device
        // go first, and the places it read its settings from go last.
        if (m_pApp)
        {
            if (m_pApp->m_hWnd)
                SendMessageA(m_pApp->m_hWnd, WM_CLOSE, 0, 0);
            m_pApp->ReleaseDeviceAndDestroyWindow();
            DrainShellMessages();
            m_pApp.reset();
        }
        m_pPlaces.reset();
    }

    std::unique_ptr<ShellPlaces> m_pPlaces;
    std::unique_ptr<ShellTestApp> m_pApp;
};
} // namespace

TEST_P(ShellGammaRange, TheGammaControlIsHeldToTheSettingsProgramsRange)
{
    const GammaCase& c = GetParam();
    m_pPlaces->SetProduct("GammaControl", c.stored);
    m_pApp = std::make_unique<ShellTestApp>("/s");
    m_pApp->m_dwCreationWidth = 320;
    m_pApp->m_dwCreationHeight = 240;
    // Taken just before Create, so the count covers the reads made during creation and nothing
    // logged earlier.
    ShellLogMark mark;
    ASSERT_EQ(m_pApp->Create(GetModuleHandleA(nullptr)), S_OK);
    EXPECT_FLOAT_EQ(m_pApp->m_GammaFactor, c.factor);
    const std::string log = mark.Since();
    // The count must be exactly 1: none would mean a silent correction, and more would mean a
    // report at each read.
    if (c.reported)
        EXPECT_EQ(CountOf(log, c.reported), 1u) << log;
    else
        EXPECT_EQ(log.find("\"GammaControl\" is"), std::string::npos) << log;
}

// The rows fit a factor of 0.5 + percent / 100: -60 is held to 0 and gives 0.5, 400 is held to 100
// and gives 1.5, and 80 gives 1.3. The name function makes each row readable in the test output.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShellGammaRange,
    testing::Values(GammaCase{"belowTheRange", "2: -60", 0.5f,
                              "Error: Setting \"GammaControl\" is -60, outside 0-100; 0 is used\n"},
                    GammaCase{"aboveTheRange", "2: 400", 1.5f,
                              "Error: Setting \"GammaControl\" is 400, outside 0-100; 100 is used\n"},
                    GammaCase{"inTheRange", "2: 80", 1.3f, nullptr}),
    [](const testing::TestParamInfo<GammaCase>& info) { return std::string(info.param.name); });

struct VolumeCase
{
    const char* name;
    int stored;
    int used;
};

class ShellMusicVolumeRange : public testing::TestWithParam<VolumeCase>
{
};

// The frame's monitor-on notice gives the music the user's volume back; the monitor-off notice silences it.
TEST_P(ShellMusicVolumeRange, TheMonitorNoticeGivesTheMusicAVolumeInTheRange)
{
    const VolumeCase& c = GetParam();
    ShellPlaces places;
    ShellTestApp app("/s");
    VolumeRecorder music;
    // The recorder is a local declared after the shell, so it is destroyed first. The pointer is
    // cleared again below, before the shell could reach a recorder that is gone.
    app.m_pMusicPlayer = &music;
    app.m_Settings.Get("MusicVolumePercentage") = NodeValue(c.stored);
    ShellLogMark mark;
    // Each round sends the off notice (1) and then the on notice (0). For a stored 250 the
    // recorder must hold 0, 100, 0, 100, 0, 100, and the three restores read the same wrong value
    // three times.
    for (int round = 0; round < 3; ++round)
    {
        app.OnUserMessage(nullptr, WM_USER, 1, 0);
        app.OnUserMessage(nullptr, WM_USER, 0, 0);
    }
    app.m_pMusicPlayer = nullptr;
    EXPECT_EQ(music.volumes, (std::vector<int>{0, c.used, 0, c.used, 0, c.used}));
    EXPECT_EQ(app.GetSettingPercent("MusicVolumePercentage"), c.used);
    EXPECT_EQ(app.GetSettingInt("MusicVolumePercentage"), c.stored) << "the stored value itself stays";
    // Said once however often it is read, and said again for another wrong value.
    const std::string said = "Error: Setting \"MusicVolumePercentage\" is " + std::to_string(c.stored) +
                             ", outside 0-100; " + std::to_string(c.used) + " is used\n";
    // A value in the range is used as it stands, so stored equals used and no line is expected.
    EXPECT_EQ(CountOf(mark.Since(), said), c.stored == c.used ? 0u : 1u) << mark.Since();
    if (c.stored != c.used)
    {
        // Doubling gives a new wrong value on the same side of the range: -40 becomes -80 and 250
        // becomes 500. The percentage used stays the same while the report count goes from 1 to 2.
        app.m_Settings.Get("MusicVolumePercentage") = NodeValue(c.stored * 2);
        EXPECT_EQ(app.GetSettingPercent("MusicVolumePercentage"), c.used);
        EXPECT_EQ(CountOf(mark.Since(), "Error: Setting \"MusicVolumePercentage\""), 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ShellMusicVolumeRange,
                         testing::Values(VolumeCase{"belowTheRange", -40, 0}, VolumeCase{"aboveTheRange", 250, 100},
                                         VolumeCase{"bottomOfTheRange", 0, 0}, VolumeCase{"topOfTheRange", 100, 100},
                                         VolumeCase{"inTheRange", 35, 35}),
                         [](const testing::TestParamInfo<VolumeCase>& info) { return std::string(info.param.name); });

struct ReportSequenceCase
{
    const char* name;
    std::vector<int> stored;
    // The values reported, in order; one line each.
    std::vector<int> reported;
};

class ShellPercentReports : public testing::TestWithParam<ReportSequenceCase>
{
};

// A wrong value is reported when it differs from the last one reported for the name; a value in the range between
// two reads of the same wrong value does not make it new again.
TEST_P(ShellPercentReports, EachNewWrongValueIsReportedOnce)
{
    const ReportSequenceCase& c = GetParam();
    ShellPlaces places;
    ShellTestApp app("/s");
    ShellLogMark mark;
    for (int stored : c.stored)
    {
        // Written straight into the settings in memory, so the same shell sees the whole sequence
        // and keeps what it last reported.
        app.m_Settings.Get("SoundsVolumePercentage") = NodeValue(stored);
        EXPECT_EQ(app.GetSettingPercent("SoundsVolumePercentage"), std::clamp(stored, 0, 100)) << stored;
    }
    std::string expected;
    for (int value : c.reported)
        expected += "Error: Setting \"SoundsVolumePercentage\" is " + std::to_string(value) + ", outside 0-100; " +
                    std::to_string(std::clamp(value, 0, 100)) + " is used\n";
    std::string said;
    const std::string log = mark.Since();
    // Collects each whole setting report, line end included, in log order. Matching only the
    // common start means that a report about another setting would fail the comparison too.
    for (size_t at = log.find("Error: Setting "); at != std::string::npos; at = log.find("Error: Setting ", at + 1))
        said += log.substr(at, log.find('\n', at) - at + 1);
    EXPECT_EQ(said, expected);
}

// Only the last reported value counts: -40, 250, -40 gives three lines, but -40, 35, -40 gives
// one, because 35 is never reported and -40 is still the last.
INSTANTIATE_TEST_SUITE_P(Sequences, ShellPercentReports,
                         testing::Values(ReportSequenceCase{"aThenBThenA", {-40, 250, -40}, {-40, 250, -40}},
                                         ReportSequenceCase{"aThenInRangeThenA", {-40, 35, -40}, {-40}},
                                         ReportSequenceCase{"aThenARepeated", {250, 250, 250}, {250}},
                                         ReportSequenceCase{"inRangeOnly", {0, 35, 100}, {}}),
                         [](const testing::TestParamInfo<ReportSequenceCase>& info) {
                             return std::string(info.param.name);
                         });
