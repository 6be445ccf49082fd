// The adapter memory that WMI gives as the dialog opens decides the default options: the answer asked ahead
// reaches the defaults, rather than the DirectDraw figure that stands in when WMI gives none.
#include "CSettingsDlg.h"
#include "MonitorNames.h"
#include "SettingsTestSupport.h"
#include "StandInDirect3D.h"

#include "Engine/AdapterInfo.h"

#include <atomic>
#include <memory>

namespace
{
class AdapterMemoryDefaultsTest : public SettingsTest
{
  protected:
    void SetUp() override
    {
        SettingsTest::SetUp();
        // A graphics card of a vendor the defaults know, whose quality the memory alone decides.
        StandInHardware hardware;
        StandInAdapter adapter;
        adapter.modes = {StandInMode(1024, 768), StandInMode(800, 600)};
        adapter.desktop = StandInMode(1024, 768);
        hardware.adapters.push_back(adapter);
        hardware.vendorId = 0x10DE;
        hardware.pixelShaderVersion = D3DPS_VERSION(3, 0);
        hardware.maxTextureWidth = 8192;
        m_System.direct3D = [hardware] { return StandInDirect3D::Create(hardware); };
        SetMonitorNameQuery([](const std::wstring&) { return std::string("Tarnwick Display"); });
    }

    void TearDown() override
    {
        SetMonitorNameQuery(nullptr);
        SetAdapterRamWmiBody(nullptr);
        SettingsTest::TearDown();
    }
};
} // namespace

TEST_F(AdapterMemoryDefaultsTest, TheMemoryWmiGivesAtTheOpeningDecidesTheDefaults)
{
    const struct
    {
        uint32_t megabytes;
        int quality;
        int desktopResolution;
        int format;
    } cases[] = {
        {512, 4, 1, D3DFMT_X8R8G8B8}, {200, 3, 1, D3DFMT_X8R8G8B8}, {100, 2, 0, D3DFMT_X8R8G8B8},
        {64, 1, 0, D3DFMT_X8R8G8B8},  {8, 1, 0, D3DFMT_R5G6B5},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.megabytes);
        auto asked = std::make_shared<std::atomic<int>>(0);
        const uint32_t bytes = c.megabytes << 20;
        SetAdapterRamWmiBody([asked, bytes](HMONITOR, uint32_t* out) {
            ++*asked;
            *out = bytes;
            return S_OK;
        });
        auto dialog = std::make_unique<CSettingsDlg>();
        ASSERT_NE(dialog->Create(nullptr), nullptr);
        EXPECT_EQ(asked->load(), 1) << "asked once, as the dialog opened";
        Node& settings = dialog->GetSettings();
        EXPECT_EQ(settings.Get("GraphicsQuality").GetInt(), c.quality);
        EXPECT_EQ(settings.Get("UseDesktopRes").GetInt(), c.desktopResolution);
        EXPECT_EQ(settings.Get("ModeWidth").GetInt(), 1024);
        EXPECT_EQ(settings.Get("ModeHeight").GetInt(), 768);
        EXPECT_EQ(settings.Get("ModeFormat").GetInt(), c.format);
        DestroyWindow(dialog->m_hWnd);
        dialog.reset();
        DrainQuit();
    }
}
