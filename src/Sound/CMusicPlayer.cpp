#include "Engine/CMusicPlayer.h"

#include "Engine/COggStream.h"
#include "Engine/CMusicTrack.h"
#include "Engine/CSoundRead.h"
#include "Engine/DirectShowObject.h"
#include "Engine/Log.h"
#include "Engine/Playlist.h"
#include "Engine/SoundObject.h"
#include "Engine/TimeUtils.h"

CMusicPlayer::CMusicPlayer(CTimer* clock)
    : m_FadeInClock(clock ? clock : GetGlobalTimer()), m_FadeOutClock(clock ? clock : GetGlobalTimer())
{
    m_Library.Load(CBassLibrary::GetProgramFolder());
}

CMusicPlayer::~CMusicPlayer()
{
    Stop(false);
    for (CMusicTrack* track : m_Tracks)
    {
        track->Release();
        delete track;
    }
    m_Tracks.clear();
    m_Library.Free();
}

CMusicTrack* CMusicPlayer::GetTrack(int index) const
{
    if (index < 0 || index >= static_cast<int>(m_Tracks.size()))
        return nullptr;
    return m_Tracks[static_cast<size_t>(index)];
}

CMusicTrack* CMusicPlayer::GetPlayingTrack() const
{
    return GetTrack(m_Playing);
}

bool CMusicPlayer::AddTrack(const std::string& name, unsigned resourceId, int kind, int minVolume, int maxVolume)
{
    // The entry is checked here, once, with the back-end's own words; the threads, rings, decoders and graphs
    // wait for the track's turn, or a long playlist would hold them all at once.
    CMusicTrack* track = new CMusicTrack();
    bool opened = false;
    if (m_Library.IsInUse())
    {
        bool failed = false;
        opened = track->OpenLibraryStream(&m_Library, name, resourceId, failed);
        if (failed)
        {
            delete track;
            return false;
        }
        if (opened)
            track->SetSource(name, resourceId, CMusicTrack::BackEndLibrary, &m_Library);
    }
    if (!opened)
    {
        if (kind == 2)
        {
            DirectShowObject probe;
            opened = probe.Init() && probe.Open(name);
            if (opened)
                track->SetSource(name, resourceId, CMusicTrack::BackEndFilePlayer, nullptr);
        }
        else if (kind == 1)
        {
            opened = COggStream::Check(resourceId, name);
            if (opened)
                track->SetSource(name, resourceId, CMusicTrack::BackEndOggStream, nullptr);
        }
        else
        {
            track->m_pSoundObject = new SoundObject();
            opened = SUCCEEDED(track->m_pSoundObject->Create(resourceId, name.c_str(), kind, false, false));
        }
    }
    if (!opened)
    {
        track->Release();
        delete track;
        return false;
    }
    track->Unload();
    return AddTrack(track, minVolume, maxVolume);
}

bool CMusicPlayer::AddTrack(const std::string& name, int kind, int minVolume, int maxVolume)
{
    return AddTrack(name, 0, kind, minVolume, maxVolume);
}

bool CMusicPlayer::AddTrack(CMusicTrack* track, int minVolume, int maxVolume)
{
    if (!track)
        return false;
    track->SetVolumeRange(minVolume, maxVolume);
    track->SetVolume(0);
    m_Tracks.push_back(track);
    return true;
}

bool CMusicPlayer::AddPlaylist(const std::string& path, int minVolume, int maxVolume)
{
    Playlist playlist;
    if (!playlist.ReadPlaylistFile(path))
        return false;
    for (int i = 0; i < playlist.GetPlaylistSize(); ++i)
    {
        const std::string entry = playlist.GetPlaylistItem(i);
        AddTrack(entry, 0, Playlist::IsOggEntry(entry) ? 1 : 2, minVolume, maxVolume);
    }
    return true;
}

void CMusicPlayer::Play(bool loop, bool fade)
{
    m_FailedStarts = 0;
    m_bRetryPending = false;
    StartSequence(loop, fade);
}

