// A reset that keeps failing, as the device state cache and the frame see it: one line for the first failure and for
// each change of result, one line with the count once a reset works, the pause after every failure; and a render
// whose reset the application gives up on fails like any other failed render and ends the loop.
#include "LoopTestApplication.h"
#include "RefusingDevice.h"
#include "TestApplication.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
// The frame's application, giving the device up after so many refused resets.
class GivingUpApplication : public LoopTestApplication
{
  public:
    HRESULT RestoreDeviceObjects() override
    {
        ++restoreCalls;
        if (CDeviceStateCache::GetInstance()->ResetDevice(&m_d3dpp))
            return S_OK;
        return restoreCalls >= givingUpAt ? D3DAPPERR_RESETFAILED : S_OK;
    }
    int givingUpAt = 5;
};

int CountOf(const std::string& text, const std::string& part)
{
    int count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++count;
    return count;
}
} // namespace

TEST(DeviceResetFailure, TheLogHasTheFirstFailureEachNewResultAndTheCountOnceAResetWorks)
{
    TestApplication app;
    ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    {
        RefusingDevice device;
        LogMark mark;
        for (int i = 0; i < 100; ++i)
            EXPECT_FALSE(cache->ResetDevice(&app.m_d3dpp));
        device.result = D3DERR_DRIVERINTERNALERROR;
        for (int i = 0; i < 50; ++i)
            EXPECT_FALSE(cache->ResetDevice(&app.m_d3dpp));
        EXPECT_EQ(D3DERR_DRIVERINTERNALERROR, cache->GetLastResetResult());
        EXPECT_EQ(150u, cache->GetResetFailures());
        EXPECT_EQ(std::vector<DWORD>(150, 500u), device.waits) << "half a second after every failure";
        device.result = S_OK;
        EXPECT_TRUE(cache->ResetDevice(&app.m_d3dpp));
        EXPECT_EQ(150u, device.waits.size()) << "no pause after a reset that worked";
        EXPECT_EQ(S_OK, cache->GetLastResetResult());
        EXPECT_EQ(0u, cache->GetResetFailures());
        const std::string log = mark.Since();
        EXPECT_EQ(1, CountOf(log, "FAILED to reset device: D3DERR_NOTAVAILABLE\n")) << log;
        EXPECT_EQ(1, CountOf(log, "FAILED to reset device: D3DERR_DRIVERINTERNALERROR\n")) << log;
        EXPECT_EQ(1, CountOf(log, "Device reset after 150 failed attempts\n")) << log;
        EXPECT_EQ(3, CountOf(log, "\n")) << log;

        // The next run of failures is logged again from its first.
        LogMark again;
        device.result = D3DERR_NOTAVAILABLE;
        EXPECT_FALSE(cache->ResetDevice(&app.m_d3dpp));
        EXPECT_EQ(1, CountOf(again.Since(), "FAILED to reset device: D3DERR_NOTAVAILABLE\n")) << again.Since();
    }
    app.Cleanup3DEnvironment();
    app.ReleaseDeviceAndDestroyWindow();
}

using DeviceGivenUp = RealTimeLoopTest;

TEST_F(DeviceGivenUp, ARenderWhoseResetIsGivenUpFailsAndEndsTheLoop)
{
    GivingUpApplication app;
    ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK);
    RefusingDevice device;
    device.Install(app);
    app.m_fFrameCap = 100000.0f;
    app.onIdle = [&]() {
        // The watchdog of a loop that would never end.
        if (app.idleCalls > 5000)
            PostQuitMessage(0);
    };
    EXPECT_EQ(0, app.Run());
    EXPECT_EQ(5, app.restoreCalls);
    EXPECT_LE(app.idleCalls, 5000);
    EXPECT_EQ(nullptr, app.m_pd3dDevice) << "closed as any failed render closes";
    EXPECT_EQ(1, app.finalCleanupCalls);
    EXPECT_FALSE(app.m_bActive);
}
