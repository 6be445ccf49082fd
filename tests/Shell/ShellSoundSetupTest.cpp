// The shell's sound set-up through its sound calls: which DirectSound openings the settings allow, what a
// missing device turns off, the listener's scale from the metre markers, and the music player's life.
#include "ShellTestApp.h"

#include "Engine/IShellMusicPlayer.h"
#include "Engine/RegistryUtils.h"
#include "Engine/SoundObject.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
// The shell deletes its music player, so the counts are kept by reference in the fixture, where
// they can still be read after the player is gone.
class CountedMusic : public IShellMusicPlayer
{
  public:
    CountedMusic(int& destroyed, std::vector<bool>& stops) : m_Destroyed(destroyed), m_Stops(stops) {}
    ~CountedMusic() override { ++m_Destroyed; }
    void Stop(bool fade) override { m_Stops.push_back(fade); }
    void SetVolume(int) override {}
    void ToggleMute() override {}

  private:
    int& m_Destroyed;
    std::vector<bool>& m_Stops;
};
} // namespace

// The shell's sound calls are replaced by functions that count and answer as the fixture's flags
// say, so no test depends on a real sound device.
class ShellSoundSetup : public testing::Test
{
  protected:
    void SetUp() override
    {
        m_pPlaces = std::make_unique<ShellPlaces>();
        m_pApp = std::make_unique<ShellTestApp>("/s");
        m_pApp->m_dwCreationWidth = 320;
        m_pApp->m_dwCreationHeight = 240;
        // The flag is read when the call is made and not when the function is installed, so a test
        // can still change it before Start.
        m_pApp->m_Sound.initDirectSound = [this](HWND) {
            ++m_InitCalls;
            return m_bDeviceWorks ? S_OK : E_FAIL;
        };
        m_pApp->m_Sound.setDistanceFactor = [this](float factor) {
            m_Factors.push_back(factor);
            return m_bFactorWorks ? S_OK : E_INVALIDARG;
        };
        m_pApp->m_Sound.updateSoundObjects = [this]() { ++m_Updates; };
        m_pApp->m_Sound.toggleMuteAll = [this]() { ++m_MuteToggles; };
        // Ownership of the new player passes to the shell, which destroys it when the sound is
        // released.
        m_pApp->m_Sound.createMusicPlayer = [this]() { return new CountedMusic(m_MusicDestroyed, m_MusicStops); };
    }

    // The shell goes before the places it works in. The counters are fixture members, so the
    // player's destructor can still write to them while the shell closes.
    void TearDown() override
    {
        CloseShell(m_pApp);
        m_pPlaces.reset();
        EXPECT_EQ(SoundObject::GetLoadingProgressHandler(), nullptr) << "a destroyed shell is no handler";
    }

    // A failed ASSERT leaves only this function. The calling test goes on with its next line.
    void Start() { ASSERT_EQ(m_pApp->Create(GetModuleHandleA(nullptr)), S_OK); }

    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    std::unique_ptr<ShellPlaces> m_pPlaces;
    std::unique_ptr<ShellTestApp> m_pApp;
    bool m_bDeviceWorks = true;
    bool m_bFactorWorks = true;
    int m_InitCalls = 0;
    int m_Updates = 0;
    int m_MuteToggles = 0;
    int m_MusicDestroyed = 0;
    std::vector<bool> m_MusicStops;
    std::vector<float> m_Factors;
};

TEST_F(ShellSoundSetup, WithADeviceSoundAndMusicShareOneOpening)
{
    ShellLogMark mark;
    Start();
    // One opening serves both sound and music. A count of 2 would mean that the music opened the
    // device again.
    EXPECT_EQ(m_InitCalls, 1);
    EXPECT_TRUE(m_pApp->m_bSoundInitialised);
    EXPECT_TRUE(m_pApp->m_bMusicInitialised);
    ASSERT_NE(m_pApp->m_pMusicPlayer, nullptr);
    const std::string log = mark.Since();
    EXPECT_NE(log.find("Sound initialization...\n"), std::string::npos);
    EXPECT_NE(log.find("Sound initialization completed\n"), std::string::npos);
    EXPECT_EQ(log.find("Warning: DirectSound init failed!"), std::string::npos);
    EXPECT_EQ(m_MuteToggles, 0) << "only the wallpaper starts muted";
    // Sounds read while loading advance the shell's loading screen.
    EXPECT_EQ(SoundObject::GetLoadingProgressHandler(),
              static_cast<SoundObject::CLoadingProgressHandler*>(m_pApp.get()));
}

