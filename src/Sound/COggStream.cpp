#include "Engine/COggStream.h"

#include "Engine/COggSoundRead.h"
#include "Engine/DirectSoundStream.h"
#include "Engine/Log.h"
#include "Engine/MusicBackEndSeam.h"
#include "Engine/SoundDevice.h"

namespace
{
// Rewinds the reader; a failure is logged with what the reader said.
void ResetReader(COggSoundRead* reader)
{
    if (!reader)
        return;
    BeforeMusicStep(MusicStep::Seek);
    const HRESULT hr = reader->Reset();
    if (FAILED(hr))
        LogPrintf(&g_MainLog, "m_pOggStream->Reset FAILED: %x\n", (unsigned)hr);
}
} // namespace

COggStream::COggStream()
{
}

COggStream::Thresholds COggStream::ThresholdsFor(DWORD ringSize, DWORD blockAlign)
{
    if (ringSize > kFullRing)
        return {kChunkSize, kRefillThreshold, kRefillThreshold};
    // A quarter of the ring a chunk, in whole sample frames. The refill waits for two chunks of room as with the
    // full figures; the restart asks for one chunk queued, since a ring this small refilled from empty stops
    // short of the refill threshold.
    const DWORD align = blockAlign ? blockAlign : 1;
    DWORD chunk = ringSize / 4 / align * align;
    if (chunk == 0)
        chunk = align;
    return {chunk, 2 * chunk, chunk};
}

COggStream::~COggStream()
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_Lock);
        if (m_pRing)
            m_pRing->Stop();
        ResetReader(m_pReader);
        m_State = StateNotInitialised;
    }
    // The decoder ends before its reader, buffer and ring are freed.
    StopThread();
    DestroyResources();
}

void COggStream::Release()
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_Lock);
        if (m_pRing)
            m_pRing->Stop();
        ResetReader(m_pReader);
        m_State = StateStopped;
    }
    StopThread();
    DestroyResources();
}

void COggStream::DestroyResources()
{
    BeforeMusicStep(MusicStep::Release);
    if (m_pReader)
    {
        m_pReader->Close();
        delete m_pReader;
        m_pReader = nullptr;
    }
    delete m_pRing;
    m_pRing = nullptr;
    if (m_hDecodeBuffer)
    {
        LocalUnlock(m_hDecodeBuffer);
        LocalFree(m_hDecodeBuffer);
    }
    m_hDecodeBuffer = nullptr;
    m_pDecodeBuffer = nullptr;
}

bool COggStream::Init()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    if (m_bInitialised)
        return true;
    m_hDecodeBuffer = LocalAlloc(LMEM_FIXED, kChunkSize);
    if (!m_hDecodeBuffer)
    {
        LogPrintf(&g_MainLog, "m_pOggStream->Init FAILED, LocalAlloc returned NULL\n");
        return false;
    }
    m_pDecodeBuffer = static_cast<BYTE*>(LocalLock(m_hDecodeBuffer));
    if (!m_pDecodeBuffer)
    {
        LogPrintf(&g_MainLog, "m_pOggStream->Init FAILED, LocalLock returned NULL\n");
        return false;
    }
    m_bInitialised = true;
    m_State = StateStopped;
    return true;
}

bool COggStream::Check(unsigned resourceId, const std::string& name)
{
    COggSoundRead reader;
    const HRESULT hr = reader.Open(resourceId, name.c_str());
    if (FAILED(hr))
    {
        LogPrintf(&g_MainLog, "m_pOggStream->Open %u %s FAILED: %x\n", resourceId, name.c_str(), (unsigned)hr);
        return false;
    }
    reader.Close();
    return GetDirectSound() != nullptr;
}

bool COggStream::Open(unsigned resourceId, const std::string& name)
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    // The track in play goes with its reader and ring; the new one waits for Play. The decoder looks at both only
    // under the lock, so it meets either the old pair or the new one.
    if (m_State != StateNotInitialised)
        m_State = StateStopped;
    delete m_pReader;
    m_pReader = new COggSoundRead();
    BeforeMusicStep(MusicStep::Open);
    HRESULT hr = m_pReader->Open(resourceId, name.c_str());
    if (FAILED(hr))
    {
        LogPrintf(&g_MainLog, "m_pOggStream->Open %u %s FAILED: %x\n", resourceId, name.c_str(), (unsigned)hr);
        return false;
    }
    WAVEFORMATEX format = m_pReader->GetFormat();
    delete m_pRing;
    m_pRing = new DirectSoundStream();
    m_Thresholds = {kChunkSize, kRefillThreshold, kRefillThreshold};
    if (!GetDirectSound())
        return false;
    if (!m_pRing->Create(GetDirectSound(), format))
        return false;
    m_Thresholds = ThresholdsFor(m_pRing->GetBufferSize(), format.nBlockAlign);
    return true;
}

bool COggStream::FillStream()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    if (!m_pReader || !m_pRing)
        return false;
    const DWORD chunk = m_Thresholds.chunk;
    if (m_pRing->GetAvailableSize() < chunk)
        return false;
    if (m_pReader->GetRemaining() == 0)
    {
        if (m_State != StatePlayingLooped)
        {
            m_pRing->AddSilence();
            m_State = StateDraining;
            return true;
        }
        BeforeMusicStep(MusicStep::Seek);
        m_pReader->Reset();
    }
    if (m_ReadSeam)
        m_ReadSeam();
    BeforeMusicStep(MusicStep::Read);
    unsigned count = 0;
    HRESULT hr = m_pReader->Read(chunk, m_pDecodeBuffer, &count);
    if (FAILED(hr))
    {
        LogPrintf(&g_MainLog, "m_pOggStream->Read FAILED: %x\n", (unsigned)hr);
        return false;
    }
    if (!m_pRing->GetSoundBuffer() || !m_pDecodeBuffer || count == 0)
        return false;
    return m_pRing->AddSoundData(m_pDecodeBuffer, count);
}

