#pragma once
// A file whose bytes are already in memory. Reads and seeks stay inside the data, whatever the caller asks.
#include "Engine/IStorageFile.h"

namespace Storage
{

class CMemoryFile : public IStorageFile
{
  public:
    CMemoryFile(const void* data, std::int32_t size);

    std::int32_t GetSize() override { return m_Size; }
    std::int32_t Read(void* buffer, std::int32_t count) override;
    std::int32_t Tell() override { return m_Position; }
    // Clamped to 0..size.
    void Seek(std::int32_t position) override;
    // A pointer into the data itself; null when fewer than count bytes remain.
    const void* GetData(std::int32_t count) override;
    void ReleaseData() override {}

  protected:
    void SetData(const void* data, std::int32_t size);

  private:
    const unsigned char* m_pData = nullptr;
    std::int32_t m_Size = 0;
    std::int32_t m_Position = 0;
};

} // namespace Storage
