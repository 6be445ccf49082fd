// The buffer pools on a real device under Wine: sizes and granules, sharing, placement limits, uploads of changed
// and dead ranges, and rebuilding after the device objects were invalidated.
#include "BufferPoolTestFixture.h"

#include "Engine/CBufferManager.h"
#include "Engine/CDeviceStateCache.h"
#include "Engine/Log.h"
#include "Support/SuiteDeviceTest.h"
#include "Support/TestWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

// Places index and vertex ranges in shared device buffers and compares the pools' bookkeeping with
// what the device really holds. Allocate gives a range zeroed memory and a place in a pool;
// GetData(true) hands that memory out for writing, and GetBuffer or Update brings the device copy
// up to date. ReadBack then fetches the device bytes to compare with Copy, while Scribble spoils
// the device side so that a skipped rewrite shows. The pools and the device state cache are
// singletons, so memory is compared as differences and changed state is put back.
TEST_F(BufferPoolTest, RangesCountElementsByStride)
{
    auto indices =
        GetIndexBufferManager()->Allocate(12, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "test");
    ASSERT_TRUE(indices);
    EXPECT_EQ(indices->GetStride(), 2u);
    EXPECT_EQ(indices->GetElementCount(), 6u);
    // 14 bytes of 32-bit indices make 14 / 4 = 3 whole elements; the two bytes left over do not
    // count.
    auto wide = GetIndexBufferManager()->Allocate(14, D3DFMT_INDEX32, 0, D3DPOOL_DEFAULT, false, "test");
    EXPECT_EQ(wide->GetStride(), 4u);
    EXPECT_EQ(wide->GetElementCount(), 3u);
    auto vertices = GetVertexBufferManager()->Allocate(96, kScreenFvf, 0, D3DPOOL_DEFAULT, false, "test");
    ASSERT_TRUE(vertices);
    EXPECT_EQ(vertices->GetStride(), 24u);
    EXPECT_EQ(vertices->GetElementCount(), 4u);
    EXPECT_EQ(vertices->GetName(), "test");
    const uint8_t* data = vertices->GetData(false);
    EXPECT_TRUE(std::all_of(data, data + 96, [](uint8_t b) { return b == 0; }));
    EXPECT_FALSE(vertices->IsUploaded());
}

TEST_F(BufferPoolTest, AnFvfWithoutSizeIsRefused)
{
    EXPECT_FALSE(GetVertexBufferManager()->Allocate(96, 0, 0, D3DPOOL_DEFAULT, false, "nothing"));
}

