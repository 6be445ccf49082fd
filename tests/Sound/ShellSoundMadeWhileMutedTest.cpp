// A sound the shell makes while all sounds are muted: it starts silent as the others are, logs no error for the
// volume it can only remember, and its warm-up keeps that volume, so that it plays at it once the sounds come back.
#include "SoundTestSupport.h"

#include "Engine/CScreensaverApp.h"
#include "Engine/SoundObject.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
class MutedSoundShell : public CScreensaverApp
{
  public:
    MutedSoundShell() : CScreensaverApp("/s")
    {
        m_bSoundInitialised = true;
        m_Settings.Get("SoundsVolumePercentage") = NodeValue(80);
    }
    HRESULT LoadScene() override { return S_OK; }
    void DeleteSceneResources() override {}
    HRESULT UpdateScene() override { return S_OK; }
    HRESULT DrawScene() override { return S_OK; }
};

class ShellSoundMadeWhileMuted : public SoundDeviceTest
{
  protected:
    void TearDown() override
    {
        if (SoundObject::AreAllMuted())
            SoundObject::ToggleMuteAll();
    }
};
} // namespace

TEST_F(ShellSoundMadeWhileMuted, TheFirstSoundPlaysAtItsVolumeAfterTheUnmute)
{
    MutedSoundShell shell;
    SoundObject::ToggleMuteAll();
    ASSERT_TRUE(SoundObject::AreAllMuted());

    LogWatch log;
    SoundObject* first = shell.CreateSound("TONE1S.OGG", false, false);
    ASSERT_NE(nullptr, first);
    ASSERT_TRUE(first->HasBuffer());
    const std::string lines = log.Added();
    EXPECT_EQ("Loading sound TONE1S.OGG\n", lines.substr(lines.find("Loading sound"))) << lines;
    EXPECT_EQ(std::string::npos, lines.find("rror")) << lines;
    EXPECT_TRUE(first->IsMuted());
    EXPECT_FALSE(first->IsPlaying());
    EXPECT_EQ(0, first->GetVolume()) << "a muted sound's buffer is silent";
    EXPECT_EQ(80, first->GetRememberedVolume());

    SoundObject::ToggleMuteAll();
    EXPECT_FALSE(first->IsMuted());
    EXPECT_EQ(80, first->GetVolume());
    const long long before = CaptureSize();
    ASSERT_EQ(S_OK, first->PlayBuffer(false));
    // 400 ms of the sound from where it starts in the capture.
    EXPECT_GT(SoundShareOverSeconds(before, 0.4), 0.3) << "the sound stayed silent after the unmute";
    first->Stop();
}
