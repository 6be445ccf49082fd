#include "Engine/DirectSoundStream.h"

#include "Engine/CBackEndRequests.h"
#include "Engine/SoundDevice.h"

#include <cstdlib>
#include <cstring>
#include <mmsystem.h>
#include <vector>

namespace
{
const DWORD kStreamFlags =
    DSBCAPS_STATIC | DSBCAPS_CTRLVOLUME | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2;
} // namespace

DirectSoundStream::DirectSoundStream()
{
}

DirectSoundStream::DirectSoundStream(ThreadCalls calls) : CThreadImpl(std::move(calls))
{
}

DirectSoundStream::~DirectSoundStream()
{
    // The thread reads the buffer and counters: it ends before they go.
    StopThread();
    MarkStanding(false);
    if (m_pSoundBuffer)
        m_pSoundBuffer->Release();
    m_pSoundBuffer = nullptr;
}

DWORD DirectSoundStream::FreeBytes(DWORD writeOffset, DWORD playCursor, DWORD ringSize)
{
    if (writeOffset > playCursor)
        return ringSize - writeOffset + playCursor;
    if (writeOffset < playCursor)
        return playCursor - writeOffset;
    return ringSize;
}

uint64_t DirectSoundStream::SumPlayed(uint64_t played, DWORD previous, DWORD cursor, DWORD ringSize,
                                      uint64_t totalWritten)
{
    if (ringSize == 0)
        return played;
    const uint64_t n = ringSize;
    uint64_t sum = played + (cursor % n + n - previous % n) % n;
    if (totalWritten > sum + n)
        sum += (totalWritten - n - sum + n - 1) / n * n;
    return sum;
}

bool DirectSoundStream::CountPass(PlayCount& count, bool read, DWORD cursor, DWORD ringSize, uint64_t totalWritten)
{
    return CountPass(count, read, cursor, ringSize, totalWritten, totalWritten);
}

bool DirectSoundStream::CountPass(PlayCount& count, bool read, DWORD cursor, DWORD ringSize, uint64_t writtenBeforeRead,
                                  uint64_t writtenNow)
{
    if (read)
    {
        count.stillPasses = cursor == count.cursor ? count.stillPasses + 1 : 0;
        count.stoodReads = cursor == count.cursor ? count.stoodReads + 1 : 0;
        ++count.reads;
        count.played = SumPlayed(count.played, count.cursor, cursor, ringSize, writtenBeforeRead);
        count.cursor = cursor;
    }
    else
    {
        ++count.stillPasses;
    }
    return count.played >= writtenNow || count.stillPasses >= kStillPassesForEnd;
}

bool DirectSoundStream::NoteResult(SoundFailureRun& run, HRESULT hr, const char* call)
{
    if (FAILED(hr))
    {
        // A call not made to a device that is gone has no line of its own: the device's end was told.
        if (run.Fail() && hr != kSoundDeviceGone)
            CBackEndRequests::LogOnThread("%s FAILED: %x\n", call, (unsigned)hr);
        return false;
    }
    if (const unsigned failures = run.Succeed())
        CBackEndRequests::LogOnThread("%s works again after %u failed calls\n", call, failures);
    return true;
}

template <class Call> HRESULT DirectSoundStream::CallBuffer(IDirectSoundBuffer* buffer, Call call)
{
    if (IsSoundDeviceGone())
        return kSoundDeviceGone;
    const HRESULT hr = call();
    CountSoundCall(hr);
    // A lost buffer answers so to every call until it is restored, whichever call meets the loss first; the call
    // itself has failed, and the next one finds the buffer back.
    if (hr == DSERR_BUFFERLOST)
    {
        const HRESULT restored = buffer->Restore();
        CountSoundCall(restored);
        NoteResult(m_RestoreFailures, restored, "m_pSoundBuffer->Restore");
    }
    return hr;
}

