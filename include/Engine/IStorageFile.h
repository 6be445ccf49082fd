#pragma once
// An open file of a storage, with a current position.
#include <cstdint>

namespace Storage
{

class IStorageFile
{
  public:
    virtual std::int32_t GetSize() = 0;
    // Copies up to count bytes from the current position and advances by what was copied; returns that count.
    virtual std::int32_t Read(void* buffer, std::int32_t count) = 0;
    virtual std::int32_t Tell() = 0;
    // Absolute position from the start of the file.
    virtual void Seek(std::int32_t position) = 0;
    // count bytes from the current position without moving it; null when they are not there.
    virtual const void* GetData(std::int32_t count) = 0;
    virtual void ReleaseData() = 0;
    virtual ~IStorageFile() = default;
};

} // namespace Storage
