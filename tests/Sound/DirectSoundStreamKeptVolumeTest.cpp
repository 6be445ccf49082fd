// The ring's volume is the one it was last given, never one read back from its buffer: a mute that meets a lost
// buffer does not leave the music at silence after the unmute. A volume the buffer refused is given again on each
// pass of the ring's watch until it holds.
#include "MusicBackEndTestSupport.h"
#include "ScriptedBufferSound.h"
#include "SoundTestSupport.h"

#include "Engine/DirectSoundStream.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{
class DirectSoundStreamKeptVolume : public SoundDeviceTest
{
  protected:
    void SetUp() override
    {
        SoundDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        MakeRing();
    }
    void TearDown() override { DropRing(); }

    // A ring of its own over a buffer of its own, with a script of its own.
    void MakeRing()
    {
        DropRing();
        script = std::make_shared<BufferScript>();
        m_pDevice = ScriptedDevice::OverTheDevice(script);
        ASSERT_NE(nullptr, m_pDevice);
        stream.reset(new DirectSoundStream());
        ASSERT_TRUE(stream->Create(m_pDevice, CdFormat()));
        // Far more than the creeping cursor plays in any test: the ring never runs dry.
        const std::vector<BYTE> data(400000, 0x20);
        ASSERT_TRUE(stream->AddSoundData(data.data(), static_cast<DWORD>(data.size())));
    }
    void DropRing()
    {
        stream.reset();
        if (m_pDevice)
            m_pDevice->Release();
        m_pDevice = nullptr;
    }

    LONG BufferVolume() { return static_cast<ScriptedBuffer*>(stream->GetSoundBuffer())->RealVolume(); }

    std::shared_ptr<BufferScript> script = std::make_shared<BufferScript>();
    std::unique_ptr<DirectSoundStream> stream;

  private:
    ScriptedDevice* m_pDevice = nullptr;
};

struct MuteMeetsLoss
{
    const char* name;
    // What the buffer answers while the mute is made.
    HRESULT getVolume;
    HRESULT setVolume;
    // A volume given while muted (0: none), and the volume the unmute must set.
    int givenWhileMuted;
    int expectedPercent;
};
} // namespace

TEST_F(DirectSoundStreamKeptVolume, AnUnmuteAfterAMuteThatMetALostBufferSetsTheVolumeGivenBefore)
{
    const MuteMeetsLoss cases[] = {
        {"the volume cannot be read", DSERR_GENERIC, S_OK, 0, 60},
        {"the buffer is lost to every call", DSERR_BUFFERLOST, DSERR_BUFFERLOST, 0, 60},
        {"the buffer is lost, and a volume comes while muted", DSERR_BUFFERLOST, DSERR_BUFFERLOST, 40, 40},
    };
    for (const MuteMeetsLoss& c : cases)
    {
        SCOPED_TRACE(c.name);
        script->getVolumeFailure = S_OK;
        script->setVolumeFailure = S_OK;
        ASSERT_TRUE(stream->SetVolume(60));
        ASSERT_EQ(PercentToVolume(60), BufferVolume());

        script->getVolumeFailure = c.getVolume;
        script->setVolumeFailure = c.setVolume;
        stream->ToggleMute();
        if (c.givenWhileMuted)
        {
            EXPECT_TRUE(stream->SetVolume(c.givenWhileMuted));
        }
        // The output is back for the unmute.
        script->getVolumeFailure = S_OK;
        script->setVolumeFailure = S_OK;
        stream->ToggleMute();
        EXPECT_EQ(PercentToVolume(c.expectedPercent), BufferVolume());
    }
}

struct RefusedVolume
{
    const char* name;
    // Readies the ring before the refusals start, then asks for the volume that is refused.
    std::function<void(DirectSoundStream&)> ready;
    std::function<void(DirectSoundStream&)> ask;
    LONG expected;
};

TEST_F(DirectSoundStreamKeptVolume, AVolumeRefusedTwiceIsGivenAgainOnTheWatchsPassesUntilItHolds)
{
    const RefusedVolume cases[] = {
        {"an unmute",
         [](DirectSoundStream& ring) {
             ring.SetVolume(60);
             ring.ToggleMute();
         },
         [](DirectSoundStream& ring) { ring.ToggleMute(); }, PercentToVolume(60)},
        {"a mute", [](DirectSoundStream& ring) { ring.SetVolume(60); },
         [](DirectSoundStream& ring) { ring.ToggleMute(); }, DSBVOLUME_MIN},
        {"a volume", [](DirectSoundStream& ring) { ring.SetVolume(60); },
         [](DirectSoundStream& ring) { EXPECT_FALSE(ring.SetVolume(40)); }, PercentToVolume(40)},
    };
    for (const RefusedVolume& c : cases)
    {
        SCOPED_TRACE(c.name);
        MakeRing();
        ASSERT_FALSE(HasFatalFailure());
        c.ready(*stream);
        ASSERT_TRUE(stream->Play());
        LogWatch log;
        const unsigned callsBefore = script->setVolumeCalls;
        const unsigned readsBefore = script->reads;
        script->setVolumeRefused = 0;
        script->setVolumeRefusals = 2;
        script->setVolumeFailure = DSERR_GENERIC;
        c.ask(*stream);

        ASSERT_TRUE(WaitUntil([&] { return BufferVolume() == c.expected; }, kWatchdogMs))
            << "the refused volume was never given again: the buffer holds " << BufferVolume();
        EXPECT_EQ(2u, script->setVolumeRefused.load());
        // The ask and one try on each of the two passes after it, none more once it held.
        const unsigned passes = script->reads - readsBefore;
        ASSERT_TRUE(WaitUntil([&] { return script->reads >= readsBefore + passes + 3; }, kWatchdogMs));
        EXPECT_EQ(callsBefore + 3, script->setVolumeCalls.load());
        EXPECT_TRUE(stream->IsPlaying());
        const std::string lines = log.Added();
        EXPECT_EQ(1u, Occurrences(lines, "m_pSoundBuffer->SetVolume FAILED")) << lines;
        EXPECT_EQ(1u, Occurrences(lines, "m_pSoundBuffer->SetVolume works again after 2 failed calls")) << lines;
        script->setVolumeFailure = S_OK;
    }
}
