/*
 * Keeps each sound fully decoded in a DirectSound buffer and steers its playback, volume and
 * place. Create makes the buffer, fills it through a reader and closes that reader, which is
 * opened again only if the buffer's memory is lost. Every sound joins a shared list, over which
 * UpdateAll runs Update: it follows the attached object, counts repeats, and stops or resumes
 * sounds that distance has made silent. Volume passes through range, attenuation and mute before
 * it reaches the buffer. Once the device is gone, requests are mostly just remembered, so state
 * and buffer can differ.
 */
#include "Engine/SoundObject.h"

#include "Engine/COggSoundRead.h"
#include "Engine/CWaveSoundRead.h"
#include "Engine/D3DErrorNames.h"
#include "Engine/FloatToInt.h"
#include "Engine/Log.h"
#include "Engine/Object.h"
#include "Engine/ProcessObjectOrder.h"
#include "Engine/SoundDevice.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mmsystem.h>

// Holds plain pointers that the list does not own: the constructor adds a sound and the destructor
// takes it out. Loops here walk the list directly, so no sound may be made or destroyed while one
// runs.
std::vector<SoundObject*> g_SoundObjects TARNWICK_PROCESS_OBJECT(23);
// Copied into a 3D sound when its buffer is created, so a later change reaches only buffers made
// afterwards. Null leaves attenuation to DirectSound.
SoundObject::CAttenuationHandler* g_pDefaultAttenuationHandler = nullptr;

namespace
{
SoundObject::CLoadingProgressHandler* s_pLoadingProgressHandler = nullptr;
float s_SoundScale = 1.0f;
// The mute of all sounds, which a sound takes when it is made.
bool s_bAllMuted = false;
// Largest piece asked of a reader at once; the progress handler is called after each piece. With
// full reads, 250000 bytes take three of them: 100000, 100000 and 50000.
const DWORD kMaxReadChunk = 100000;

// The sounds that follow an object. Never freed: objects that outlive the list of all sounds at exit still ask it.
std::vector<SoundObject*>& FollowingSounds()
{
    static auto* sounds = new std::vector<SoundObject*>();
    return *sounds;
}

// Times are in milliseconds. Sounds reach the clock through CClock, so pause times and restore
// waits follow whichever clock m_pClock points to.
class SystemClock final : public SoundObject::CClock
{
  public:
    DWORD GetTime() override { return timeGetTime(); }
    void Wait(DWORD milliseconds) override { Sleep(milliseconds); }
};
} // namespace

SoundObject::CClock* SoundObject::GetSystemClock()
{
    // Never freed: sounds that outlive the list of all sounds at exit may still read it.
    static auto* clock = new SystemClock();
    return clock;
}

SoundObject::SoundObject()
{
    // DirectSound refuses the structure without its size, and sounds without a 3D buffer never get
    // to the line in CreateStaticBuffer that sets it.
    m_Params.dwSize = sizeof(DS3DBUFFER);
    g_SoundObjects.push_back(this);
}

// Detaching comes first so that the list of following sounds does not keep a pointer to a dead
// sound. The 3D interface is released before the buffer it was queried from.
SoundObject::~SoundObject()
{
    DetachObject();
    delete m_pReader;
    m_pReader = nullptr;
    if (m_p3DBuffer)
        m_p3DBuffer->Release();
    m_p3DBuffer = nullptr;
    if (m_pBuffer)
        m_pBuffer->Release();
    m_pBuffer = nullptr;
    g_SoundObjects.erase(std::remove(g_SoundObjects.begin(), g_SoundObjects.end(), this), g_SoundObjects.end());
}

// Needs an opened device. Creation, mute, filling and naming follow in that order, and an early
// failure returns before the later steps touch a missing buffer.
HRESULT SoundObject::Create(unsigned resourceId, const char* name, int readerKind, bool is3D, bool frequencyControl)
{
    // A sound made after the device went gets no buffer from it, and no line: the device's end was told.
    if (IsSoundDeviceGone())
        return kSoundDeviceGone;
    if (!g_pDS)
    {
        LogPrintf(&g_MainLog, "  SoundObject error: No DirectSound interface\n");
        return E_FAIL;
    }
    HRESULT hr = CreateStaticBuffer(resourceId, name, readerKind, is3D, frequencyControl);
    if (FAILED(hr))
        return hr;
    // Made while all sounds are muted, it is silent from the start, as the others are.
    if (!m_bMutedByOwner)
        m_bMuted = s_bAllMuted ? 1 : 0;
    // The buffer is set directly because SetVolume returns before reaching it while the sound is
    // muted.
    if (m_bMuted && IsReachable())
        m_pBuffer->SetVolume(DSBVOLUME_MIN);
    FillBuffer();
    GetCaps();
    // The reader is closed but not deleted, since RestoreBuffers needs it to decode the sound
    // again.
    m_pReader->Close();
    if (!name || !*name)
    {
        // Long enough for the largest id: 9 characters of text, 10 digits and the end mark make
        // 20.
        char text[32];
        std::snprintf(text, sizeof(text), "Sound id %u", resourceId);
        m_Name = text;
    }
    else
    {
        m_Name = name;
    }
    return S_OK;
}

