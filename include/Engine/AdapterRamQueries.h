#pragma once
// The adapter-memory query of every monitor, asked on a thread of its own early in the start-up. The WMI query
// takes about half a second, which the settings read and the device enumeration need not wait behind; the window
// creation takes its answer where it asked before.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

class AdapterRamQueries
{
  public:
    using Query = std::function<HRESULT(HMONITOR, uint32_t*)>;

    AdapterRamQueries() = default;
    AdapterRamQueries(const AdapterRamQueries&) = delete;
    AdapterRamQueries& operator=(const AdapterRamQueries&) = delete;
    // Waits for the queries still running: they write into this object.
    ~AdapterRamQueries();

    // Asks the query for each monitor the system has now; only the first call starts anything.
    void Start(Query query);
    // This monitor's answer: the one asked ahead, once, or else the query asked now.
    HRESULT Take(HMONITOR monitor, uint32_t* bytes, const Query& query);

  private:
    struct Answer
    {
        HMONITOR monitor;
        HRESULT result;
        uint32_t bytes;
    };

    bool m_bStarted = false;
    std::thread m_Thread;
    std::vector<Answer> m_Answers;
};
