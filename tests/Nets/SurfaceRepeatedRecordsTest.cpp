// Surface files that repeat records or claim more bytes than their grid can hold: a repeated cell is replaced at a
// cost that does not grow with the grid, and an oversized file is refused from its header before its records are
// read.
#include "Engine/CMainStorage.h"
#include "Engine/CSurface.h"
#include "Engine/IStorage.h"
#include "Engine/IStorageFile.h"
#include "Engine/RegularNet.h"

#include "Support/LogWatch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// A surface file made on the fly: a 52-byte header and grid, then one record repeated up to the claimed size. It
// counts the bytes handed out, so a test sees how much of the file a load read.
class RepeatedRecordFile : public Storage::IStorageFile
{
  public:
    RepeatedRecordFile(std::int32_t lastColumn, std::int32_t lastRow, std::int32_t size, std::int64_t* bytesRead)
        : m_Size(size), m_pBytesRead(bytesRead)
    {
        // Format 0, version 1 and the hash of no object (the seeds).
        const std::uint32_t words[5] = {0, 1, 0xAAAAAAAAu, 0xBBBBBBBBu, 0xCCCCCCCCu};
        const float values[6] = {float(lastColumn), float(lastRow), 1.0f, 1.0f, 0.0f, 0.0f};
        m_Header.resize(52);
        std::memcpy(m_Header.data(), words, 20);
        std::memcpy(m_Header.data() + 20, values, 24);
        std::memcpy(m_Header.data() + 44, &lastColumn, 4);
        std::memcpy(m_Header.data() + 48, &lastRow, 4);
        // Row 3, column 5; the height differs from record to record.
        const std::int32_t cell[2] = {3, 5};
        std::memcpy(m_Record, cell, 8);
        const float xy[2] = {5.0f, 3.0f};
        std::memcpy(m_Record + 8, xy, 8);
    }

    std::int32_t GetSize() override { return m_Size; }
    std::int32_t Read(void* buffer, std::int32_t count) override
    {
        const std::int32_t n = std::max<std::int32_t>(0, std::min(count, m_Size - m_Position));
        auto* out = static_cast<std::uint8_t*>(buffer);
        for (std::int32_t i = 0; i < n; ++i)
            out[i] = ByteAt(m_Position + i);
        m_Position += n;
        *m_pBytesRead += n;
        return n;
    }
    std::int32_t Tell() override { return m_Position; }
    void Seek(std::int32_t position) override { m_Position = std::max<std::int32_t>(0, std::min(position, m_Size)); }
    const void* GetData(std::int32_t) override { return nullptr; }
    void ReleaseData() override {}

  private:
    std::uint8_t ByteAt(std::int32_t at) const
    {
        if (at < 52)
            return m_Header[static_cast<size_t>(at)];
        const std::int32_t record = (at - 52) / 20;
        const std::int32_t offset = (at - 52) % 20;
        if (offset < 16)
            return m_Record[offset];
        const float z = float(record % 1000);
        std::uint8_t bytes[4];
        std::memcpy(bytes, &z, 4);
        return bytes[offset - 16];
    }

    std::vector<std::uint8_t> m_Header;
    std::uint8_t m_Record[16] = {};
    std::int32_t m_Size;
    std::int32_t m_Position = 0;
    std::int64_t* m_pBytesRead;
};

class RepeatedRecordStorage : public Storage::IStorage
{
  public:
    RepeatedRecordStorage(std::int32_t lastColumn, std::int32_t lastRow, std::int32_t size)
        : m_LastColumn(lastColumn), m_LastRow(lastRow), m_Size(size)
    {
        Storage::GetMainStorage()->AddStorage(this, true);
    }
    ~RepeatedRecordStorage() override { Storage::GetMainStorage()->RemoveStorage(this); }

    Storage::IStorageFile* OpenFile(const std::string& name) override
    {
        if (name != "Repeated.bin")
            return nullptr;
        return new RepeatedRecordFile(m_LastColumn, m_LastRow, m_Size, &m_BytesRead);
    }
    void CloseFile(Storage::IStorageFile* file) override { delete file; }
    bool FindFiles(const std::string&, std::vector<std::string>*) override { return false; }

    std::int64_t m_BytesRead = 0;