void CMusicPlayer::StartSequence(bool loop, bool fade)
{
    if (m_Tracks.empty())
    {
        Update();
        return;
    }
    if (m_Cursor == -1)
        m_Cursor = 0;
    m_bLoop = loop;
    m_bFade = fade;
    m_Queue.Push(CmdIdle, 1);
    static const int kFadeLooped[] = {CmdSetMinVolume, CmdPlayLooped, CmdFadeIn, CmdSetVolume, CmdWaitForFadeOutPoint};
    static const int kFadeOnce[] = {CmdSetMinVolume, CmdPlay,         CmdFadeIn, CmdSetVolume, CmdWaitForFadeOutPoint,
                                    CmdFadeOut,      CmdSetMinVolume, CmdStop,   CmdNextTrack};
    static const int kLooped[] = {CmdSetMinVolume, CmdPlayLooped, CmdSetVolume};
    static const int kOnce[] = {CmdSetMinVolume, CmdPlay, CmdSetVolume, CmdWaitForEnd, CmdStop, CmdNextTrack};
    const int* sequence = nullptr;
    size_t count = 0;
    if (fade && loop)
    {
        sequence = kFadeLooped;
        count = sizeof(kFadeLooped) / sizeof(int);
    }
    else if (fade)
    {
        sequence = kFadeOnce;
        count = sizeof(kFadeOnce) / sizeof(int);
    }
    else if (loop)
    {
        sequence = kLooped;
        count = sizeof(kLooped) / sizeof(int);
    }
    else
    {
        sequence = kOnce;
        count = sizeof(kOnce) / sizeof(int);
    }
    for (size_t i = 0; i < count; ++i)
        m_Queue.Push(sequence[i], 0);
    Update();
}

void CMusicPlayer::Stop(bool fade)
{
    if (m_State != CmdWaitForEnd && m_State != CmdWaitForFadeOutPoint)
        return;
    m_Queue.Push(CmdIdle, 1);
    if (fade)
    {
        m_Queue.Push(CmdFadeOut, 0);
        m_Queue.Push(CmdSetMinVolume, 0);
    }
    m_Queue.Push(CmdStop, 0);
    Update();
}

void CMusicPlayer::PlayNext(bool loop, bool fade)
{
    if (m_Tracks.empty())
    {
        Update();
        return;
    }
    if (m_Cursor == -1)
        m_Cursor = 0;
    m_bLoop = loop;
    m_bFade = fade;
    // A skip the caller asked for is no failed start.
    m_FailedStarts = 0;
    m_bRetryPending = false;
    m_bStartSeen = true;
    m_Queue.Push(CmdIdle, 1);
    CMusicTrack* current = GetTrack(m_Cursor);
    if (current && current->IsPlaying())
        Stop(fade);
    m_Queue.Push(CmdNextTrack, 0);
    Update();
}

void CMusicPlayer::StopNow()
{
    if (m_State == CmdWaitForEnd || m_State == CmdWaitForFadeOutPoint)
    {
        m_Queue.Push(CmdIdle, 1);
        m_Queue.Push(CmdStop, 0);
        Update();
    }
    m_FadeInClock.SetTime(0.0f);
}

void CMusicPlayer::SetVolume(int percent)
{
    m_Volume = static_cast<unsigned>(percent);
    if (CMusicTrack* track = GetPlayingTrack())
        track->SetVolume(percent);
}

void CMusicPlayer::ToggleMute()
{
    for (CMusicTrack* track : m_Tracks)
        track->ToggleMute();
}

void CMusicPlayer::StopAndUnload(CMusicTrack* track)
{
    if (!track)
        return;
    track->Stop();
    track->Unload();
}

