#pragma once
// One piece of music on exactly one back-end: a sound object, an Ogg Vorbis stream, a DirectShow file player or
// a stream of the optional music library. Every operation goes to the back-end that is set.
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

    CMusicTrack() = default;
    virtual ~CMusicTrack();
    CMusicTrack(const CMusicTrack&) = delete;
    CMusicTrack& operator=(const CMusicTrack&) = delete;

    virtual bool Play(bool loop);
    virtual void Stop();
    virtual bool IsPlaying();
    virtual void ToggleMute();
    virtual float GetPosition();
    virtual float GetDuration();
    // Stops the track and destroys its back-end.
    virtual void Release();

    // Makes the track's back-end wait for its turn: Load makes it from what is given here, Unload frees it again.
    // A track without a source keeps the back-end it was given.
    void SetSource(const std::string& name, unsigned resourceId, BackEnd backEnd, CBassLibrary* library);
    bool IsDeferred() const { return m_Source != BackEndNone; }
    // Makes the back-end of a deferred track when it has none, at the track's volume and mute state; false when it
    // cannot be made.
    bool Load();
    // Stops a deferred track and frees its back-end; what it plays stays.
    void Unload();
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
};
