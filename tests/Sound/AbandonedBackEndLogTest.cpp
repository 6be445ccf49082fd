// A back-end the player's end leaves to its own thread writes nothing more to the log once left, whatever that
// thread still meets when it is let go: its reader's and its ring's lines included.
#include "ForwardingSound.h"
#include "MusicBackEndTestSupport.h"
#include "SoundTestSupport.h"

#include "Engine/COggSoundRead.h"
#include "Engine/COggStream.h"
#include "Engine/CMusicPlayer.h"
#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace
{
// A real buffer whose writes fail from the moment the test says so.
class LockFailingBuffer final : public ForwardingBuffer
{
  public:
    using ForwardingBuffer::ForwardingBuffer;

    HRESULT WINAPI Lock(DWORD offset, DWORD bytes, LPVOID* first, LPDWORD firstSize, LPVOID* second, LPDWORD secondSize,
                        DWORD flags) override
    {
        if (s_Fail)
            return DSERR_INVALIDCALL;
        return ForwardingBuffer::Lock(offset, bytes, first, firstSize, second, secondSize, flags);
    }

    static inline std::atomic<bool> s_Fail{false};
};

class LockFailingDevice final : public ForwardingDevice
{
  public:
    using ForwardingDevice::ForwardingDevice;

    HRESULT WINAPI CreateSoundBuffer(LPCDSBUFFERDESC desc, LPDIRECTSOUNDBUFFER* out, LPUNKNOWN outer) override
    {
        const HRESULT hr = ForwardingDevice::CreateSoundBuffer(desc, out, outer);
        if (SUCCEEDED(hr) && !(desc->dwFlags & DSBCAPS_PRIMARYBUFFER))
            *out = new LockFailingBuffer(*out);
        return hr;
    }
};

// Holds the back-ends' n-th read (counted from 1) until let go, on whatever thread takes it.
class NthReadGate
{
  public:
    explicit NthReadGate(int n) : m_pState(std::make_shared<State>())
    {
        m_pState->n = n;
        std::shared_ptr<State> state = m_pState;
        m_Previous = SetMusicStepSeam([state](MusicStep step) { state->OnStep(step); });
    }
    ~NthReadGate()
    {
        LetGo();
        SetMusicStepSeam(m_Previous);
    }
    NthReadGate(const NthReadGate&) = delete;
    NthReadGate& operator=(const NthReadGate&) = delete;

    bool IsHeld() const { return WaitForSingleObject(m_pState->entered, 0) == WAIT_OBJECT_0; }
    void LetGo() { SetEvent(m_pState->letGo); }
    bool WaitForHeldThreadToEnd(DWORD ms) const
    {
        return m_pState->heldThread && WaitForSingleObject(m_pState->heldThread, ms) == WAIT_OBJECT_0;
    }

  private:
    struct State
    {
        ~State()
        {
            CloseHandle(entered);
            CloseHandle(letGo);
            if (heldThread)
                CloseHandle(heldThread);
        }
        void OnStep(MusicStep step)
        {
            if (step != MusicStep::Read || ++reads != n)
                return;
            heldThread = OpenThread(SYNCHRONIZE, FALSE, GetCurrentThreadId());
            SetEvent(entered);
            WaitForSingleObject(letGo, 4 * kWatchdogMs);
        }

        std::atomic<int> reads{0};
        int n = 0;
        HANDLE heldThread = nullptr;
        HANDLE entered = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        HANDLE letGo = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    };

    std::shared_ptr<State> m_pState;
    MusicStepSeam m_Previous;
};

// Which of the decoder's chunk reads of the file fails first, counted from 1; 0 when none does. The decoder
// rewinds before it starts a track, as here.
int FirstFailingRead(const std::string& file)
{
    COggSoundRead reader;
    if (FAILED(reader.Open(0, file.c_str())) || FAILED(reader.Reset()))
        return 0;
    const WAVEFORMATEX format = reader.GetFormat();
    const DWORD chunk = COggStream::ThresholdsFor(3 * format.nAvgBytesPerSec, format.nBlockAlign).chunk;
    std::vector<BYTE> buffer(chunk);
    for (int read = 1; reader.GetRemaining() > 0; ++read)
    {
        unsigned count = 0;
        if (FAILED(reader.Read(chunk, buffer.data(), &count)))
            return read;
    }
    return 0;
}

struct LeftCase
{
    const char* name;
    const char* fixture;
    // The read held: the file's failing one, else the third (one made while the track plays).
    bool failingRead;
    // Whether the ring's writes fail once the read is let go.
    bool failingWrites;
};

class AbandonedBackEndLog : public SoundDevicePerTest
{
  protected:
    void TearDown() override
    {
        LockFailingBuffer::s_Fail = false;
        SoundDevicePerTest::TearDown();
    }
};
} // namespace

// The decoder is held in a read when the player ends; the end waits for it, then leaves it, and the shell releases
// the device. Let go, the read (or the write into the ring after it) fails: nothing reaches the log.
TEST_F(AbandonedBackEndLog, ALeftBackEndLogsNothingWhateverFailsAfterTheEnd)
{
    const LeftCase cases[] = {
        {"the read fails", "Hole.ogg", true, false},
        {"the write into the ring fails", "Tone1s.ogg", false, true},
    };
    for (const LeftCase& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string file = FixturePath(c.fixture);
        const int held = c.failingRead ? FirstFailingRead(file) : 3;
        ASSERT_GT(held, 0) << "no read of the file fails";
        LockFailingBuffer::s_Fail = false;
        ASSERT_EQ(S_OK, OpenDevice(&ForwardingDevice::Create<LockFailingDevice>));
        NthReadGate gate(held);
        ManualClock clock;
        CMusicPlayer* player = new CMusicPlayer(&clock);
        ASSERT_TRUE(player->AddTrack(file, 1, 0, 100));
        player->Play(true, false);
        ASSERT_TRUE(RunFrames(
            *player, clock, [&] { return gate.IsHeld(); }, kWatchdogMs))
            << "read " << held << " was never made";

        // The player's end and the shell's release of the device, the read still held.
        delete player;
        ReleaseDevice();
        LockFailingBuffer::s_Fail = c.failingWrites;
        LogWatch afterEnd;
        gate.LetGo();
        EXPECT_TRUE(gate.WaitForHeldThreadToEnd(kWatchdogMs)) << "the left back-end never ended";
        EXPECT_EQ("", afterEnd.Added()) << "a left back-end wrote to the log";
    }
}
