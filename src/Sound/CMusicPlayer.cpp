#include "Engine/CMusicPlayer.h"

#include "Engine/COggStream.h"
#include "Engine/CMusicTrack.h"
#include "Engine/CSoundRead.h"
#include "Engine/CSystemClock.h"
#include "Engine/DirectShowObject.h"
#include "Engine/Log.h"
#include "Engine/Playlist.h"
#include "Engine/SoundObject.h"
#include "Engine/TimeUtils.h"

#include <algorithm>
#include <cstddef>

CMusicPlayer::CMusicPlayer(CTimer* clock)
    : m_FadeInClock(clock ? clock : GetGlobalTimer()), m_FadeOutClock(clock ? clock : GetGlobalTimer())
{
    m_Library.Load(CBassLibrary::GetProgramFolder());
}

CMusicPlayer::~CMusicPlayer()
{
    Stop(false);
    // Every back-end goes on its own thread. The player waits for them a while; one whose thread is still held up
    // then (a file on a share that went away) is left to it, with nothing of the player's.
    for (CMusicTrack* track : m_Tracks)
        track->Release();
    std::vector<HANDLE> threads;
    for (CMusicTrack* track : m_Tracks)
    {
        HANDLE thread = track->GetLoadState() == CMusicTrack::Unloading ? track->GetBackEndThread() : nullptr;
        if (thread && threads.size() < MAXIMUM_WAIT_OBJECTS)
            threads.push_back(thread);
    }
    if (!threads.empty())
        WaitForMultipleObjects(static_cast<DWORD>(threads.size()), threads.data(), TRUE, kEndWaitMs);
    for (CMusicTrack* track : m_Tracks)
    {
        if (track->Poll() == CMusicTrack::Unloading)
            track->AbandonBackEnd();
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
    // The entry is checked here, once; the threads, rings, decoders and graphs wait for the track's turn, or a long
    // playlist would hold them all at once. A DirectShow entry is only opened: rendering it is the graph's work,
    // which waits for its turn with the rest.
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
            DWORD error = 0;
            opened = DirectShowObject::OpensForReading(name, error);
            if (opened)
                track->SetSource(name, resourceId, CMusicTrack::BackEndFilePlayer, nullptr);
            else
                LogPrintf(&g_MainLog, "FAILED to open the music file %s (%u): it is left out\n", name.c_str(),
                          static_cast<unsigned>(error));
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
    track->BeginUnload();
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
    track->TakeSoundObjectMute();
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

bool CMusicPlayer::IsWaiting() const
{
    return m_State == CmdWaitForEnd || m_State == CmdWaitForFadeOutPoint || m_State == CmdPlay ||
           m_State == CmdPlayLooped;
}

void CMusicPlayer::Stop(bool fade)
{
    if (!IsWaiting())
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
    if (IsWaiting())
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
    Retire(track);
}

void CMusicPlayer::Retire(CMusicTrack* track)
{
    if (!track->IsDeferred() || track->GetLoadState() == CMusicTrack::Unloaded ||
        track->GetLoadState() == CMusicTrack::Unloading)
        return;
    if (std::find(m_Retiring.begin(), m_Retiring.end(), track) == m_Retiring.end())
        m_Retiring.push_back(track);
    FreeNextRetired();
}

void CMusicPlayer::FreeNextRetired()
{
    while (!m_pFreeing && !m_Retiring.empty())
    {
        CMusicTrack* track = m_Retiring.front();
        m_Retiring.erase(m_Retiring.begin());
        track->BeginUnload();
        if (track->GetLoadState() == CMusicTrack::Unloading)
        {
            m_pFreeing = track;
            m_FreeingTime.Start(GetSystemClock().ReadTickCount());
        }
    }
}

int CMusicPlayer::GetTrackNumber(const CMusicTrack* track) const
{
    const auto at = std::find(m_Tracks.begin(), m_Tracks.end(), track);
    return at == m_Tracks.end() ? -1 : static_cast<int>(at - m_Tracks.begin()) + 1;
}

void CMusicPlayer::LetGo(CMusicTrack* track, const char* step, DWORD boundMs)
{
    LogPrintf(&g_MainLog, "FAILED to %s music track %d within %u s: it is left to its thread and not played again\n",
              step, GetTrackNumber(track), static_cast<unsigned>(boundMs / 1000));
    // The back-end stays with its thread, which frees it if it ever gets there; nothing of it is freed here. Its
    // track is not made again, so no track leaves more than one such back-end behind.
    track->AbandonBackEnd();
    m_LetGo.push_back(track);
    m_Live.erase(std::remove(m_Live.begin(), m_Live.end(), track), m_Live.end());
}

void CMusicPlayer::LetGoOfLongRelease()
{
    if (!m_pFreeing || !m_FreeingTime.HasLasted(GetSystemClock().ReadTickCount(), kReleaseLetGoMs, kBoundStepMs))
        return;
    // A graph or a file close that never returns (a broken codec, a share gone away) would keep every later track
    // from being made.
    CMusicTrack* track = m_pFreeing;
    m_pFreeing = nullptr;
    LetGo(track, "free", kReleaseLetGoMs);
}

void CMusicPlayer::LetGoOfLongLoad()
{
    if (m_pLoading && m_pLoading->GetLoadState() != CMusicTrack::Loading)
        m_pLoading = nullptr;
    if (!m_pLoading || !m_LoadingTime.HasLasted(GetSystemClock().ReadTickCount(), kLoadLetGoMs, kBoundStepMs))
        return;
    // A codec that hangs in rendering the file, or a read that never returns, would keep the play waiting for the
    // track for the rest of the run: its start fails, and the sequence goes on to the next track.
    CMusicTrack* track = m_pLoading;
    m_pLoading = nullptr;
    // Should the load ever return, the thread frees what it made and ends.
    track->BeginUnload();
    LetGo(track, "load", kLoadLetGoMs);
}

bool CMusicPlayer::IsLetGo(const CMusicTrack* track) const
{
    return std::find(m_LetGo.begin(), m_LetGo.end(), track) != m_LetGo.end();
}

void CMusicPlayer::PollBackEnds()
{
    for (size_t i = 0; i < m_Live.size();)
    {
        CMusicTrack* track = m_Live[i];
        if (track->Poll() != CMusicTrack::Unloaded)
        {
            ++i;
            continue;
        }
        if (track == m_pFreeing)
            m_pFreeing = nullptr;
        m_Live.erase(m_Live.begin() + static_cast<std::ptrdiff_t>(i));
    }
    LetGoOfLongRelease();
    LetGoOfLongLoad();
    FreeNextRetired();
}

bool CMusicPlayer::CanMake(const CMusicTrack* track) const
{
    for (const CMusicTrack* other : m_Live)
    {
        const CMusicTrack::LoadState state = other->GetLoadState();
        if (other != track && state != CMusicTrack::Unloading && state != CMusicTrack::Unloaded)
            return false;
    }
    return true;
}

bool CMusicPlayer::StartWhenMade(bool looped)
{
    CMusicTrack* track = GetPlayingTrack();
    if (!track)
        return true;
    if (track->IsDeferred())
    {
        CMusicTrack::LoadState state = track->GetLoadState();
        // A back-end that could not be made goes, and the start has failed; one the back-end refused for good
        // is not asked for again.
        if (state == CMusicTrack::LoadFailed)
        {
            Retire(track);
            return true;
        }
        if (track->IsRefused() || IsLetGo(track))
            return true;
        // Played again before its back-end went: it stays.
        if (state == CMusicTrack::Loading || state == CMusicTrack::Loaded)
            m_Retiring.erase(std::remove(m_Retiring.begin(), m_Retiring.end(), track), m_Retiring.end());
        if (state == CMusicTrack::Unloaded)
        {
            if (!CanMake(track))
                return false;
            track->BeginLoad(m_BackEndCalls);
            if (std::find(m_Live.begin(), m_Live.end(), track) == m_Live.end())
                m_Live.push_back(track);
            state = track->GetLoadState();
            if (state == CMusicTrack::Loading)
            {
                m_pLoading = track;
                m_LoadingTime.Start(GetSystemClock().ReadTickCount());
            }
            if (state == CMusicTrack::LoadFailed)
            {
                Retire(track);
                return true;
            }
        }
        if (state != CMusicTrack::Loaded)
            return false;
    }
    track->Play(looped);
    return true;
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
        // Until the track's back-end is made the state stays: Update goes on waiting for it, frame after frame.
        if (StartWhenMade(command == CmdPlayLooped))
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
    PollBackEnds();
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
            // A play waiting for its back-end goes on with the queue once it has started.
            if ((m_State == CmdPlay || m_State == CmdPlayLooped) && StartWhenMade(m_State == CmdPlayLooped))
            {
                m_State = CmdIdle;
                continue;
            }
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

    // A track counts as started once a pass ends with it playing and its back-end has really started it; one that
    // is over within its own pass does not.
    if (!m_bStartSeen)
    {
        CMusicTrack* playing = GetPlayingTrack();
        if (playing && playing->IsPlaying() && playing->IsStartConfirmed())
            m_bStartSeen = true;
    }
}
