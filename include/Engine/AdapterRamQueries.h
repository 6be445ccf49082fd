#pragma once
// The adapter-memory query of every monitor, asked on threads of their own early in the start-up. The WMI query
// takes about half a second, which the settings read and the device enumeration need not wait behind; the window
// creation takes its answer where it asked before. No answer is waited for longer than a WMI query may take: a
// query still running then is abandoned, at the window creation or with this object, and never joined.
#include "Engine/AdapterInfo.h"

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class AdapterRamQueries
{
  public:
    using Query = std::function<HRESULT(HMONITOR, uint32_t*)>;

    AdapterRamQueries() = default;
    AdapterRamQueries(const AdapterRamQueries&) = delete;
    AdapterRamQueries& operator=(const AdapterRamQueries&) = delete;

    // Asks the query for each monitor the system has now; only the first call starts anything.
    void Start(Query query);
    // This monitor's answer: the one asked ahead, once, or else the query asked now; E_FAIL when it is not there
    // within kWmiQueryTimeoutMs of its asking.
    HRESULT Take(HMONITOR monitor, uint32_t* bytes, const Query& query);

  private:
    struct Answer
    {
        HRESULT result = E_FAIL;
        uint32_t bytes = 0;
    };
    struct Pending
    {
        HMONITOR monitor;
        DetachedWork work;
        std::shared_ptr<Answer> answer;
    };

    static bool Ask(Pending& pending, const Query& query);
    static HRESULT Collect(const Pending& pending, uint32_t* bytes);

    bool m_bStarted = false;
    std::vector<Pending> m_Pending;
};
