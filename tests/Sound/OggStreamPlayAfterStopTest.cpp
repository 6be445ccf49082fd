// The next play of an Ogg Vorbis track that was stopped is heard from the track's first chunk, whatever the decoder
// wrote into the stopped ring meanwhile: the refill that was under way when the stop came, or the chunks of a
// play's prefill that the stop cut short. The ring holds nothing of them once the decoder has carried out the stop.
#include "ForwardingSound.h"
#include "MusicBackEndTestSupport.h"
#include "OggStreamTestSupport.h"
#include "SoundTestSupport.h"

#include "Engine/COggSoundRead.h"
#include "Engine/COggStream.h"
#include "Engine/DirectSoundStream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace
{
// Where the play cursor of the test's buffers stood at each of their plays, the last one noted last.
struct CursorLog
{
    std::mutex lock;
    std::vector<DWORD> cursors;

    DWORD Last()
    {
        std::lock_guard<std::mutex> guard(lock);
        return cursors.empty() ? ~0u : cursors.back();
    }
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(lock);
        return cursors.size();
    }
};

class CursorBuffer final : public ForwardingBuffer
{
  public:
    CursorBuffer(IDirectSoundBuffer* real, std::shared_ptr<CursorLog> log) : ForwardingBuffer(real), m_pLog(log) {}
    HRESULT WINAPI Play(DWORD reserved, DWORD priority, DWORD flags) override
    {
        DWORD cursor = ~0u;
        m_pReal->GetCurrentPosition(&cursor, nullptr);
        {
            std::lock_guard<std::mutex> guard(m_pLog->lock);
            m_pLog->cursors.push_back(cursor);
        }
        return ForwardingBuffer::Play(reserved, priority, flags);
    }

  private:
    std::shared_ptr<CursorLog> m_pLog;
};

class CursorDevice final : public ForwardingDevice
{
  public:
    CursorDevice(IDirectSound8* real, std::shared_ptr<CursorLog> log) : ForwardingDevice(real), m_pLog(log) {}
    HRESULT WINAPI CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN outer) override
    {
        const HRESULT hr = ForwardingDevice::CreateSoundBuffer(desc, out, outer);
        if (SUCCEEDED(hr))
            *out = new CursorBuffer(*out, m_pLog);
        return hr;
    }

  private:
    std::shared_ptr<CursorLog> m_pLog;
};

// Holds the decoder's n-th read from the moment it is armed (counted from 1) until LetGo.
class ReadGate
{
  public:
    ReadGate() : m_pState(std::make_shared<State>()) {}
    ~ReadGate() { LetGo(); }
    ReadGate(const ReadGate&) = delete;
    ReadGate& operator=(const ReadGate&) = delete;

    COggStream::ReadSeam Seam() const
    {
        std::shared_ptr<State> state = m_pState;
        return [state] { state->OnRead(); };
    }
    void Hold(int n)
    {
        std::lock_guard<std::mutex> guard(m_pState->lock);
        ResetEvent(m_pState->entered);
        ResetEvent(m_pState->letGo);
        m_pState->remaining = n;
    }
    bool IsHeld() const { return WaitForSingleObject(m_pState->entered, 0) == WAIT_OBJECT_0; }
    void LetGo() { SetEvent(m_pState->letGo); }

  private:
    struct State
    {
        ~State()
        {
            CloseHandle(entered);
            CloseHandle(letGo);
        }
        void OnRead()
        {
            {
                std::lock_guard<std::mutex> guard(lock);
                if (remaining == 0 || --remaining != 0)
                    return;
            }
            SetEvent(entered);
            WaitForSingleObject(letGo, 4 * kWatchdogMs);
        }

        std::mutex lock;
        int remaining = 0;
        HANDLE entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE letGo = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    };

    std::shared_ptr<State> m_pState;
};

struct StaleCase
{
    const char* name;
    // The read held when the stop comes: a refill while the track plays, else the first read of a play's prefill.
    bool whilePlaying;
};
} // namespace

using OggStreamPlayAfterStop = SoundDeviceTest;

TEST_F(OggStreamPlayAfterStop, TheNextPlayIsHeardFromTheFirstChunkWhateverTheStoppedRingWasGiven)
{
    const char* const track = "Music01.ogg";
    const StaleCase cases[] = {{"a refill held mid-file", true}, {"a prefill cut short", false}};
    for (const StaleCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto cursors = std::make_shared<CursorLog>();
        IDirectSound8* real = GetDirectSound();
        real->AddRef();
        CursorDevice* device = new CursorDevice(real, cursors);
        ReadGate gate;
        COggStream stream;
        stream.SetReadSeam(gate.Seam());
        ASSERT_TRUE(stream.Init());
        stream.BeginOpen(device, 0, track);
        stream.WaitForRequests();
        ASSERT_EQ(CBackEndRequests::OpenDone, stream.GetOpenState());
        DirectSoundStream* ring = stream.GetRing();
        ASSERT_NE(nullptr, ring);
        const DWORD chunk = stream.GetChunkSize();
        const std::vector<std::vector<BYTE>> expected = FirstChunks(track, chunk, 3);
        ASSERT_EQ(3u, expected.size());
        ASSERT_NE(expected[0], expected[2]) << "the track's first and third chunks are alike: nothing to tell apart";

        if (c.whilePlaying)
        {
            ASSERT_TRUE(stream.Play(true));
            stream.WaitForRequests();
            ASSERT_TRUE(stream.IsStartConfirmed());
            // The next read decodes a chunk from past the track's first three.
            ASSERT_TRUE(WaitUntil([&] { return ring->GetTotalWritten() >= 3 * chunk; }, kWatchdogMs));
            gate.Hold(1);
        }
        else
        {
            gate.Hold(1);
            ASSERT_TRUE(stream.Play(true));
        }
        ASSERT_TRUE(WaitUntil([&] { return gate.IsHeld(); }, kWatchdogMs)) << "the decoder never read";
        EXPECT_TRUE(stream.Stop());
        gate.LetGo();
        stream.WaitForRequests();
        EXPECT_EQ(COggStream::StateStopped, stream.GetState());
        // What the decoder wrote after the stop is gone with the stop.
        EXPECT_EQ(0u, ring->GetWriteOffset());
        EXPECT_EQ(0u, ring->GetTotalWritten());

        // The next play, the decoder held once it has written three chunks.
        const size_t plays = cursors->Count();
        gate.Hold(4);
        ASSERT_TRUE(stream.Play(true));
        ASSERT_TRUE(WaitUntil([&] { return gate.IsHeld(); }, kWatchdogMs)) << "the decoder never read a fourth chunk";
        ASSERT_EQ(plays + 1, cursors->Count()) << "the ring was not started";
        const std::vector<BYTE> heard = RingBytes(*ring, cursors->Last(), 3 * chunk);
        ASSERT_EQ(static_cast<size_t>(3 * chunk), heard.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            const std::vector<BYTE> part(heard.begin() + i * chunk, heard.begin() + i * chunk + expected[i].size());
            EXPECT_TRUE(part == expected[i]) << "the play's chunk " << i + 1 << " is not the track's chunk " << i + 1
                                             << (part == expected[0] ? " (it is the first chunk again)" : "");
        }
        gate.LetGo();
        stream.Stop();
        stream.WaitForRequests();
    }
}
