#pragma once
// The worker thread of a streaming object. The thread sleeps on an event until its owner wakes it, and ends when
// asked to: the owner stops it and waits for it before freeing what the thread uses. Suspending and terminating
// it directly are there too, for owners that know the thread is at a safe place.
#include "Engine/CBackEndRequests.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <utility>

template <int N> class CThreadT
{
  public:
    // The system calls that make the wake event and suspend the thread; tests replace them. The defaults call the
    // system.
    struct ThreadCalls
    {
        std::function<HANDLE()> createWakeEvent = [] { return CreateEventA(nullptr, FALSE, FALSE, nullptr); };
        std::function<DWORD(HANDLE)> suspendThread = [](HANDLE thread) { return ::SuspendThread(thread); };
        std::function<HANDLE(LPTHREAD_START_ROUTINE, LPVOID, LPDWORD)> createThread = [](LPTHREAD_START_ROUTINE routine,
                                                                                         LPVOID parameter, LPDWORD id) {
            return CreateThread(nullptr, 0, routine, parameter, 0, id);
        };
    };

    virtual HANDLE GetHandle() { return m_hThread; }

    // Lets the thread go on: the first wake starts its body, later ones end a WaitForWake.
    void Wake()
    {
        if (m_hWake)
            SetEvent(m_hWake);
    }

    // Asks the thread to end, wakes it and waits until it has ended. Safe to call more than once. A suspended
    // thread is let go first, or the wait would never end; a Suspend that lands after that (it may have checked
    // the request just before it was made) is undone on the next pass of the wait.
    void StopThread()
    {
        const bool self = GetCurrentThreadId() == m_ThreadId;
        for (;;)
        {
            RequestStop();
            if (!m_hThread || self || WaitForSingleObject(m_hThread, kStopPassMs) != WAIT_TIMEOUT)
                return;
        }
    }

    // Asks the thread to end, lets it go when suspended and wakes it, without waiting for it: HasEnded tells when
    // it has.
    void RequestStop()
    {
        m_bStopRequested = true;
        if (!m_hThread)
            return;
        DWORD previous;
        do
            previous = ResumeThread(m_hThread);
        while (previous != static_cast<DWORD>(-1) && previous > 1);
        Wake();
    }
    // Whether the thread has ended, or never was.
    bool HasEnded() const { return !m_hThread || WaitForSingleObject(m_hThread, 0) == WAIT_OBJECT_0; }

    // Direct control of the thread, beside the cooperative wake and stop. Terminate ends the thread wherever it
    // is, so it is only for a thread that holds no lock and nothing its owner frees later.
    void Terminate()
    {
        if (m_hThread)
            TerminateThread(m_hThread, 0);
    }
    // No lock is held across the suspension: a thread may suspend itself, and it holds whatever it holds until
    // it is resumed.
    void Suspend()
    {
        if (!m_hThread || m_bStopRequested)
            return;
        if (m_Calls.suspendThread(m_hThread) == static_cast<DWORD>(-1))
            return;
        // A stop asked for meanwhile may already have made its pass: let the thread go to its end.
        if (m_bStopRequested)
            ResumeThread(m_hThread);
    }
    void Resume()
    {
        if (m_hThread)
            ResumeThread(m_hThread);
    }

    bool IsStopRequested() const { return m_bStopRequested; }
    bool HasThread() const { return m_hThread != nullptr; }

  protected:
    CThreadT() : CThreadT(ThreadCalls()) {}
    explicit CThreadT(ThreadCalls calls) : m_Calls(std::move(calls))
    {
        m_hWake = m_Calls.createWakeEvent();
        if (!m_hWake)
            CBackEndRequests::LogOnThread(
                "FAILED to create the wake event of a worker thread (%u): no thread is started\n",
                static_cast<unsigned>(GetLastError()));
    }
    ~CThreadT()
    {
        StopThread();
        if (m_hThread)
            CloseHandle(m_hThread);
        if (m_hWake)
            CloseHandle(m_hWake);
    }
    CThreadT(const CThreadT&) = delete;
    CThreadT& operator=(const CThreadT&) = delete;

    // Waits for a wake or the timeout; false once the thread was asked to end. A wake given before the wait
    // begins is kept by the event, so none is lost between a state check and the wait.
    bool WaitForWake(DWORD milliseconds)
    {
        if (m_bStopRequested || !m_hWake)
            return false;
        WaitForSingleObject(m_hWake, milliseconds);
        return !m_bStopRequested;
    }

    // How long StopThread waits before it looks again for a suspension that landed late.
    static constexpr DWORD kStopPassMs = 20;

    ThreadCalls m_Calls;
    HANDLE m_hThread = nullptr;
    DWORD m_ThreadId = 0;
    HANDLE m_hWake = nullptr;
    std::atomic<bool> m_bStopRequested{false};
};

// Runs T::Run on the thread, once the owner first wakes it (the owner is fully built by then). Without a wake
// event there is no such moment, so no thread is started.
template <class T, class TBase> class CThreadImpl : public TBase
{
  protected:
    CThreadImpl() : CThreadImpl(typename TBase::ThreadCalls()) {}
    explicit CThreadImpl(typename TBase::ThreadCalls calls) : TBase(std::move(calls))
    {
        if (!this->m_hWake)
            return;
        this->m_hThread = this->m_Calls.createThread(&CThreadImpl::ThreadProc, this, &this->m_ThreadId);
        if (!this->m_hThread)
            CBackEndRequests::LogOnThread("FAILED to create a worker thread (%u): its stream cannot play\n",
                                          static_cast<unsigned>(GetLastError()));
    }

  private:
    static DWORD WINAPI ThreadProc(LPVOID parameter)
    {
        CThreadImpl* self = static_cast<CThreadImpl*>(parameter);
        if (!self->WaitForWake(INFINITE))
            return 0;
        return static_cast<DWORD>(static_cast<T*>(self)->Run());
    }
};
