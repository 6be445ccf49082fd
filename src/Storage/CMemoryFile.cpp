/*
 * Serves reads from a block of bytes that it points into without copying, so the block must stay
 * valid while it is read.
 */
#include "Engine/CMemoryFile.h"

#include <cstring>

namespace Storage
{

CMemoryFile::CMemoryFile(const void* data, std::int32_t size)
{
    SetData(data, size);
}

void CMemoryFile::SetData(const void* data, std::int32_t size)
{
    m_pData = static_cast<const unsigned char*>(data);
    // Null data or a negative size makes an empty file, which keeps Read from reaching memcpy with
    // a null source.
    m_Size = (data && size > 0) ? size : 0;
    m_Position = 0;
}

std::int32_t CMemoryFile::Read(void* buffer, std::int32_t count)
{
    if (count <= 0)
        return 0;
    const std::int32_t available = m_Size - m_Position;
    const std::int32_t copied = count < available ? count : available;
    if (copied > 0)
        memcpy(buffer, m_pData + m_Position, static_cast<size_t>(copied));
    m_Position += copied;
    return copied;
}

void CMemoryFile::Seek(std::int32_t position)
{
    // Clamped to 0..m_Size so that the remaining count in Read and GetData is never negative: with
    // size 10, Seek(15) lands on 10.
    m_Position = position < 0 ? 0 : (position > m_Size ? m_Size : position);
}

const void* CMemoryFile::GetData(std::int32_t count)
{
    if (count < 0 || count > m_Size - m_Position)
        return nullptr;
    // An empty file still answers with a pointer, as it has all zero bytes asked for.
    static const unsigned char s_Empty = 0;
    return m_pData ? m_pData + m_Position : &s_Empty;
}

} // namespace Storage
