#pragma once
// The processor clock in MHz, measured against the performance counter over 50 ms.
#include <cstdint>

class CCpuSpeed
{
  public:
    // The counters the measurement reads; tests hand in their own.
    struct Counters
    {
        // False when the time-stamp counter cannot be read.
        bool (*ReadTimeStamp)(std::uint64_t& value);
        // False when the performance counter has no frequency.
        bool (*QueryFrequency)(std::int64_t& frequency);
        std::int64_t (*QueryCounter)();
    };

    CCpuSpeed();
    explicit CCpuSpeed(const Counters& counters);

    static const Counters& SystemCounters();

    std::int32_t m_Mhz = 0;

  private:
    std::int64_t Measure(const Counters& counters, int waitMilliseconds);
};

std::int32_t GetCpuMhz();
