#pragma once
// A looping three-second DirectSound buffer used as a ring: a producer appends PCM behind the write offset while
// the buffer plays; the stream's own thread stops the buffer once its play cursor has passed the data written.
#include "Engine/CBackEndRequests.h"
#include "Engine/CThreadT.h"
#include "Engine/SoundDevice.h"

#include <windows.h>

#include <cstdint>
#include <mmsystem.h>
#include <dsound.h>
#include <mutex>

class DirectSoundStream final : public CThreadImpl<DirectSoundStream, CThreadT<1>>
{
  public:
    DirectSoundStream();
    // The stream's thread is asked for through these calls.
    explicit DirectSoundStream(ThreadCalls calls);
    ~DirectSoundStream();

    bool Create(IDirectSound8* device, const WAVEFORMATEX& format);
    // What the device answered when asked for the buffer; S_OK before any Create.
    HRESULT GetCreateResult() const { return m_CreateResult; }
    // The owner whose abandonment the lines of the stream's own thread pass; set before the first Play.
    void SetLineOwner(const CBackEndRequests* owner) { m_pLineOwner = owner; }
    // 0 when the play cursor cannot be read, as for a full ring; IsCursorFailing then tells the two apart.
    DWORD GetAvailableSize();
    // The last read of the play cursor failed, or the device is gone: the ring cannot be read.
    bool IsCursorFailing() const { return m_CursorFailures.IsFailing() || IsSoundDeviceGone(); }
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
    // The bytes played since the ring started, once the play cursor has moved from previous to cursor: the sum
    // grows by the cursor's way forward around the ring. The writer never gets more than a ring ahead of the
    // cursor, so a sum further behind the bytes written than that has missed whole rounds of the ring (a pass
    // held up for longer than the ring lasts), and they are added.
    static uint64_t SumPlayed(uint64_t played, DWORD previous, DWORD cursor, DWORD ringSize, uint64_t totalWritten);

    // What the stream's thread counts of a playing ring from one pass to the next, from its start.
    struct PlayCount
    {
        uint64_t played = 0;
        DWORD cursor = 0;
        // Passes in a row whose cursor stood still or could not be read.
        unsigned stillPasses = 0;
        // Reads in a row that found the cursor where the one before left it (a read that failed is none), and the
        // reads made in all.
        unsigned stoodReads = 0;
        unsigned reads = 0;
    };
    // One pass of the stream's thread: the play cursor as read, or not read; true once the ring's play has ended.
    // It has when the cursor has passed the bytes written, or when it has stood still (a lost or stalled buffer)
    // or could not be read for kStillPassesForEnd passes while there was more to play: such a ring stops as one
    // that ran dry does, and the producer starts it again. No clock is asked: a sound card slower than the tick
    // count, or a machine that slept, plays on for as long as it is fed.
    static bool CountPass(PlayCount& count, bool read, DWORD cursor, DWORD ringSize, uint64_t totalWritten);
    // The same, with the missed rounds judged against the bytes written before the cursor was read: a writer that
    // wrote while the pass was held up between its read and its count is no sign of a round the pass missed. The
    // end is judged against the bytes written now.
    static bool CountPass(PlayCount& count, bool read, DWORD cursor, DWORD ringSize, uint64_t writtenBeforeRead,
                          uint64_t writtenNow);
    static constexpr unsigned kStillPassesForEnd = 60;
    // A playing ring whose cursor was read standing this many times in a row plays nothing: the device's health
    // counts it as failing until a read finds the cursor moving. The first read after a start may come before the
    // card has moved the cursor at all, so one is not enough.
    static constexpr unsigned kStoodReadsForStanding = 2;
    // The stream's thread makes a pass this often at the most.
    static constexpr DWORD kWatchIntervalMs = 50;
    // What the stream's thread has counted since the ring last started, and what it had counted when it last
    // ended the ring.
    uint64_t GetPlayed();
    uint64_t GetPlayedAtEnd();

  private:
    // Stops a playing ring. Forced, the ring is left stopped whatever the buffer answers: the watch's end must
    // never leave a ring that counts as playing and is no longer watched.
    bool StopLocked(bool force = false);
    // One call on the buffer: none while the device is gone, a lost buffer restored for the calls after it, and its
    // result counted toward the device's health.
    template <class Call> HRESULT CallBuffer(IDirectSoundBuffer* buffer, Call call);
    // Notes a call's result in its run of failures: the line of the failure that starts a run, and the count of
    // the run once the call works again. True when the call succeeded.
    static bool NoteResult(SoundFailureRun& run, HRESULT hr, const char* call);
    // A stop, a clear or a play from stopped: the cursor is back at the start of what is counted.
    void RestartCount();
    // Raises or lowers this ring's mark among the standing rings the device's health counts.
    void MarkStanding(bool standing);
    // Gives the buffer the volume the ring holds now (silence while muted); a failure leaves it due for the next
    // watch pass.
    bool ApplyVolume();
    // One pass of the stream's thread over a playing ring; true while it goes on playing.
    bool Watch();

    IDirectSoundBuffer* m_pSoundBuffer = nullptr;
    DSBCAPS m_Caps = {};
    DSBUFFERDESC m_Desc = {};
    WAVEFORMATEX m_Format = {};
    DWORD m_WriteOffset = 0;
    // The volume last given, never one read back from the buffer: a buffer lost at a mute reads as silence. The
    // buffer starts at full volume.
    int m_Volume = 100;
    bool m_bMuted = false;
    // The last volume set on the buffer failed: each watch pass tries it again until it works.
    bool m_bVolumeDue = false;
    bool m_bStanding = false;
    bool m_bEndReached = false;
    uint64_t m_TotalWritten = 0;
    int m_State = 0;
    // The play counted since the ring started, and a number that every restart of the count changes.
    PlayCount m_Count;
    unsigned m_CountNumber = 0;
    uint64_t m_PlayedAtEnd = 0;
    // Each call that a pass may make while its device is away logs once per run of failures.
    SoundFailureRun m_CursorFailures;
    SoundFailureRun m_LockFailures;
    SoundFailureRun m_UnlockFailures;
    SoundFailureRun m_PlayFailures;
    SoundFailureRun m_StopFailures;
    SoundFailureRun m_PositionFailures;
    SoundFailureRun m_RestoreFailures;
    SoundFailureRun m_SetVolumeFailures;
    SoundFailureRun m_GetVolumeFailures;
    HRESULT m_CreateResult = S_OK;
    const CBackEndRequests* m_pLineOwner = nullptr;
    // The main thread, the producer's thread and the stream's own thread all reach the state and counters.
    std::recursive_mutex m_Lock;
};
