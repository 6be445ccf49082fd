// A multi-head card whose group device cannot be made: the fallback to one device with additional swap chains, and
// when a swap chain is refused, the line that reports it names the refused call's error.
#include "FakeDirect3D.h"
#include "TestApplication.h"

#include <gtest/gtest.h>
#include <wrl/client.h>

#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

TEST(MultiHeadFallbackLog, TheLineBeforeTheSingleDeviceNamesTheErrorOfTheCallThatFailed)
{
    const struct
    {
        const char* name;
        // Refusals of CreateDevice, one per call: the group device, then the device for the swap chains.
        std::vector<HRESULT> refusals;
        std::vector<std::string> lines;
    } cases[] = {
        // Once creation has begun the second head's display mode cannot be read, so its parameters stay full
        // screen, and the device refuses a full-screen additional swap chain.
        {"the swap chain refused",
         {D3DERR_NOTAVAILABLE},
         {"ERROR: Failed to create multihead device D3DERR_NOTAVAILABLE\n",
          "ERROR: Failed to create additional swap chain\n",
          "ERROR: Failed to create device in multi head mode: D3DERR_INVALIDCALL\n",
          "       Trying to create device when multi head mode is disabled\n", "Using device: "}},
        {"the device for the swap chains refused",
         {D3DERR_NOTAVAILABLE, D3DERR_OUTOFVIDEOMEMORY},
         {"ERROR: Failed to create multihead device D3DERR_NOTAVAILABLE\n",
          "ERROR: Failed to create device in multi head mode: D3DERR_OUTOFVIDEOMEMORY\n",
          "       Trying to create device when multi head mode is disabled\n", "Using device: "}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestApplication app;
        ComPtr<FakeDirect3D9> fake = InstallFake(app);
        // A card of two heads.
        fake->adapterCount = 2;
        fake->adaptersInGroup = 2;
        fake->createFailures = c.refusals;
        FakeDirect3D9* raw = fake.Get();
        fake->displayModeFilter = [raw](UINT adapter) {
            return adapter == 1 && !raw->calls.empty() ? D3DERR_NOTAVAILABLE : S_OK;
        };
        app.fullScreen = true;
        app.m_bMultiHead = true;
        app.m_bBlackScreens = false;
        LogMark mark;
        ASSERT_EQ(app.Create(GetModuleHandleA(nullptr)), S_OK) << mark.Since();
        const std::string log = mark.Since();

        // Group device, one device for the swap chains, then the single device.
        ASSERT_EQ(fake->calls.size(), 3u) << log;
        EXPECT_TRUE(fake->calls[0].behavior & D3DCREATE_ADAPTERGROUP_DEVICE);
        EXPECT_FALSE(fake->calls[1].behavior & D3DCREATE_ADAPTERGROUP_DEVICE);
        EXPECT_FALSE(fake->calls[2].behavior & D3DCREATE_ADAPTERGROUP_DEVICE);
        EXPECT_EQ(fake->calls[2].result, S_OK);
        EXPECT_NE(FindInOrder(log, c.lines), std::string::npos) << log;
        EXPECT_EQ(log.find("multi head mode: S_OK"), std::string::npos) << log;
        EXPECT_FALSE(app.m_bMultiHead);
        EXPECT_EQ(app.m_AdditionalSwapChainCount, 0u);
        EXPECT_TRUE(app.exitCodes.empty());
        app.Cleanup3DEnvironment();
        app.ReleaseDeviceAndDestroyWindow();
    }
}