// The expected sizes fit (bytes / granule + 1) * granule, with a granule of 40000 indices or 5000
// vertices. For 16-bit indices that is 40000 * 2 = 80000 bytes, so 79999 bytes give 0 + 1 = 1
// granule, while exactly 80000 give 1 + 1 = 2, or 160000. A buffer therefore ends up strictly
// larger than its contents.
TEST_F(BufferPoolTest, BuffersAreWholeGranulesAboveTheirTotal)
{
    struct Case
    {
        bool index;
        DWORD format;
        uint32_t bytes;
        uint32_t expected;
    };
    const Case cases[] = {
        {true, D3DFMT_INDEX16, 12, 80000},    {true, D3DFMT_INDEX32, 12, 160000},
        {false, kScreenFvf, 96, 120000},      {true, D3DFMT_INDEX16, 80000, 160000},
        {true, D3DFMT_INDEX16, 79999, 80000}, {false, kScreenFvf, 120000, 240000},
    };
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.bytes << " bytes of format " << c.format);
        // The counters cover the whole cache, so each case measures growth. That works as long as
        // no older buffer is freed between these snapshots and the checks.
        const uint32_t indexBefore = cache->GetIndexBufferMemory();
        const uint32_t vertexBefore = cache->GetVertexBufferMemory();
        const uint32_t totalBefore = cache->GetTotalMemory();
        uint32_t allocated = 0;
        uint32_t deviceSize = 0;
        if (c.index)
        {
            auto range = GetIndexBufferManager()->Allocate(c.bytes, static_cast<D3DFORMAT>(c.format), 0,
                                                           D3DPOOL_DEFAULT, true, "granule");
            ASSERT_TRUE(range->GetBuffer());
            D3DINDEXBUFFER_DESC desc = {};
            range->GetBuffer()->GetDesc(&desc);
            deviceSize = desc.Size;
            allocated = range->GetBufferInfo()->allocatedBytes;
            EXPECT_EQ(cache->GetIndexBufferMemory() - indexBefore, c.expected);
        }
        else
        {
            auto range = GetVertexBufferManager()->Allocate(c.bytes, c.format, 0, D3DPOOL_DEFAULT, true, "granule");
            ASSERT_TRUE(range->GetBuffer());
            D3DVERTEXBUFFER_DESC desc = {};
            range->GetBuffer()->GetDesc(&desc);
            deviceSize = desc.Size;
            allocated = range->GetBufferInfo()->allocatedBytes;
            EXPECT_EQ(cache->GetVertexBufferMemory() - vertexBefore, c.expected);
        }
        EXPECT_EQ(allocated, c.expected);
        EXPECT_EQ(deviceSize, c.expected);
        // The range has gone out of scope by now, yet its buffer still counts in the total:
        // letting go of a range does not free device memory on the spot.
        EXPECT_EQ(cache->GetTotalMemory() - totalBefore, c.expected);
    }
}

TEST_F(BufferPoolTest, MatchingRangesShareOneBufferBackToBack)
{
    auto first = GetIndexBufferManager()->Allocate(12, D3DFMT_INDEX16, 0, D3DPOOL_SYSTEMMEM, false, "a");
    auto second = GetIndexBufferManager()->Allocate(20, D3DFMT_INDEX16, 0, D3DPOOL_SYSTEMMEM, false, "b");
    // Any difference in format, usage or pool keeps ranges apart.
    auto otherFormat = GetIndexBufferManager()->Allocate(12, D3DFMT_INDEX32, 0, D3DPOOL_SYSTEMMEM, false, "c");
    auto otherUsage =
        GetIndexBufferManager()->Allocate(12, D3DFMT_INDEX16, D3DUSAGE_DYNAMIC, D3DPOOL_SYSTEMMEM, false, "d");
    auto otherPool = GetIndexBufferManager()->Allocate(12, D3DFMT_INDEX16, 0, D3DPOOL_MANAGED, false, "e");
    // Five ranges end up in four buffers, as the first two match in format, usage and pool. Their
    // shared buffer holds 12 + 20 = 32 bytes, or 32 / 2 = 16 indices.
    EXPECT_EQ(GetIndexBufferManager()->GetBufferInfos().size(), 4u);
    EXPECT_EQ(first->GetBufferInfo(), second->GetBufferInfo());
    EXPECT_EQ(first->GetBufferInfo()->totalBytes, 32u);
    EXPECT_EQ(first->GetBufferInfo()->elementCount, 16u);

    Fill(first->GetData(true), 12, 1);
    Fill(second->GetData(true), 20, 50);
    EXPECT_EQ(first->GetOffset(), 0u);
    EXPECT_EQ(second->GetOffset(), 12u);
    EXPECT_EQ(second->GetStartIndex(), 6u);
    EXPECT_EQ(first->GetBuffer(), second->GetBuffer());
    EXPECT_TRUE(first->IsUploaded());
    EXPECT_TRUE(second->IsUploaded());
    EXPECT_EQ(ReadBack(*first), Copy(*first));
    EXPECT_EQ(ReadBack(*second), Copy(*second));
}

