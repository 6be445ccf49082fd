/*
 * Asks for the adapter memory of monitors on worker threads and hands out the answers. Start asks
 * for all monitors ahead of time and Ask adds a single one; both store the question in m_Ahead.
 * Take collects from there if the monitor was asked, and otherwise asks and waits on the spot.
 */
#include "Engine/AdapterRamQueries.h"

#include "Engine/Log.h"

namespace
{
BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM list)
{
    reinterpret_cast<std::vector<HMONITOR>*>(list)->push_back(monitor);
    return TRUE;
}
} // namespace

void LogUnansweredQuestion(const char* what, bool waited)
{
    if (waited)
        LogPrintf(&g_MainLog, "FAILED to get %s within %u ms; the question is abandoned\n", what,
                  static_cast<unsigned>(kWmiQueryTimeoutMs));
    else
        LogPrintf(&g_MainLog,
                  "FAILED to get %s by the deadline it shares with the questions asked together; the question is "
                  "abandoned\n",
                  what);
}

// The closure copies the monitor and the query, since an abandoned worker may still run after the
// caller has returned.
void AdapterRamQueries::AskInto(Questions& questions, HMONITOR monitor, const Query& query,
                                DetachedWork::Deadline deadline)
{
    questions.Ask(
        monitor,
        [monitor, query]() {
            Answer answer;
            answer.result = query(monitor, &answer.bytes);
            return answer;
        },
        deadline);
}

// E_FAIL with 0 bytes means that no answer came; otherwise the query's own result is passed on.
HRESULT AdapterRamQueries::Collect(Questions& questions, HMONITOR monitor, uint32_t* bytes)
{
    *bytes = 0;
    Answer answer;
    if (!questions.Take(monitor, answer))
        return E_FAIL;
    *bytes = answer.bytes;
    return answer.result;
}

void AdapterRamQueries::Start(Query query)
{
    // An empty query returns before m_bStarted is set, so it does not use up the one start.
    if (m_bStarted || !query)
        return;
    m_bStarted = true;
    std::vector<HMONITOR> monitors;
    EnumDisplayMonitors(nullptr, nullptr, &AddMonitor, reinterpret_cast<LPARAM>(&monitors));
    // One deadline for all: the windows that take the answers one after another wait for one query at most.
    const DetachedWork::Deadline deadline = DetachedWork::DeadlineIn(kWmiQueryTimeoutMs);
    for (HMONITOR monitor : monitors)
        AskInto(m_Ahead, monitor, query, deadline);
}

void AdapterRamQueries::Ask(HMONITOR monitor, const Query& query, DetachedWork::Deadline deadline)
{
    if (query)
        AskInto(m_Ahead, monitor, query, deadline);
}

HRESULT AdapterRamQueries::Take(HMONITOR monitor, uint32_t* bytes, const Query& query)
{
    // Asked once ahead: a later window creation asks again.
    if (m_Ahead.IsAsked(monitor))
        return Collect(m_Ahead, monitor, bytes);
    *bytes = 0;
    // Without a query, only answers asked ahead can be taken.
    if (!query)
        return E_FAIL;
    Questions now("the adapter memory");
    AskInto(now, monitor, query, DetachedWork::DeadlineIn(kWmiQueryTimeoutMs));
    return Collect(now, monitor, bytes);
}
