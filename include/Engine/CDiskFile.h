#pragma once
#include "Engine/IStorageFile.h"

#include <cstdio>
#include <memory>

namespace Storage
{

class CDiskFile : public IStorageFile
{
  public:
    // The most GetData hands out in one piece: more than any texture, font or package a folder holds for us.
    static constexpr std::int32_t kMaxDataSize = 256 * 1024 * 1024;

    // Takes ownership of the stream.
    explicit CDiskFile(FILE* stream);
    ~CDiskFile() override;
    CDiskFile(const CDiskFile&) = delete;
    CDiskFile& operator=(const CDiskFile&) = delete;

    std::int32_t GetSize() override;
    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Tell() override;
    void Seek(std::int32_t position) override;
    // Reads count bytes into a buffer of the file's own; bytes past the end read as zero. Null (and a log line)
    // for more than kMaxDataSize bytes or when the memory cannot be had.
    const void* GetData(std::int32_t count) override;
    void ReleaseData() override;

  private:
    FILE* m_pStream = nullptr;
    std::unique_ptr<unsigned char[]> m_pData;
};

} // namespace Storage
