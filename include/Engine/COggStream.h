#pragma once
// An Ogg Vorbis track decoded on its own thread into a DirectSound ring, looping by rewinding the reader or
// ending with a short silence.
#include "Engine/CThreadT.h"

#include <windows.h>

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
    static const DWORD kChunkSize = 40960;
    static const DWORD kRefillThreshold = 0x14000;
    static const int kMaxFailures = 10;

    COggStream();
    ~COggStream();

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
};
