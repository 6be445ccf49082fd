// The buffer pools on a real device under Wine: when a sweep for let-go ranges compacts a pooled buffer's list, the
// ranges that stay move down to close the holes, and the Direct3D buffer holds each one's bytes at its new offset,
// also after one of them changes or a new range joins the compacted buffer.
#include "BufferPoolTestFixture.h"

#include "Engine/CBufferManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace
{
class BufferPoolCompactionTest : public BufferPoolTest
{
  protected:
    // A pattern of the range's own, so that bytes of one range never pass for another's.
    template <class TRange> static void Fill(TRange& range, uint8_t seed)
    {
        BufferPoolTest::Fill(range.GetData(true), range.GetSize(), static_cast<uint8_t>(seed * 31 + 1));
    }

    // Every range lies back to back in list order and holds its own bytes on the device.
    template <class TRange> static void ExpectInPlace(const std::vector<std::shared_ptr<TRange>>& ranges)
    {
        uint32_t offset = 0;
        for (size_t i = 0; i < ranges.size(); ++i)
        {
            SCOPED_TRACE(testing::Message() << "range " << i << " (" << ranges[i]->GetName() << ")");
            EXPECT_EQ(ranges[i]->GetOffset(), offset);
            EXPECT_EQ(ReadBack(*ranges[i]), Copy(*ranges[i]));
            offset += ranges[i]->GetSize();
        }
    }

    // Twelve ranges of one pooled buffer, uploaded, then all but every third let go; placements of another format
    // follow until a sweep has run. Returns the survivors, still in their first places.
    template <class TManager, class TFormat>
    static std::vector<std::shared_ptr<typename TManager::Range>> Survivors(TManager* pool, TFormat format,
                                                                            TFormat otherFormat, uint32_t stride)
    {
        using Range = typename TManager::Range;
        std::vector<std::shared_ptr<Range>> all;
        for (uint32_t i = 0; i < 12; ++i)
        {
            all.push_back(pool->Allocate((i % 4 + 1) * 3 * stride, format, 0, D3DPOOL_SYSTEMMEM, false, "first"));
            Fill(*all.back(), static_cast<uint8_t>(i));
        }
        ExpectInPlace(all);
        std::vector<std::shared_ptr<Range>> survivors;
        uint32_t firstOffsets = 0;
        for (size_t i = 1; i < all.size(); i += 3)
        {
            survivors.push_back(all[i]);
            firstOffsets += all[i]->GetOffset();
        }
        all.clear();

        const auto info = survivors.front()->GetBufferInfo();
        EXPECT_EQ(info->ranges.size(), 12u) << "the let-go ranges wait for a sweep";
        const uint64_t swept = pool->GetSweptEntryCount();
        std::vector<std::shared_ptr<Range>> others;
        for (size_t i = 0; i < 4 * TManager::kMinPlacedBetweenSweeps && pool->GetSweptEntryCount() == swept; ++i)
            others.push_back(pool->Allocate(24, otherFormat, 0, D3DPOOL_SYSTEMMEM, false, "other"));
        EXPECT_GT(pool->GetSweptEntryCount(), swept) << "a sweep ran";
        EXPECT_EQ(info->ranges.size(), survivors.size()) << "the sweep compacted the list";
        uint32_t total = 0;
        for (const auto& range : survivors)
            total += range->GetSize();
        EXPECT_EQ(info->totalBytes, total);
        EXPECT_GT(firstOffsets, 0u) << "every survivor has somewhere to move to";
        return survivors;
    }

    template <class TManager, class TFormat>
    static void SurvivorsHoldTheirBytesAtTheirNewOffsets(TManager* pool, TFormat format, TFormat otherFormat,
                                                         uint32_t stride)
    {
        using Range = typename TManager::Range;
        std::vector<std::shared_ptr<Range>> survivors = Survivors(pool, format, otherFormat, stride);
        if (HasFailure())
            return;
        auto* buffer = survivors.front()->GetBufferInfo()->buffer.Get();
        {
            SCOPED_TRACE("read after the sweep");
            ExpectInPlace(survivors);
        }
        EXPECT_EQ(survivors.front()->GetBufferInfo()->buffer.Get(), buffer) << "compacted in the same buffer";
        {
            // A changed survivor is written where its new offset says, over no other survivor's bytes.
            SCOPED_TRACE("one survivor changed");
            Fill(*survivors[1], 200);
            ExpectInPlace(survivors);
        }
        {
            SCOPED_TRACE("a new range joined the compacted buffer");
            survivors.push_back(pool->Allocate(5 * stride, format, 0, D3DPOOL_SYSTEMMEM, false, "joined"));
            Fill(*survivors.back(), 201);
            EXPECT_EQ(survivors.back()->GetBufferInfo(), survivors.front()->GetBufferInfo());
            ExpectInPlace(survivors);
        }
    }
};
} // namespace

TEST_F(BufferPoolCompactionTest, IndexRangesKeptThroughASweepHoldTheirBytesAtTheirNewOffsets)
{
    SurvivorsHoldTheirBytesAtTheirNewOffsets(GetIndexBufferManager(), D3DFMT_INDEX16, D3DFMT_INDEX32, 2u);
}

TEST_F(BufferPoolCompactionTest, VertexRangesKeptThroughASweepHoldTheirBytesAtTheirNewOffsets)
{
    SurvivorsHoldTheirBytesAtTheirNewOffsets(GetVertexBufferManager(), kScreenFvf,
                                             static_cast<unsigned long>(D3DFVF_XYZ), 24u);
}