bool DirectSoundStream::Create(IDirectSound8* device, const WAVEFORMATEX& format)
{
    if (!device)
        return false;
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    // A track opened after the device went gets no buffer from it, and no line: the device's end was told.
    if (IsSoundDeviceGone())
    {
        m_CreateResult = kSoundDeviceGone;
        return false;
    }
    m_Format = format;
    m_Format.cbSize = 0;
    std::memset(&m_Desc, 0, sizeof(m_Desc));
    m_Desc.dwSize = sizeof(DSBUFFERDESC);
    m_Desc.dwFlags = kStreamFlags;
    m_Desc.dwBufferBytes = 3 * m_Format.nAvgBytesPerSec;
    m_Desc.lpwfxFormat = &m_Format;
    m_Desc.guid3DAlgorithm = GUID_NULL;
    IDirectSoundBuffer* buffer = nullptr;
    HRESULT hr = device->CreateSoundBuffer(&m_Desc, &buffer, nullptr);
    m_CreateResult = hr;
    if (FAILED(hr))
    {
        CBackEndRequests::LogOnThread("pDirectSound->CreateSoundBuffer FAILED: %x\n", (unsigned)hr);
        return false;
    }
    if (m_pSoundBuffer)
        m_pSoundBuffer->Release();
    m_pSoundBuffer = buffer;
    std::memset(&m_Caps, 0, sizeof(m_Caps));
    m_Caps.dwSize = sizeof(DSBCAPS);
    hr = CallBuffer(buffer, [&] { return buffer->GetCaps(&m_Caps); });
    if (FAILED(hr))
    {
        if (hr != kSoundDeviceGone)
            CBackEndRequests::LogOnThread("m_pSoundBuffer->GetCaps FAILED: %x\n", (unsigned)hr);
        return false;
    }
    m_State = 1;
    return true;
}

DWORD DirectSoundStream::GetBufferSize()
{
    return m_Caps.dwBufferBytes;
}

DWORD DirectSoundStream::GetWriteOffset()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    return m_WriteOffset;
}

uint64_t DirectSoundStream::GetTotalWritten()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    return m_TotalWritten;
}

DWORD DirectSoundStream::GetAvailableSize()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    if (!m_pSoundBuffer)
        return 0;
    DWORD play = 0;
    IDirectSoundBuffer* buffer = m_pSoundBuffer;
    const HRESULT hr = CallBuffer(buffer, [&] { return buffer->GetCurrentPosition(&play, nullptr); });
    if (!NoteResult(m_CursorFailures, hr, "m_pSoundBuffer->GetCurrentPosition"))
        return 0;
    return FreeBytes(m_WriteOffset, play, m_Caps.dwBufferBytes);
}

bool DirectSoundStream::AddSoundData(const void* data, DWORD size)
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    if (!m_pSoundBuffer || !data || size == 0)
        return false;
    if (IsSoundDeviceGone())
        return false;
    if (GetAvailableSize() < size)
    {
        // A cursor that cannot be read has its own line, once per run of failures.
        if (!m_CursorFailures.IsFailing())
            CBackEndRequests::LogOnThread("DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n");
        return false;
    }
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstSize = 0;
    DWORD secondSize = 0;
    IDirectSoundBuffer* buffer = m_pSoundBuffer;
    HRESULT hr = CallBuffer(
        buffer, [&] { return buffer->Lock(m_WriteOffset, size, &first, &firstSize, &second, &secondSize, 0); });
    // Restored by the call: the write starts again where the buffer writes now.
    if (hr == DSERR_BUFFERLOST)
    {
        hr = CallBuffer(buffer, [&] {
            return buffer->Lock(0, size, &first, &firstSize, &second, &secondSize, DSBLOCK_FROMWRITECURSOR);
        });
    }
    if (!NoteResult(m_LockFailures, hr, "m_pSoundBuffer->Lock"))
        return false;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    // The regions never hold more than was asked for, whatever a driver reports.
    const DWORD copyFirst = firstSize < size ? firstSize : size;
    std::memcpy(first, bytes, copyFirst);
    if (second && secondSize)
    {
        const DWORD rest = size - copyFirst;
        std::memcpy(second, bytes + copyFirst, secondSize < rest ? secondSize : rest);
    }
    hr = CallBuffer(buffer, [&] { return buffer->Unlock(first, firstSize, second, secondSize); });
    if (!NoteResult(m_UnlockFailures, hr, "m_pSoundBuffer->Unlock"))
        return false;
    m_TotalWritten += size;
    m_WriteOffset = m_Caps.dwBufferBytes ? (m_WriteOffset + size) % m_Caps.dwBufferBytes : 0;
    return true;
}

