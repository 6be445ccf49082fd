#pragma once
#include "Engine/IStorageFile.h"

#include <cstdio>
#include <memory>

namespace Storage
{

class CDiskFile : public IStorageFile
{
  public:
    // Takes ownership of the stream.
    explicit CDiskFile(FILE* stream);
    ~CDiskFile() override;
    CDiskFile(const CDiskFile&) = delete;
    CDiskFile& operator=(const CDiskFile&) = delete;

    std::int32_t GetSize() override;
    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Tell() override;
    void Seek(std::int32_t position) override;
    // Reads count bytes into a buffer of the file's own; bytes past the end read as zero.
    const void* GetData(std::int32_t count) override;
    void ReleaseData() override;

  private:
    FILE* m_pStream = nullptr;
    std::unique_ptr<unsigned char[]> m_pData;
};

} // namespace Storage
