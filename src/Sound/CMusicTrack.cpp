/*
 * Puts one music track in front of four kinds of back-end: a sound object, a DirectShow file
 * player, an Ogg stream or a BASS library stream. The playback calls do nothing until IsHandedOver
 * holds, then go to the first back-end present, in that order. For a deferred track, BeginLoad
 * starts the open from the source given to SetSource, Poll moves the state on to Loaded or
 * LoadFailed, and BeginUnload leads back to Unloaded, through Poll if the back-end has a thread.
 * Volume and mute are remembered here, so HandOver can apply them to a back-end made later.
 */
#include "Engine/CMusicTrack.h"

#include "Engine/CBassLibrary.h"
#include "Engine/COggStream.h"
#include "Engine/CSoundRead.h"
#include "Engine/DirectShowObject.h"
#include "Engine/DirectSoundStream.h"
#include "Engine/Log.h"
#include "Engine/SoundDevice.h"
#include "Engine/SoundObject.h"

// Deletes the back-end still held. One whose thread has not ended has to be abandoned first, as
// the player's destructor does.
CMusicTrack::~CMusicTrack()
{
    DeleteBackEnd();
    delete m_pSoundObject;
}

void CMusicTrack::DeleteBackEnd()
{
    delete m_pFilePlayer;
    m_pFilePlayer = nullptr;
    delete m_pOggStream;
    m_pOggStream = nullptr;
}

bool CMusicTrack::Play(bool loop)
{
    if (!IsHandedOver())
        return false;
    if (m_pSoundObject)
        return SUCCEEDED(m_pSoundObject->PlayBuffer(loop));
    if (m_pFilePlayer)
        return m_pFilePlayer->Play(loop);
    if (m_pOggStream)
        return m_pOggStream->Play(loop);
    if (m_LibraryStream && m_pLibrary)
    {
        // The mask names just the loop flag, so the stream's other flags keep their values.
        m_pLibrary->ChannelFlags(m_LibraryStream, loop ? CBassLibrary::kLoopFlag : 0, CBassLibrary::kLoopFlag);
        // TRUE restarts the stream from its beginning.
        return m_pLibrary->ChannelPlay(m_LibraryStream, TRUE) != 0;
    }
    return false;
}

void CMusicTrack::Stop()
{
    if (!IsHandedOver())
        return;
    if (m_pSoundObject)
        m_pSoundObject->Stop();
    else if (m_pFilePlayer)
        m_pFilePlayer->Stop();
    else if (m_pOggStream)
        m_pOggStream->Stop();
    else if (m_LibraryStream && m_pLibrary)
        m_pLibrary->ChannelStop(m_LibraryStream);
}

bool CMusicTrack::IsPlaying()
{
    if (!IsHandedOver())
        return false;
    if (m_pSoundObject)
        return m_pSoundObject->IsPlaying();
    if (m_pFilePlayer)
        return m_pFilePlayer->IsPlaying();
    if (m_pOggStream)
        return m_pOggStream->IsPlaying();
    // Only the value 1 counts as playing; any other activity the library reports reads as not
    // playing.
    if (m_LibraryStream && m_pLibrary)
        return m_pLibrary->ChannelIsActive(m_LibraryStream) == 1;
    return false;
}

bool CMusicTrack::IsStartConfirmed()
{
    if (!IsHandedOver())
        return false;
    if (m_pFilePlayer)
        return m_pFilePlayer->IsStartConfirmed();
    if (m_pOggStream)
        return m_pOggStream->IsStartConfirmed();
    // Sound objects and library streams are not asked for a confirmation: being handed over is
    // enough.
    return true;
}

void CMusicTrack::ToggleMute()
{
    // The wish is recorded even with no back-end handed over; HandOver then mutes the one made
    // later.
    m_bMuted = !m_bMuted;
    if (!IsHandedOver())
        return;
    if (m_pSoundObject)
    {
        m_pSoundObject->ToggleMute();
    }
    else if (m_pFilePlayer)
    {
        m_pFilePlayer->ToggleMute();
    }
    else if (m_pOggStream)
    {
        m_pOggStream->ToggleMute();
    }
    else if (m_LibraryStream && m_pLibrary)
    {
        // The library's stream volume is global: muting one library track silences them all.
        if (!m_bLibraryMuted)
        {
            // The volume is saved for the unmute. If SetVolume is called in the meantime,
            // ApplyVolume replaces the saved value, so the unmute brings back the latest volume.
            m_SavedLibraryVolume = static_cast<int>(m_pLibrary->GetConfig(CBassLibrary::kStreamVolumeOption));
            m_pLibrary->SetConfig(CBassLibrary::kStreamVolumeOption, 0);
            m_bLibraryMuted = true;
        }
        else
        {
            m_bLibraryMuted = false;
            m_pLibrary->SetConfig(CBassLibrary::kStreamVolumeOption, static_cast<DWORD>(m_SavedLibraryVolume));
        }
    }
}

