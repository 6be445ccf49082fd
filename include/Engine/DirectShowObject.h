#pragma once
// Any file DirectShow can render, played through a filter graph. The graph belongs to the object's own thread,
// which joins the multithreaded apartment: the thread opens the file, makes, renders, runs, stops, rewinds and
// frees the graph, sets its volume and waits for the end of the file to rewind, loop or stop it. The caller only
// posts requests and reads the state, position, duration and volume the thread publishes.
#include "Engine/CBackEndRequests.h"
#include "Engine/CThreadT.h"

#include <windows.h>

#include <atomic>
#include <dshow.h>
#include <string>

class DirectShowObject final : public CThreadImpl<DirectShowObject, CThreadT<1>>
{
  public:
    DirectShowObject();
    // The object's thread is asked for through these calls.
    explicit DirectShowObject(ThreadCalls calls);
    ~DirectShowObject();

    // Whether a file is there and opens for reading; false with the system's error code otherwise.
    static bool OpensForReading(const std::string& fileName, DWORD& error);

    // Init and Open make the graph and render the file on the object's thread and wait for it: for callers that
    // may wait.
    bool Init();
    bool Open(const std::string& fileName);
    // Asks the object's thread to open the file, make the graph and render the file; returns at once.
    // GetOpenState tells how it went: a file that cannot be opened failed, one that cannot be rendered is refused.
    void BeginOpen(const std::string& fileName);
    int GetOpenState() const { return m_Requests.GetOpenState(); }
    // Carried out by the object's thread; the state they lead to is reported at once.
    bool Play(bool loop);
    bool Stop();
    bool Pause();
    bool Resume();
    bool Rewind();
    bool IsPlaying() const { return GetState() == 2; }
    // The last Play has been carried out: the graph runs.
    bool IsStartConfirmed() const { return m_Requests.IsStartConfirmed(); }
    float GetPosition();
    float GetDuration();
    bool SetVolume(int percent);
    int GetVolume();
    void ToggleMute();
    int Run();
    // Frees the graph on the object's thread and waits for it: the state is 0 again, and a later Init makes a
    // new graph as for a new object.
    void Close();
    // Asks the object's thread to free the graph and end; returns at once.
    void Release();
    bool IsReleased() const { return HasEnded(); }
    // The owner stops waiting for a thread that has not ended: from now on it makes nothing more and logs
    // nothing, and the object is left to it (never deleted).
    void Abandon() { m_Requests.Abandon(); }
    // Waits until the object's thread has carried out every request made so far: for callers that may wait.
    void WaitForRequests();

    int GetState() const { return m_Requests.GetState(); }

  private:
    // Posts a request to the object's thread, reporting the state it leads to from now on, and wakes the thread.
    void Ask(CBackEndRequests::Kind kind, int reportedState, bool loop = false);
    // The object's thread from here on.
    void CarryOut(CBackEndRequests::Request& request);
    bool MakeGraph();
    void OpenOnThread(const CBackEndRequests::Request& request);
    bool Render(const std::string& fileName);
    void PlayOnThread(unsigned number, bool loop);
    bool StopOnThread();
    void RunOrPause(bool run);
    void RewindOnThread();
    void FreeOnThread();
    void SetMode(int mode);
    void ApplyVolume();
    void WaitWhilePlaying();
    void TakeEvents();
    void DiscardQueuedEvents();
    void PublishPosition();
    void ReleaseInterfaces();

    IGraphBuilder* m_pGraphBuilder = nullptr;
    IMediaControl* m_pMediaControl = nullptr;
    IMediaPosition* m_pMediaPosition = nullptr;
    IMediaEvent* m_pMediaEvent = nullptr;
    IBasicAudio* m_pBasicAudio = nullptr;
    // Set while the graph's events are in its queue; null when the graph gives none (the queue is then polled).
    HANDLE m_hGraphEvents = nullptr;
    // What the graph does: 0 none, 1 stopped, 2 running, 3 paused. The thread alone reads and writes it.
    int m_Mode = 0;
    unsigned m_Taken = 0;
    bool m_bLoop = false;
    // Cleared for good when the graph's event queue fails or aborts: the graph plays on, but its end is not seen.
    bool m_bWatchEvents = true;
    bool m_bPositionFailed = false;

    CBackEndRequests m_Requests;
    // What the graph offers, published once it is made.
    std::atomic<bool> m_bHasControl{false};
    std::atomic<bool> m_bHasPosition{false};
    std::atomic<bool> m_bHasAudio{false};
    std::atomic<float> m_Position{0.0f};
    std::atomic<float> m_Duration{0.0f};
    // The volume asked for, kept aside while muted; the thread puts it into the graph.
    std::atomic<int> m_Volume{100};
    std::atomic<int> m_SavedVolume{0};
    std::atomic<bool> m_bMuted{false};
    std::atomic<bool> m_bVolumeChanged{false};
};