// Can be called again on the same sound, because the former reader and buffers are dropped first.
// They are gone even if a later step fails. A listener is required whether or not the sound is 3D.
HRESULT SoundObject::CreateStaticBuffer(unsigned resourceId, const char* name, int readerKind, bool is3D,
                                        bool frequencyControl)
{
    if (IsSoundDeviceGone())
        return kSoundDeviceGone;
    if (!g_pDS || !g_pDSListener)
    {
        LogPrintf(&g_MainLog, "  SoundObject::CreateStaticBuffer error: No DirectSoundListener interface\n");
        return E_FAIL;
    }
    delete m_pReader;
    m_pReader = nullptr;
    if (m_p3DBuffer)
        m_p3DBuffer->Release();
    m_p3DBuffer = nullptr;
    if (m_pBuffer)
        m_pBuffer->Release();
    m_pBuffer = nullptr;

    // Kind 0 reads wave data and kind 1 Ogg data; other values fail.
    if (readerKind == 0)
        m_pReader = new CWaveSoundRead();
    else if (readerKind == 1)
        m_pReader = new COggSoundRead();
    else
        return E_FAIL;
    HRESULT hr = m_pReader->Open(resourceId, name);
    if (FAILED(hr))
        return hr;
    m_ResourceId = resourceId;
    // Remembered with the id so RestoreBuffers can open the same source. A null name is stored as
    // empty text, because a std::string cannot be built from null.
    m_SourceName = name ? name : "";

    WAVEFORMATEX format = m_pReader->GetFormat();
    DSBUFFERDESC desc;
    std::memset(&desc, 0, sizeof(desc));
    desc.dwSize = sizeof(DSBUFFERDESC);
    // Global focus keeps the sound audible when another window is in front. Volume, 3D and
    // frequency calls work only on a buffer created with the matching control flag, and the flags
    // cannot be added later.
    desc.dwFlags = DSBCAPS_CTRLVOLUME | DSBCAPS_GLOBALFOCUS;
    if (is3D)
        desc.dwFlags |= DSBCAPS_CTRL3D;
    if (frequencyControl)
        desc.dwFlags |= DSBCAPS_CTRLFREQUENCY;
    desc.dwBufferBytes = m_pReader->GetSize();
    desc.lpwfxFormat = &format;
    desc.guid3DAlgorithm = GUID_NULL;
    const char* logName = m_Name.c_str();
    hr = g_pDS->CreateSoundBuffer(&desc, &m_pBuffer, nullptr);
    if (FAILED(hr))
    {
        m_pBuffer = nullptr;
        LogPrintf(&g_MainLog, "  SoundObject::CreateStaticBuffer error: g_pDS->CreateSoundBuffer for %s returned %s\n",
                  logName, DXGetErrorString(hr));
        return hr;
    }
    m_Size = desc.dwBufferBytes;
    // 352800 bytes at 176400 bytes a second last 2 seconds. A format without a byte rate gives 0,
    // which also makes SetPlayPosition refuse every position.
    m_Duration = format.nAvgBytesPerSec ? static_cast<float>(m_Size) / format.nAvgBytesPerSec : 0.0f;
    m_pBuffer->GetFrequency(&m_Frequency);

    if (is3D)
    {
        // This is a success code, so it passed the FAILED check above. It has to be looked at
        // before QueryInterface overwrites hr.
        if (hr == DS_NO_VIRTUALIZATION)
            LogPrintf(&g_MainLog,
                      "  SoundObject::CreateStaticBuffer warning: CreateSoundBuffer returned DS_NO_VIRTUALIZATION\n");
        hr = m_pBuffer->QueryInterface(IID_IDirectSound3DBuffer, reinterpret_cast<void**>(&m_p3DBuffer));
        if (FAILED(hr))
        {
            m_p3DBuffer = nullptr;
            LogPrintf(&g_MainLog, "  SoundObject::CreateStaticBuffer error: QueryInterface for %s returned %s\n",
                      logName, DXGetErrorString(hr));
            return hr;
        }
        m_Params.dwSize = sizeof(DS3DBUFFER);
        hr = m_p3DBuffer->GetAllParameters(&m_Params);
        if (FAILED(hr))
            LogPrintf(&g_MainLog, "  SoundObject::CreateStaticBuffer error: GetAllParameters for %s returned %s\n",
                      logName, DXGetErrorString(hr));
        // Normal mode takes positions as places in the world and not relative to the listener's
        // head. The other fields keep the values just read from the buffer.
        m_Params.dwMode = DS3DMODE_NORMAL;
        hr = m_p3DBuffer->SetAllParameters(&m_Params, DS3D_IMMEDIATE);
        if (FAILED(hr))
            LogPrintf(&g_MainLog, "  SoundObject::CreateStaticBuffer error: SetAllParameters for %s returned %s\n",
                      logName, DXGetErrorString(hr));
        if (g_pDefaultAttenuationHandler)
            m_pAttenuationHandler = g_pDefaultAttenuationHandler;
    }
    return S_OK;
}

