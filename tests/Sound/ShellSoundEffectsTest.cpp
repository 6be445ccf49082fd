// The shell's own sound effects on the real device: how a name chooses the reader, the configured volume and
// its share, the unheard first play, the loading progress they report and their release.
#include "SoundTestSupport.h"

#include "Engine/CScreensaverApp.h"
#include "Engine/SoundObject.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// The shell with no scene; it counts the loading steps reported to it.
class SoundShell : public CScreensaverApp
{
  public:
    SoundShell() : CScreensaverApp("/s")
    {
        m_bSoundInitialised = true;
        m_Settings.Get("SoundsVolumePercentage") = NodeValue(80);
    }
    HRESULT LoadScene() override { return S_OK; }
    void DeleteSceneResources() override {}
    HRESULT UpdateScene() override { return S_OK; }
    HRESULT DrawScene() override { return S_OK; }
    int OnLoadingProgress(unsigned, unsigned) override
    {
        ++loadingSteps;
        return 0;
    }

    int loadingSteps = 0;
};
} // namespace

using ShellSoundEffects = SoundDeviceTest;

struct NameCase
{
    std::string name;
    bool loads;
};

// Only the exact endings ".wav" and ".WAV" read WAVE data; every other name is read as Ogg Vorbis, and a sound
// that cannot be read is listed and returned all the same.
TEST_F(ShellSoundEffects, NameChoosesTheReaderAndEverySoundIsListed)
{
    const std::vector<NameCase> cases = {
        {"BEEP.WAV", true},  {"beep.wav", true}, {"TONE1S.OGG", true},
        {"BEEP.Wav", false}, {".wav", false},    {FixturePath("Beep.wav"), true},
    };
    SoundShell shell;
    size_t listed = 0;
    for (const NameCase& c : cases)
    {
        LogWatch log;
        SoundObject* sound = shell.CreateSound(c.name, false, false);
        ASSERT_NE(nullptr, sound) << c.name;
        ++listed;
        ASSERT_EQ(listed, shell.m_Sounds.size());
        EXPECT_EQ(sound, shell.m_Sounds.back()) << c.name;
        const std::string text = log.Added();
        EXPECT_NE(std::string::npos, text.find("Loading sound " + c.name + "\n")) << text;
        EXPECT_EQ(c.loads, sound->HasBuffer()) << c.name << ": " << text;
        EXPECT_EQ(!c.loads, text.find("Error in ScreensaverAppInclude, line 2831\n") != std::string::npos)
            << c.name << ": " << text;
        if (c.loads)
        {
            EXPECT_EQ(80, sound->GetVolume()) << c.name;
            EXPECT_FALSE(sound->IsPlaying()) << c.name;
        }
    }
}

// Without sound nothing is loaded or logged, but the sound is still made and listed.
TEST_F(ShellSoundEffects, WithoutSoundTheObjectIsStillListed)
{
    SoundShell shell;
    shell.m_bSoundInitialised = false;
    LogWatch log;
    SoundObject* sound = shell.CreateSound("BEEP.WAV", true, false);
    ASSERT_NE(nullptr, sound);
    EXPECT_FALSE(sound->HasBuffer());
    EXPECT_EQ(std::vector<SoundObject*>{sound}, shell.m_Sounds);
    EXPECT_EQ("", log.Added());
}

// The first sound is played once to wake the mixer: the user hears nothing, and it is left stopped at its volume.
TEST_F(ShellSoundEffects, FirstSoundIsPlayedOnceUnheard)
{
    SoundShell shell;
    const long long mark = CaptureSize();
    SoundObject* first = shell.CreateSound("TONE1S.OGG", false, false);
    ASSERT_TRUE(first->HasBuffer());
    EXPECT_FALSE(first->IsPlaying());
    EXPECT_EQ(80, first->GetVolume());
    // From before the sound was made to as long as the whole sound after it, wherever its play fell.
    const double made = (CaptureSize() - mark) / CaptureBytesPerSecond();
    EXPECT_LT(ShareOverSeconds(mark, made + first->GetDuration()), 0.01);

    // The next sound is left alone, and the first one plays as loud as set when asked.
    SoundObject* second = shell.CreateSound("BEEP.WAV", false, false);
    EXPECT_EQ(80, second->GetVolume());
    const long long before = CaptureSize();
    ASSERT_EQ(S_OK, first->PlayBuffer(false));
    EXPECT_GT(SoundShareOverSeconds(before, 0.4), 0.3);
    first->Stop();
}