TEST_F(BufferPoolTest, SeparateRangesStartABufferThatLaterRangesMayJoin)
{
    auto shared = GetVertexBufferManager()->Allocate(96, kScreenFvf, 0, D3DPOOL_DEFAULT, false, "a");
    // The fifth argument, true just here, keeps this range out of the matching buffer that already
    // exists. The later range passes false again and still finds the first buffer.
    auto separate = GetVertexBufferManager()->Allocate(96, kScreenFvf, 0, D3DPOOL_DEFAULT, true, "b");
    auto later = GetVertexBufferManager()->Allocate(96, kScreenFvf, 0, D3DPOOL_DEFAULT, false, "c");
    EXPECT_NE(shared->GetBufferInfo(), separate->GetBufferInfo());
    EXPECT_EQ(shared->GetBufferInfo(), later->GetBufferInfo());
}

TEST_F(BufferPoolTest, IndexRangesJoinUpToTheElementLimit)
{
    // 999999 + 1 = 1000000 indices are still accepted, so the limit is inclusive; the next single
    // index would make 1000001 and opens a new buffer.
    auto big = GetIndexBufferManager()->Allocate(999999 * 2, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "big");
    auto fits = GetIndexBufferManager()->Allocate(2, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "fits");
    EXPECT_EQ(big->GetBufferInfo(), fits->GetBufferInfo());
    EXPECT_EQ(big->GetBufferInfo()->elementCount, 1000000u);
    auto over = GetIndexBufferManager()->Allocate(2, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "over");
    EXPECT_NE(big->GetBufferInfo(), over->GetBufferInfo());
    // A single range may exceed the limit on its own.
    auto huge = GetIndexBufferManager()->Allocate(1000001 * 2, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "huge");
    EXPECT_EQ(huge->GetBufferInfo()->elementCount, 1000001u);
}

TEST_F(BufferPoolTest, WithoutStreamOffsetsEveryRangeStandsAlone)
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    // Without a device the caps are not refreshed, so a cleared capability stays cleared for the allocations.
    cache->SetDevice(nullptr);
    D3DCAPS9* caps = cache->GetDeviceCaps();
    // The caps belong to the shared cache, so the old value and the device are put back right
    // after the allocations for the tests that follow.
    const DWORD saved = caps->DevCaps2;
    caps->DevCaps2 &= ~D3DDEVCAPS2_STREAMOFFSET;
    auto a = GetVertexBufferManager()->Allocate(96, kScreenFvf, 0, D3DPOOL_DEFAULT, false, "a");
    auto b = GetVertexBufferManager()->Allocate(96, kScreenFvf, 0, D3DPOOL_DEFAULT, false, "b");
    auto c = GetIndexBufferManager()->Allocate(12, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "c");
    auto d = GetIndexBufferManager()->Allocate(12, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "d");
    caps->DevCaps2 = saved;
    cache->SetDevice(s_Device->device.Get());
    // Allocate was given false for a separate buffer, but without stream offsets a draw cannot
    // start at a vertex range in the middle of a buffer, so the range becomes a separate one.
    // Index ranges are kept apart by the same capability.
    EXPECT_TRUE(a->IsSeparate());
    EXPECT_NE(a->GetBufferInfo(), b->GetBufferInfo());
    EXPECT_NE(c->GetBufferInfo(), d->GetBufferInfo());
}

