#pragma once
// The wallpaper's watch on its sound device with the sound layer's call count and the system's default output in
// the test's hands: the calls of each idle pass all fail or all work, and each look at the output finds one (or
// none) that plays or stays silent, as the test sets it.
#include "RestartChainSupport.h"
#include "WallpaperTestSupport.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace SoundWatch
{
constexpr UINT kTrayStart = 1002;
constexpr UINT kTrayStop = 1003;
constexpr UINT kTrayMusic = 1009;
const char kGoneLine[] = "The sound device failed every call for 10 seconds: it is gone\n";
const char kWatchLine[] = "The wallpaper plays without sound and looks for a sound output every 10 seconds\n";
const char kDropLine[] = "The wallpaper restarted for its sound too often: it runs on without sound\n";
const char kHeadset[] = "{0.0.0.00000000}.{headset}";
const char kSpeakers[] = "{0.0.0.00000000}.{speakers}";

inline size_t Lines(const std::string& text)
{
    return Occurrences(text, "\n");
}
} // namespace SoundWatch

class WallpaperSoundDevice : public WallpaperStepTest, public testing::Test
{
  protected:
    void SetUp() override
    {
        if (!PrepareWallpaper(false))
            GTEST_SKIP() << "no wallpaper here";
        beforeCreate = [this]() {
            app->m_Sound.takeCallCount = [this]() {
                SoundCallCount count;
                count.made = callsPerPass;
                count.failed = failing ? callsPerPass : 0;
                return count;
            };
            app->m_Sound.dropDevice = [this]() { ++drops; };
            app->m_Sound.probeOutput = [this](HWND) {
                ++looks;
                return !output.empty() && plays;
            };
        };
    }
    void TearDown() override { EndWallpaper(); }

    void MakeSoundShell()
    {
        MakeShell();
        if (testing::Test::HasFatalFailure())
            return;
        // A device that opened plays: nothing is asked of the output at the set-up.
        ASSERT_EQ(0u, looks);
        Settle();
    }

    // Idle passes of two seconds each until the device is gone: five of them.
    void LoseTheDevice()
    {
        failing = true;
        for (int i = 0; i < 4; ++i)
        {
            Settle();
            ASSERT_FALSE(app->IsSoundDeviceLost()) << "gone after " << (i + 1) * 2 << " seconds";
        }
        Settle();
        ASSERT_TRUE(app->IsSoundDeviceLost());
        ASSERT_TRUE(app->IsWatchingForSoundOutput());
        ASSERT_EQ(1u, drops);
    }

    // Ten seconds: the next look at the output.
    void TenSeconds()
    {
        for (int i = 0; i < 5; ++i)
            Settle();
    }

    // The display changes under the player: it sees another layout than it laid itself out for.
    void DisplayChanges() { app->m_Adapters[app->m_SelectedAdapter].d3ddmDesktop.Width += 16; }

    unsigned callsPerPass = 40;
    bool failing = false;
    // The default output at the next look ("": none), and whether it plays.
    std::string output = SoundWatch::kHeadset;
    bool plays = true;
    unsigned drops = 0;
    unsigned looks = 0;
};
