#pragma once
// What the caller of a music back-end asks of the back-end's own thread, in the order asked, and what the back-end
// reports meanwhile. The caller posts a request and sets the state it leads to at once, so that its next question
// already has the answer; the thread carries the requests out and may set the state itself (a track that ended, a
// play that failed) only while no later request has set it. One small lock guards the list; it is never held across
// anything the thread carries out.
#include <windows.h>

#include <mmsystem.h>
#include <dsound.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

class CBackEndRequests
{
  public:
    enum Kind
    {
        Open,
        // DirectShow's graph alone, made before any file is named.
        Init,
        Play,
        Stop,
        Pause,
        Resume,
        Rewind,
        // The graph goes and the back-end starts again from nothing; its thread stays.
        Free,
    };
    // Where the back-end's track is: asked to open and still opening, open, or not to be played (a failed open is
    // tried again at the track's next turn; a refused one never).
    enum OpenState
    {
        OpenNotAsked,
        OpenPending,
        OpenDone,
        OpenFailed,
        OpenRefused,
    };
    // What a request carries; an open names its track and may hand over a reference to the sound device.
    struct Request
    {
        Request() = default;
        explicit Request(Kind what, bool looped = false) : kind(what), loop(looped) {}

        Kind kind = Open;
        unsigned number = 0;
        bool loop = false;
        std::string name;
        unsigned resourceId = 0;
        IDirectSound8* device = nullptr;
        // An open of a graph made by an earlier Init: the file is only rendered.
        bool renderOnly = false;
    };
    static const int kKeepState = -1;

    CBackEndRequests() = default;
    ~CBackEndRequests();
    CBackEndRequests(const CBackEndRequests&) = delete;
    CBackEndRequests& operator=(const CBackEndRequests&) = delete;

    // The caller's side. Post returns the request's number; the state, when given, is reported from now on.
    unsigned Post(Request request, int reportedState = kKeepState);
    int GetState() const { return m_State; }
    int GetOpenState() const { return m_OpenState; }
    // The play asked for last has been carried out and started.
    bool IsStartConfirmed() const { return m_LastPlay != 0 && m_Confirmed == m_LastPlay; }
    // Waits until every request posted before the call has been carried out, or the thread has ended.
    void WaitUntilCarriedOut(HANDLE thread);
    bool HasPending() const { return m_bPending; }

    // The thread's side.
    std::vector<Request> Take();
    // Carries out the requests posted so far, in order, through the given call; once the back-end is being released
    // only a stop is still carried out (it stops what is freed next), and nothing new is made.
    template <class CarryOut, class Releasing> void CarryOutPending(CarryOut carryOut, Releasing releasing)
    {
        for (Request& request : Take())
        {
            if (!releasing() || request.kind == Stop)
                carryOut(request);
            // A device reference the request still holds (dropped, or not taken by what carried it out) goes here.
            DropDevice(request);
            CarriedOut(request.number);
        }
    }
    // Reports the state, unless a request after the given one has set it meanwhile.
    void SetState(unsigned after, int state);
    void SetOpenState(int state) { m_OpenState = state; }
    void ConfirmStart(unsigned number) { m_Confirmed = number; }
    void CarriedOut(unsigned number);
    // The thread carries out nothing more: whoever waits stops waiting, and the references still queued go.
    void Close();

    // The owner has stopped waiting for the thread, which may outlive the log: from now on it logs nothing.
    void Abandon() { m_bAbandoned = true; }
    bool IsAbandoned() const { return m_bAbandoned; }
    // One line in the main log, unless abandoned.
    void Log(const char* format, ...) const __attribute__((format(printf, 2, 3)));

    // The lines a back-end's thread writes through code that is not the back-end's own (its reader, its ring)
    // pass the same check: while a scope is alive on a thread, LogOnThread there writes nothing once the scope's
    // owner is abandoned. Elsewhere it is a plain line in the main log.
    class LineScope
    {
      public:
        explicit LineScope(const CBackEndRequests* owner);
        ~LineScope();
        LineScope(const LineScope&) = delete;
        LineScope& operator=(const LineScope&) = delete;

      private:
        const CBackEndRequests* m_pPrevious;
    };
    static void LogOnThread(const char* format, ...) __attribute__((format(printf, 1, 2)));

  private:
    static void DropDevice(Request& request);

    mutable std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<Request> m_Pending;
    unsigned m_Posted = 0;
    unsigned m_Carried = 0;
    unsigned m_LastStateRequest = 0;
    bool m_bClosed = false;
    std::atomic<bool> m_bPending{false};
    std::atomic<int> m_State{0};
    std::atomic<int> m_OpenState{OpenNotAsked};
    std::atomic<unsigned> m_LastPlay{0};
    std::atomic<unsigned> m_Confirmed{0};
    std::atomic<bool> m_bAbandoned{false};
};