// Decodes into ordinary memory first and locks the buffer only for the copy, so a read error
// leaves the buffer's contents as they were. The reader must be open.
HRESULT SoundObject::FillBuffer()
{
    if (!m_pReader || !m_pBuffer)
        return E_FAIL;
    if (IsSoundDeviceGone())
        return kSoundDeviceGone;
    const unsigned size = m_pReader->GetSize();
    // Asking malloc for 0 bytes may give null, which would look like running out of memory.
    BYTE* block = static_cast<BYTE*>(std::malloc(size ? size : 1));
    if (!block)
        return E_OUTOFMEMORY;
    unsigned done = 0;
    while (done < size)
    {
        unsigned ask = size - done;
        if (ask > kMaxReadChunk)
            ask = kMaxReadChunk;
        unsigned count = 0;
        HRESULT hr = m_pReader->Read(ask, block + done, &count);
        if (FAILED(hr))
        {
            std::free(block);
            return hr;
        }
        // A source shorter than announced ends the loop here; without this test it would ask for
        // the same bytes forever.
        if (count == 0)
            break;
        done += count;
        if (s_pLoadingProgressHandler)
            s_pLoadingProgressHandler->OnSoundLoadingProgress(0, 0);
    }
    m_pReader->Reset();
    void* locked = nullptr;
    DWORD lockedSize = 0;
    // The lock starts at 0 and spans the whole buffer, so it cannot wrap around and no second
    // pointer is needed.
    HRESULT hr = m_pBuffer->Lock(0, m_Size, &locked, &lockedSize, nullptr, nullptr, 0);
    if (FAILED(hr))
    {
        LogPrintf(&g_MainLog, "  SoundObject::FillBuffer error: m_pDSBuffer->Lock for %s returned %s\n", m_Name.c_str(),
                  DXGetErrorString(hr));
        std::free(block);
        return hr;
    }
    // Whatever was not decoded stays silent.
    std::memset(locked, 0, lockedSize);
    // Copies no more than either side holds. If 600 bytes were decoded for a lock of 1000, the
    // last 400 keep the zeros written above.
    std::memcpy(locked, block, std::min<DWORD>(lockedSize, done));
    if (!IsSoundDeviceGone())
        m_pBuffer->Unlock(locked, lockedSize, nullptr, 0);
    std::free(block);
    return S_OK;
}

// Counts the call and tells the caller whether to log a failure. Each kind of call has its own
// run, so a GetStatus that works does not end a run of SetVolume failures. The line about recovery
// is written here.
bool SoundObject::StartsFailureRun(SoundFailureRun& run, HRESULT hr, const char* call)
{
    CountSoundCall(hr);
    if (FAILED(hr))
        return run.Fail();
    if (const unsigned failures = run.Succeed())
        LogPrintf(&g_MainLog, "  SoundObject::%s for %s works again after %u failed calls\n", call, m_Name.c_str(),
                  failures);
    return false;
}

