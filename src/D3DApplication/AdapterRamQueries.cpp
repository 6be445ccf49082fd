#include "Engine/AdapterRamQueries.h"

#include <algorithm>

namespace
{
BOOL CALLBACK AddMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM list)
{
    reinterpret_cast<std::vector<HMONITOR>*>(list)->push_back(monitor);
    return TRUE;
}
} // namespace

AdapterRamQueries::~AdapterRamQueries()
{
    if (m_Thread.joinable())
        m_Thread.join();
}

void AdapterRamQueries::Start(Query query)
{
    if (m_bStarted || !query)
        return;
    m_bStarted = true;
    std::vector<HMONITOR> monitors;
    EnumDisplayMonitors(nullptr, nullptr, &AddMonitor, reinterpret_cast<LPARAM>(&monitors));
    if (monitors.empty())
        return;
    m_Thread = std::thread([this, monitors, query = std::move(query)]() {
        for (HMONITOR monitor : monitors)
        {
            uint32_t bytes = 0;
            const HRESULT result = query(monitor, &bytes);
            m_Answers.push_back({monitor, result, bytes});
        }
    });
}

HRESULT AdapterRamQueries::Take(HMONITOR monitor, uint32_t* bytes, const Query& query)
{
    if (m_Thread.joinable())
        m_Thread.join();
    auto answer = std::find_if(m_Answers.begin(), m_Answers.end(),
                               [monitor](const Answer& a) { return a.monitor == monitor; });
    if (answer == m_Answers.end())
        return query ? query(monitor, bytes) : E_FAIL;
    // Asked once ahead: a later window creation asks again.
    *bytes = answer->bytes;
    const HRESULT result = answer->result;
    m_Answers.erase(answer);
    return result;
}
