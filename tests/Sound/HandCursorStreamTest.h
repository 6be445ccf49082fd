#pragma once
// A ring over a buffer whose play cursor the test moves by hand, made afresh for each test, with a wait for the
// passes of the ring's own thread.
#include "HandCursorSound.h"
#include "MusicBackEndTestSupport.h"
#include "SoundTestSupport.h"

#include "Engine/DirectSoundStream.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

class HandCursorStreamTest : public SoundDeviceTest
{
  protected:
    void SetUp() override
    {
        SoundDeviceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        m_pDevice = HandCursorDevice::OverTheDevice(hand);
        ASSERT_NE(nullptr, m_pDevice);
        stream.reset(new DirectSoundStream());
        ASSERT_TRUE(stream->Create(m_pDevice, CdFormat()));
    }
    void TearDown() override
    {
        stream.reset();
        if (m_pDevice)
            m_pDevice->Release();
    }

    // Waits until the ring's thread has made the given number of passes more, or the ring has finished.
    bool Passes(unsigned passes)
    {
        const unsigned until = hand->otherQueries + passes;
        return WaitUntil([&] { return hand->otherQueries >= until || stream->IsFinished(); }, kWatchdogMs);
    }
    bool Write(DWORD bytes)
    {
        const std::vector<BYTE> data(bytes, 0x40);
        return stream->AddSoundData(data.data(), bytes);
    }

    std::shared_ptr<HandCursor> hand = std::make_shared<HandCursor>();
    std::unique_ptr<DirectSoundStream> stream;

  private:
    HandCursorDevice* m_pDevice = nullptr;
};