// Returns S_OK at once if there is no buffer or its memory is still there. Otherwise it restores
// the memory and decodes the sound again, since restored memory does not bring its old contents
// back.
HRESULT SoundObject::RestoreBuffers()
{
    if (!m_pBuffer)
        return S_OK;
    if (IsSoundDeviceGone())
        return kSoundDeviceGone;
    DWORD status = 0;
    HRESULT hr = m_pBuffer->GetStatus(&status);
    if (StartsFailureRun(m_StatusFailures, hr, "GetStatus"))
        LogPrintf(&g_MainLog, "  SoundObject::RestoreBuffers error: m_pDSBuffer->GetStatus for %s returned %s\n",
                  m_Name.c_str(), DXGetErrorString(hr));
    if (FAILED(hr))
        return hr;
    if (!(status & DSBSTATUS_BUFFERLOST))
        return S_OK;
    // Another program may hold the device for as long as it likes: the main thread waits only a little.
    for (int tries = 1;; ++tries)
    {
        hr = m_pBuffer->Restore();
        // Only a buffer that is still lost is tried again; success and other errors leave at once.
        // The wait comes between tries and not after the last, so a limit of 5 would wait 4 times,
        // 40 ms in all.
        if (hr != DSERR_BUFFERLOST || tries == kRestoreTries)
            break;
        m_pClock->Wait(10);
    }
    if (StartsFailureRun(m_RestoreFailures, hr, "Restore"))
        LogPrintf(&g_MainLog, "  SoundObject::RestoreBuffers error: m_pDSBuffer->Restore for %s returned %s\n",
                  m_Name.c_str(), DXGetErrorString(hr));
    if (FAILED(hr))
        return hr;
    // The reader was closed once the buffer was first filled: open it again for the refill.
    if (!m_pReader)
        return E_FAIL;
    hr = m_pReader->Open(m_ResourceId, m_SourceName.c_str());
    if (SUCCEEDED(hr))
        hr = FillBuffer();
    // Closed after a failure as well, so the reader is back in the state the next restore expects.
    m_pReader->Close();
    return FAILED(hr) ? hr : S_OK;
}

// Restores lost memory first, because Play fails on a lost buffer. The repeat count and flags are
// set only after success, so a failed start does not mark the sound as playing.
HRESULT SoundObject::PlayBuffer(bool loop)
{
    if (!m_pBuffer)
        return E_FAIL;
    HRESULT hr = RestoreBuffers();
    if (FAILED(hr))
        return hr;
    DWORD status = 0;
    hr = m_pBuffer->GetStatus(&status);
    if (StartsFailureRun(m_StatusFailures, hr, "GetStatus"))
        LogPrintf(&g_MainLog, "  SoundObject::PlayBuffer error: m_pDSBuffer->GetStatus for %s returned %s\n",
                  m_Name.c_str(), DXGetErrorString(hr));
    if (FAILED(hr))
        return hr;
    if (m_bVirtuallyPaused || (status & DSBSTATUS_PLAYING))
    {
        // A virtually paused sound is not started here. For it this call resets the stored pause
        // position and time, and Update starts the buffer once the sound can be heard.
        SetPlayPosition(0.0f);
    }
    else
    {
        // A buffer that played to its end may keep its cursor there; every play starts at the beginning.
        m_pBuffer->SetCurrentPosition(0);
        hr = m_pBuffer->Play(0, 0, loop ? DSBPLAY_LOOPING : 0);
        CountSoundCall(hr);
        if (FAILED(hr))
            return hr;
    }
    // Stands for the pass now under way; Update takes it to 0 when the buffer stops.
    m_RepeatCount = 1;
    m_bLooping = loop;
    m_bPlaying = 1;
    return S_OK;
}

// The count includes the pass started here. With 3, Update starts the sound again with 2 and then
// with 1, so it is heard three times.
HRESULT SoundObject::PlayBufferTimes(int count)
{
    HRESULT hr = PlayBuffer(false);
    if (FAILED(hr))
        return hr;
    // Must follow PlayBuffer, which sets the count to 1.
    m_RepeatCount = count;
    m_bLooping = 0;
    return S_OK;
}

// Also clears the repeat count, or Update would take the silence for the end of a pass and start
// the next one. If DirectSound refuses to stop, the state stays as it was.
HRESULT SoundObject::Stop()
{
    if (!m_pBuffer)
        return E_FAIL;
    // A device that is gone plays nothing: the sound is stopped as far as it knows.
    if (IsSoundDeviceGone())
    {
        m_bPlaying = 0;
        m_bVirtuallyPaused = 0;
        m_RepeatCount = 0;
        return S_OK;
    }
    // Update has already stopped the buffer of a virtually paused sound.
    if (!m_bVirtuallyPaused)
    {
        HRESULT hr = m_pBuffer->Stop();
        CountSoundCall(hr);
        if (FAILED(hr))
            return hr;
    }
    m_bPlaying = 0;
    m_bVirtuallyPaused = 0;
    m_RepeatCount = 0;
    return m_pBuffer->SetCurrentPosition(0);
}

// A virtually paused sound counts as playing, although its buffer is stopped.
bool SoundObject::IsPlaying()
{
    if (!IsReachable())
        return false;
    if (m_bPlaying && m_bVirtuallyPaused)
        return true;
    DWORD status = 0;
    const HRESULT hr = m_pBuffer->GetStatus(&status);
    CountSoundCall(hr);
    if (FAILED(hr))
        return false;
    return (status & DSBSTATUS_PLAYING) != 0;
}

