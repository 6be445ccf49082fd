#include "CSettingsDlg.h"
#include "MonitorNames.h"
#include "SettingsStore.h"
#include "SettingsTestSupport.h"

#include "Engine/AdapterInfo.h"

#include "Support/StalledQuery.h"

#include <atomic>
#include <chrono>
#include <memory>

namespace
{
DISPLAY_DEVICEA MonitorDevice(const char* deviceId)
{
    DISPLAY_DEVICEA device = {};
    device.cb = sizeof(device);
    lstrcpynA(device.DeviceID, deviceId, sizeof(device.DeviceID));
    return device;
}

class WmiWaitTest : public SettingsTest
{
  protected:
    void TearDown() override
    {
        SetEvent(m_pStall->release);
        SetMonitorNameQuery(nullptr);
        SetAdapterRamWmiBody(nullptr);
        SettingsTest::TearDown();
    }

    void StallBothQueries()
    {
        std::shared_ptr<Stall> stall = m_pStall;
        SetMonitorNameQuery([stall](const std::wstring&) {
            ++stall->asked;
            WaitForSingleObject(stall->release, 30000);
            ++stall->finished;
            return std::string("late name");
        });
        SetAdapterRamWmiBody([stall](HMONITOR, uint32_t* bytes) {
            ++stall->asked;
            WaitForSingleObject(stall->release, 30000);
            *bytes = 1u << 30;
            ++stall->finished;
            return S_OK;
        });
    }

    void ReleaseAndWaitForTheAbandoned() { EXPECT_TRUE(m_pStall->ReleaseAndWaitForTheAbandoned()); }

    std::shared_ptr<Stall> m_pStall = std::make_shared<Stall>();
};

TEST_F(WmiWaitTest, MonitorNameQueryGetsTheHardwareTokenAndItsAnswer)
{
    auto token = std::make_shared<std::wstring>();
    SetMonitorNameQuery([token](const std::wstring& asked) {
        *token = asked;
        return std::string("Tarnwick Display");
    });
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(QueryMonitorNames(MonitorDevice("MONITOR\\ABC1234\\{4d36e96e-e325-11ce-bfc1-08002be10318}\\0001")),
              "Tarnwick Display");
    EXPECT_EQ(*token, L"ABC1234");
    EXPECT_LT(MillisecondsSince(start), static_cast<long long>(kWmiQueryTimeoutMs));
    // A device id without a token asks nothing.
    token->clear();
    EXPECT_EQ(QueryMonitorNames(MonitorDevice("NOTOKEN")), "");
    EXPECT_EQ(*token, L"");
}

TEST_F(WmiWaitTest, StalledMonitorNameQueryIsAbandonedAfterTheBound)
{
    StallBothQueries();
    const Clock::time_point start = Clock::now();
    EXPECT_EQ(QueryMonitorNames(MonitorDevice("MONITOR\\ABC1234\\x\\0001")), "");
    const long long waited = MillisecondsSince(start);
    EXPECT_EQ(m_pStall->asked.load(), 1);
    EXPECT_GE(waited, static_cast<long long>(kWmiQueryTimeoutMs) - 50);
    EXPECT_LT(waited, kWmiQueryTimeoutMs + kSlack);
    ReleaseAndWaitForTheAbandoned();
}

TEST_F(WmiWaitTest, StalledAdapterMemoryQueryFallsBackWithinTheBound)
{
    // DirectDraw's figure, what stands in when WMI gives none.
    SetAdapterRamWmiBody([](HMONITOR, uint32_t*) { return E_FAIL; });
    const uint32_t fallback = QueryAdapterVideoMemory();
    ASSERT_NE(fallback, 1u << 30) << "the stalled query's late answer must differ from the fallback";

    // The call also creates Direct3D, reads the registry and asks DirectDraw, which a slow machine takes seconds
    // for: it is not timed. That the stalled query was abandoned at its bound shows in the query itself, which has
    // not finished when the call returns (it would have after 30 s of waiting).
    StallBothQueries();
    const uint32_t bytes = QueryAdapterVideoMemory();
    EXPECT_EQ(m_pStall->finished.load(), 0) << "the stalled query was waited out";
    EXPECT_EQ(m_pStall->asked.load(), 1);
    EXPECT_EQ(bytes, fallback) << "the late answer is not taken";
    ReleaseAndWaitForTheAbandoned();
}

TEST_F(WmiWaitTest, DialogOpensWhileWmiStalls)
{
    // What opening the dialog takes on this machine when WMI answers at once.
    SetMonitorNameQuery([](const std::wstring&) { return std::string("Tarnwick Display"); });
    SetAdapterRamWmiBody([](HMONITOR, uint32_t* bytes) {
        *bytes = 256u << 20;
        return S_OK;
    });
    Clock::time_point start = Clock::now();
    auto dialog = std::make_unique<CSettingsDlg>();
    ASSERT_NE(dialog->Create(nullptr), nullptr);
    const long long baseline = MillisecondsSince(start);
    DestroyWindow(dialog->m_hWnd);
    DrainQuit();

    StallBothQueries();
    start = Clock::now();
    dialog = std::make_unique<CSettingsDlg>();
    ASSERT_NE(dialog->Create(nullptr), nullptr);
    const long long waited = MillisecondsSince(start);
    const int asked = m_pStall->asked.load();
    EXPECT_GE(asked, 1);
    // The questions of the opening share one deadline: however many were asked, they hold the dialog for it once.
    EXPECT_LT(waited, static_cast<long long>(kWmiQueryTimeoutMs) + 3 * baseline + kSlack)
        << asked << " queries, " << baseline << " ms without a stall";
    DestroyWindow(dialog->m_hWnd);
    dialog.reset();
    ReleaseAndWaitForTheAbandoned();
}
} // namespace
