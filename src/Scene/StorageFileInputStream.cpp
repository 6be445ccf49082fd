#include "Engine/StorageFileInputStream.h"

#include <algorithm>

StorageFileInputStream::StorageFileInputStream(Storage::IStorageFile* file)
    : m_pFile(file), m_Buffer(kBufferSize, 0),
      m_Remaining(file && file->GetSize() > 0 ? static_cast<std::uint32_t>(file->GetSize()) : 0u)
{
}

bool StorageFileInputStream::Next(const void** data, int* size)
{
    m_LastChunk = 0;
    if (m_Remaining == 0)
        return false;
    const std::uint32_t wanted = std::min(kBufferSize, m_Remaining);
    const std::int32_t read = m_pFile->Read(m_Buffer.data(), static_cast<std::int32_t>(wanted));
    // The file may hold less than it reported: what did not come is not there, never the last chunk's bytes.
    if (read <= 0)
    {
        m_Remaining = 0;
        return false;
    }
    const std::uint32_t got = std::min(static_cast<std::uint32_t>(read), wanted);
    m_Remaining = got < wanted ? 0 : m_Remaining - got;
    m_ByteCount += got;
    m_LastChunk = got;
    *data = m_Buffer.data();
    *size = static_cast<int>(got);
    return true;
}

void StorageFileInputStream::BackUp(int count)
{
    if (count <= 0)
        return;
    const std::uint32_t back = std::min(static_cast<std::uint32_t>(count), m_LastChunk);
    m_pFile->Seek(m_pFile->Tell() - static_cast<std::int32_t>(back));
    m_ByteCount -= back;
    m_Remaining += back;
    m_LastChunk -= back;
}

bool StorageFileInputStream::Skip(int count)
{
    m_LastChunk = 0;
    if (count < 0)
        return false;
    // Past the end the stream stops at the end and says so; up to the end is an ordinary skip.
    const std::uint32_t step = std::min(static_cast<std::uint32_t>(count), m_Remaining);
    m_pFile->Seek(m_pFile->Tell() + static_cast<std::int32_t>(step));
    m_ByteCount += step;
    m_Remaining -= step;
    return step == static_cast<std::uint32_t>(count);
}

std::int64_t StorageFileInputStream::ByteCount() const
{
    return static_cast<std::int64_t>(m_ByteCount);
}