HRESULT SoundObject::SetPlayPosition(float seconds)
{
    // Accepts positions from 0 up to, but not including, the end, and only for sounds with a 3D
    // buffer. The negated comparison also turns away NaN.
    if (!m_p3DBuffer || !(seconds < m_Duration) || seconds < 0.0f)
        return E_FAIL;
    HRESULT hr = kSoundDeviceGone;
    // Converts seconds to bytes: 0.5 seconds of a 2 second sound with 352800 bytes is byte 88200.
    if (IsReachable())
        hr = m_pBuffer->SetCurrentPosition(static_cast<DWORD>(seconds / m_Duration * m_Size));
    // The new place is noted even when the device could not be called, so Update continues from
    // there.
    if (m_bVirtuallyPaused)
    {
        m_PausePosition = seconds;
        m_PauseTime = m_pClock->GetTime();
    }
    return hr;
}

// Turns the play cursor from bytes back into seconds, or gives -1 when it cannot be read. The
// check for an empty buffer comes before the division by m_Size.
float SoundObject::GetPlayPosition()
{
    DWORD play = 0;
    if (!m_p3DBuffer || !IsReachable() || FAILED(m_pBuffer->GetCurrentPosition(&play, nullptr)) || m_Size == 0)
        return -1.0f;
    return static_cast<float>(play) / m_Size * m_Duration;
}

// Maps the percentage into the volume range, then scales it by distance. With a range of 20 to 80,
// 50 becomes 60 * 50 / 100 + 20 = 50; a factor of 0.5 makes it 25, which is sent as -3010.
HRESULT SoundObject::SetVolume(int percent)
{
    // Stored as given, before range and attenuation, so Update can apply it each time without the
    // factors piling up. A muted sound takes it up when unmuted.
    m_Volume = percent;
    if (!m_pBuffer)
        return E_FAIL;
    int mapped = percent;
    if (!(m_MinVolume == 0 && m_MaxVolume == 100))
        // Integer arithmetic: x87 float rounding made 100 % of 0..40 come out as 39 in the 32-bit build.
        mapped = (m_MaxVolume - m_MinVolume) * percent / 100 + m_MinVolume;
    if (m_pAttenuationHandler)
        mapped = FloatToInt(mapped * m_AttenuationFactor);
    if (m_bMuted)
        return E_FAIL;
    if (IsSoundDeviceGone())
        return kSoundDeviceGone;
    HRESULT hr = m_pBuffer->SetVolume(PercentToVolume(mapped));
    // Set every frame while an attenuated sound moves: a refusal that lasts is one line.
    if (StartsFailureRun(m_SetVolumeFailures, hr, "SetVolume"))
        LogPrintf(&g_MainLog, "  SoundObject::SetVolume error: SetVolume for %s returned %s\n", m_Name.c_str(),
                  DXGetErrorString(hr));
    return hr;
}

// Reads what the buffer plays at, after range, attenuation and mute, so the result can differ from
// the value given to SetVolume.
int SoundObject::GetVolume()
{
    if (!IsReachable())
        return 0;
    LONG volume = 0;
    HRESULT hr = m_pBuffer->GetVolume(&volume);
    if (StartsFailureRun(m_GetVolumeFailures, hr, "GetVolume"))
        LogPrintf(&g_MainLog, "  SoundObject::GetVolume error: GetVolume for %s returned %s\n", m_Name.c_str(),
                  DXGetErrorString(hr));
    if (FAILED(hr))
        return 0;
    return VolumeToPercent(volume);
}

void SoundObject::SetVolumeRange(int minimum, int maximum)
{
    StoreVolumeRange(minimum, maximum);
    SetVolume(m_Volume);
}

// Takes effect at the next SetVolume, while SetVolumeRange applies it at once.
void SoundObject::StoreVolumeRange(int minimum, int maximum)
{
    m_MinVolume = minimum;
    m_MaxVolume = maximum;
}

void SoundObject::ToggleMute()
{
    if (m_bMuted)
    {
        // Cleared before the call, because SetVolume does not touch the buffer while the flag is
        // set.
        m_bMuted = 0;
        SetVolume(m_Volume);
    }
    else
    {
        if (IsReachable())
            m_pBuffer->SetVolume(DSBVOLUME_MIN);
        m_bMuted = 1;
    }
}

int SoundObject::ToggleMuteAll()
{
    // Flipped even when the list is empty, since Create reads it for sounds made later.
    s_bAllMuted = !s_bAllMuted;
    int flipped = 0;
    for (SoundObject* sound : g_SoundObjects)
    {
        if (sound->m_bMutedByOwner)
            continue;
        sound->ToggleMute();
        ++flipped;
    }
    return flipped;
}

bool SoundObject::AreAllMuted()
{
    return s_bAllMuted;
}