struct ShareCase
{
    int percent;
    bool only3D;
    int spatial;
    int flat;
};

// Each sound gets the share of "SoundsVolumePercentage"; asked for 3-D sounds only, the others keep theirs.
TEST_F(ShellSoundEffects, SoundsVolumeIsAShareOfTheConfiguredVolume)
{
    const std::vector<ShareCase> cases = {
        {50, false, 40, 40}, {50, true, 40, 80}, {0, false, 0, 0}, {100, false, 80, 80}, {25, true, 20, 80},
    };
    for (const ShareCase& c : cases)
    {
        SoundShell shell;
        SoundObject* spatial = shell.CreateSound("BEEP.WAV", true, false);
        SoundObject* flat = shell.CreateSound("TONE1S.OGG", false, false);
        ASSERT_TRUE(spatial->Is3D());
        ASSERT_FALSE(flat->Is3D());
        shell.SetSoundsVolume(c.percent, c.only3D);
        EXPECT_EQ(c.spatial, spatial->GetVolume()) << c.percent << " " << c.only3D;
        EXPECT_EQ(c.flat, flat->GetVolume()) << c.percent << " " << c.only3D;
    }
}

// Reading a sound reports each chunk to the registered handler, which the shell turns into loading steps.
TEST_F(ShellSoundEffects, ReadingReportsLoadingStepsToTheShell)
{
    SoundShell shell;
    SoundObject::SetLoadingProgressHandler(&shell);
    SoundObject* small = shell.CreateSound("BEEP.WAV", false, false);
    const int afterSmall = shell.loadingSteps;
    SoundObject* large = shell.CreateSound("TONE1S.OGG", false, false);
    const int afterLarge = shell.loadingSteps;
    SoundObject::SetLoadingProgressHandler(nullptr);
    shell.CreateSound("BEEP.WAV", false, false);
    // One step for every chunk of at most 100000 bytes read.
    auto chunks = [](SoundObject* sound) {
        return static_cast<int>((sound->GetCaps().dwBufferBytes + 99999) / 100000);
    };
    ASSERT_TRUE(small->HasBuffer());
    ASSERT_TRUE(large->HasBuffer());
    EXPECT_EQ(1, chunks(small));
    EXPECT_EQ(chunks(small), afterSmall);
    EXPECT_EQ(chunks(large), afterLarge - afterSmall);
    EXPECT_GE(chunks(large), 2);
    EXPECT_EQ(afterLarge, shell.loadingSteps);
}

// The release stops and destroys every listed sound and leaves its entry empty; the device stays open.
TEST_F(ShellSoundEffects, ReleaseStopsAndDestroysTheSounds)
{
    SoundShell shell;
    const size_t before = g_SoundObjects.size();
    SoundObject* playing = shell.CreateSound("TONE1S.OGG", false, false);
    shell.CreateSound("BEEP.WAV", true, false);
    ASSERT_EQ(S_OK, playing->PlayBuffer(true));
    EXPECT_EQ(before + 2, g_SoundObjects.size());
    shell.ReleaseSound();
    EXPECT_EQ(before, g_SoundObjects.size());
    EXPECT_EQ((std::vector<SoundObject*>{nullptr, nullptr}), shell.m_Sounds);
    EXPECT_NE(nullptr, g_pDS);
    // Set again and released again: the empty entries are passed over.
    shell.SetSoundsVolume(50, false);
    shell.ReleaseSound();
    // As long as the looped sound that was playing.
    EXPECT_LT(ShareOverSeconds(CaptureSize(), 1.0), 0.01);
}
