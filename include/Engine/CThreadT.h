#pragma once
// The worker thread of a streaming object. The thread sleeps on an event until its owner wakes it, and ends when
// asked to: the owner stops it and waits for it before freeing what the thread uses. Suspending and terminating
// it directly are there too, for owners that know the thread is at a safe place.
#include <windows.h>

#include <atomic>

template <int N> class CThreadT
{
  public:
    virtual HANDLE GetHandle() { return m_hThread; }

    // Lets the thread go on: the first wake starts its body, later ones end a WaitForWake.
    void Wake()
    {
        if (m_hWake)
            SetEvent(m_hWake);
    }

    // Asks the thread to end, wakes it and waits until it has ended. Safe to call more than once. A thread held
    // by Suspend is let go first, or the wait would never end.
    void StopThread()
    {
        m_bStopRequested = true;
        for (long held = m_Suspensions.exchange(0); held > 0 && m_hThread; --held)
            ResumeThread(m_hThread);
        Wake();
        if (m_hThread && GetCurrentThreadId() != m_ThreadId)
            WaitForSingleObject(m_hThread, INFINITE);
    }

    // Direct control of the thread, beside the cooperative wake and stop. Terminate ends the thread wherever it
    // is, so it is only for a thread that holds no lock and nothing its owner frees later.
    void Terminate()
    {
        if (m_hThread)
            TerminateThread(m_hThread, 0);
    }
    void Suspend()
    {
        if (!m_hThread)
            return;
        // Counted before the call: a thread that suspends itself only returns once it is resumed.
        ++m_Suspensions;
        if (SuspendThread(m_hThread) == static_cast<DWORD>(-1))
            --m_Suspensions;
    }
    void Resume()
    {
        if (!m_hThread)
            return;
        if (ResumeThread(m_hThread) == static_cast<DWORD>(-1))
            return;
        long held = m_Suspensions.load();
        while (held > 0 && !m_Suspensions.compare_exchange_weak(held, held - 1))
        {
        }
    }

    bool IsStopRequested() const { return m_bStopRequested; }
    bool HasThread() const { return m_hThread != nullptr; }

  protected:
    CThreadT() { m_hWake = CreateEventA(nullptr, FALSE, FALSE, nullptr); }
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
        if (m_bStopRequested)
            return false;
        if (m_hWake)
            WaitForSingleObject(m_hWake, milliseconds);
        return !m_bStopRequested;
    }

    HANDLE m_hThread = nullptr;
    DWORD m_ThreadId = 0;
    HANDLE m_hWake = nullptr;
    std::atomic<bool> m_bStopRequested{false};
    // Suspensions made through Suspend and not yet resumed.
    std::atomic<long> m_Suspensions{0};
};

// Runs T::Run on the thread, once the owner first wakes it (the owner is fully built by then).
template <class T, class TBase> class CThreadImpl : public TBase
{
  protected:
    CThreadImpl() { this->m_hThread = CreateThread(nullptr, 0, &CThreadImpl::ThreadProc, this, 0, &this->m_ThreadId); }

  private:
    static DWORD WINAPI ThreadProc(LPVOID parameter)
    {
        CThreadImpl* self = static_cast<CThreadImpl*>(parameter);
        if (!self->WaitForWake(INFINITE))
            return 0;
        return static_cast<DWORD>(static_cast<T*>(self)->Run());
    }
};
