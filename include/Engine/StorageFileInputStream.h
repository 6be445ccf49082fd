#pragma once
// Feeds a storage file to the protobuf parser in chunks of up to 10 MiB through one reused buffer, so a package
// of a hundred megabytes is never read into memory whole. A short read ends the data.
#include "Engine/AlignedAllocator.h"
#include "Engine/IStorageFile.h"

#include <google/protobuf/io/zero_copy_stream.h>

#include <cstdint>
#include <vector>

class StorageFileInputStream : public google::protobuf::io::ZeroCopyInputStream
{
  public:
    static constexpr std::uint32_t kBufferSize = 10 * 1024 * 1024;

    // The file stays open and owned by its storage.
    explicit StorageFileInputStream(Storage::IStorageFile* file);

    bool Next(const void** data, int* size) override;
    void BackUp(int count) override;
    bool Skip(int count) override;
    std::int64_t ByteCount() const override;

  private:
    Storage::IStorageFile* m_pFile;
    // On a 32-byte boundary, so the parser's wide copies out of it start aligned.
    std::vector<std::uint8_t, AlignedAllocator<std::uint8_t, 32>> m_Buffer;
    std::uint32_t m_ByteCount = 0;
    std::uint32_t m_Remaining = 0;
    // Bytes of the last chunk; BackUp gives back at most these.
    std::uint32_t m_LastChunk = 0;
};
