#include "Engine/CCpuSpeed.h"

#include <windows.h>

#include <cpuid.h>
#include <x86intrin.h>

namespace
{
constexpr int kWaitMilliseconds = 50;
// CPUID leaf 1, EDX: the time-stamp counter is present.
constexpr unsigned kTscFeatureBit = 1u << 4;

bool SystemReadTimeStamp(std::uint64_t& value)
{
    // Without the counter RDTSC would fault; CPUID says whether it exists.
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx) || !(edx & kTscFeatureBit))
        return false;
    value = __rdtsc();
    return true;
}

bool SystemQueryFrequency(std::int64_t& frequency)
{
    LARGE_INTEGER f;
    if (!QueryPerformanceFrequency(&f))
        return false;
    frequency = f.QuadPart;
    return true;
}

std::int64_t SystemQueryCounter()
{
    LARGE_INTEGER c;
    QueryPerformanceCounter(&c);
    return c.QuadPart;
}

// Spins until the performance counter has advanced by the wait; a wait of 0 reads it once.
void SpinWait(const CCpuSpeed::Counters& counters, int milliseconds)
{
    std::int64_t frequency = 0;
    if (!counters.QueryFrequency(frequency))
        return;
    const std::int64_t target = frequency / 1000 * milliseconds;
    const std::int64_t start = counters.QueryCounter();
    while (counters.QueryCounter() - start < target)
    {
    }
}
} // namespace

const CCpuSpeed::Counters& CCpuSpeed::SystemCounters()
{
    static const Counters counters = {SystemReadTimeStamp, SystemQueryFrequency, SystemQueryCounter};
    return counters;
}

CCpuSpeed::CCpuSpeed() : CCpuSpeed(SystemCounters())
{
}

CCpuSpeed::CCpuSpeed(const Counters& counters)
{
    const std::int64_t measured = Measure(counters, kWaitMilliseconds);
    // The same readings around no wait at all: the cost of measuring.
    const std::int64_t overhead = Measure(counters, 0);
    m_Mhz = static_cast<std::int32_t>((measured - overhead) / (kWaitMilliseconds * 1000));
}

std::int64_t CCpuSpeed::Measure(const Counters& counters, int waitMilliseconds)
{
    std::uint64_t before = 0, after = 0;
    if (!counters.ReadTimeStamp(before))
        return -1;
    SpinWait(counters, waitMilliseconds);
    if (!counters.ReadTimeStamp(after))
        return -1;
    return static_cast<std::int64_t>(after - before);
}

std::int32_t GetCpuMhz()
{
    return CCpuSpeed().m_Mhz;
}
