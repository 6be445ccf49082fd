/*
 * Passes numbered requests from the threads that post them to the back-end thread that takes them,
 * with the reported state and the open state kept beside them under one lock. Post numbers a
 * request and queues it, Take hands over the whole queue, and CarriedOut raises the mark that
 * WaitUntilCarriedOut waits for. Close ends the exchange: pending requests are dropped and every
 * number given so far counts as carried out. Log lines are held back once their owner is
 * abandoned.
 */
#include "Engine/CBackEndRequests.h"

#include "Engine/Log.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <utility>

namespace
{
// The owner whose check the lines written on this thread pass; none off the back-ends' threads.
thread_local const CBackEndRequests* t_pLineOwner = nullptr;

void LogLine(const char* format, va_list arguments)
{
    char line[1024];
    std::vsnprintf(line, sizeof(line), format, arguments);
    LogPrintf(&g_MainLog, "%s", line);
}
} // namespace

void CBackEndRequests::DropDevice(Request& request)
{
    if (request.device)
        request.device->Release();
    request.device = nullptr;
}

CBackEndRequests::~CBackEndRequests()
{
    Close();
}

unsigned CBackEndRequests::Post(Request request, int reportedState)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    request.number = ++m_Posted;
    if (reportedState != kKeepState)
    {
        // SetState compares with this number, so a state that is older than this request cannot
        // replace the one reported here: after request 5, SetState(4, s) is ignored and
        // SetState(5, s) is taken.
        m_LastStateRequest = request.number;
        m_State = reportedState;
    }
    if (request.kind == Play)
        m_LastPlay = request.number;
    if (request.kind == Open)
        m_OpenState = OpenPending;
    if (m_bClosed)
    {
        // Nobody is left to carry it out: it is over at once.
        if (request.kind == Open)
            m_OpenState = OpenFailed;
        DropDevice(request);
        m_Carried = request.number;
        return request.number;
    }
    m_Pending.push_back(std::move(request));
    m_bPending = true;
    // The request has been moved away, but the lock is still held, so m_Posted is still its
    // number.
    return m_Posted;
}

void CBackEndRequests::WaitUntilCarriedOut(HANDLE thread)
{
    std::unique_lock<std::mutex> guard(m_Lock);
    // Only requests posted up to now are waited for; later ones do not prolong the wait.
    const unsigned target = m_Posted;
    // The thread says when it has carried a request out or ended; a thread that ends without saying so (it was
    // never let run) is looked for now and then.
    while (m_Carried < target && !m_bClosed)
    {
        if (!thread || WaitForSingleObject(thread, 0) == WAIT_OBJECT_0)
            return;
        m_Changed.wait_for(guard, std::chrono::milliseconds(50));
    }
}

std::vector<CBackEndRequests::Request> CBackEndRequests::Take()
{
    std::vector<Request> taken;
    std::lock_guard<std::mutex> guard(m_Lock);
    taken.swap(m_Pending);
    m_bPending = false;
    return taken;
}

void CBackEndRequests::SetState(unsigned after, int state)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    if (after >= m_LastStateRequest)
        m_State = state;
}

void CBackEndRequests::CarriedOut(unsigned number)
{
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        // The mark only rises, so a late report of a lower number cannot take back a higher one.
        if (number > m_Carried)
            m_Carried = number;
    }
    m_Changed.notify_all();
}

void CBackEndRequests::Close()
{
    std::vector<Request> left;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_bClosed = true;
        if (m_OpenState == OpenPending)
            m_OpenState = OpenFailed;
        left.swap(m_Pending);
        m_bPending = false;
        m_Carried = m_Posted;
    }
    // The devices are released after the lock is given up, so a slow Release holds up no other
    // caller.
    for (Request& request : left)
        DropDevice(request);
    m_Changed.notify_all();
}

void CBackEndRequests::Log(const char* format, ...) const
{
    if (m_bAbandoned)
        return;
    va_list arguments;
    va_start(arguments, format);
    LogLine(format, arguments);
    va_end(arguments);
}

CBackEndRequests::LineScope::LineScope(const CBackEndRequests* owner) : m_pPrevious(t_pLineOwner)
{
    // Scopes can nest on a thread: the destructor puts the previous owner back.
    t_pLineOwner = owner;
}

CBackEndRequests::LineScope::~LineScope()
{
    t_pLineOwner = m_pPrevious;
}

void CBackEndRequests::LogOnThread(const char* format, ...)
{
    const CBackEndRequests* owner = t_pLineOwner;
    if (owner && owner->IsAbandoned())
        return;
    va_list arguments;
    va_start(arguments, format);
    LogLine(format, arguments);
    va_end(arguments);
}
