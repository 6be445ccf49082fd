#include "Engine/AdapterRamQueries.h"

#include "Engine/Log.h"

#include <algorithm>

namespace
{
BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM list)
{
    reinterpret_cast<std::vector<HMONITOR>*>(list)->push_back(monitor);
    return TRUE;
}
} // namespace

bool AdapterRamQueries::Ask(Pending& pending, const Query& query)
{
    pending.answer = std::make_shared<Answer>();
    // The worker holds its own copies: it may outlive this object.
    return pending.work.Start([answer = pending.answer, monitor = pending.monitor,
                               query]() { answer->result = query(monitor, &answer->bytes); },
                              kWmiQueryTimeoutMs);
}

HRESULT AdapterRamQueries::Collect(const Pending& pending, uint32_t* bytes)
{
    *bytes = 0;
    if (!pending.work.Wait())
    {
        LogPrintf(&g_MainLog, "FAILED to get the adapter memory within %u ms; the query is abandoned\n",
                  static_cast<unsigned>(kWmiQueryTimeoutMs));
        return E_FAIL;
    }
    *bytes = pending.answer->bytes;
    return pending.answer->result;
}

void AdapterRamQueries::Start(Query query)
{
    if (m_bStarted || !query)
        return;
    m_bStarted = true;
    std::vector<HMONITOR> monitors;
    EnumDisplayMonitors(nullptr, nullptr, &AddMonitor, reinterpret_cast<LPARAM>(&monitors));
    for (HMONITOR monitor : monitors)
    {
        Pending pending{monitor, {}, nullptr};
        // Without a worker the window creation asks the query itself.
        if (Ask(pending, query))
            m_Pending.push_back(std::move(pending));
    }
}

HRESULT AdapterRamQueries::Take(HMONITOR monitor, uint32_t* bytes, const Query& query)
{
    auto found =
        std::find_if(m_Pending.begin(), m_Pending.end(), [monitor](const Pending& p) { return p.monitor == monitor; });
    if (found != m_Pending.end())
    {
        // Asked once ahead: a later window creation asks again.
        const Pending pending = std::move(*found);
        m_Pending.erase(found);
        return Collect(pending, bytes);
    }
    *bytes = 0;
    if (!query)
        return E_FAIL;
    Pending now{monitor, {}, nullptr};
    if (!Ask(now, query))
        return E_FAIL;
    return Collect(now, bytes);
}
