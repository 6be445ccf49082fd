// The player's own settings defaults as the shell reads them: a first start with nothing stored, the user's stored
// values over them, and a reload once the adapter is known.
#include "CTarnwickApp.h"

#include "Shell/ShellTestApp.h"

#include <gtest/gtest.h>

namespace
{
// The real application; only the adapter is told, where a case needs one.
class SettingsApp : public CTarnwickApp
{
  public:
    SettingsApp() : CTarnwickApp(std::string()) {}
    AdapterFacts ReadAdapterFacts() override { return adapter ? *adapter : CTarnwickApp::ReadAdapterFacts(); }

    const AdapterFacts* adapter = nullptr;
};
} // namespace

TEST(PlayerSettings, AFirstStartTakesTheDefaultsBeforeTheDeviceExists)
{
    ShellPlaces places;
    SettingsApp app;
    ASSERT_EQ(app.m_pd3dDevice, nullptr);
    app.ReadSettings();
    // No device yet: the adapter reads as zeros, whatever the machine.
    EXPECT_EQ(app.GetSettingInt("GraphicsQuality"), 0);
    EXPECT_EQ(app.GetSettingInt("UseDesktopRes"), 0);
    EXPECT_EQ(app.GetSettingInt("ModeWidth"), 800);
    EXPECT_EQ(app.GetSettingInt("ModeHeight"), 600);
    const bool littleMemory = (app.GetTotalVideoMemory() >> 20) < 16;
    EXPECT_EQ(app.GetSettingInt("ModeFormat"), littleMemory ? D3DFMT_R5G6B5 : D3DFMT_X8R8G8B8);
    // The valley's own volumes replace the shell's.
    EXPECT_EQ(app.GetSettingInt("MusicVolumePercentage"), 60);
    EXPECT_EQ(app.GetSettingInt("SoundsVolumePercentage"), 80);
    EXPECT_EQ(app.GetSettingInt("CameraRockingPercentage"), 100);
    // The shell's own defaults are there underneath.
    EXPECT_EQ(app.GetSettingInt("HighQualityTextures"), 1);
    EXPECT_EQ(app.GetSettingInt("MonitorAspectRatio"), 4);
}

TEST(PlayerSettings, StoredValuesWinAndAReloadDecidesFromTheKnownAdapter)
{
    ShellPlaces places;
    places.SetProduct("MusicVolumePercentage", "2: 35");
    places.SetProduct("CameraRockingPercentage", "2: 0");
    SettingsApp app;
    app.ReadSettings();
    EXPECT_EQ(app.GetSettingInt("MusicVolumePercentage"), 35);
    EXPECT_EQ(app.GetSettingInt("CameraRockingPercentage"), 0);
    EXPECT_EQ(app.GetSettingInt("SoundsVolumePercentage"), 80);
    EXPECT_EQ(app.GetSettingInt("GraphicsQuality"), 0);

    // The reload message comes once the device runs: the same reading now sees the adapter.
    CTarnwickApp::AdapterFacts adapter;
    adapter.vendor = 0x10DE;
    adapter.pixelShaderVersion = 30;
    adapter.videoMemoryMiB = 512;
    adapter.maxTextureWidth = 8192;
    app.adapter = &adapter;
    app.ReadSettings();
    EXPECT_EQ(app.GetSettingInt("GraphicsQuality"), 4);
    EXPECT_EQ(app.GetSettingInt("UseDesktopRes"), 1);
    EXPECT_EQ(app.GetSettingInt("ModeWidth"), 1024);
    EXPECT_EQ(app.GetSettingInt("MusicVolumePercentage"), 35);

    // A quality the user stored holds over the adapter's.
    places.SetProduct("GraphicsQuality", "2: 1");
    app.ReadSettings();
    EXPECT_EQ(app.GetSettingInt("GraphicsQuality"), 1);
}
