#pragma once
// One piece of music on exactly one back-end: a sound object, an Ogg Vorbis stream, a DirectShow file player or
// a stream of the optional music library. Every operation goes to the back-end that is set.
#include "Engine/CThreadT.h"

#include <windows.h>

#include <string>

class CBassLibrary;
class COggStream;
class DirectShowObject;
class SoundObject;

class CMusicTrack
{
  public:
    // The back-end a track plays on.
    enum BackEnd
    {
        BackEndNone,
        BackEndSoundObject,
        BackEndFilePlayer,
        BackEndOggStream,
        BackEndLibrary,
    };
    // Where the back-end of a track that waits for its turn is: none, being made on its own thread, made and
    // handed over, failed to be made (not yet freed), being freed on its own thread.
    enum LoadState
    {
        Unloaded,
        Loading,
        Loaded,
        LoadFailed,
        Unloading,
    };

    CMusicTrack() = default;
    virtual ~CMusicTrack();
    CMusicTrack(const CMusicTrack&) = delete;
    CMusicTrack& operator=(const CMusicTrack&) = delete;

    virtual bool Play(bool loop);
    virtual void Stop();
    virtual bool IsPlaying();
    // The back-end has carried out the last Play: the Ogg Vorbis and DirectShow back-ends do it on their threads,
    // the others at once.
    virtual bool IsStartConfirmed();
    virtual void ToggleMute();
    // A sound object the track plays on leaves the mute of all sounds and follows the track's own mute.
    void TakeSoundObjectMute();
    virtual float GetPosition();
    virtual float GetDuration();
    // Stops the track and destroys its back-end; one made at its turn is freed on its own thread.
    virtual void Release();

    // Makes the track's back-end wait for its turn: BeginLoad makes it from what is given here, BeginUnload frees
    // it again. A track without a source keeps the back-end it was given.
    void SetSource(const std::string& name, unsigned resourceId, BackEnd backEnd, CBassLibrary* library);
    bool IsDeferred() const { return m_Source != BackEndNone; }
    // Asks for the back-end of a deferred track that has none. The library's stream is opened here, on the
    // caller's thread; the other back-ends are made, and open their file, on their own threads, the reference to
    // the sound device an Ogg Vorbis stream needs taken here. The threads are asked for through the calls given.
    void BeginLoad(const CThreadT<1>::ThreadCalls& calls);
    // Takes what the back-end's thread has published, never waiting for it: a back-end made is handed over (it
    // gets the track's volume and mute state here), one that failed waits to be freed, one freed is deleted.
    LoadState Poll();
    LoadState GetLoadState() const { return m_LoadState; }
    // Stops the track and asks its back-end's thread to free it; Poll deletes the back-end once that thread has
    // ended. A library stream is freed at once.
    void BeginUnload();
    // The back-end found at its turn that the track can never play (a file DirectShow cannot render).
    bool IsRefused() const { return m_bRefused; }
    // The thread of the back-end, null for one without.
    HANDLE GetBackEndThread();
    // Leaves a back-end whose thread has not ended to that thread: the track forgets it, it is never deleted, and
    // it makes nothing more and logs nothing.
    void AbandonBackEnd();
    bool HasBackEnd() const;
    // The back-end the track plays on, made or waiting.
    BackEnd GetBackEnd() const;
    bool IsMuted() const { return m_bMuted; }

    // Opens a stream of the library for the track: the program resource of that id or name from memory, else the
    // named file. failed is set when a resource was found but could not be locked.
    bool OpenLibraryStream(CBassLibrary* library, const std::string& name, unsigned resourceId, bool& failed);

    // Maps the percent into the track's range and hands it to the back-end.
    void SetVolume(int percent);
    int GetVolume() const { return m_CurrentVolume; }
    void SetVolumeRange(int minimum, int maximum);
    int GetMinVolume() const { return m_MinVolume; }
    int GetMaxVolume() const { return m_MaxVolume; }
    static int MapVolume(int percent, int minimum, int maximum);

    SoundObject* m_pSoundObject = nullptr;
    DirectShowObject* m_pFilePlayer = nullptr;
    COggStream* m_pOggStream = nullptr;
    DWORD m_LibraryStream = 0;
    CBassLibrary* m_pLibrary = nullptr;

  protected:
    virtual void ApplyVolume(int volume);

  private:
    // The back-end may be asked: it was given, or made and handed over.
    bool IsHandedOver() const { return !IsDeferred() || m_LoadState == Loaded; }
    void HandOver();
    void DeleteBackEnd();

    int m_SavedLibraryVolume = 0;
    bool m_bLibraryMuted = false;
    int m_MinVolume = 0;
    int m_MaxVolume = 100;
    int m_CurrentVolume = 100;
    // Toggled for every track, made or not, so that a back-end made later is muted as the others are.
    bool m_bMuted = false;
    BackEnd m_Source = BackEndNone;
    std::string m_SourceName;
    unsigned m_SourceResourceId = 0;
    CBassLibrary* m_pSourceLibrary = nullptr;
    LoadState m_LoadState = Unloaded;
    bool m_bRefused = false;
};
