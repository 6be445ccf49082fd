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
    if (read)
    {
        count.stillPasses = cursor == count.cursor ? count.stillPasses + 1 : 0;
        count.played = SumPlayed(count.played, count.cursor, cursor, ringSize, totalWritten);
        count.cursor = cursor;
    }
    else
    {
        ++count.stillPasses;
    }
    return count.played >= totalWritten || count.stillPasses >= kStillPassesForEnd;
}

bool DirectSoundStream::Create(IDirectSound8* device, const WAVEFORMATEX& format)
{
    if (!device)
        return false;
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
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
    hr = m_pSoundBuffer->GetCaps(&m_Caps);
    if (FAILED(hr))
    {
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
    HRESULT hr = m_pSoundBuffer->GetCurrentPosition(&play, nullptr);
    if (FAILED(hr))
    {
        CBackEndRequests::LogOnThread("m_pSoundBuffer->GetCurrentPosition FAILED: %x\n", (unsigned)hr);
        return 0;
    }
    return FreeBytes(m_WriteOffset, play, m_Caps.dwBufferBytes);
}

bool DirectSoundStream::AddSoundData(const void* data, DWORD size)
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    if (!m_pSoundBuffer || !data || size == 0)
        return false;
    if (GetAvailableSize() < size)
    {
        CBackEndRequests::LogOnThread("DirectSoundStream::AddSoundData: GetAvailableSize() < dwSize\n");
        return false;
    }
    void* first = nullptr;
    void* second = nullptr;
    DWORD firstSize = 0;
    DWORD secondSize = 0;
    HRESULT hr = m_pSoundBuffer->Lock(m_WriteOffset, size, &first, &firstSize, &second, &secondSize, 0);
    if (hr == DSERR_BUFFERLOST)
    {
        m_pSoundBuffer->Restore();
        hr = m_pSoundBuffer->Lock(0, size, &first, &firstSize, &second, &secondSize, DSBLOCK_FROMWRITECURSOR);
    }
    if (FAILED(hr))
    {
        CBackEndRequests::LogOnThread("m_pSoundBuffer->Lock FAILED: %x\n", (unsigned)hr);
        return false;
    }
    const BYTE* bytes = static_cast<const BYTE*>(data);
    // The regions never hold more than was asked for, whatever a driver reports.
    const DWORD copyFirst = firstSize < size ? firstSize : size;
    std::memcpy(first, bytes, copyFirst);
    if (second && secondSize)
    {
        const DWORD rest = size - copyFirst;
        std::memcpy(second, bytes + copyFirst, secondSize < rest ? secondSize : rest);
    }
    hr = m_pSoundBuffer->Unlock(first, firstSize, second, secondSize);
    if (FAILED(hr))
    {
        CBackEndRequests::LogOnThread("m_pSoundBuffer->Unlock FAILED: %x\n", (unsigned)hr);
        return false;
    }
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
    HRESULT hr = m_pSoundBuffer->GetFormat(&format, sizeof(format), nullptr);
    if (FAILED(hr))
    {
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
        HRESULT hr = m_pSoundBuffer->Play(0, 0, DSBPLAY_LOOPING);
        if (FAILED(hr))
        {
            CBackEndRequests::LogOnThread("m_pSoundBuffer->Play FAILED: %x\n", (unsigned)hr);
            return false;
        }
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
    return StopLocked();
}

bool DirectSoundStream::StopLocked()
{
    if (!m_pSoundBuffer || m_State != 2)
        return false;
    HRESULT hr = m_pSoundBuffer->Stop();
    if (FAILED(hr))
    {
        CBackEndRequests::LogOnThread("m_pSoundBuffer->Stop FAILED: %x\n", (unsigned)hr);
        return false;
    }
    hr = m_pSoundBuffer->SetCurrentPosition(0);
    if (FAILED(hr))
    {
        CBackEndRequests::LogOnThread("m_pSoundBuffer->SetCurrentPosition FAILED: %x\n", (unsigned)hr);
        return false;
    }
    m_WriteOffset = 0;
    m_TotalWritten = 0;
    m_State = 1;
    RestartCount();
    return true;
}

void DirectSoundStream::RestartCount()
{
    m_Count = PlayCount();
    ++m_CountNumber;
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
    if (m_State == 2)
        return StopLocked();
    HRESULT hr = m_pSoundBuffer->SetCurrentPosition(0);
    if (FAILED(hr))
    {
        CBackEndRequests::LogOnThread("m_pSoundBuffer->SetCurrentPosition FAILED: %x\n", (unsigned)hr);
        return false;
    }
    m_WriteOffset = 0;
    m_TotalWritten = 0;
    RestartCount();
    return true;
}

bool DirectSoundStream::SetVolume(int percent)
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    if (!m_pSoundBuffer)
        return false;
    if (m_bMuted)
    {
        m_SavedVolume = percent;
        return true;
    }
    HRESULT hr = m_pSoundBuffer->SetVolume(PercentToVolume(percent));
    if (FAILED(hr))
    {
        CBackEndRequests::LogOnThread("m_pSoundBuffer->SetVolume FAILED: %x\n", (unsigned)hr);
        return false;
    }
    return true;
}

