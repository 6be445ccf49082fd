#include "CSettingsDlg.h"
#include "MonitorNames.h"
#include "SettingsTestSupport.h"
#include "StandInDirect3D.h"

#include "Engine/AdapterInfo.h"
#include "Engine/Log.h"

#include "Support/StalledQuery.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>

namespace
{
// What one opening of the dialog asked of WMI, by kind.
struct Asked
{
    std::atomic<int> memory{0};
    std::atomic<int> names{0};
};

// The dialog opened over as many adapters as the case has monitors, with WMI answering at once or stalled.
class WmiOpeningTest : public SettingsTest, public testing::WithParamInterface<int>
{
  protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        StandInHardware hardware;
        for (int i = 0; i < Monitors(); ++i)
        {
            StandInAdapter adapter;
            adapter.modes = {StandInMode(1024, 768), StandInMode(800, 600)};
            adapter.desktop = StandInMode(1024, 768);
            adapter.deviceName = "\\\\.\\DISPLAY" + std::to_string(i + 1);
            hardware.adapters.push_back(adapter);
        }
        m_System.direct3D = [hardware] { return StandInDirect3D::Create(hardware); };
    }

    void TearDown() override
    {
        SetEvent(m_pStall->release);
        if (m_pDialog && m_pDialog->IsWindow())
            DestroyWindow(m_pDialog->m_hWnd);
        m_pDialog.reset();
        SetMonitorNameQuery(nullptr);
        SetAdapterRamWmiBody(nullptr);
        SettingsTest::TearDown();
    }

    int Monitors() const { return GetParam(); }

    // Each kind of question answers at once or stalls until the test lets it go; every one is counted.
    void Answer(bool stallMemory, bool stallNames)
    {
        std::shared_ptr<Stall> stall = m_pStall;
        std::shared_ptr<Asked> asked = m_pAsked;
        SetAdapterRamWmiBody([stall, asked, stallMemory](HMONITOR, uint32_t* bytes) {
            ++asked->memory;
            ++stall->asked;
            if (stallMemory)
                WaitForSingleObject(stall->release, 30000);
            *bytes = 256u << 20;
            ++stall->finished;
            return S_OK;
        });
        SetMonitorNameQuery([stall, asked, stallNames](const std::wstring&) {
            ++asked->names;
            ++stall->asked;
            if (stallNames)
                WaitForSingleObject(stall->release, 30000);
            ++stall->finished;
            return std::string("Tarnwick Display");
        });
    }

    // Opens the dialog; returns how long that took.
    long long Open()
    {
        m_LogStart = g_MainLog.GetText().size();
        const Clock::time_point start = Clock::now();
        m_pDialog = std::make_unique<CSettingsDlg>();
        EXPECT_NE(m_pDialog->Create(nullptr), nullptr);
        return MillisecondsSince(start);
    }

    void Close()
    {
        DestroyWindow(m_pDialog->m_hWnd);
        m_pDialog.reset();
        DrainQuit();
    }

    // Lines logged since the opening that hold the text.
    int LoggedSinceOpening(const std::string& text) const
    {
        const std::string log = g_MainLog.GetText();
        int count = 0;
        for (size_t at = log.find(text, std::min(m_LogStart, log.size())); at != std::string::npos;
             at = log.find(text, at + text.size()))
            ++count;
        return count;
    }

    int ShownNames() const
    {
        int shown = 0;
        for (unsigned i = 0; i < m_pDialog->GetMonitorCount(); ++i)
            shown += std::string(m_pDialog->GetMonitor(i).monitorName) == "Tarnwick Display" ? 1 : 0;
        return shown;
    }

    void ReleaseAndWaitForTheAbandoned() { EXPECT_TRUE(m_pStall->ReleaseAndWaitForTheAbandoned()); }

    // What opening the dialog takes on this machine when WMI answers at once; also checks what that opening shows.
    long long Baseline()
    {
        Answer(false, false);
        const long long baseline = Open();
        EXPECT_EQ(m_pAsked->memory.load(), 1);
        EXPECT_EQ(m_pAsked->names.load(), Monitors()) << "each monitor's name asked once, ahead, and taken";
        EXPECT_EQ(m_pDialog->GetMonitorCount(), static_cast<unsigned>(Monitors()));
        EXPECT_EQ(ShownNames(), Monitors());
        Close();
        m_pAsked = std::make_shared<Asked>();
        return baseline;
    }

    const std::string kWaitedOut = "within " + std::to_string(kWmiQueryTimeoutMs) + " ms";
    const std::string kAbandoned = "is abandoned";
    std::shared_ptr<Stall> m_pStall = std::make_shared<Stall>();
    std::shared_ptr<Asked> m_pAsked = std::make_shared<Asked>();
    std::unique_ptr<CSettingsDlg> m_pDialog;
    size_t m_LogStart = 0;
};

TEST_P(WmiOpeningTest, StalledWmiHoldsTheOpeningForOneDeadlineWhateverTheMonitors)
{
    const long long baseline = Baseline();

    Answer(true, true);
    const long long waited = Open();
    // Every question of the opening was asked, each once: none was asked again after the deadline.
    EXPECT_EQ(m_pAsked->memory.load(), 1);
    EXPECT_EQ(m_pAsked->names.load(), Monitors());
    EXPECT_EQ(m_pDialog->GetMonitorCount(), static_cast<unsigned>(Monitors()));
    EXPECT_EQ(ShownNames(), 0) << "no late answer is shown";
    // At most the first question is waited for up to the deadline; every later one finds it passed and is given up
    // without a wait.
    EXPECT_LE(LoggedSinceOpening(kWaitedOut), 1);
    EXPECT_EQ(LoggedSinceOpening(kAbandoned), 1 + Monitors());
    EXPECT_LT(waited, static_cast<long long>(kWmiQueryTimeoutMs) + 3 * baseline + kSlack)
        << Monitors() << " monitors, " << baseline << " ms without a stall";
    Close();
    ReleaseAndWaitForTheAbandoned();
}

INSTANTIATE_TEST_SUITE_P(Monitors, WmiOpeningTest, testing::Values(2, 4),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param); });

// Names that answered while the adapter memory stalled are shown: they were asked with it, not after it.
class WmiOpeningNamesTest : public WmiOpeningTest
{
};

TEST_P(WmiOpeningNamesTest, NamesThatAnsweredInTimeAreShownAfterTheMemoryWaitRanOut)
{
    Answer(true, false);
    Open();
    EXPECT_EQ(m_pAsked->memory.load(), 1);
    EXPECT_EQ(m_pAsked->names.load(), Monitors());
    EXPECT_EQ(ShownNames(), Monitors());
    EXPECT_LE(LoggedSinceOpening(kWaitedOut), 1);
    EXPECT_EQ(LoggedSinceOpening(kAbandoned), 1) << "only the adapter memory is given up";
    Close();
    ReleaseAndWaitForTheAbandoned();
}

INSTANTIATE_TEST_SUITE_P(Monitors, WmiOpeningNamesTest, testing::Values(2),
                         [](const testing::TestParamInfo<int>& info) { return std::to_string(info.param); });
} // namespace
