#pragma once
// One piece of music on exactly one back-end: a sound object, an Ogg Vorbis stream, a DirectShow file player or
// a stream of the optional music library. Every operation goes to the back-end that is set.
#include <windows.h>

class CBassLibrary;
class COggStream;
class DirectShowObject;
class SoundObject;

class CMusicTrack
{
  public:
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
};