int DirectSoundStream::GetVolume()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    if (!m_pSoundBuffer)
        return 0;
    LONG volume = 0;
    HRESULT hr = m_pSoundBuffer->GetVolume(&volume);
    if (FAILED(hr))
    {
        CBackEndRequests::LogOnThread("m_pSoundBuffer->GetVolume FAILED: %x\n", (unsigned)hr);
        return 0;
    }
    return VolumeToPercent(volume);
}

void DirectSoundStream::ToggleMute()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    if (!m_bMuted)
    {
        m_SavedVolume = GetVolume();
        if (m_pSoundBuffer)
        {
            HRESULT hr = m_pSoundBuffer->SetVolume(DSBVOLUME_MIN);
            if (FAILED(hr))
                CBackEndRequests::LogOnThread("m_pSoundBuffer->SetVolume FAILED: %x\n", (unsigned)hr);
        }
        m_bMuted = true;
    }
    else
    {
        m_bMuted = false;
        if (m_pSoundBuffer)
        {
            HRESULT hr = m_pSoundBuffer->SetVolume(PercentToVolume(m_SavedVolume));
            if (FAILED(hr))
                CBackEndRequests::LogOnThread("m_pSoundBuffer->SetVolume FAILED: %x\n", (unsigned)hr);
        }
    }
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
    {
        std::lock_guard<std::recursive_mutex> guard(m_Lock);
        if (!m_pSoundBuffer || m_State != 2)
            return false;
        if (m_bEndReached)
            return true;
        buffer = m_pSoundBuffer;
        buffer->AddRef();
        number = m_CountNumber;
    }
    // Asked outside the lock: a device held up in the call holds up this thread only, never a caller's stop.
    DWORD cursor = 0;
    const HRESULT hr = buffer->GetCurrentPosition(&cursor, nullptr);
    buffer->Release();

    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    if (!m_pSoundBuffer || m_State != 2)
        return false;
    // Stopped, cleared or started again meanwhile: the reading belongs to the play before.
    if (m_bEndReached || number != m_CountNumber)
        return true;
    if (FAILED(hr) && !m_bCursorFailureLogged)
        CBackEndRequests::LogOnThread("m_pSoundBuffer->GetCurrentPosition FAILED: %x\n", (unsigned)hr);
    m_bCursorFailureLogged = FAILED(hr);
    if (!CountPass(m_Count, SUCCEEDED(hr), cursor, m_Caps.dwBufferBytes, m_TotalWritten))
        return true;
    m_bEndReached = true;
    m_PlayedAtEnd = m_Count.played;
    StopLocked();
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
