// Short workers started back to back from several threads at once, most of them ending before their starter goes
// on: each runs its own work once, and its starter sees it finished.
#include "Engine/AdapterInfo.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
TEST(DetachedWork, ManyShortWorkersEachRunTheirOwnWorkOnce)
{
    const int kStarters = 8;
    const int kWorkersEach = 400;
    // Shared with the workers: one that ran late must not outlive what it counts in.
    auto runs = std::make_shared<std::vector<std::atomic<int>>>(kStarters * kWorkersEach);
    std::vector<std::string> unfinished(kStarters);
    std::vector<std::thread> starters;
    for (int s = 0; s < kStarters; ++s)
        starters.emplace_back([&, s]() {
            for (int i = s * kWorkersEach; i < (s + 1) * kWorkersEach; ++i)
            {
                DetachedWork work;
                // A deadline far beyond any start-up: a worker that never runs shows as unfinished, not as slow.
                if (!work.Start([runs, i]() { ++(*runs)[i]; }, 20000) || !work.Wait())
                {
                    unfinished[s] = "worker " + std::to_string(i) + " did not finish its work";
                    return;
                }
            }
        });
    for (std::thread& starter : starters)
        starter.join();
    for (const std::string& line : unfinished)
        EXPECT_EQ("", line);
    for (size_t i = 0; i < runs->size(); ++i)
        EXPECT_EQ(1, (*runs)[i].load()) << "worker " << i;
}
} // namespace
