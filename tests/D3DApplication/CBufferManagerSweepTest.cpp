// Placing ranges in the buffer pools: the sweeps for ranges their clients let go cost a bounded amount of work per
// placed range however many ranges the pools hold, and still keep dead ranges from piling up.
#include "Engine/CBufferManager.h"
#include "Support/SuiteDeviceTest.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
class BufferPoolSweepTest : public SuiteDeviceTest<64, 64>
{
  protected:
    static void TearDownTestSuite()
    {
        CIndexBufferManager::DeleteInstance();
        SuiteDeviceTest::TearDownTestSuite();
    }
    void SetUp() override
    {
        SuiteDeviceTest::SetUp();
        CIndexBufferManager::DeleteInstance();
    }

    static size_t ListedEntries()
    {
        size_t count = 0;
        for (const auto& info : GetIndexBufferManager()->GetBufferInfos())
            count += 1 + info->ranges.size();
        return count;
    }
};
} // namespace

TEST_F(BufferPoolSweepTest, PlacingManyRangesLooksAtEachAFewTimesOnly)
{
    // 50,000 ranges, every other one kept: a sweep over all listed ranges at every placement looked at about
    // 600 million entries here (seconds); a bounded one looks at a few per placement.
    const size_t kRanges = 50000;
    std::vector<std::shared_ptr<CManagedIndexBuffer>> kept;
    const auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < kRanges; ++i)
    {
        auto range = GetIndexBufferManager()->Allocate(2, D3DFMT_INDEX16, 0, D3DPOOL_SYSTEMMEM, false, "many");
        ASSERT_NE(range, nullptr);
        if (i % 2 == 0)
            kept.push_back(range);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint64_t swept = GetIndexBufferManager()->GetSweptEntryCount();
    std::printf("%u ranges placed in %.3f s, %llu entries swept\n", unsigned(kRanges), seconds,
                static_cast<unsigned long long>(swept));
    EXPECT_LE(swept, 4 * kRanges);
    EXPECT_GT(swept, 0u) << "dead ranges are still swept";
    // Between sweeps the dead ranges wait, but never outnumber the live ones by much.
    EXPECT_LE(ListedEntries(), 3 * kept.size() + 2 * CIndexBufferManager::kMinPlacedBetweenSweeps);
    EXPECT_LT(seconds, 30.0);
}

TEST_F(BufferPoolSweepTest, RangesLetGoAgainAndAgainDoNotPileUp)
{
    // A scene loaded and let go again and again without a draw in between: the lists stay near the live ranges.
    std::vector<std::shared_ptr<CManagedIndexBuffer>> lasting;
    for (int i = 0; i < 40; ++i)
        lasting.push_back(GetIndexBufferManager()->Allocate(6, D3DFMT_INDEX16, 0, D3DPOOL_SYSTEMMEM, false, "lasting"));
    size_t most = 0;
    for (int round = 0; round < 300; ++round)
    {
        std::vector<std::shared_ptr<CManagedIndexBuffer>> scene;
        for (int i = 0; i < 25; ++i)
        {
            scene.push_back(GetIndexBufferManager()->Allocate(6, D3DFMT_INDEX16, 0, D3DPOOL_SYSTEMMEM, false, "scene"));
            scene.push_back(GetIndexBufferManager()->Allocate(6, D3DFMT_INDEX16, 0, D3DPOOL_SYSTEMMEM, true, "own"));
        }
        most = std::max(most, ListedEntries());
    }
    // 40 lasting ranges and 50 of the current round (25 of them in buffers of their own), plus the dead waiting:
    // a few times that, where 300 rounds left to pile up would be 22,500.
    EXPECT_LE(most, 6 * (40 + 1 + 50 + 25));
    // Every range the lasting ones shared a buffer with is still there and in place.
    for (const auto& range : lasting)
        EXPECT_TRUE(range->IsPlaced());
}
