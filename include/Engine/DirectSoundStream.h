#pragma once
// A looping three-second DirectSound buffer used as a ring: a producer appends PCM behind the write offset while
// the buffer plays; the stream's own thread stops the buffer once the written data has had time to play.
#include "Engine/CBackEndRequests.h"
#include "Engine/CThreadT.h"

#include <windows.h>

#include <cstdint>
#include <mmsystem.h>
#include <dsound.h>
#include <functional>
#include <mutex>

class DirectSoundStream final : public CThreadImpl<DirectSoundStream, CThreadT<1>>
{
  public:
    // Milliseconds of a clock that wraps at 32 bits; timeGetTime unless a test hands its own.
    typedef std::function<DWORD()> TickSource;

    explicit DirectSoundStream(TickSource ticks = TickSource());
    // The stream's thread is asked for through these calls.
    DirectSoundStream(TickSource ticks, ThreadCalls calls);
    ~DirectSoundStream();

    bool Create(IDirectSound8* device, const WAVEFORMATEX& format);
    // What the device answered when asked for the buffer; S_OK before any Create.
    HRESULT GetCreateResult() const { return m_CreateResult; }
    // The owner whose abandonment the lines of the stream's own thread pass; set before the first Play.
    void SetLineOwner(const CBackEndRequests* owner) { m_pLineOwner = owner; }
    DWORD GetAvailableSize();
    DWORD GetBufferSize();
    bool AddSoundData(const void* data, DWORD size);
    bool AddSilence();
    WAVEFORMATEX GetFormat();
    bool Play();
    bool Stop();
    // Empties the ring whatever its state: a playing buffer stops as with Stop, and the play cursor, the write
    // offset and the count written go back to the start. What a producer wrote after a stop is never heard.
    bool Clear();
    bool SetVolume(int percent);
    int GetVolume();
    void ToggleMute();
    bool IsPlaying();
    bool IsFinished();
    int Run();

    IDirectSoundBuffer* GetSoundBuffer() const { return m_pSoundBuffer; }
    DWORD GetWriteOffset();
    uint64_t GetTotalWritten();

    // Free bytes of a ring of the given size with the write offset and play cursor given; equal offsets mean an
    // empty ring.
    static DWORD FreeBytes(DWORD writeOffset, DWORD playCursor, DWORD ringSize);
    // Whether the bytes written have had time to play; the counters are wide enough for any length of play.
    static bool HasPlayedAll(DWORD bytesPerSecond, DWORD elapsedMs, uint64_t totalWritten);

  private:
    DWORD Ticks();
    bool StopLocked();

    IDirectSoundBuffer* m_pSoundBuffer = nullptr;
    DSBCAPS m_Caps = {};
    DSBUFFERDESC m_Desc = {};
    WAVEFORMATEX m_Format = {};
    DWORD m_WriteOffset = 0;
    int m_SavedVolume = 0;
    bool m_bMuted = false;
    bool m_bEndReached = false;
    uint64_t m_TotalWritten = 0;
    DWORD m_StartTime = 0;
    int m_State = 0;
    TickSource m_Ticks;
    HRESULT m_CreateResult = S_OK;
    const CBackEndRequests* m_pLineOwner = nullptr;
    // The main thread, the producer's thread and the stream's own thread all reach the state and counters.
    std::recursive_mutex m_Lock;
};
