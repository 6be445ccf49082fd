#include "ForwardingSound.h"
#include "SoundTestSupport.h"

#include "Engine/SoundDevice.h"
#include "Engine/SoundObject.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
// A real secondary buffer that reports itself lost once, as one taken by another program would, with its
// contents gone.
class LosingBuffer final : public ForwardingBuffer
{
  public:
    using ForwardingBuffer::ForwardingBuffer;

    HRESULT WINAPI GetStatus(LPDWORD status) override
    {
        HRESULT hr = m_pReal->GetStatus(status);
        if (lost)
            *status |= DSBSTATUS_BUFFERLOST;
        return hr;
    }
    HRESULT WINAPI Restore() override
    {
        ++restores;
        // Another program holds the device for as long as it likes.
        if (stuck)
            return DSERR_BUFFERLOST;
        lost = false;
        return DS_OK;
    }

    // Loses the buffer and what it held.
    void Lose()
    {
        void* data = nullptr;
        DWORD size = 0;
        if (SUCCEEDED(m_pReal->Lock(0, 0, &data, &size, nullptr, nullptr, DSBLOCK_ENTIREBUFFER)))
        {
            memset(data, 0, size);
            m_pReal->Unlock(data, size, nullptr, 0);
        }
        lost = true;
    }

    // What the buffer holds, or nothing when it cannot be read.
    std::vector<BYTE> Contents()
    {
        std::vector<BYTE> bytes;
        void* data = nullptr;
        DWORD size = 0;
        if (SUCCEEDED(m_pReal->Lock(0, 0, &data, &size, nullptr, nullptr, DSBLOCK_ENTIREBUFFER)))
        {
            bytes.assign(static_cast<BYTE*>(data), static_cast<BYTE*>(data) + size);
            m_pReal->Unlock(data, size, nullptr, 0);
        }
        return bytes;
    }

    bool lost = false;
    bool stuck = false;
    int restores = 0;
};

// The real device, handing out secondary buffers that can be lost.
class LosingDevice final : public ForwardingDevice
{
  public:
    using ForwardingDevice::ForwardingDevice;

    HRESULT WINAPI CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN outer) override
    {
        HRESULT hr = ForwardingDevice::CreateSoundBuffer(desc, out, outer);
        if (SUCCEEDED(hr) && !(desc->dwFlags & DSBCAPS_PRIMARYBUFFER))
        {
            s_pLast = new LosingBuffer(*out);
            *out = s_pLast;
        }
        return hr;
    }

    static inline LosingBuffer* s_pLast = nullptr;
};

// The sound device opened on the losing stand-in for each test, released after it.
class SoundObjectRestore : public SoundDevicePerTest
{
  protected:
    void SetUp() override
    {
        SoundDevicePerTest::SetUp();
        if (!IsSkipped())
            ASSERT_EQ(S_OK, OpenDevice(&ForwardingDevice::Create<LosingDevice>));
    }
};
} // namespace

TEST_F(SoundObjectRestore, LostBufferIsRefilledFromItsSampleBeforeItPlays)
{
    SoundObject sound;
    ASSERT_EQ(S_OK, sound.Create(7, nullptr, 0, false, false));
    LosingBuffer* buffer = LosingDevice::s_pLast;
    ASSERT_NE(nullptr, buffer);
    const std::vector<BYTE> filled = buffer->Contents();
    ASSERT_FALSE(filled.empty());

    buffer->Lose();
    LogWatch log;
    EXPECT_EQ(S_OK, sound.PlayBuffer(false)) << log.Added();
    EXPECT_EQ(1, buffer->restores);
    EXPECT_EQ(filled, buffer->Contents());
    sound.Stop();
}

TEST_F(SoundObjectRestore, ABufferThatStaysLostGivesUpEachPlayAfterAFewTries)
{
    SoundObject sound;
    ASSERT_EQ(S_OK, sound.Create(7, nullptr, 0, false, false));
    LosingBuffer* buffer = LosingDevice::s_pLast;
    ASSERT_NE(nullptr, buffer);
    const std::vector<BYTE> filled = buffer->Contents();
    const std::string loss = "  SoundObject::RestoreBuffers error: m_pDSBuffer->Restore for Sound id 7 returned "
                             "DSERR_BUFFERLOST\n";

    // The waits between the tries go to a hand clock, which counts them.
    HandSoundClock clock;
    sound.SetClock(&clock);
    buffer->Lose();
    buffer->stuck = true;
    LogWatch log;
    EXPECT_EQ(DSERR_BUFFERLOST, sound.PlayBuffer(false));
    EXPECT_GT(clock.waited, 0u) << "the tries followed one another with no wait";
    EXPECT_LT(clock.waited, 1000u) << "the main thread waited long for another program";
    EXPECT_EQ(SoundObject::kRestoreTries, buffer->restores);
    EXPECT_FALSE(sound.IsPlaying());
    // The next play tries again; the loss is told once.
    EXPECT_EQ(DSERR_BUFFERLOST, sound.PlayBufferTimes(2));
    EXPECT_EQ(2 * SoundObject::kRestoreTries, buffer->restores);
    EXPECT_EQ(1u, Occurrences(log.Added(), loss)) << log.Added();

    // The device is free again: the next play restores, refills and plays.
    buffer->stuck = false;
    EXPECT_EQ(S_OK, sound.PlayBuffer(false));
    EXPECT_EQ(2 * SoundObject::kRestoreTries + 1, buffer->restores);
    EXPECT_EQ(filled, buffer->Contents());
    EXPECT_TRUE(sound.IsPlaying());
    sound.Stop();

    // A later loss is a new one, told again.
    buffer->Lose();
    buffer->stuck = true;
    LogWatch again;
    EXPECT_EQ(DSERR_BUFFERLOST, sound.PlayBuffer(false));
    EXPECT_EQ(1u, Occurrences(again.Added(), loss)) << again.Added();
    buffer->stuck = false;
}
