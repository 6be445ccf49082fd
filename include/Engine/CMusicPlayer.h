#pragma once
// Plays the program's music: an ordered list of tracks driven by a queue of small commands (play, volume, fades,
// waits, stop, next) that Update works through on the main thread, with fades on the frame clock. The main thread
// never waits on a back-end: those that stream are made, opened and freed on their own threads, and a play waits,
// frame after frame, for its back-end to be made.
#include "Engine/CAdjustableLocalTimer.h"
#include "Engine/CBassLibrary.h"
#include "Engine/CMusicCommandQueue.h"
#include "Engine/CSystemClock.h"
#include "Engine/CThreadT.h"
#include "Engine/IShellMusicPlayer.h"

#include <string>
#include <vector>

class CMusicTrack;
class CTimer;

class CMusicPlayer : public IShellMusicPlayer
{
  public:
    // The fades run on the given clock; the global frame clock when none is given.
    explicit CMusicPlayer(CTimer* clock = nullptr);
    ~CMusicPlayer() override;
    CMusicPlayer(const CMusicPlayer&) = delete;
    CMusicPlayer& operator=(const CMusicPlayer&) = delete;

    bool AddTrack(const std::string& name, unsigned resourceId, int kind, int minVolume, int maxVolume);
    bool AddTrack(const std::string& name, int kind, int minVolume, int maxVolume);
    // Adds a track whose back-end the caller built; the player owns it from now on.
    bool AddTrack(CMusicTrack* track, int minVolume, int maxVolume);
    bool AddPlaylist(const std::string& path, int minVolume, int maxVolume);

    void Play(bool loop, bool fade);
    void Stop(bool fade) override;
    void PlayNext(bool loop, bool fade);
    void StopNow();
    void Update();

    void SetVolume(int percent) override;
    void ToggleMute();
    void SetCurrentTrack(int index) { m_Cursor = index; }
    void SetFadeInTime(float seconds) { m_FadeInTime = seconds; }
    void SetFadeOutTime(float seconds) { m_FadeOutTime = seconds; }
    int GetTrackCount() const { return static_cast<int>(m_Tracks.size()); }

    int GetState() const { return m_State; }
    int GetCursor() const { return m_Cursor; }
    int GetPlayingIndex() const { return m_Playing; }
    int GetFailedStarts() const { return m_FailedStarts; }
    unsigned GetVolume() const { return m_Volume; }
    CMusicTrack* GetTrack(int index) const;
    const CMusicCommandQueue& GetQueue() const { return m_Queue; }
    bool IsLibraryInUse() const { return m_Library.IsInUse(); }
    // The threads of the back-ends made from now on are asked for through these calls.
    void SetBackEndThreadCalls(const CThreadT<1>::ThreadCalls& calls) { m_BackEndCalls = calls; }

    // How often the whole list is tried in a row without any track starting before the player gives up.
    static const int kStartRounds = 3;
    // How long the player's end waits for back-ends still being made or freed; one still running then is left
    // to its own thread.
    static const DWORD kEndWaitMs = 2000;
    // How long a back-end may take to be freed before the player lets it go: it is left to its own thread, no
    // longer counted, and its track is not played again in this run.
    static const DWORD kReleaseLetGoMs = 10000;
    // The same for a back-end being made: long enough for a large file on a slow share.
    static const DWORD kLoadLetGoMs = 60000;

  private:
    // The play sequence for the flags; Play and PlayNext reset the count of failed starts, the next-track step
    // does not.
    void StartSequence(bool loop, bool fade);
    // Counts the start that is over as failed or not; false when the player has given up and stays silent.
    bool CountStart();
    // Stops the track and frees its back-end when it waits for its turn.
    void StopAndUnload(CMusicTrack* track);
    CMusicTrack* GetPlayingTrack() const;
    void Carry(int command);
    // A play, or the wait or a stop or a skip can end.
    bool IsWaiting() const;
    // Starts the playing track once its back-end is made, asking for it when none is being made; false while it
    // is not made yet. A track that cannot be made is a failed start.
    bool StartWhenMade(bool looped);
    // What the back-ends' threads have published: made, failed, freed.
    void PollBackEnds();
    // A back-end to go: freed at once when none is being freed, else after the one that is.
    void Retire(CMusicTrack* track);
    void FreeNextRetired();
    // Lets go of the back-end being freed once its release has outlasted kReleaseLetGoMs, and of the one being
    // made once its load has outlasted kLoadLetGoMs.
    void LetGoOfLongRelease();
    void LetGoOfLongLoad();
    // Leaves the track's back-end to its thread, whose step (free, load) outlasted the bound, with one line, and
    // keeps the track from being made again.
    void LetGo(CMusicTrack* track, const char* step, DWORD boundMs);
    int GetTrackNumber(const CMusicTrack* track) const;
    bool IsLetGo(const CMusicTrack* track) const;
    // No other back-end is being made, made or waiting to be freed: at most one is made beside one being freed.
    bool CanMake(const CMusicTrack* track) const;

    CBassLibrary m_Library;
    CMusicCommandQueue m_Queue;
    int m_State = 0;
    std::vector<CMusicTrack*> m_Tracks;
    int m_Cursor = -1;
    int m_Playing = -1;
    bool m_bLoop = false;
    bool m_bFade = false;
    CAdjustableLocalTimer m_FadeInClock;
    CAdjustableLocalTimer m_FadeOutClock;
    float m_FadeInTime = 1.0f;
    float m_FadeOutTime = 2.0f;
    unsigned m_Volume = 100;
    unsigned m_MinVolume = 0;
    // Tracks started in a row that were not playing at the end of the pass that started them.
    int m_FailedStarts = 0;
    // The track started last was seen playing.
    bool m_bStartSeen = false;
    // A whole round of the list failed in one pass: the next pass starts the sequence again.
    bool m_bRetryPending = false;
    CThreadT<1>::ThreadCalls m_BackEndCalls;
    // Tracks whose back-ends are being made, are made or are being freed.
    std::vector<CMusicTrack*> m_Live;
    // Back-ends to free once the one being freed has gone, in order.
    std::vector<CMusicTrack*> m_Retiring;
    CMusicTrack* m_pFreeing = nullptr;

    // The bounds below count the system's tick count in steps of at most this much. The player is polled every
    // frame: a pass a second after the last is rare, and a longer step than that would let a sleep count as the
    // whole release bound.
    static const DWORD kBoundStepMs = 1000;
    // How long the back-end being freed has been freed.
    TickBound m_FreeingTime;
    // The track whose back-end is being made, and for how long.
    CMusicTrack* m_pLoading = nullptr;
    TickBound m_LoadingTime;
    // Tracks whose release was let go: their back-ends stay with their threads, and they are not made again.
    std::vector<const CMusicTrack*> m_LetGo;
};