// With the sound off, the music has to make the one opening itself. The sound must still count as
// not initialised, so drawing a frame updates no listener.
TEST_F(ShellSoundSetup, DisabledSoundOpensDirectSoundOnceForMusic)
{
    m_pPlaces->SetProduct("DisableSound", "2: 1");
    m_pPlaces->SetProduct("DisableMusic", "2: 0");
    ShellLogMark mark;
    Start();
    EXPECT_EQ(m_InitCalls, 1);
    EXPECT_FALSE(m_pApp->m_bSoundInitialised);
    EXPECT_TRUE(m_pApp->m_bMusicInitialised);
    EXPECT_EQ(mark.Since().find("Warning"), std::string::npos);
    m_pApp->RenderScene();
    EXPECT_EQ(m_Updates, 0) << "no listener without sound";
}

TEST_F(ShellSoundSetup, WithoutADeviceBothAreTurnedOffInMemoryOnly)
{
    m_bDeviceWorks = false;
    m_pPlaces->SetProduct("DisableSound", "2: 0");
    m_pPlaces->SetProduct("DisableMusic", "2: 0");
    ShellLogMark mark;
    Start();
    // The sound's opening fails, and the music then tries on its own, which makes two calls and
    // two warnings.
    EXPECT_EQ(m_InitCalls, 2);
    EXPECT_EQ(Count(mark.Since(), "Warning: DirectSound init failed!\n"), 2u);
    EXPECT_EQ(m_pApp->GetSettingInt("DisableSound"), 1);
    EXPECT_EQ(m_pApp->GetSettingInt("DisableMusic"), 1);
    EXPECT_FALSE(m_pApp->m_bSoundInitialised);
    EXPECT_FALSE(m_pApp->m_bMusicInitialised);
    EXPECT_NE(m_pApp->m_pMusicPlayer, nullptr) << "the player runs on with its music off";
    std::string stored;
    // The settings in memory now say 1, but the stored text must still be the user's "2: 0".
    // Otherwise one start without a device would turn the sound off for later starts as well.
    ReadRegistryString(m_pApp->m_Locations.registryRoot, m_pPlaces->ProductKey().c_str(), "DisableSound", stored, true);
    EXPECT_EQ(stored, "2: 0");
}

TEST_F(ShellSoundSetup, TheListenerFollowsEveryFrameOnceSoundIsOn)
{
    Start();
    m_pApp->RenderScene();
    m_pApp->RenderScene();
    EXPECT_EQ(m_Updates, 2);
}

TEST_F(ShellSoundSetup, MuteKeyMutesSoundsAndMusic)
{
    Start();
    EXPECT_TRUE(m_pApp->OnHotKey('M'));
    EXPECT_EQ(m_MuteToggles, 1);
}