void CMusicTrack::TakeSoundObjectMute()
{
    if (!m_pSoundObject)
        return;
    // Muted both by the mute of all sounds and by its track, it would be muted and unmuted by whichever came last.
    m_pSoundObject->SetMutedByOwner(true);
    // ToggleMute only flips, so it is called just when the two states differ.
    if (m_pSoundObject->IsMuted() != m_bMuted)
        m_pSoundObject->ToggleMute();
}

namespace
{
float LibrarySeconds(CBassLibrary* library, DWORD stream, uint64_t bytes)
{
    // All bits set is the library's error result for a position or length. It reads as 0 seconds,
    // as does a negative result of the conversion.
    if (bytes == ~0ull)
        return 0.0f;
    const double seconds = library->ChannelBytes2Seconds(stream, bytes);
    return seconds > 0.0 ? static_cast<float>(seconds) : 0.0f;
}
} // namespace

float CMusicTrack::GetPosition()
{
    // A sound object reports no position: it reads 0 throughout, although GetDuration does give
    // its length.
    if (!IsHandedOver() || m_pSoundObject)
        return 0.0f;
    if (m_pFilePlayer)
        return m_pFilePlayer->GetPosition();
    if (m_pOggStream)
        return m_pOggStream->GetPosition();
    if (m_LibraryStream && m_pLibrary)
        return LibrarySeconds(m_pLibrary, m_LibraryStream, m_pLibrary->ChannelGetPosition(m_LibraryStream, 0));
    return 0.0f;
}

float CMusicTrack::GetDuration()
{
    if (!IsHandedOver())
        return 0.0f;
    if (m_pSoundObject)
        return m_pSoundObject->GetDuration();
    if (m_pFilePlayer)
        return m_pFilePlayer->GetDuration();
    if (m_pOggStream)
        return m_pOggStream->GetDuration();
    if (m_LibraryStream && m_pLibrary)
        return LibrarySeconds(m_pLibrary, m_LibraryStream, m_pLibrary->ChannelGetLength(m_LibraryStream, 0));
    return 0.0f;
}

void CMusicTrack::Release()
{
    // For a deferred track this only begins the unload; a back-end with a thread is deleted by a
    // later Poll.
    if (IsDeferred())
    {
        BeginUnload();
        return;
    }
    // A back-end the caller gave goes here and now, as it came.
    if (m_pSoundObject)
    {
        Stop();
        delete m_pSoundObject;
        m_pSoundObject = nullptr;
    }
    else if (m_pFilePlayer || m_pOggStream)
    {
        DeleteBackEnd();
    }
    else if (m_LibraryStream && m_pLibrary)
    {
        m_pLibrary->StreamFree(m_LibraryStream);
        m_LibraryStream = 0;
    }
}

// Scales percent linearly onto minimum..maximum: 50 % of 20..80 is 60 * 50 / 100 + 20 = 50. The
// division truncates, and percent is used as given, without clamping.
int CMusicTrack::MapVolume(int percent, int minimum, int maximum)
{
    if (minimum == 0 && maximum == 100)
        return percent;
    // Integer arithmetic: x87 float rounding made 100 % of 0..40 come out as 39 in the 32-bit build.
    return (maximum - minimum) * percent / 100 + minimum;
}

void CMusicTrack::SetVolume(int percent)
{
    // The mapped value is kept even if no back-end can take it yet; HandOver applies it later.
    m_CurrentVolume = MapVolume(percent, m_MinVolume, m_MaxVolume);
    ApplyVolume(m_CurrentVolume);
}

void CMusicTrack::SetVolumeRange(int minimum, int maximum)
{
    // The current volume is not mapped again: a new range takes effect with the next SetVolume.
    m_MinVolume = minimum;
    m_MaxVolume = maximum;
}