void SoundObject::ApplyDistances(float minDistance, float maxDistance)
{
    m_Params.flMaxDistance = maxDistance;
    // DirectSound needs a minimum distance above 0, so 0 and negative values are raised to the
    // smallest step.
    m_Params.flMinDistance = std::max(minDistance, FLT_EPSILON);
    // The real distances are saved before the handler case below overwrites them; Update and the
    // getters read these copies.
    m_MinDistance = m_Params.flMinDistance;
    m_MaxDistance = m_Params.flMaxDistance;
    if (m_pAttenuationHandler)
    {
        // The handler attenuates; DirectSound itself must not.
        m_Params.flMinDistance = FLT_MAX;
        m_Params.flMaxDistance = FLT_MAX;
    }
}

HRESULT SoundObject::ApplyParameters()
{
    if (!m_p3DBuffer)
        return E_FAIL;
    if (IsSoundDeviceGone())
        return kSoundDeviceGone;
    // Deferred settings wait until the listener commits them, which does not happen here;
    // immediate ones apply at once.
    HRESULT hr = m_p3DBuffer->SetAllParameters(&m_Params, m_bApplyDeferred ? DS3D_DEFERRED : DS3D_IMMEDIATE);
    if (StartsFailureRun(m_ParameterFailures, hr, "SetAllParameters"))
        LogPrintf(&g_MainLog, "  SoundObject::SetObjectProperties error: SetAllParameters for %s returned %s\n",
                  m_Name.c_str(), DXGetErrorString(hr));
    return hr;
}

HRESULT SoundObject::SetObjectProperties(const float position[3], const float velocity[3], float minDistance,
                                         float maxDistance)
{
    // The scene position is kept even without a 3D buffer, because Update measures the distance to
    // the listener from it.
    for (int i = 0; i < 3; ++i)
        m_ScenePosition[i] = position[i];
    m_Params.vPosition = SwapYZ(position);
    m_Params.vVelocity = SwapYZ(velocity);
    ApplyDistances(minDistance, maxDistance);
    return ApplyParameters();
}

HRESULT SoundObject::SetObjectDistances(float minDistance, float maxDistance)
{
    if (!m_p3DBuffer)
        return E_FAIL;
    // A device that is gone keeps the place and speed last given.
    if (Is3DReachable())
    {
        // SetPosition and SetVelocity write to the buffer without updating m_Params. Reading both
        // back keeps the full set sent below from moving the sound to an older place.
        m_p3DBuffer->GetPosition(&m_Params.vPosition);
        m_p3DBuffer->GetVelocity(&m_Params.vVelocity);
    }
    ApplyDistances(minDistance, maxDistance);
    return ApplyParameters();
}

void SoundObject::SetObjectDistancesFrom(const DS3DBUFFER& parameters)
{
    ApplyDistances(parameters.flMinDistance, parameters.flMaxDistance);
    if (Is3DReachable())
        m_p3DBuffer->SetAllParameters(&m_Params, m_bApplyDeferred ? DS3D_DEFERRED : DS3D_IMMEDIATE);
}

// If the buffer is out of reach, fields other than the size and the handler's distances stay as
// the caller left them.
void SoundObject::GetObjectParameters(DS3DBUFFER& parameters)
{
    parameters.dwSize = sizeof(DS3DBUFFER);
    if (Is3DReachable())
        m_p3DBuffer->GetAllParameters(&parameters);
    if (m_pAttenuationHandler)
    {
        // With a handler the buffer holds FLT_MAX for both distances, so the real ones are put
        // back.
        parameters.flMinDistance = m_MinDistance;
        parameters.flMaxDistance = m_MaxDistance;
    }
}

void SoundObject::GetObjectDistances(float& minDistance, float& maxDistance) const
{
    minDistance = m_MinDistance;
    maxDistance = m_MaxDistance;
}

// Leaves m_Params alone; SetObjectDistances reads the place back from the buffer when it needs it.
void SoundObject::SetPosition(const float position[3])
{
    for (int i = 0; i < 3; ++i)
        m_ScenePosition[i] = position[i];
    if (Is3DReachable())
    {
        D3DVECTOR v = SwapYZ(position);
        m_p3DBuffer->SetPosition(v.x, v.y, v.z, DS3D_IMMEDIATE);
    }
}

void SoundObject::GetPosition(float position[3])
{
    D3DVECTOR v = {0.0f, 0.0f, 0.0f};
    if (Is3DReachable())
        m_p3DBuffer->GetPosition(&v);
    position[0] = v.x;
    // Undoes the exchange made when the position was set: a buffer position of (1, 3, 2) comes out
    // as (1, 2, 3). An unreachable buffer gives zeros and not the remembered scene position.
    position[1] = v.z;
    position[2] = v.y;
}