bool DirectSoundStream::AddSilence()
{
    const DWORD length = static_cast<DWORD>(static_cast<float>(m_Format.nAvgBytesPerSec) * 0.1f);
    void* silence = std::malloc(length ? length : 1);
    if (!silence)
    {
        CBackEndRequests::LogOnThread("AddSilence::malloc FAILED\n");
        return false;
    }
    std::memset(silence, 0, length);
    AddSoundData(silence, length);
    std::free(silence);
    return true;
}

WAVEFORMATEX DirectSoundStream::GetFormat()
{
    WAVEFORMATEX format;
    std::memset(&format, 0, sizeof(format));
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    if (!m_pSoundBuffer)
        return format;
    IDirectSoundBuffer* buffer = m_pSoundBuffer;
    const HRESULT hr = CallBuffer(buffer, [&] { return buffer->GetFormat(&format, sizeof(format), nullptr); });
    if (FAILED(hr))
    {
        if (hr != kSoundDeviceGone)
            CBackEndRequests::LogOnThread("m_pSoundBuffer->GetFormat FAILED: %x\n", (unsigned)hr);
        std::memset(&format, 0, sizeof(format));
    }
    return format;
}

bool DirectSoundStream::Play()
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_Lock);
        if (!m_pSoundBuffer)
        {
            CBackEndRequests::LogOnThread("DirectSoundStream == Can't play!\n");
            return false;
        }
        IDirectSoundBuffer* buffer = m_pSoundBuffer;
        // A device that is gone is not asked: the ring stays as it is, without a line.
        if (IsSoundDeviceGone())
            return false;
        const HRESULT hr = CallBuffer(buffer, [&] { return buffer->Play(0, 0, DSBPLAY_LOOPING); });
        if (!NoteResult(m_PlayFailures, hr, "m_pSoundBuffer->Play"))
            return false;
        m_bEndReached = false;
        // A play of a playing buffer goes on where it is: only a start counts from the start again.
        if (m_State != 2)
            RestartCount();
        m_State = 2;
    }
    Wake();
    return true;
}

bool DirectSoundStream::Stop()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    // Stopped by its caller, the ring no longer tells whether the device plays.
    MarkStanding(false);
    return StopLocked();
}

bool DirectSoundStream::StopLocked(bool force)
{
    if (!m_pSoundBuffer || m_State != 2)
        return false;
    IDirectSoundBuffer* buffer = m_pSoundBuffer;
    HRESULT hr = CallBuffer(buffer, [&] { return buffer->Stop(); });
    const bool stopped = NoteResult(m_StopFailures, hr, "m_pSoundBuffer->Stop");
    if (!stopped && !force)
        return false;
    hr = CallBuffer(buffer, [&] { return buffer->SetCurrentPosition(0); });
    const bool rewound = NoteResult(m_PositionFailures, hr, "m_pSoundBuffer->SetCurrentPosition");
    if (!rewound && !force)
        return false;
    m_WriteOffset = 0;
    m_TotalWritten = 0;
    m_State = 1;
    RestartCount();
    return stopped && rewound;
}

void DirectSoundStream::RestartCount()
{
    m_Count = PlayCount();
    ++m_CountNumber;
}

void DirectSoundStream::MarkStanding(bool standing)
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    if (standing == m_bStanding)
        return;
    m_bStanding = standing;
    SetSoundRingStanding(standing);
}

uint64_t DirectSoundStream::GetPlayed()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    return m_Count.played;
}

uint64_t DirectSoundStream::GetPlayedAtEnd()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    return m_PlayedAtEnd;
}

bool DirectSoundStream::Clear()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    if (!m_pSoundBuffer)
        return false;
    MarkStanding(false);
    // Emptied whatever the buffer answers: what the producer writes next is counted from the start.
    if (m_State == 2)
        return StopLocked(true);
    IDirectSoundBuffer* buffer = m_pSoundBuffer;
    const HRESULT hr = CallBuffer(buffer, [&] { return buffer->SetCurrentPosition(0); });
    const bool rewound = NoteResult(m_PositionFailures, hr, "m_pSoundBuffer->SetCurrentPosition");
    m_WriteOffset = 0;
    m_TotalWritten = 0;
    RestartCount();
    return rewound;
}