void CMusicTrack::ApplyVolume(int volume)
{
    if (!IsHandedOver())
        return;
    if (m_pSoundObject)
    {
        m_pSoundObject->SetVolume(volume);
    }
    else if (m_pFilePlayer)
    {
        m_pFilePlayer->SetVolume(volume);
    }
    else if (m_pOggStream)
    {
        if (m_pOggStream->HasRing())
            m_pOggStream->SetVolume(volume);
    }
    else if (m_LibraryStream && m_pLibrary)
    {
        // While muted, a new volume goes only into the value to restore, so a fade does not make
        // the stream audible. The library counts from 0 to 10000, so 40 becomes 4000.
        if (m_bLibraryMuted)
            m_SavedLibraryVolume = volume * 100;
        else
            m_pLibrary->SetConfig(CBassLibrary::kStreamVolumeOption, static_cast<DWORD>(volume * 100));
    }
}

void CMusicTrack::SetSource(const std::string& name, unsigned resourceId, BackEnd backEnd, CBassLibrary* library)
{
    m_SourceName = name;
    m_SourceResourceId = resourceId;
    m_Source = backEnd;
    m_pSourceLibrary = library;
}

bool CMusicTrack::HasBackEnd() const
{
    return m_pSoundObject || m_pFilePlayer || m_pOggStream || (m_LibraryStream && m_pLibrary);
}

CMusicTrack::BackEnd CMusicTrack::GetBackEnd() const
{
    if (m_pSoundObject)
        return BackEndSoundObject;
    if (m_pFilePlayer)
        return BackEndFilePlayer;
    if (m_pOggStream)
        return BackEndOggStream;
    if (m_LibraryStream && m_pLibrary)
        return BackEndLibrary;
    // With no back-end present, the answer is the kind the source was set up for.
    return m_Source;
}

// Tries a resource of the program first, then a file of that name. The failed flag is set only if
// a resource is found but cannot be locked, which makes the player give the entry up. If the
// library just cannot create a stream, failed stays false and the player tries another back-end.
bool CMusicTrack::OpenLibraryStream(CBassLibrary* library, const std::string& name, unsigned resourceId, bool& failed)
{
    failed = false;
    HRSRC resource = CSoundRead::FindSoundResource(resourceId, name.c_str());
    if (resource)
    {
        HGLOBAL handle = LoadResource(nullptr, resource);
        const void* bytes = handle ? LockResource(handle) : nullptr;
        if (!bytes)
        {
            LogPrintf(&g_MainLog, "  CMusicPlayer::AddTrack::LockResource error: returned NULL\n");
            failed = true;
            return false;
        }
        m_LibraryStream = library->StreamCreateFile(TRUE, bytes, 0, SizeofResource(nullptr, resource), 0);
        // The stream goes on reading these bytes, and FreeResource does not take them away: on
        // Win32 a resource stays mapped as long as its module is loaded.
        FreeResource(handle);
    }
    if (!m_LibraryStream)
        m_LibraryStream = library->StreamCreateFile(FALSE, name.c_str(), 0, 0, 0);
    if (!m_LibraryStream)
    {
        LogPrintf(&g_MainLog, "BASS_StreamCreateFile FAILED with error: %d!\n", library->GetErrorCode());
        return false;
    }
    m_pLibrary = library;
    return true;
}

void CMusicTrack::BeginLoad(const CThreadT<1>::ThreadCalls& calls)
{
    // After LoadFailed the track has to pass through BeginUnload before it can be loaded again.
    if (!IsDeferred() || m_LoadState != Unloaded)
        return;
    m_LoadState = Loading;
    switch (m_Source)
    {
    case BackEndFilePlayer:
        m_pFilePlayer = new DirectShowObject(calls);
        m_pFilePlayer->BeginOpen(m_SourceName);
        break;
    case BackEndOggStream: {
        m_pOggStream = new COggStream(calls);
        // The device is released on this thread at the player's end: the stream keeps a reference of its own.
        IDirectSound8* device = GetDirectSound();
        if (device)
            device->AddRef();
        // The added reference goes along with BeginOpen. If Init fails, no request carries it, so
        // it is given back here.
        if (m_pOggStream->Init())
            m_pOggStream->BeginOpen(device, m_SourceResourceId, m_SourceName);
        else if (device)
            device->Release();
        break;
    }
    case BackEndLibrary: {
        // The library's streams stay on the caller's thread.
        bool failed = false;
        if (m_pSourceLibrary && OpenLibraryStream(m_pSourceLibrary, m_SourceName, m_SourceResourceId, failed))
            HandOver();
        else
            m_LoadState = LoadFailed;
        return;
    }
    default:
        m_LoadState = LoadFailed;
        return;
    }
    // An open that is already over is picked up at once, because StartWhenMade reads the state
    // straight after this call.
    Poll();
}