void SoundObject::GetVelocity(float velocity[3])
{
    D3DVECTOR v = {0.0f, 0.0f, 0.0f};
    if (Is3DReachable())
        m_p3DBuffer->GetVelocity(&v);
    velocity[0] = v.x;
    // Same exchange of y and z as for the position.
    velocity[1] = v.z;
    velocity[2] = v.y;
}

void SoundObject::SetVelocity(const float velocity[3])
{
    if (Is3DReachable())
    {
        D3DVECTOR v = SwapYZ(velocity);
        m_p3DBuffer->SetVelocity(v.x, v.y, v.z, DS3D_IMMEDIATE);
    }
}

void SoundObject::SetConeAngles(DWORD inside, DWORD outside)
{
    if (Is3DReachable())
        m_p3DBuffer->SetConeAngles(inside, outside, DS3D_IMMEDIATE);
}

// The object is not owned and must be dropped through ForgetObject or DetachObject before it goes
// away. Null is ignored and does not detach.
void SoundObject::AttachObject(Object* object)
{
    if (!object)
        return;
    // Added only when the sound followed nothing before, so changing objects does not enter it
    // twice.
    if (!m_pAttachedObject)
        FollowingSounds().push_back(this);
    m_pAttachedObject = object;
    Update();
}

void SoundObject::DetachObject()
{
    if (!m_pAttachedObject)
        return;
    m_pAttachedObject = nullptr;
    std::vector<SoundObject*>& sounds = FollowingSounds();
    sounds.erase(std::remove(sounds.begin(), sounds.end(), this), sounds.end());
}

// Afterwards no sound reads this object again in UpdatePosition. The pointer is only compared and
// not followed, so the object may already be partly destroyed.
void SoundObject::ForgetObject(const Object* object)
{
    // A copy, because DetachObject erases from the shared list while this loop runs.
    const std::vector<SoundObject*> sounds = FollowingSounds();
    for (SoundObject* sound : sounds)
    {
        if (sound->m_pAttachedObject == object)
            sound->DetachObject();
    }
}

// Takes the attached object's place if there is one, otherwise sends the last scene position
// again.
void SoundObject::UpdatePosition()
{
    if (m_pAttachedObject)
    {
        const D3DXVECTOR3& p = m_pAttachedObject->GetPosition();
        m_ScenePosition[0] = p.x;
        m_ScenePosition[1] = p.y;
        m_ScenePosition[2] = p.z;
    }
    if (Is3DReachable())
    {
        D3DVECTOR v = SwapYZ(m_ScenePosition);
        m_p3DBuffer->SetPosition(v.x, v.y, v.z, DS3D_IMMEDIATE);
    }
}

DWORD SoundObject::GetFrequency()
{
    DWORD frequency = 0;
    if (IsReachable())
        m_pBuffer->GetFrequency(&frequency);
    return frequency;
}

// Brings the rate into the device's range: with a minimum of 100, a request for 50 becomes 100. A
// maximum of 0 means that the device caps were not read, and then there is no upper limit.
HRESULT SoundObject::SetFrequency(DWORD hz)
{
    if (!m_pBuffer)
        return E_FAIL;
    const DSCAPS& caps = GetSoundDeviceCaps();
    if (hz < caps.dwMinSecondarySampleRate)
        hz = caps.dwMinSecondarySampleRate;
    if (caps.dwMaxSecondarySampleRate && hz > caps.dwMaxSecondarySampleRate)
        hz = caps.dwMaxSecondarySampleRate;
    if (IsSoundDeviceGone())
        return kSoundDeviceGone;
    return m_pBuffer->SetFrequency(hz);
}

DSBCAPS SoundObject::GetCaps()
{
    DSBCAPS caps;
    std::memset(&caps, 0, sizeof(caps));
    caps.dwSize = sizeof(DSBCAPS);
    if (IsReachable())
        m_pBuffer->GetCaps(&caps);
    return caps;
}

bool SoundObject::IsSoftwareBuffer()
{
    if (!m_pBuffer)
        return false;
    return !(GetCaps().dwFlags & DSBCAPS_LOCHARDWARE);
}

