#pragma once
// An Ogg Vorbis track decoded on its own thread into a DirectSound ring, looping by rewinding the reader or
// ending with a short silence. The decoder's thread owns the reader and the ring: it opens, reads, rewinds and
// closes the one, makes, fills and frees the other. The caller only posts requests and reads the state, position
// and duration the thread publishes, so it never waits on the file or the decoder.
#include "Engine/CBackEndRequests.h"
#include "Engine/CThreadT.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

class COggSoundRead;
class DirectSoundStream;

class COggStream final : public CThreadImpl<COggStream, CThreadT<1>>
{
  public:
    enum State
    {
        StateNotInitialised = 0,
        StateStopped = 1,
        StatePlayingOnce = 2,
        StateDraining = 3,
        StatePlayingLooped = 4,
        StatePausedOnce = 5,
        StatePausedLooped = 6,
    };
    // The largest chunk and thresholds, used as they are for rings of more than kFullRing bytes; a smaller ring
    // (a low rate, or mono) gets them scaled down to it, or it would never have room for a refill.
    static constexpr DWORD kChunkSize = 40960;
    static constexpr DWORD kRefillThreshold = 0x14000;
    static constexpr DWORD kFullRing = 4 * kChunkSize;
    static const int kMaxFailures = 10;

    // The decode step and the two thresholds for one ring: a fill needs chunk bytes free, the decoder refills
    // while more than refill bytes are free, and a ring that stopped for want of data restarts once more than
    // restart bytes are queued.
    struct Thresholds
    {
        DWORD chunk;
        DWORD refill;
        DWORD restart;
    };
    static Thresholds ThresholdsFor(DWORD ringSize, DWORD blockAlign);

    // Called before each decode of a chunk, on the decoder's thread; tests hold the decoder here.
    typedef std::function<void()> ReadSeam;
    // Called on the decoder's thread before each wait between its passes while it plays, with the wait's length;
    // tests count the passes here.
    typedef std::function<void(DWORD milliseconds)> WaitSeam;

    COggStream();
    // The decoder's thread and its ring's are asked for through these calls.
    explicit COggStream(ThreadCalls calls);
    ~COggStream();

    // Whether a track could be opened, without making a stream for it: the reader opens it (a failure is logged as
    // Open logs it) and there is a device to play it on.
    static bool Check(unsigned resourceId, const std::string& name);

    bool Init();
    // Asks the decoder's thread to open the track and make its ring on the device, whose reference the stream
    // holds from now on; returns at once. GetOpenState tells how it went.
    void BeginOpen(IDirectSound8* device, unsigned resourceId, const std::string& name);
    int GetOpenState() const { return m_Requests.GetOpenState(); }
    // BeginOpen on the process's device, then waits for the decoder's thread: for callers that may wait.
    bool Open(unsigned resourceId, const std::string& name);
    // Play, Pause, Resume and Reset are carried out by the decoder's thread; the state they lead to is reported
    // at once. Stop is too, but it silences the ring in the call itself, and the ring stays silent until the
    // decoder carries out a later play, whatever it was doing meanwhile; that play is heard from the track's start.
    bool Play(bool loop);
    bool Stop();
    bool Pause();
    bool Resume();
    bool Reset();
    bool IsPlaying();
    // The last Play has been carried out: the ring was filled and started.
    bool IsStartConfirmed() const { return m_Requests.IsStartConfirmed(); }
    bool SetVolume(int percent);
    int GetVolume();
    void ToggleMute();
    float GetPosition();
    float GetDuration();
    // One decode-and-write step of the decoder's thread.
    bool FillStream();
    int Run();
    // Asks the decoder's thread to free the reader, the ring and the device reference and to end; returns at once.
    void Release();
    bool IsReleased() const { return HasEnded(); }
    // The owner stops waiting for a thread that has not ended: from now on it makes nothing more and logs
    // nothing, and the object is left to it (never deleted).
    void Abandon() { m_Requests.Abandon(); }
    // Waits until the decoder's thread has carried out every request made so far: for callers that may wait.
    void WaitForRequests();

    int GetState();
    DWORD GetChunkSize();
    DWORD GetRefillThreshold();
    DWORD GetRestartThreshold();
    void SetReadSeam(ReadSeam seam);
    // Set before the track is opened.
    void SetWaitSeam(WaitSeam seam);
    bool HasRing() const { return m_pRing != nullptr; }
    DirectSoundStream* GetRing() const { return m_pRing; }
    // Fills that failed one after another; any success starts the count again.
    int GetConsecutiveFailures();

  private:
    // Posts a request to the object's thread, reporting the state it leads to from now on, and wakes the thread.
    void Ask(CBackEndRequests::Kind kind, int reportedState, bool loop = false);
    // The decoder's own steps.
    void CarryOut(CBackEndRequests::Request& request);
    void OpenOnThread(CBackEndRequests::Request& request);
    void PlayOnThread(unsigned number, bool loop);
    void StopOnThread();
    void ResumeOnThread();
    void CheckPlay();
    bool IsPlayingMode() const;
    void SetMode(int mode);
    // Starts the ring for the play or resume of that number, unless a stop was asked for after it.
    bool StartRing(unsigned play);
    void ResetReader();
    void FreeRing();
    void FreeResources();
    bool RingNeedsRestart();
    // Fills the ring while it has more than the refill threshold free; false when it had no such room.
    bool FillWhileThereIsRoom();
    // The wait between two passes while the track plays.
    void WaitBetweenPasses(DWORD milliseconds);

    COggSoundRead* m_pReader = nullptr;
    std::atomic<DirectSoundStream*> m_pRing{nullptr};
    BYTE* m_pDecodeBuffer = nullptr;
    HLOCAL m_hDecodeBuffer = nullptr;
    IDirectSound8* m_pDevice = nullptr;
    // Guards the ring pointer between the caller's volume, mute and stop calls and the decoder's thread that
    // replaces, frees or starts the ring; never held across a read or the making of a ring.
    std::mutex m_RingLock;
    // The stop asked for last; it keeps the ring silent until a later play.
    unsigned m_SilencedBy = 0;
    CBackEndRequests m_Requests;
    // What the decoder is doing: its thread alone reads and writes it, and publishes it as the state.
    int m_Mode = StateNotInitialised;
    // The request carried out last, and the play or resume that started what plays now.
    unsigned m_Taken = 0;
    unsigned m_PlayNumber = 0;
    std::atomic<int> m_Failures{0};
    bool m_bInitialised = false;
    std::atomic<float> m_Position{0.0f};
    std::atomic<float> m_Duration{0.0f};
    // Set by the open for the ring it made.
    Thresholds m_Thresholds = {kChunkSize, kRefillThreshold, kRefillThreshold};
    ReadSeam m_ReadSeam;
    WaitSeam m_WaitSeam;
};
