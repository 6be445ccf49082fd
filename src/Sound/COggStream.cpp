#include "Engine/COggStream.h"

#include "Engine/COggSoundRead.h"
#include "Engine/DirectSoundStream.h"
#include "Engine/Log.h"
#include "Engine/MusicBackEndSeam.h"
#include "Engine/SoundDevice.h"

#include <utility>

COggStream::COggStream()
{
}

COggStream::COggStream(ThreadCalls calls) : CThreadImpl(std::move(calls))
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
    // The decoder's thread frees what it made before it ends; what is left here was never reached by it.
    StopThread();
    FreeResources();
    m_Requests.Close();
}

void COggStream::Release()
{
    Stop();
    RequestStop();
}

void COggStream::FreeRing()
{
    DirectSoundStream* ring = nullptr;
    {
        std::lock_guard<std::mutex> guard(m_RingLock);
        ring = m_pRing.exchange(nullptr);
    }
    if (!ring)
        return;
    if (!m_Requests.IsAbandoned())
        ring->Stop();
    delete ring;
}

void COggStream::FreeResources()
{
    if (m_pReader || m_pRing || m_pDevice)
        BeforeMusicStep(MusicStep::Release);
    FreeRing();
    if (m_pReader)
    {
        m_pReader->Close();
        delete m_pReader;
        m_pReader = nullptr;
    }
    if (m_hDecodeBuffer)
    {
        LocalUnlock(m_hDecodeBuffer);
        LocalFree(m_hDecodeBuffer);
    }
    m_hDecodeBuffer = nullptr;
    m_pDecodeBuffer = nullptr;
    if (m_pDevice)
        m_pDevice->Release();
    m_pDevice = nullptr;
}