// The order matters: the new place feeds the distance, the distance gives the factor, and the
// factor decides on pausing and the final volume. SetListenerParameters should have run before, or
// the distance is measured to the former listener position.
void SoundObject::Update()
{
    // A device that is gone is not asked, not even where the sound is.
    if (IsSoundDeviceGone())
        return;
    // Following an object is the same step as a position update, so both hand DirectSound the same place.
    if (m_pAttachedObject)
        UpdatePosition();

    if (m_RepeatCount != 0)
    {
        bool playing = false;
        if (m_pBuffer)
        {
            DWORD status = 0;
            m_pBuffer->GetStatus(&status);
            // A virtually paused sound has a stopped buffer but is still in its pass, so it must
            // not use up a repeat.
            playing = (m_bPlaying && m_bVirtuallyPaused) || (status & DSBSTATUS_PLAYING);
        }
        if (!playing)
        {
            --m_RepeatCount;
            // A failed restart leaves the lowered count in place, so each failed try uses up one
            // repeat and the tries come to an end.
            if (m_RepeatCount != 0)
                PlayBufferTimes(m_RepeatCount);
        }
    }

    if (!m_pAttenuationHandler)
        return;
    // Both positions are in scene axes, so they can be subtracted without exchanging y and z.
    const float dx = m_ScenePosition[0] - g_ListenerPosition[0];
    const float dy = m_ScenePosition[1] - g_ListenerPosition[1];
    const float dz = m_ScenePosition[2] - g_ListenerPosition[2];
    const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    const float factor = m_pAttenuationHandler->GetAttenuation(distance, m_MinDistance, m_MaxDistance);
    m_AttenuationFactor = factor;
    // A factor of at most FLT_MIN counts as silent. Pausing and resuming happen only when this
    // changes, and the sound keeps running on the clock in between.
    if (factor > FLT_MIN && m_bVirtuallyPaused && m_pBuffer)
    {
        // Cleared before SetPlayPosition, which would otherwise record a new pause instead of just
        // moving the cursor.
        m_bVirtuallyPaused = 0;
        const float elapsed = (m_pClock->GetTime() - m_PauseTime) * 0.001f;
        float position = 0.0f;
        bool ended = false;
        if (m_bLooping)
        {
            // A loop wraps around: paused at 1.5 seconds of 2 and silent for 3, it resumes at 4.5
            // modulo 2, which is 0.5.
            position = m_Duration > 0.0f ? std::fmod(m_PausePosition + elapsed, m_Duration) : 0.0f;
        }
        else if (elapsed > m_Duration - m_PausePosition)
        {
            // The rest ran out in silence, for example 0.5 seconds left and 1 second passed. The
            // buffer stays stopped, and the next Update takes it as the end of a pass and counts
            // the repeats.
            m_bPlaying = 0;
            m_pBuffer->SetCurrentPosition(m_Size ? m_Size - 1 : 0);
            ended = true;
        }
        else
        {
            position = m_PausePosition + elapsed;
        }
        if (!ended)
        {
            SetPlayPosition(position);
            // The buffer starts silent, and SetVolume at the end raises it to the attenuated
            // level. A muted sound stays silent, because SetVolume then leaves the buffer alone.
            m_pBuffer->SetVolume(DSBVOLUME_MIN);
            m_pBuffer->Play(0, 0, m_bLooping ? DSBPLAY_LOOPING : 0);
        }
    }
    else if (!(factor > FLT_MIN) && !m_bVirtuallyPaused && m_bPlaying && m_pBuffer)
    {
        m_bVirtuallyPaused = 1;
        // Position and time together let the resume work out how far the sound would have come by
        // then.
        m_PausePosition = GetPlayPosition();
        m_PauseTime = m_pClock->GetTime();
        m_pBuffer->Stop();
    }
    // Runs on each update of an attenuated sound, because the factor may have changed although the
    // volume asked for did not.
    SetVolume(m_Volume);
}

void SoundObject::UpdateAll()
{
    for (SoundObject* sound : g_SoundObjects)
        sound->Update();
}

// Returns the earliest made sound that follows the object, even if several do. Null finds the
// first sound that follows nothing.
SoundObject* SoundObject::FindByObject(Object* object)
{
    for (SoundObject* sound : g_SoundObjects)
    {
        if (sound->m_pAttachedObject == object)
            return sound;
    }
    return nullptr;
}

// Only the pointer is kept, so the handler must stay alive until it is replaced or set to null.
void SoundObject::SetLoadingProgressHandler(CLoadingProgressHandler* handler)
{
    s_pLoadingProgressHandler = handler;
}

void SoundObject::SetSoundScale(float scale)
{
    s_SoundScale = scale;
    for (SoundObject* sound : g_SoundObjects)
        sound->UpdatePosition();
}

SoundObject::CLoadingProgressHandler* SoundObject::GetLoadingProgressHandler()
{
    return s_pLoadingProgressHandler;
}

float SoundObject::GetSoundScale()
{
    return s_SoundScale;
}

// Returns a scaled copy; the scale starts at 1, which leaves vectors as they are.
D3DXVECTOR3 SoundObject::ScaleBySoundScale(const D3DXVECTOR3& vector)
{
    return vector * s_SoundScale;
}
