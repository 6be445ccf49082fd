#pragma once
// Any file DirectShow can render, played through a filter graph; its thread waits for the end of the file to
// rewind, loop or stop it.
#include "Engine/CThreadT.h"

#include <windows.h>

#include <atomic>
#include <dshow.h>
#include <mutex>
#include <string>

class DirectShowObject final : public CThreadImpl<DirectShowObject, CThreadT<1>>
{
  public:
    DirectShowObject();
    ~DirectShowObject();

    bool Init();
    bool Open(const std::string& fileName);
    bool Play(bool loop);
    bool Stop();
    bool Pause();
    bool Resume();
    bool Rewind();
    bool IsPlaying() const { return m_State == 2; }
    float GetPosition();
    float GetDuration();
    bool SetVolume(int percent);
    int GetVolume();
    void ToggleMute();
    int Run();
    void Close();

    int GetState() const { return m_State; }

  private:
    void ReleaseInterfaces();
    void DiscardQueuedEvents();

    IGraphBuilder* m_pGraphBuilder = nullptr;
    IMediaControl* m_pMediaControl = nullptr;
    IMediaPosition* m_pMediaPosition = nullptr;
    IMediaEvent* m_pMediaEvent = nullptr;
    IBasicAudio* m_pBasicAudio = nullptr;
    int m_SavedVolume = 0;
    bool m_bMuted = false;
    std::atomic<bool> m_bLoop{false};
    std::atomic<int> m_State{0};
    // Counts the plays, so that the thread never takes the end of an earlier play for the end of this one.
    std::atomic<unsigned> m_PlayCount{0};
    // Play and Stop from the caller and the end-of-file handling of the thread take turns.
    std::recursive_mutex m_Lock;
};