TEST_F(BufferPoolTest, InvalidationDropsBuffersAndTheFirstUseRebuildsThem)
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    auto vertices = GetVertexBufferManager()->Allocate(96, kScreenFvf, 0, D3DPOOL_SYSTEMMEM, false, "v");
    auto more = GetVertexBufferManager()->Allocate(48, kScreenFvf, 0, D3DPOOL_SYSTEMMEM, false, "v2");
    auto indices = GetIndexBufferManager()->Allocate(12, D3DFMT_INDEX16, 0, D3DPOOL_SYSTEMMEM, false, "i");
    Fill(vertices->GetData(true), 96, 3);
    Fill(more->GetData(true), 48, 9);
    Fill(indices->GetData(true), 12, 5);
    ASSERT_TRUE(vertices->GetBuffer());
    ASSERT_TRUE(indices->GetBuffer());
    const uint32_t vertexMemory = cache->GetVertexBufferMemory();
    const uint32_t indexMemory = cache->GetIndexBufferMemory();
    const uint32_t totalMemory = cache->GetTotalMemory();

    // The pools are device objects: the cache's invalidation reaches them.
    cache->InvalidateDeviceObjects();
    EXPECT_EQ(vertexMemory - cache->GetVertexBufferMemory(), 120000u);
    EXPECT_EQ(indexMemory - cache->GetIndexBufferMemory(), 80000u);
    EXPECT_EQ(totalMemory - cache->GetTotalMemory(), 200000u);
    EXPECT_FALSE(vertices->IsUploaded());
    // Invalidation drops the device buffer and zeroes its allocated size, but the placement stays:
    // 96 + 48 = 144 bytes are still laid out, and the ranges keep their own bytes for the rebuild.
    EXPECT_EQ(vertices->GetBufferInfo()->allocatedBytes, 0u);
    EXPECT_FALSE(vertices->GetBufferInfo()->buffer);
    EXPECT_EQ(vertices->GetBufferInfo()->totalBytes, 144u);

    IDirect3DVertexBuffer9* rebuilt = vertices->GetBuffer();
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt, vertices->GetBufferInfo()->buffer.Get());
    EXPECT_TRUE(more->IsUploaded());
    EXPECT_EQ(more->GetOffset(), 96u);
    EXPECT_EQ(ReadBack(*vertices), Copy(*vertices));
    EXPECT_EQ(ReadBack(*more), Copy(*more));
    EXPECT_EQ(ReadBack(*indices), Copy(*indices));
    EXPECT_EQ(cache->GetVertexBufferMemory(), vertexMemory);
    EXPECT_EQ(cache->GetIndexBufferMemory(), indexMemory);
}

TEST_F(BufferPoolTest, ADeadRangeIsDroppedAndTheRestMoveDown)
{
    auto first = GetIndexBufferManager()->Allocate(12, D3DFMT_INDEX16, 0, D3DPOOL_SYSTEMMEM, false, "1");
    auto second = GetIndexBufferManager()->Allocate(8, D3DFMT_INDEX16, 0, D3DPOOL_SYSTEMMEM, false, "2");
    auto third = GetIndexBufferManager()->Allocate(6, D3DFMT_INDEX16, 0, D3DPOOL_SYSTEMMEM, false, "3");
    Fill(first->GetData(true), 12, 1);
    Fill(second->GetData(true), 8, 2);
    Fill(third->GetData(true), 6, 3);
    EXPECT_EQ(third->GetOffset(), 20u);
    auto info = second->GetBufferInfo();

    first.reset();
    // The dead range keeps its place until the next upload.
    EXPECT_EQ(info->totalBytes, 26u);
    EXPECT_EQ(info->ranges.size(), 3u);
    // Writing through GetData(true) marks the range as changed, so Update has an upload to do, and
    // the dead range is cleared out in the course of it. What remains is 8 + 6 = 14 bytes, or 7
    // indices, with the third range at byte 8 and index 8 / 2 = 4.
    Fill(third->GetData(true), 6, 30);
    third->Update();
    EXPECT_EQ(info->ranges.size(), 2u);
    EXPECT_EQ(info->totalBytes, 14u);
    EXPECT_EQ(info->elementCount, 7u);
    EXPECT_EQ(second->GetOffset(), 0u);
    EXPECT_EQ(third->GetOffset(), 8u);
    EXPECT_EQ(third->GetStartIndex(), 4u);
    // The second range was not written again, but it moved from byte 12 to byte 0. Its bytes must
    // be uploaded anew, or draws would read the wrong indices.
    EXPECT_EQ(ReadBack(*second), Copy(*second));
    EXPECT_EQ(ReadBack(*third), Copy(*third));
}