bool COggStream::Init()
{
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
    // The decoder's thread has not run yet: it starts from here.
    m_Mode = StateStopped;
    m_Requests.SetState(0, StateStopped);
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

void COggStream::BeginOpen(IDirectSound8* device, unsigned resourceId, const std::string& name)
{
    CBackEndRequests::Request request;
    request.kind = CBackEndRequests::Open;
    request.name = name;
    request.resourceId = resourceId;
    request.device = device;
    // The track in play goes with its reader and ring; the new one waits for Play.
    const int state = GetState() == StateNotInitialised ? CBackEndRequests::kKeepState : StateStopped;
    m_Requests.Post(std::move(request), state);
    if (!HasThread())
    {
        // Nothing can open it: the request and the device's reference go at once.
        m_Requests.Close();
        return;
    }
    Wake();
}

bool COggStream::Open(unsigned resourceId, const std::string& name)
{
    IDirectSound8* device = GetDirectSound();
    if (device)
        device->AddRef();
    BeginOpen(device, resourceId, name);
    WaitForRequests();
    return GetOpenState() == CBackEndRequests::OpenDone;
}

void COggStream::WaitForRequests()
{
    m_Requests.WaitUntilCarriedOut(GetHandle());
}

void COggStream::Ask(CBackEndRequests::Kind kind, int reportedState, bool loop)
{
    m_Requests.Post(CBackEndRequests::Request(kind, loop), reportedState);
    Wake();
}

bool COggStream::Play(bool loop)
{
    const int open = GetOpenState();
    if (!HasThread() || (open != CBackEndRequests::OpenDone && open != CBackEndRequests::OpenPending))
        return false;
    Ask(CBackEndRequests::Play, loop ? StatePlayingLooped : StatePlayingOnce, loop);
    return true;
}

bool COggStream::Stop()
{
    {
        // Heard at once, even while the decoder is held up in a read: the ring stops here, under the lock that
        // keeps the decoder from freeing or starting it meanwhile. The decoder rewinds on its own time.
        std::lock_guard<std::mutex> guard(m_RingLock);
        m_SilencedBy = m_Requests.Post(CBackEndRequests::Request(CBackEndRequests::Stop), StateStopped);
        if (DirectSoundStream* ring = m_pRing)
            ring->Stop();
    }
    Wake();
    return true;
}

bool COggStream::Pause()
{
    Ask(CBackEndRequests::Pause, GetState() == StatePlayingLooped ? StatePausedLooped : StatePausedOnce);
    return true;
}

bool COggStream::Resume()
{
    Ask(CBackEndRequests::Resume, GetState() == StatePausedLooped ? StatePlayingLooped : StatePlayingOnce);
    return true;
}

bool COggStream::Reset()
{
    if (GetOpenState() != CBackEndRequests::OpenDone)
        return false;
    Ask(CBackEndRequests::Rewind, CBackEndRequests::kKeepState);
    return true;
}

int COggStream::GetState()
{
    return m_Requests.GetState();
}

DWORD COggStream::GetChunkSize()
{
    return m_Thresholds.chunk;
}

DWORD COggStream::GetRefillThreshold()
{
    return m_Thresholds.refill;
}

DWORD COggStream::GetRestartThreshold()
{
    return m_Thresholds.restart;
}

void COggStream::SetReadSeam(ReadSeam seam)
{
    m_ReadSeam = std::move(seam);
}

void COggStream::SetWaitSeam(WaitSeam seam)
{
    m_WaitSeam = std::move(seam);
}

void COggStream::WaitBetweenPasses(DWORD milliseconds)
{
    if (m_WaitSeam)
        m_WaitSeam(milliseconds);
    WaitForWake(milliseconds);
}

int COggStream::GetConsecutiveFailures()
{
    return m_Failures;
}

bool COggStream::IsPlaying()
{
    const int state = GetState();
    return state == StatePlayingOnce || state == StateDraining || state == StatePlayingLooped;
}

bool COggStream::SetVolume(int percent)
{
    // The ring's volume is a call on its DirectSound buffer, which no read ever holds up.
    std::lock_guard<std::mutex> guard(m_RingLock);
    if (!m_pRing)
        return false;
    m_pRing.load()->SetVolume(percent);
    return true;
}

int COggStream::GetVolume()
{
    std::lock_guard<std::mutex> guard(m_RingLock);
    return m_pRing ? m_pRing.load()->GetVolume() : 0;
}

void COggStream::ToggleMute()
{
    std::lock_guard<std::mutex> guard(m_RingLock);
    if (m_pRing)
        m_pRing.load()->ToggleMute();
}

float COggStream::GetPosition()
{
    return m_Position;
}

float COggStream::GetDuration()
{
    return m_Duration;
}

// ---- The decoder's thread from here on.

int COggStream::Run()
{
    // The reader's and the ring's lines on this thread pass the same check as the stream's own.
    CBackEndRequests::LineScope lines(&m_Requests);
    auto carryOut = [this](CBackEndRequests::Request& request) { CarryOut(request); };
    auto releasing = [this] { return IsStopRequested(); };
    while (!IsStopRequested())
    {
        m_Requests.CarryOutPending(carryOut, releasing);
        if (IsStopRequested())
            break;
        if (!IsPlayingMode())
        {
            // A request wakes the decoder; one posted meanwhile is kept by the event.
            WaitForWake(INFINITE);
            continue;
        }
        const bool hadRoom = m_Mode != StateDraining && FillWhileThereIsRoom();
        DirectSoundStream* ring = m_pRing;
        if (ring && ring->IsCursorFailing())
        {
            // A ring that cannot be read is asked again only a watch's interval later. A ring the watch ended
            // meanwhile is started again by the fill, once the cursor reads and there is room: neither a play nor
            // a stop of a buffer that fails counts here as a call that works.
            WaitBetweenPasses(DirectSoundStream::kWatchIntervalMs);
        }
        else if (!hadRoom)
        {
            WaitBetweenPasses(10);
        }
        CheckPlay();
    }
    // A stop posted with the release is carried out before the ring and reader go.
    m_Requests.CarryOutPending(carryOut, releasing);
    FreeResources();
    m_Requests.Close();
    return 0;
}

void COggStream::CarryOut(CBackEndRequests::Request& request)
{
    m_Taken = request.number;
    switch (request.kind)
    {
    case CBackEndRequests::Open:
        OpenOnThread(request);
        break;
    case CBackEndRequests::Play:
        PlayOnThread(request.number, request.loop);
        break;
    case CBackEndRequests::Stop:
        StopOnThread();
        break;
    case CBackEndRequests::Pause:
        if (DirectSoundStream* ring = m_pRing)
            ring->Stop();
        SetMode(m_Mode == StatePlayingLooped ? StatePausedLooped : StatePausedOnce);
        break;
    case CBackEndRequests::Resume:
        ResumeOnThread();
        break;
    case CBackEndRequests::Rewind:
        ResetReader();
        break;
    default:
        break;
    }
}

bool COggStream::IsPlayingMode() const
{
    return m_Mode == StatePlayingOnce || m_Mode == StateDraining || m_Mode == StatePlayingLooped;
}

void COggStream::SetMode(int mode)
{
    m_Mode = mode;
    m_Requests.SetState(m_Taken, mode);
}

bool COggStream::StartRing(unsigned play)
{
    std::lock_guard<std::mutex> guard(m_RingLock);
    DirectSoundStream* ring = m_pRing;
    if (!ring || m_SilencedBy > play)
        return false;
    return ring->Play();
}

void COggStream::ResetReader()
{
    if (!m_pReader)
        return;
    BeforeMusicStep(MusicStep::Seek);
    const HRESULT hr = m_pReader->Reset();
    if (FAILED(hr))
        m_Requests.Log("m_pOggStream->Reset FAILED: %x\n", (unsigned)hr);
    m_Position = m_pReader->GetPosition();
}

void COggStream::OpenOnThread(CBackEndRequests::Request& request)
{
    if (m_Mode != StateNotInitialised)
        SetMode(StateStopped);
    FreeRing();
    if (m_pReader)
    {
        m_pReader->Close();
        delete m_pReader;
        m_pReader = nullptr;
    }
    if (m_pDevice)
        m_pDevice->Release();
    m_pDevice = request.device;
    request.device = nullptr;
    m_Position = 0.0f;
    m_Duration = 0.0f;

    BeforeMusicStep(MusicStep::Open);
    m_pReader = new COggSoundRead();
    const HRESULT hr = m_pReader->Open(request.resourceId, request.name.c_str());
    // Released meanwhile: nothing more is made.
    if (IsStopRequested())
        return;
    if (FAILED(hr))
    {
        m_Requests.Log("m_pOggStream->Open %u %s FAILED: %x\n", request.resourceId, request.name.c_str(), (unsigned)hr);
        m_Requests.SetOpenState(CBackEndRequests::OpenFailed);
        return;
    }
    const WAVEFORMATEX format = m_pReader->GetFormat();
    m_Duration = m_pReader->GetDuration();
    m_Thresholds = {kChunkSize, kRefillThreshold, kRefillThreshold};
    // The ring is shown to the caller's volume, mute and stop calls only once its buffer is made: those calls
    // must never wait for the device.
    DirectSoundStream* ring = new DirectSoundStream(m_Calls);
    ring->SetLineOwner(&m_Requests);
    // A ring without its thread would never stop at the end of the data: no stream to play on.
    if (!ring->HasThread() || !m_pDevice || !ring->Create(m_pDevice, format))
    {
        // A format the device refuses stays refused: the entry is passed over for good, as a file DirectShow
        // cannot render is. Any other failure (memory, a device in trouble) may be over by the entry's next turn.
        const HRESULT hr = ring->GetCreateResult();
        delete ring;
        const bool refused = hr == DSERR_BADFORMAT || hr == DSERR_INVALIDPARAM;
        m_Requests.SetOpenState(refused ? CBackEndRequests::OpenRefused : CBackEndRequests::OpenFailed);
        return;
    }
    m_Thresholds = ThresholdsFor(ring->GetBufferSize(), format.nBlockAlign);
    {
        std::lock_guard<std::mutex> guard(m_RingLock);
        m_pRing = ring;
    }
    m_Requests.SetOpenState(CBackEndRequests::OpenDone);
}

void COggStream::PlayOnThread(unsigned number, bool loop)
{
    DirectSoundStream* ring = m_pRing;
    // Without a ring that can sound there is nothing to play; saying so keeps callers from waiting on it.
    if (!m_pReader || !ring || !ring->GetSoundBuffer())
    {
        SetMode(m_Mode);
        return;
    }
    // Emptied whatever its state: a fill that ended after a stop, or a prefill a stop cut short, left its chunks in
    // a ring that was not playing, and the play is heard from the track's start.
    ring->Clear();
    if (IsPlayingMode())
    {
        ResetReader();
        m_Mode = StateStopped;
    }
    ResetReader();
    // Released meanwhile: nothing more is read.
    if (IsStopRequested())
        return;
    FillStream();
    FillStream();
    if (IsStopRequested())
        return;
    m_Failures = 0;
    m_PlayNumber = number;
    // Not started when a stop came during the fill: that stop holds.
    if (!StartRing(number))
    {
        SetMode(StateStopped);
        return;
    }
    SetMode(loop ? StatePlayingLooped : StatePlayingOnce);
    m_Requests.ConfirmStart(number);
}

void COggStream::StopOnThread()
{
    // The caller's stop silenced the ring already; what the decoder wrote since goes here.
    if (DirectSoundStream* ring = m_pRing)
        ring->Clear();
    ResetReader();
    SetMode(StateStopped);
}

void COggStream::ResumeOnThread()
{
    const int mode = m_Mode == StatePausedLooped ? StatePlayingLooped : StatePlayingOnce;
    m_Mode = mode;
    m_PlayNumber = m_Taken;
    if (m_pRing)
    {
        // The pause emptied the ring: refill it from where the reader is before it plays again, so it neither
        // replays old data nor stops at once for want of new.
        FillStream();
        FillStream();
        StartRing(m_Taken);
    }
    SetMode(mode);
}

bool COggStream::FillStream()
{
    DirectSoundStream* ring = m_pRing;
    if (!m_pReader || !ring)
        return false;
    const DWORD chunk = m_Thresholds.chunk;
    if (ring->GetAvailableSize() < chunk)
        return false;
    if (m_pReader->GetRemaining() == 0)
    {
        if (m_Mode != StatePlayingLooped)
        {
            ring->AddSilence();
            SetMode(StateDraining);
            return true;
        }
        ResetReader();
    }
    if (m_ReadSeam)
        m_ReadSeam();
    BeforeMusicStep(MusicStep::Read);
    unsigned count = 0;
    const HRESULT hr = m_pReader->Read(chunk, m_pDecodeBuffer, &count);
    m_Position = m_pReader->GetPosition();
    if (FAILED(hr))
    {
        m_Requests.Log("m_pOggStream->Read FAILED: %x\n", (unsigned)hr);
        return false;
    }
    if (!ring->GetSoundBuffer() || !m_pDecodeBuffer || count == 0)
        return false;
    return ring->AddSoundData(m_pDecodeBuffer, count);
}

bool COggStream::RingNeedsRestart()
{
    DirectSoundStream* ring = m_pRing;
    return ring->IsFinished() && ring->GetBufferSize() - ring->GetAvailableSize() > m_Thresholds.restart;
}

void COggStream::CheckPlay()
{
    DirectSoundStream* ring = m_pRing;
    if (m_Failures >= kMaxFailures)
    {
        m_Requests.Log("OggStream::Run NumFails >= 10\n");
        if (ring)
            ring->Clear();
        ResetReader();
        m_Failures = 0;
        // Only this play is given up: the next Play starts the decoder again.
        SetMode(StateStopped);
        return;
    }
    if (IsPlayingMode() && ring && !ring->IsPlaying())
    {
        // A ring that stopped itself ran out of data (a decoder held up, a machine that slept, a stalled device):
        // the fill restarts it. A looped track always has more, even with the reader at its end, where the next
        // fill rewinds it: only a caller's stop ends it, which the decoder carries out before any refill, and a
        // ring that stop silenced is never started again.
        const bool hasMore = m_Mode == StatePlayingLooped || (m_pReader && m_pReader->GetRemaining() != 0);
        if (!hasMore || !ring->IsFinished())
            SetMode(StateStopped);
    }
}

bool COggStream::FillWhileThereIsRoom()
{
    bool hadRoom = false;
    // A request waiting is taken first: a stop or another play does not wait for the ring to be full.
    while (!IsStopRequested() && !m_Requests.HasPending())
    {
        DirectSoundStream* ring = m_pRing;
        if (!IsPlayingMode() || m_Mode == StateDraining || !ring || ring->GetAvailableSize() <= m_Thresholds.refill)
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
            StartRing(m_PlayNumber);
    }
    return hadRoom;
}