// At exit the sounds and the music go first, each stopped without a fade, and the device after them, once.
TEST_F(ShellSoundSetup, ExitReleasesSoundsAndMusicThenTheDevice)
{
    Start();
    ASSERT_NE(m_pApp->m_pMusicPlayer, nullptr);
    // The list of sounds is shared by the whole process and may already hold some, so the test
    // compares against this count and not against zero.
    const size_t before = g_SoundObjects.size();
    m_pApp->CreateSound("BEEP.WAV", true, false);
    m_pApp->CreateSound(std::string("TONE1S.OGG"), false, false);
    EXPECT_EQ(g_SoundObjects.size(), before + 2);

    // The sounds' own release leaves the device open.
    m_pApp->ReleaseSound();
    EXPECT_EQ(g_SoundObjects.size(), before);
    // The released slots are set to null and the list keeps its length of two.
    EXPECT_EQ(m_pApp->m_Sounds, (std::vector<SoundObject*>{nullptr, nullptr}));
    EXPECT_EQ(m_MusicDestroyed, 1);
    // One stop, with false for the fade.
    EXPECT_EQ(m_MusicStops, std::vector<bool>{false});
    EXPECT_EQ(m_pApp->m_pMusicPlayer, nullptr);
    EXPECT_EQ(m_pApp->directSoundReleases, 0);

    ShellLogMark mark;
    // Closing runs the sound release again. With the sounds and the player already gone, the
    // music's count must stay at 1, while the device is now released for the first time.
    SendMessageA(m_pApp->m_hWnd, WM_CLOSE, 0, 0);
    const std::string log = mark.Since();
    const size_t sounds = log.find("Delete sounds\n");
    const size_t device = log.find("Releasing DirectSound\n");
    const size_t managers = log.find("Releasing managers\n");
    ASSERT_NE(sounds, std::string::npos) << log;
    ASSERT_NE(device, std::string::npos) << log;
    // The positions in the log prove the order: sounds, then DirectSound, then the managers.
    EXPECT_LT(sounds, device);
    EXPECT_LT(device, managers);
    EXPECT_EQ(m_pApp->directSoundReleases, 1);
    EXPECT_EQ(m_MusicDestroyed, 1);
    EXPECT_FALSE(m_pApp->m_bSoundInitialised);
    EXPECT_FALSE(m_pApp->m_bMusicInitialised);
}

struct FactorCase
{
    const char* name;
    D3DXVECTOR3 second;
    bool factorWorks;
    const char* logged;
    // How often the sound call must be reached. It is 0 when the markers give no usable distance,
    // which tells that case from a refused call with the same log line.
    size_t calls;
};

// WithParamInterface adds only the parameter. TestWithParam would bring in a second testing::Test
// base beside the one from ShellSoundSetup.
class ShellDistanceFactor : public ShellSoundSetup, public testing::WithParamInterface<FactorCase>
{
};

TEST_P(ShellDistanceFactor, MarkersGiveTheScaleOrTheErrorLine)
{
    Start();
    m_bFactorWorks = GetParam().factorWorks;
    ShellLogMark mark;
    // The factor is 1 divided by the distance between the markers. From (1, 2, 3) to (1, 4.5, 3)
    // is 2.5, which gives 0.4.
    m_pApp->ApplyDistanceFactor(D3DXVECTOR3(1.0f, 2.0f, 3.0f), GetParam().second);
    EXPECT_NE(mark.Since().find(GetParam().logged), std::string::npos) << mark.Since();
    EXPECT_EQ(m_Factors.size(), GetParam().calls);
    if (!m_Factors.empty())
    {
        EXPECT_FLOAT_EQ(m_Factors[0], 0.4f);
    }
}

// The refused row is also 2.5 apart, along x, so 0.4 is passed on before the call fails. The
// samePlace row has distance 0, so there is no scale to pass and only the error line appears.
INSTANTIATE_TEST_SUITE_P(Cases, ShellDistanceFactor,
                         testing::Values(FactorCase{"twoAndAHalfApart", D3DXVECTOR3(1.0f, 4.5f, 3.0f), true,
                                                    " SetDistanceFactor: 0.400000\n", 1},
                                         FactorCase{"refused", D3DXVECTOR3(3.5f, 2.0f, 3.0f), false,
                                                    "Error in ScreensaverAppInclude, line 2688\n", 1},
                                         FactorCase{"samePlace", D3DXVECTOR3(1.0f, 2.0f, 3.0f), true,
                                                    "Error in ScreensaverAppInclude, line 2688\n", 0}),
                         [](const testing::TestParamInfo<FactorCase>& info) { return std::string(info.param.name); });