TEST_F(BufferPoolTest, StaticBuffersUploadOnlyChangedRangesDynamicOnesEverything)
{
    struct Case
    {
        DWORD usage;
        D3DPOOL pool;
        bool wholeRewrite;
    };
    const Case cases[] = {{0, D3DPOOL_SYSTEMMEM, false}, {D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.usage);
        CVertexBufferManager::DeleteInstance();
        auto a = GetVertexBufferManager()->Allocate(96, kScreenFvf, c.usage, c.pool, false, "a");
        auto b = GetVertexBufferManager()->Allocate(96, kScreenFvf, c.usage, c.pool, false, "b");
        Fill(a->GetData(true), 96, 1);
        Fill(b->GetData(true), 96, 2);
        // The update through b uploads a as well, since they share the buffer. From here a counts
        // as clean, and Scribble makes its device bytes differ from its own copy without the pool
        // knowing.
        b->Update();
        IDirect3DVertexBuffer9* before = a->GetBuffer();
        Scribble(*a);

        Fill(b->GetData(true), 96, 77);
        b->Update();
        // The same buffer is still in use, so the last check tells about rewriting and not about a
        // new creation. In the static buffer a keeps its spoiled bytes, as just b was changed; in
        // the dynamic one the upload writes a again and the bytes match.
        EXPECT_EQ(a->GetBuffer(), before);
        EXPECT_EQ(ReadBack(*b), Copy(*b));
        EXPECT_EQ(ReadBack(*a) == Copy(*a), c.wholeRewrite);
    }
}

TEST_F(BufferPoolTest, ANewRangeNeverUploadedIsWrittenWithEverythingBehindIt)
{
    auto a = GetVertexBufferManager()->Allocate(96, kScreenFvf, 0, D3DPOOL_SYSTEMMEM, false, "a");
    Fill(a->GetData(true), 96, 1);
    a->Update();
    Scribble(*a);
    auto b = GetVertexBufferManager()->Allocate(96, kScreenFvf, 0, D3DPOOL_SYSTEMMEM, false, "b");
    Fill(b->GetData(true), 96, 2);
    // Both ranges take 192 bytes, far below the 120000 the buffer was created with, so b is added
    // to the existing buffer. A new creation would write a again and hide what is tested here.
    EXPECT_EQ(b->GetOffset(), 96u);
    EXPECT_EQ(ReadBack(*b), Copy(*b));
    // The range in front was clean and stays as it was on the device.
    EXPECT_NE(ReadBack(*a), Copy(*a));
}

TEST_F(BufferPoolTest, ABufferThatNoLongerFitsIsCreatedAtTheNextGranule)
{
    CDeviceStateCache* cache = CDeviceStateCache::GetInstance();
    auto a = GetIndexBufferManager()->Allocate(60000, D3DFMT_INDEX16, 0, D3DPOOL_SYSTEMMEM, false, "a");
    Fill(a->GetData(true), 60000, 1);
    // This call brings the first buffer into being at 80000 bytes. Without it the later upload
    // would create one for 90000 bytes straight away, and nothing would be replaced.
    ASSERT_TRUE(a->GetBuffer());
    const uint32_t memory = cache->GetIndexBufferMemory();
    auto b = GetIndexBufferManager()->Allocate(30000, D3DFMT_INDEX16, 0, D3DPOOL_SYSTEMMEM, false, "b");
    Fill(b->GetData(true), 30000, 2);
    ASSERT_TRUE(b->GetBuffer());
    // 60000 + 30000 = 90000 bytes need a second granule. Memory grows by 160000 - 80000 = 80000,
    // because the old buffer no longer counts once the larger one takes over.
    EXPECT_EQ(a->GetBufferInfo()->allocatedBytes, 160000u);
    EXPECT_EQ(cache->GetIndexBufferMemory() - memory, 80000u);
    EXPECT_EQ(a->GetBuffer(), b->GetBuffer());
    // The first range was clean before the switch, but the new buffer starts without its bytes, so
    // it has to be written again too.
    EXPECT_EQ(ReadBack(*a), Copy(*a));
    EXPECT_EQ(ReadBack(*b), Copy(*b));
}