bool COggStream::Play(bool loop)
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_Lock);
        // Without a ring that can sound there is nothing to play; saying so keeps callers from waiting on it.
        if (!m_pReader || !m_pRing || !m_pRing->GetSoundBuffer())
            return false;
        if (m_State == StatePlayingOnce || m_State == StateDraining || m_State == StatePlayingLooped)
        {
            m_pRing->Stop();
            ResetReader(m_pReader);
            m_State = StateStopped;
        }
        ResetReader(m_pReader);
        FillStream();
        FillStream();
        m_State = loop ? StatePlayingLooped : StatePlayingOnce;
        m_Failures = 0;
        m_pRing->Play();
    }
    Wake();
    return true;
}

bool COggStream::Stop()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    if (m_pRing)
        m_pRing->Stop();
    ResetReader(m_pReader);
    m_State = StateStopped;
    return true;
}

bool COggStream::Pause()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    if (m_pRing)
        m_pRing->Stop();
    m_State = m_State == StatePlayingLooped ? StatePausedLooped : StatePausedOnce;
    return true;
}

bool COggStream::Resume()
{
    {
        std::lock_guard<std::recursive_mutex> guard(m_Lock);
        m_State = m_State == StatePausedLooped ? StatePlayingLooped : StatePlayingOnce;
        if (m_pRing)
        {
            // The pause emptied the ring: refill it from where the reader is before it plays again, so it neither
            // replays old data nor stops at once for want of new.
            FillStream();
            FillStream();
            m_pRing->Play();
        }
    }
    Wake();
    return true;
}

bool COggStream::Reset()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    if (!m_pReader)
        return false;
    ResetReader(m_pReader);
    return true;
}

int COggStream::GetState()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    return m_State;
}

DWORD COggStream::GetChunkSize()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    return m_Thresholds.chunk;
}

DWORD COggStream::GetRefillThreshold()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    return m_Thresholds.refill;
}

DWORD COggStream::GetRestartThreshold()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    return m_Thresholds.restart;
}

void COggStream::SetReadSeam(ReadSeam seam)
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    m_ReadSeam = std::move(seam);
}

int COggStream::GetConsecutiveFailures()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    return m_Failures;
}

bool COggStream::IsPlaying()
{
    const int state = GetState();
    return state == StatePlayingOnce || state == StateDraining || state == StatePlayingLooped;
}

bool COggStream::SetVolume(int percent)
{
    if (!m_pRing)
        return false;
    m_pRing->SetVolume(percent);
    return true;
}

int COggStream::GetVolume()
{
    return m_pRing ? m_pRing->GetVolume() : 0;
}

void COggStream::ToggleMute()
{
    if (m_pRing)
        m_pRing->ToggleMute();
}

float COggStream::GetPosition()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    return m_pReader ? m_pReader->GetPosition() : 0.0f;
}

float COggStream::GetDuration()
{
    std::lock_guard<std::recursive_mutex> guard(m_Lock);
    return m_pReader ? m_pReader->GetDuration() : 0.0f;
}

bool COggStream::RingNeedsRestart()
{
    return m_pRing->IsFinished() && m_pRing->GetBufferSize() - m_pRing->GetAvailableSize() > m_Thresholds.restart;
}

int COggStream::Run()
{
    while (!IsStopRequested())
    {
        int state = GetState();
        if (state == StateNotInitialised || state == StateStopped || state == StatePausedOnce ||
            state == StatePausedLooped)
        {
            // Play and Resume wake the decoder; a wake given meanwhile is kept by the event.
            WaitForWake(INFINITE);
            continue;
        }
        if (state == StateDraining || !FillWhileThereIsRoom())
            WaitForWake(10);

        std::lock_guard<std::recursive_mutex> guard(m_Lock);
        if (m_Failures >= kMaxFailures)
        {
            LogPrintf(&g_MainLog, "OggStream::Run NumFails >= 10\n");
            if (m_pRing)
                m_pRing->Stop();
            ResetReader(m_pReader);
            m_State = StateStopped;
            m_Failures = 0;
            // Only this play is given up: the next Play wakes the decoder again.
            continue;
        }
        if (IsPlaying() && m_pRing && !m_pRing->IsPlaying())
        {
            const bool underrun = m_pReader && m_pReader->GetRemaining() != 0 && m_pRing->IsFinished();
            if (!underrun)
                m_State = StateStopped;
        }
    }
    return 0;
}

bool COggStream::FillWhileThereIsRoom()
{
    bool hadRoom = false;
    while (!IsStopRequested())
    {
        // One step at a time under the lock: Open may replace the ring between two steps, and the caller's Play
        // and Stop get their turn.
        std::lock_guard<std::recursive_mutex> guard(m_Lock);
        if (!IsPlaying() || m_State == StateDraining || !m_pRing || m_pRing->GetAvailableSize() <= m_Thresholds.refill)
            break;
        hadRoom = true;
        if (FillStream())
        {
            m_Failures = 0;
        }
        else if (++m_Failures >= kMaxFailures)
        {
            break;
        }
        if (RingNeedsRestart())
            m_pRing->Play();
    }
    return hadRoom;
}
