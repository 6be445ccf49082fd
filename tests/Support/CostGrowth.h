#pragma once
// How the cost of some work grows with its size, shown without a fixed number of seconds: the work is timed at two
// sizes in the same run, so that a slower machine slows both alike.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

// The processor time the calling thread has had, in seconds. Unlike the wall clock it does not run on while other
// programs have the processor, which they do for long spells when many tests run at once on a few cores; it
// advances in steps of the system's tick (10 to 16 ms).
inline double ThreadSeconds()
{
    FILETIME created = {}, exited = {}, kernel = {}, user = {};
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user))
        return 0.0;
    const auto ticks = [](const FILETIME& time) {
        return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    };
    return double(ticks(kernel) + ticks(user)) * 1e-7;
}

// One run of the work at a size: it prepares what it needs unmeasured and returns the ThreadSeconds of the part
// measured.
using TimedRun = std::function<double(int size)>;

// Whether k times the size takes less than k^1.5 times the time: work that grows with its size (k) passes with room
// to spare, work that grows with the square of it (k^2) fails. Each size is measured three times, the sizes in turn,
// and its least time taken. Each measurement of the smaller size sums runs until it takes 200 ms or more, a dozen
// ticks: at three ticks, one tick more or less moved the ratio of a linear cost from 4 past 8.
inline testing::AssertionResult GrowsLessThanItsSizeToThe1_5(const char* what, const TimedRun& run, int size, int k)
{
    const auto measure = [&run](int at, int runs) {
        double seconds = 0.0;
        for (int i = 0; i < runs; ++i)
            seconds += run(at);
        return seconds;
    };
    int runs = 1;
    double small = measure(size, runs);
    while (small < 0.2 && runs < 64)
    {
        runs *= 2;
        small = measure(size, runs);
    }
    double large = measure(size * k, runs);
    for (int i = 1; i < 3; ++i)
    {
        small = std::min(small, measure(size, runs));
        large = std::min(large, measure(size * k, runs));
    }
    const double bound = std::pow(double(k), 1.5) * small;
    std::printf("%s: %d in %.0f ms, %d in %.0f ms, %d run(s) each (%.2f times; less than %.2f asked)\n", what, size,
                small * 1000.0, size * k, large * 1000.0, runs, large / small, bound / small);
    testing::AssertionResult result =
        small > 0.0 && large < bound ? testing::AssertionSuccess() : testing::AssertionFailure();
    return result << what << ": " << size << " took " << small * 1000.0 << " ms, " << size * k << " took "
                  << large * 1000.0 << " ms (" << runs << " run(s) each), not less than " << bound * 1000.0 << " ms";
}