void CMusicPlayer::Carry(int command)
{
    CMusicTrack* playing = GetPlayingTrack();
    switch (command)
    {
    case CmdStop:
        StopAndUnload(playing);
        m_Playing = -1;
        m_State = CmdIdle;
        break;
    case CmdPlay:
    case CmdPlayLooped:
        m_bStartSeen = false;
        // A track started before and never stopped (a looped one that was skipped) goes before the next is made.
        if (playing && m_Playing != m_Cursor && playing->IsDeferred())
            StopAndUnload(playing);
        m_Playing = m_Cursor;
        if (CMusicTrack* track = GetPlayingTrack())
        {
            // A back-end that cannot be made now counts as a failed start.
            if (track->Load())
                track->Play(command == CmdPlayLooped);
        }
        m_State = CmdIdle;
        break;
    case CmdSetMinVolume:
        if (playing)
            playing->SetVolume(static_cast<int>(m_MinVolume));
        m_State = CmdIdle;
        break;
    case CmdSetVolume:
        if (playing)
            playing->SetVolume(static_cast<int>(m_Volume));
        m_State = CmdIdle;
        break;
    case CmdFadeOut:
        m_FadeOutClock.SetTime(0.0f);
        break;
    case CmdFadeIn:
        m_FadeInClock.SetTime(0.0f);
        break;
    case CmdNextTrack:
        m_Cursor = m_Cursor + 1 >= static_cast<int>(m_Tracks.size()) ? 0 : m_Cursor + 1;
        if (m_Queue.IsNotEmpty())
        {
            m_State = CmdIdle;
        }
        else if (CountStart())
        {
            // A list whose tracks all fail would otherwise start the next one in this same pass for ever: after
            // a whole round of failures the rest waits for the next pass.
            if (m_FailedStarts > 0 && m_FailedStarts % static_cast<int>(m_Tracks.size()) == 0)
            {
                m_bRetryPending = true;
                m_State = CmdIdle;
            }
            else
            {
                StartSequence(m_bLoop, m_bFade);
            }
        }
        break;
    default:
        break;
    }
}

bool CMusicPlayer::CountStart()
{
    m_FailedStarts = m_bStartSeen ? 0 : m_FailedStarts + 1;
    m_bStartSeen = false;
    const int tracks = static_cast<int>(m_Tracks.size());
    if (m_FailedStarts < kStartRounds * tracks)
        return true;
    LogPrintf(&g_MainLog, "FAILED to start any of the %d music tracks after %d tries each: the music stays silent\n",
              tracks, kStartRounds);
    StopAndUnload(GetPlayingTrack());
    m_Playing = -1;
    m_State = CmdIdle;
    m_bRetryPending = false;
    return false;
}

void CMusicPlayer::Update()
{
    if (m_Cursor == -1)
        return;
    if (m_bRetryPending)
    {
        m_bRetryPending = false;
        StartSequence(m_bLoop, m_bFade);
        return;
    }
    for (;;)
    {
        if (m_Queue.IsInterruptPending())
        {
            if (!m_Queue.IsNotEmpty())
            {
                m_State = 0;
                StopAndUnload(GetPlayingTrack());
                m_Playing = -1;
                m_State = CmdIdle;
                break;
            }
        }
        else if (m_State != CmdIdle)
        {
            if (m_State == CmdWaitForEnd)
            {
                CMusicTrack* playing = GetPlayingTrack();
                if (!playing || !playing->IsPlaying())
                    m_State = CmdIdle;
            }
            break;
        }
        else if (!m_Queue.IsNotEmpty())
        {
            break;
        }
        const int command = m_Queue.Pop();
        m_State = command;
        Carry(command);
    }

    if (m_State == CmdWaitForFadeOutPoint)
    {
        CMusicTrack* playing = GetPlayingTrack();
        if (!playing || !playing->IsPlaying())
            m_State = CmdIdle;
        else if (playing->GetPosition() > playing->GetDuration() - m_FadeOutTime)
            m_State = CmdIdle;
    }
    if (m_State == CmdFadeIn)
    {
        if (CMusicTrack* playing = GetPlayingTrack())
        {
            const double t = m_FadeInClock.GetTime();
            const float f = static_cast<float>(t / m_FadeInTime);
            if (m_FadeInTime > m_FadeInClock.GetTime())
                playing->SetVolume(
                    static_cast<int>((1.0f - f) * static_cast<float>(m_MinVolume) + f * static_cast<float>(m_Volume)));
            else
                m_State = CmdIdle;
        }
    }
    if (m_State == CmdFadeOut)
    {
        if (CMusicTrack* playing = GetPlayingTrack())
        {
            const double t = m_FadeOutClock.GetTime();
            const float f = 1.0f - static_cast<float>(t / m_FadeOutTime);
            if (m_FadeOutTime > t)
                playing->SetVolume(
                    static_cast<int>(static_cast<float>(m_MinVolume) * (1.0f - f) + static_cast<float>(m_Volume) * f));
            else
                m_State = CmdIdle;
        }
    }

    // A track counts as started once a pass ends with it playing; one that is over within its own pass does not.
    if (!m_bStartSeen)
    {
        CMusicTrack* playing = GetPlayingTrack();
        if (playing && playing->IsPlaying())
            m_bStartSeen = true;
    }
}