bool DirectSoundStream::SetVolume(int percent)
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    if (!m_pSoundBuffer)
        return false;
    m_Volume = percent;
    if (m_bMuted)
        return true;
    return ApplyVolume();
}

bool DirectSoundStream::ApplyVolume()
{
    IDirectSoundBuffer* buffer = m_pSoundBuffer;
    if (!buffer)
        return false;
    const LONG volume = m_bMuted ? DSBVOLUME_MIN : PercentToVolume(m_Volume);
    const HRESULT hr = CallBuffer(buffer, [&] { return buffer->SetVolume(volume); });
    m_bVolumeDue = !NoteResult(m_SetVolumeFailures, hr, "m_pSoundBuffer->SetVolume");
    return !m_bVolumeDue;
}

int DirectSoundStream::GetVolume()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    if (!m_pSoundBuffer)
        return 0;
    LONG volume = 0;
    IDirectSoundBuffer* buffer = m_pSoundBuffer;
    const HRESULT hr = CallBuffer(buffer, [&] { return buffer->GetVolume(&volume); });
    if (!NoteResult(m_GetVolumeFailures, hr, "m_pSoundBuffer->GetVolume"))
        return 0;
    return VolumeToPercent(volume);
}

void DirectSoundStream::ToggleMute()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    m_bMuted = !m_bMuted;
    ApplyVolume();
}

bool DirectSoundStream::IsPlaying()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    return m_pSoundBuffer && m_State == 2;
}

bool DirectSoundStream::IsFinished()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    return m_bEndReached && !(m_pSoundBuffer && m_State == 2);
}

bool DirectSoundStream::Watch()
{
    IDirectSoundBuffer* buffer = nullptr;
    unsigned number = 0;
    uint64_t writtenBeforeRead = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(m_Lock);
        if (!m_pSoundBuffer || m_State != 2)
            return false;
        if (m_bEndReached)
            return true;
        // A volume the buffer refused is given again once a pass, until it holds.
        if (m_bVolumeDue)
            ApplyVolume();
        buffer = m_pSoundBuffer;
        buffer->AddRef();
        number = m_CountNumber;
        // Taken before the cursor: what the producer writes while this pass is held up after its read is no sign
        // of a round the pass missed.
        writtenBeforeRead = m_TotalWritten;
    }
    // Asked outside the lock: a device held up in the call holds up this thread only, never a caller's stop.
    DWORD cursor = 0;
    const HRESULT hr = CallBuffer(buffer, [&] { return buffer->GetCurrentPosition(&cursor, nullptr); });
    buffer->Release();

    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    if (!m_pSoundBuffer || m_State != 2)
        return false;
    // Stopped, cleared or started again meanwhile: the reading belongs to the play before.
    if (m_bEndReached || number != m_CountNumber)
        return true;
    const bool read = NoteResult(m_CursorFailures, hr, "m_pSoundBuffer->GetCurrentPosition");
    const bool ended = CountPass(m_Count, read, cursor, m_Caps.dwBufferBytes, writtenBeforeRead, m_TotalWritten);
    // A cursor that answers but stands plays nothing, whatever the calls answer: the mark stays through the
    // watch's end below and the restarts after it, until a read finds the cursor moving. The first read after a
    // start is measured from where the count starts, not from where a buffer that could not be rewound stands.
    if (read && m_Count.stoodReads >= kStoodReadsForStanding)
        MarkStanding(true);
    else if (read && m_Count.stoodReads == 0 && m_Count.reads > 1)
        MarkStanding(false);
    if (!ended)
        return true;
    m_bEndReached = true;
    m_PlayedAtEnd = m_Count.played;
    StopLocked(true);
    return false;
}

int DirectSoundStream::Run()
{
    CBackEndRequests::LineScope lines(m_pLineOwner);
    {
        std::lock_guard<std::recursive_mutex> guard(m_Lock);
        if (!m_pSoundBuffer)
            return 1;
    }
    // Not playing: sleep until Play wakes us (or the owner ends the thread).
    while (!IsStopRequested())
        WaitForWake(Watch() ? kWatchIntervalMs : INFINITE);
    return 0;
}