TEST_F(BufferPoolTest, AFailedCreationIsLoggedAndRetried)
{
    // Scratch memory cannot hold vertex buffers, so the device refuses every attempt.
    auto range = GetVertexBufferManager()->Allocate(96, kScreenFvf, 0, D3DPOOL_SCRATCH, false, "refused");
    const size_t before = g_MainLog.GetText().size();
    EXPECT_EQ(range->GetBuffer(), nullptr);
    EXPECT_FALSE(range->IsUploaded());
    EXPECT_EQ(range->GetBuffer(), nullptr);
    const std::string logged = g_MainLog.GetText().substr(before);
    const std::string line = "FAILED to create buffer: CBufferManager<struct IDirect3DVertexBuffer9 *,unsigned "
                             "long,4294967295,5000>::TBufferInfo::UpdateManagedBuffers (";
    const size_t at = logged.find(line);
    ASSERT_NE(at, std::string::npos) << logged;
    // Searching on from at + 1 finds a second entry: the range stays not uploaded after a failure,
    // so the second GetBuffer tries again.
    EXPECT_NE(logged.find(line, at + 1), std::string::npos);
}

TEST_F(BufferPoolTest, RangesOutlivingTheirPoolHoldNoBuffer)
{
    auto range = GetIndexBufferManager()->Allocate(12, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "orphan");
    ASSERT_TRUE(range->GetBuffer());
    // The client still holds its range while the pool goes. The range must notice this and answer
    // with null, as its buffer went with the pool.
    CIndexBufferManager::DeleteInstance();
    EXPECT_FALSE(range->IsPlaced());
    EXPECT_EQ(range->GetBuffer(), nullptr);
    // A later first use builds a fresh pool.
    EXPECT_NE(GetIndexBufferManager(), nullptr);
    EXPECT_TRUE(GetIndexBufferManager()->GetBufferInfos().empty());
}

TEST_F(BufferPoolTest, DefaultPoolRangesComeBackAfterARealReset)
{
    auto vertices = GetVertexBufferManager()->Allocate(96, kScreenFvf, D3DUSAGE_DYNAMIC, D3DPOOL_DEFAULT, false, "v");
    auto indices = GetIndexBufferManager()->Allocate(12, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "i");
    Fill(vertices->GetData(true), 96, 4);
    Fill(indices->GetData(true), 12, 8);
    ASSERT_TRUE(vertices->GetBuffer());
    ASSERT_TRUE(indices->GetBuffer());

    Microsoft::WRL::ComPtr<IDirect3DSwapChain9> swapChain;
    s_Device->device->GetSwapChain(0, swapChain.GetAddressOf());
    D3DPRESENT_PARAMETERS parameters;
    swapChain->GetPresentParameters(&parameters);
    swapChain.Reset();
    // The reset only succeeds when the pools let go of every default-pool buffer first.
    ASSERT_TRUE(CDeviceStateCache::GetInstance()->ResetDevice(&parameters));
    // Both ranges must count as not uploaded after the reset, or the next use would rely on a
    // buffer that is gone. Their own memory supplies the bytes again.
    EXPECT_FALSE(vertices->IsUploaded());
    EXPECT_FALSE(indices->IsUploaded());

    ASSERT_TRUE(vertices->GetBuffer());
    ASSERT_TRUE(indices->GetBuffer());
    EXPECT_EQ(ReadBack(*vertices), Copy(*vertices));
    EXPECT_EQ(ReadBack(*indices), Copy(*indices));
}
