#pragma once

// A query that does not answer until the test lets it, or for 30 s at most, and the clock the bounded waits are
// measured with. The query bodies own the stall: an abandoned query outlives the call that asked it.

#include <windows.h>

#include <atomic>
#include <chrono>

using Clock = std::chrono::steady_clock;

// Room for a machine several times slower than ours beyond the bound itself.
constexpr long long kSlack = 5000;

inline long long MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

struct Stall
{
    Stall() : release(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {}
    ~Stall() { CloseHandle(release); }
    Stall(const Stall&) = delete;
    Stall& operator=(const Stall&) = delete;
    // Lets the abandoned queries run to their end and waits until they have (5 s at most); true when they did.
    bool ReleaseAndWaitForTheAbandoned()
    {
        SetEvent(release);
        for (int i = 0; i < 500 && finished.load() < asked.load(); ++i)
            Sleep(10);
        return finished.load() == asked.load();
    }
    HANDLE release;
    std::atomic<int> asked{0};
    std::atomic<int> finished{0};
};
