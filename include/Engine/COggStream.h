#pragma once
// An Ogg Vorbis track decoded on its own thread into a DirectSound ring, looping by rewinding the reader or
// ending with a short silence.
#include "Engine/CThreadT.h"

#include <windows.h>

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

    // Called before each decode of a chunk, on whichever thread decodes; tests hold the decoder here.
    typedef std::function<void()> ReadSeam;

    COggStream();
    ~COggStream();

    // Whether a track could be opened, without making a stream for it: the reader opens it (a failure is logged as
    // Open logs it) and there is a device to play it on.
    static bool Check(unsigned resourceId, const std::string& name);

    bool Init();
    bool Open(unsigned resourceId, const std::string& name);
    bool Play(bool loop);
    bool Stop();
    bool Pause();
    bool Resume();
    bool Reset();
    bool IsPlaying();
    bool SetVolume(int percent);
    int GetVolume();
    void ToggleMute();
    float GetPosition();
    float GetDuration();
    bool FillStream();
    int Run();
    void Release();

    int GetState();
    DWORD GetChunkSize();
    DWORD GetRefillThreshold();
    DWORD GetRestartThreshold();
    void SetReadSeam(ReadSeam seam);
    bool HasRing() const { return m_pRing != nullptr; }
    DirectSoundStream* GetRing() const { return m_pRing; }
    // Fills that failed one after another; any success starts the count again.
    int GetConsecutiveFailures();

  private:
    void DestroyResources();
    bool RingNeedsRestart();
    // Fills the ring while it has more than the refill threshold free; false when it had no such room.
    bool FillWhileThereIsRoom();

    COggSoundRead* m_pReader = nullptr;
    DirectSoundStream* m_pRing = nullptr;
    BYTE* m_pDecodeBuffer = nullptr;
    HLOCAL m_hDecodeBuffer = nullptr;
    // Guards the reader, the decode buffer, the state and the ring writes between the caller and the decoder.
    std::recursive_mutex m_Lock;
    int m_State = StateNotInitialised;
    int m_Failures = 0;
    bool m_bInitialised = false;
    // Set by Open for the ring it made.
    Thresholds m_Thresholds = {kChunkSize, kRefillThreshold, kRefillThreshold};
    ReadSeam m_ReadSeam;
};
