/*
 * Checks how a file-backed input stream hands out a storage file in chunks, and how its byte count
 * and the file's own position move together. Contents come from a memory file over a generated
 * byte pattern, or from a stub file that claims more bytes than it holds. The tests walk the
 * stream with Next until it refuses, one of them also stepping with BackUp and Skip, and compare
 * sizes and bytes with the source string.
 */
#include "Engine/CMemoryFile.h"
#include "Engine/StorageFileInputStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

namespace
{
// A file that reports more bytes than it can give, as a truncated resource or a failing disk would.
class ShortFile : public Storage::IStorageFile
{
  public:
    // The reported size is kept apart from the bytes, so GetSize and Read can disagree.
    ShortFile(std::string bytes, std::int32_t reportedSize) : m_Bytes(std::move(bytes)), m_Reported(reportedSize) {}
    std::int32_t GetSize() override { return m_Reported; }
    std::int32_t Read(void* buffer, std::int32_t count) override
    {
        const std::int32_t available = static_cast<std::int32_t>(m_Bytes.size()) - m_Position;
        // With 5 bytes left and 100 asked for, n is 5; at the end it is 0. A position past the end
        // makes the remainder negative, which the outer max turns into 0.
        const std::int32_t n = std::max(0, std::min(count, available));
        std::copy_n(m_Bytes.data() + m_Position, n, static_cast<char*>(buffer));
        m_Position += n;
        return n;
    }
    std::int32_t Tell() override { return m_Position; }
    void Seek(std::int32_t position) override { m_Position = position; }
    // No direct pointer is offered, so the contents can only come through Read.
    const void* GetData(std::int32_t) override { return nullptr; }
    void ReleaseData() override {}

  private:
    std::string m_Bytes;
    std::int32_t m_Reported;
    std::int32_t m_Position = 0;
};

std::string Pattern(size_t size)
{
    std::string bytes(size, '\0');
    // i * 7 alone repeats every 256 bytes; the i / 251 term shifts later stretches, so byte 0 is 0
    // but byte 256 is 1. A chunk taken from the wrong offset therefore shows.
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(i * 7 + i / 251);
    return bytes;
}
} // namespace

TEST(StorageFileInputStream, AnEmptyFileHasNoChunk)
{
    Storage::CMemoryFile file(nullptr, 0);
    StorageFileInputStream stream(&file);
    const void* data = nullptr;
    int size = 0;
    EXPECT_FALSE(stream.Next(&data, &size));
    EXPECT_EQ(stream.ByteCount(), 0);
}

TEST(StorageFileInputStream, ChunksOfTenMebibytesThenTheRest)
{
    // One byte more than the buffer, so the second chunk holds exactly that byte.
    const std::string bytes = Pattern(StorageFileInputStream::kBufferSize + 1);
    Storage::CMemoryFile file(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    StorageFileInputStream stream(&file);
    const void* data = nullptr;
    int size = 0;
    ASSERT_TRUE(stream.Next(&data, &size));
    EXPECT_EQ(size, static_cast<int>(StorageFileInputStream::kBufferSize));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 32, 0u) << "chunks start on a 32-byte boundary";
    EXPECT_EQ(std::string(static_cast<const char*>(data), 16), bytes.substr(0, 16));
    ASSERT_TRUE(stream.Next(&data, &size));
    EXPECT_EQ(size, 1);
    EXPECT_EQ(*static_cast<const char*>(data), bytes.back());
    EXPECT_FALSE(stream.Next(&data, &size));
    EXPECT_EQ(stream.ByteCount(), static_cast<std::int64_t>(bytes.size()));
}

TEST(StorageFileInputStream, BackUpHandsTheSameBytesOutAgainAndSkipStopsAtTheEnd)
{
    const std::string bytes = Pattern(1000);
    Storage::CMemoryFile file(bytes.data(), 1000);
    StorageFileInputStream stream(&file);
    const void* data = nullptr;
    int size = 0;
    ASSERT_TRUE(stream.Next(&data, &size));
    // 1000 bytes handed out less 300 leaves 700, and the file itself must be moved back as well.
    stream.BackUp(300);
    EXPECT_EQ(stream.ByteCount(), 700);
    EXPECT_EQ(file.Tell(), 700);
    ASSERT_TRUE(stream.Next(&data, &size));
    ASSERT_EQ(size, 300);
    EXPECT_EQ(std::string(static_cast<const char*>(data), 300), bytes.substr(700));

    // From 1000 back to 900, then 99 forward to 999, which leaves a single byte for Next.
    stream.BackUp(100);
    EXPECT_TRUE(stream.Skip(99));
    EXPECT_EQ(stream.ByteCount(), 999);
    EXPECT_EQ(file.Tell(), 999);
    ASSERT_TRUE(stream.Next(&data, &size));
    EXPECT_EQ(size, 1);
    EXPECT_EQ(*static_cast<const char*>(data), bytes[999]);

    // Up to the end is an ordinary skip; past it the stream stops at the end and says so.
    stream.BackUp(1);
    EXPECT_TRUE(stream.Skip(1));
    EXPECT_EQ(stream.ByteCount(), 1000);
    stream.BackUp(0);
    EXPECT_FALSE(stream.Skip(1));
    EXPECT_EQ(stream.ByteCount(), 1000);
    EXPECT_EQ(file.Tell(), 1000);
    EXPECT_FALSE(stream.Next(&data, &size));
}

TEST(StorageFileInputStream, AShortReadEndsTheDataInsteadOfHandingOutStaleBytes)
{
    // The first chunk fills the buffer; the file then gives 5 of the 100 bytes it claims.
    const std::string bytes = Pattern(StorageFileInputStream::kBufferSize + 5);
    ShortFile file(bytes, static_cast<std::int32_t>(StorageFileInputStream::kBufferSize + 100));
    StorageFileInputStream stream(&file);
    const void* data = nullptr;
    int size = 0;
    ASSERT_TRUE(stream.Next(&data, &size));
    ASSERT_TRUE(stream.Next(&data, &size));
    EXPECT_EQ(size, 5);
    EXPECT_FALSE(stream.Next(&data, &size));
    EXPECT_EQ(stream.ByteCount(), static_cast<std::int64_t>(bytes.size()));
    // The count follows the bytes really read, not the size the file claims.
    EXPECT_EQ(stream.ByteCount(), file.Tell());

    // Claims 50 bytes and holds none, so the very first chunk is already refused.
    ShortFile nothing("", 50);
    StorageFileInputStream empty(&nothing);
    EXPECT_FALSE(empty.Next(&data, &size));
    EXPECT_EQ(empty.ByteCount(), 0);
}