  private:
    std::int32_t m_LastColumn;
    std::int32_t m_LastRow;
    std::int32_t m_Size;
};

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
} // namespace

TEST(SurfaceRepeatedRecords, ARepeatedRecordOnTheLargestGridLoadsAtOnce)
{
    // 100,000 records of one cell on a 1,024 x 1,024 grid: each later record replaces the node, and the load does
    // not sweep the whole grid for each of them (that took minutes).
    RepeatedRecordStorage storage(1023, 1023, 52 + 20 * 100000);
    LogWatch log;
    CSurface surface;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(surface.Load("Repeated.bin", nullptr, 1023, 1023)) << log.Added();
    const double seconds = SecondsSince(start);
    EXPECT_LT(seconds, 10.0);
    std::printf("100,000 repeated records on 1,024 x 1,024: %.3f s\n", seconds);
    EXPECT_EQ(storage.m_BytesRead, 52 + 20 * 100000);
    const RegularNet& net = surface.GetNet();
    ASSERT_EQ(net.GetNodeCount(), 1u);
    const NetNode* node = net.GetNodeByIndex(0);
    EXPECT_EQ(node, net.GetNodeAt(3, 5));
    // The last record wins; the heights seen on the way still widen the range, as every added node does.
    EXPECT_EQ(node->GetPosition(), D3DXVECTOR3(5.0f, 3.0f, float(99999 % 1000)));
    EXPECT_EQ(net.GetMinHeight(), 0.0f);
    EXPECT_EQ(net.GetMaxHeight(), 999.0f);
    EXPECT_EQ(node->GetNeighbourCount(), 0u);
    EXPECT_EQ(node->GetMark(), 0.0f);
    EXPECT_EQ(log.Added(), "");
}

TEST(RegularNetReplacing, AReplacedNodeBeforeLinkingIsFreshAndAloneInItsCell)
{
    RegularNet net;
    ASSERT_TRUE(net.Init(0, 0, 2, 2, 3, 3));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            net.AddNode(r, c, 1.0f);
    NetNode* first = net.GetNodeAt(1, 1);
    first->SetWave(7);
    NetNode* second = net.AddNode(1, 1, 4.0f);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(net.GetNodeAt(1, 1), second);
    EXPECT_EQ(second->GetPosition(), D3DXVECTOR3(1, 1, 4));
    EXPECT_EQ(second->GetWave(), 0);
    EXPECT_EQ(net.GetMaxHeight(), 4.0f);
    net.BuildNeighbours();
    net.PrepareNodes();
    EXPECT_EQ(net.GetNodeCount(), 9u);
    EXPECT_EQ(second->GetNeighbourCount(), 8u);
    EXPECT_EQ(std::count(net.GetNodes().begin(), net.GetNodes().end(), second), 1);
}

TEST(SurfaceRepeatedRecords, AFileLargerThanItsGridIsRefusedBeforeItsRecordsAreRead)
{
    struct Case
    {
        const char* what;
        std::int32_t lastColumn;
        std::int32_t lastRow;
        std::int32_t size;
        bool loads;
    };
    const Case cases[] = {
        {"as many records as grid points", 3, 2, 52 + 20 * 12, true},
        {"one record more", 3, 2, 52 + 20 * 13, false},
        {"300 MB behind a 4 x 3 grid", 3, 2, 300 * 1000 * 1000, false},
        {"2 GB behind the largest grid", 1023, 1023, 0x7FFFFFF0, false},
    };
    for (const Case& c : cases)
    {
        RepeatedRecordStorage storage(c.lastColumn, c.lastRow, c.size);
        LogWatch log;
        CSurface surface;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(surface.Load("Repeated.bin", nullptr, 0, 0), c.loads) << c.what;
        EXPECT_LT(SecondsSince(start), 5.0) << c.what;
        if (c.loads)
        {
            EXPECT_EQ(storage.m_BytesRead, c.size) << c.what;
            EXPECT_EQ(log.Added(), "") << c.what;
        }
        else
        {
            // Only the header and grid were read.
            EXPECT_LE(storage.m_BytesRead, 52) << c.what;
            EXPECT_NE(log.Added().find("more than its"), std::string::npos) << c.what << ": " << log.Added();
        }
    }
}
