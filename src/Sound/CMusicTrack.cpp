#include "Engine/CMusicTrack.h"

#include "Engine/CBassLibrary.h"
#include "Engine/COggStream.h"
#include "Engine/DirectShowObject.h"
#include "Engine/SoundObject.h"

CMusicTrack::~CMusicTrack()
{
    delete m_pSoundObject;
    delete m_pFilePlayer;
    delete m_pOggStream;
}

bool CMusicTrack::Play(bool loop)
{
    if (m_pSoundObject)
        return SUCCEEDED(m_pSoundObject->PlayBuffer(loop));
    if (m_pFilePlayer)
        return m_pFilePlayer->Play(loop);
    if (m_pOggStream)
        return m_pOggStream->Play(loop);
    if (m_LibraryStream && m_pLibrary)
    {
        m_pLibrary->ChannelFlags(m_LibraryStream, loop ? CBassLibrary::kLoopFlag : 0, CBassLibrary::kLoopFlag);
        return m_pLibrary->ChannelPlay(m_LibraryStream, TRUE) != 0;
    }
    return false;
}

void CMusicTrack::Stop()
{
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
    if (m_pSoundObject)
        return m_pSoundObject->IsPlaying();
    if (m_pFilePlayer)
        return m_pFilePlayer->IsPlaying();
    if (m_pOggStream)
        return m_pOggStream->IsPlaying();
    if (m_LibraryStream && m_pLibrary)
        return m_pLibrary->ChannelIsActive(m_LibraryStream) == 1;
    return false;
}

void CMusicTrack::ToggleMute()
{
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

namespace
{
float LibrarySeconds(CBassLibrary* library, DWORD stream, uint64_t bytes)
{
    if (bytes == ~0ull)
        return 0.0f;
    const double seconds = library->ChannelBytes2Seconds(stream, bytes);
    return seconds > 0.0 ? static_cast<float>(seconds) : 0.0f;
}
} // namespace

float CMusicTrack::GetPosition()
{
    if (m_pSoundObject)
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
    if (m_pSoundObject)
    {
        Stop();
        delete m_pSoundObject;
        m_pSoundObject = nullptr;
    }
    else if (m_pFilePlayer)
    {
        delete m_pFilePlayer;
        m_pFilePlayer = nullptr;
    }
    else if (m_pOggStream)
    {
        delete m_pOggStream;
        m_pOggStream = nullptr;
    }
    else if (m_LibraryStream && m_pLibrary)
    {
        m_pLibrary->StreamFree(m_LibraryStream);
        m_LibraryStream = 0;
    }
}

int CMusicTrack::MapVolume(int percent, int minimum, int maximum)
{
    if (minimum == 0 && maximum == 100)
        return percent;
    return static_cast<int>(static_cast<float>(maximum - minimum) * (percent * 0.01f) + minimum);
}

void CMusicTrack::SetVolume(int percent)
{
    m_CurrentVolume = MapVolume(percent, m_MinVolume, m_MaxVolume);
    ApplyVolume(m_CurrentVolume);
}

void CMusicTrack::SetVolumeRange(int minimum, int maximum)
{
    m_MinVolume = minimum;
    m_MaxVolume = maximum;
}

void CMusicTrack::ApplyVolume(int volume)
{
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
        if (m_bLibraryMuted)
            m_SavedLibraryVolume = volume * 100;
        else
            m_pLibrary->SetConfig(CBassLibrary::kStreamVolumeOption, static_cast<DWORD>(volume * 100));
    }
}
