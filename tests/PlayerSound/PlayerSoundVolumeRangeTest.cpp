// Volumes written into the registry by hand, outside the 0-100 the settings program writes, on the real DirectSound
// device: the sounds and the music fade in to the volume held to the range, and the monitor notices give back the
// same.
#include "CTarnwickApp.h"

#include "Engine/CMusicPlayer.h"
#include "Engine/CMusicTrack.h"
#include "Engine/SoundDevice.h"
#include "Engine/SoundObject.h"
#include "Sound/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace
{
const char* const kRangeMakerKey = "Software\\TarnwickTests\\PlayerSoundRange";

class RangeApp : public CTarnwickApp
{
  public:
    explicit RangeApp(HWND window) : CTarnwickApp(std::string())
    {
        m_hWnd = window;
        m_Locations.registryRoot = HKEY_CURRENT_USER;
        m_Locations.makerKey = kRangeMakerKey;
    }
};

void StoreText(const char* name, const std::string& text)
{
    const std::string key = std::string(kRangeMakerKey) + "\\Tarnwick 3D Screensaver";
    HKEY handle = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr));
    RegSetValueExA(handle, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>(text.size() + 1));
    RegCloseKey(handle);
}

struct RangeCase
{
    const char* name;
    int storedMusic;
    int storedSounds;
    int music;
    int sounds;
};

class PlayerSoundVolumeRange : public testing::TestWithParam<RangeCase>
{
  protected:
    void SetUp() override
    {
        if (CapturePath().empty())
            GTEST_SKIP() << "no test sound device (TARNWICK_SOUND_CAPTURE unset)";
        window = std::make_unique<TestWindow>(64, 64);
        RegDeleteTreeA(HKEY_CURRENT_USER, kRangeMakerKey);
    }
    void TearDown() override
    {
        app.reset();
        ReleaseDirectSound();
        window.reset();
        RegDeleteTreeA(HKEY_CURRENT_USER, kRangeMakerKey);
    }
    void Frame(double seconds)
    {
        app->m_SceneTimer.SetTime(static_cast<float>(seconds));
        app->UpdateScene();
    }

    std::unique_ptr<TestWindow> window;
    std::unique_ptr<RangeApp> app;
};
} // namespace

TEST_P(PlayerSoundVolumeRange, TheFadeAndTheMonitorNoticesUseTheVolumesHeldToTheRange)
{
    const RangeCase& c = GetParam();
    StoreText("MusicVolumePercentage", "2: " + std::to_string(c.storedMusic));
    StoreText("SoundsVolumePercentage", "2: " + std::to_string(c.storedSounds));
    app = std::make_unique<RangeApp>(window->GetHwnd());
    app->ReadSettings();
    ASSERT_EQ(app->GetSettingInt("MusicVolumePercentage"), c.storedMusic) << "the hand-written value was read";
    ASSERT_EQ(app->GetSettingInt("SoundsVolumePercentage"), c.storedSounds);
    app->InitSound();
    ASSERT_TRUE(app->m_bSoundInitialised) << "DirectSound opened on the test device";
    ASSERT_TRUE(app->m_bMusicInitialised);
    CMusicPlayer* music = app->GetMusicPlayer();
    ASSERT_NE(music, nullptr);
    ASSERT_EQ(music->GetTrackCount(), 1);
    CMusicTrack* track = music->GetTrack(0);

    // A new sound takes the configured volume.
    SoundObject* sound = app->CreateSound("TONE1S.OGG", false, false);
    ASSERT_NE(sound, nullptr);
    ASSERT_TRUE(sound->HasBuffer());
    EXPECT_EQ(sound->GetVolume(), c.sounds);

    Frame(0.0);
    EXPECT_EQ(music->GetVolume(), 0u);
    // Half-way: the sounds at half their volume, the music along the quarter sine.
    Frame(1.5);
    EXPECT_EQ(sound->GetVolume(), c.sounds / 2);
    EXPECT_EQ(music->GetVolume(),
              static_cast<unsigned>(static_cast<int>(static_cast<float>(c.music) * std::sin(0.25f * 3.14159265f))));
    // The end of the fade: both at their volume, the built-in track within its 0..40.
    Frame(3.2);
    EXPECT_EQ(sound->GetVolume(), c.sounds);
    EXPECT_EQ(music->GetVolume(), static_cast<unsigned>(c.music));
    EXPECT_EQ(track->GetVolume(), CMusicTrack::MapVolume(c.music, 0, 40));

    // The monitor goes off and comes back: silence, then the same volumes again.
    app->OnUserMessage(window->GetHwnd(), WM_USER, 1, 0);
    EXPECT_EQ(sound->GetVolume(), 0);
    EXPECT_EQ(music->GetVolume(), 0u);
    app->OnUserMessage(window->GetHwnd(), WM_USER, 0, 0);
    EXPECT_EQ(sound->GetVolume(), c.sounds);
    EXPECT_EQ(music->GetVolume(), static_cast<unsigned>(c.music));
    EXPECT_EQ(track->GetVolume(), CMusicTrack::MapVolume(c.music, 0, 40));
    music->StopNow();
}

INSTANTIATE_TEST_SUITE_P(Cases, PlayerSoundVolumeRange,
                         testing::Values(RangeCase{"belowTheRange", -40, -30, 0, 0},
                                         RangeCase{"aboveTheRange", 250, 180, 100, 100},
                                         RangeCase{"inTheRange", 50, 60, 50, 60}),
                         [](const testing::TestParamInfo<RangeCase>& info) { return std::string(info.param.name); });
