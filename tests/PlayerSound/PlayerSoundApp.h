#pragma once
// The player as it starts, for the tests of its sound: its own settings defaults and sound set-up, on a window of
// the test, with the registry values under a key of the test's own, and the real DirectSound device whose every
// mixed sample the test device writes to a file.
#include "CTarnwickApp.h"

#include "Engine/SoundDevice.h"
#include "Sound/SoundTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

class SoundApp : public CTarnwickApp
{
  public:
    SoundApp(HWND window, const char* makerKey) : CTarnwickApp(std::string())
    {
        m_hWnd = window;
        m_Locations.registryRoot = HKEY_CURRENT_USER;
        m_Locations.makerKey = makerKey;
        SetDefaultSettings();
    }
};

// Each test gets a fresh window and key; the application goes before the device, which the test may have opened
// through it.
class PlayerSoundFixture : public testing::Test
{
  protected:
    explicit PlayerSoundFixture(const char* makerKey) : m_MakerKey(makerKey) {}

    void SetUp() override
    {
        if (CapturePath().empty())
            GTEST_SKIP() << "no test sound device (TARNWICK_SOUND_CAPTURE unset)";
        window = std::make_unique<TestWindow>(64, 64);
        RegDeleteTreeA(HKEY_CURRENT_USER, m_MakerKey);
    }
    void TearDown() override
    {
        // The application goes first: its music player and sounds hold buffers of the device.
        app.reset();
        ReleaseDirectSound();
        window.reset();
        RegDeleteTreeA(HKEY_CURRENT_USER, m_MakerKey);
    }

    SoundApp& MakeApp()
    {
        app = std::make_unique<SoundApp>(window->GetHwnd(), m_MakerKey);
        return *app;
    }

    void StorePlaylist(const std::string& text)
    {
        const std::string key = std::string(m_MakerKey) + "\\Tarnwick 3D Screensaver";
        HKEY handle = nullptr;
        ASSERT_EQ(ERROR_SUCCESS,
                  RegCreateKeyExA(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &handle, nullptr));
        RegSetValueExA(handle, "PlayList", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
        RegCloseKey(handle);
    }

    // One frame's update at t seconds of the application clock.
    void Frame(double seconds)
    {
        app->m_SceneTimer.SetTime(static_cast<float>(seconds));
        app->UpdateScene();
    }

    std::unique_ptr<TestWindow> window;
    std::unique_ptr<SoundApp> app;

  private:
    const char* m_MakerKey;
};