CMusicTrack::LoadState CMusicTrack::Poll()
{
    if (m_LoadState == Loading)
    {
        // With neither back-end present the open counts as failed, so the track cannot stay in
        // Loading.
        const int open = m_pFilePlayer  ? m_pFilePlayer->GetOpenState()
                         : m_pOggStream ? m_pOggStream->GetOpenState()
                                        : CBackEndRequests::OpenFailed;
        if (open == CBackEndRequests::OpenDone)
        {
            HandOver();
        }
        else if (open != CBackEndRequests::OpenPending)
        {
            // Both outcomes end in LoadFailed; the flag is what keeps StartWhenMade from asking
            // again for a refused track.
            m_bRefused = open == CBackEndRequests::OpenRefused;
            m_LoadState = LoadFailed;
        }
    }
    else if (m_LoadState == Unloading)
    {
        const bool ended =
            (!m_pFilePlayer || m_pFilePlayer->IsReleased()) && (!m_pOggStream || m_pOggStream->IsReleased());
        if (ended)
        {
            // Its thread has ended: nothing here waits.
            DeleteBackEnd();
            m_LoadState = Unloaded;
        }
    }
    return m_LoadState;
}

void CMusicTrack::HandOver()
{
    // The state changes before ApplyVolume is called, since that does nothing until IsHandedOver
    // holds.
    m_LoadState = Loaded;
    ApplyVolume(m_CurrentVolume);
    if (!m_bMuted)
        return;
    if (m_LibraryStream && m_pLibrary)
    {
        // The library's volume is one for all its streams: whatever it holds now, this track's own volume is the
        // one to restore.
        m_SavedLibraryVolume = m_CurrentVolume * 100;
        m_pLibrary->SetConfig(CBassLibrary::kStreamVolumeOption, 0);
        m_bLibraryMuted = true;
    }
    else if (m_pFilePlayer)
    {
        // This calls the back-end and not the track's own ToggleMute, which would flip m_bMuted
        // back to unmuted.
        m_pFilePlayer->ToggleMute();
    }
    else if (m_pOggStream)
    {
        m_pOggStream->ToggleMute();
    }
}

void CMusicTrack::BeginUnload()
{
    if (!IsDeferred() || m_LoadState == Unloading)
        return;
    // The stop comes first, while the stream and the back-end pointers are still there to receive
    // it.
    Stop();
    if (m_LibraryStream && m_pLibrary)
        m_pLibrary->StreamFree(m_LibraryStream);
    m_LibraryStream = 0;
    // Only the mute of the library stream is forgotten. m_bMuted stays, so HandOver mutes the next
    // back-end again.
    m_bLibraryMuted = false;
    m_SavedLibraryVolume = 0;
    if (m_pFilePlayer)
        m_pFilePlayer->Release();
    if (m_pOggStream)
        m_pOggStream->Release();
    // A back-end with a thread is kept until Poll sees it released, while a library stream is
    // already gone here. This also holds in the middle of a load: from Unloading, Poll no longer
    // hands a finished open over.
    m_LoadState = m_pFilePlayer || m_pOggStream ? Unloading : Unloaded;
}

// Returns null for sound objects and library streams; the player leaves those out of its wait.
HANDLE CMusicTrack::GetBackEndThread()
{
    if (m_pFilePlayer)
        return m_pFilePlayer->GetHandle();
    if (m_pOggStream)
        return m_pOggStream->GetHandle();
    return nullptr;
}

void CMusicTrack::AbandonBackEnd()
{
    if (m_pFilePlayer)
        m_pFilePlayer->Abandon();
    if (m_pOggStream)
        m_pOggStream->Abandon();
    // The pointers are dropped without a delete, since the back-end now belongs to its thread.
    // Left in place, they would make the destructor delete an object that thread may still be
    // using.
    m_pFilePlayer = nullptr;
    m_pOggStream = nullptr;
    m_LoadState = Unloaded;
}
