#include "Engine/CDiskFile.h"

#include "Engine/Log.h"

#include <cstring>
#include <new>

namespace Storage
{

CDiskFile::CDiskFile(FILE* stream) : m_pStream(stream)
{
}

CDiskFile::~CDiskFile()
{
    if (m_pStream)
        fclose(m_pStream);
}

std::int32_t CDiskFile::GetSize()
{
    const long position = ftell(m_pStream);
    fseek(m_pStream, 0, SEEK_END);
    const long size = ftell(m_pStream);
    fseek(m_pStream, position, SEEK_SET);
    return size < 0 ? 0 : static_cast<std::int32_t>(size);
}

std::int32_t CDiskFile::Read(void* buffer, std::int32_t count)
{
    if (count <= 0)
        return 0;
    return static_cast<std::int32_t>(fread(buffer, 1, static_cast<size_t>(count), m_pStream));
}

std::int32_t CDiskFile::Tell()
{
    return static_cast<std::int32_t>(ftell(m_pStream));
}

void CDiskFile::Seek(std::int32_t position)
{
    fseek(m_pStream, position, SEEK_SET);
}

const void* CDiskFile::GetData(std::int32_t count)
{
    if (count < 0)
        return nullptr;
    // Whatever lies in a folder may be planted there: a file too large for any use is refused, not allocated.
    if (count > kMaxDataSize)
    {
        LogPrintf(&g_MainLog, "FAILED to read a disk file whole: %i bytes, more than the %i any file may hold\n",
                  static_cast<int>(count), static_cast<int>(kMaxDataSize));
        return nullptr;
    }
    // Zeroed, so a short read near the end never hands out stale memory.
    std::unique_ptr<unsigned char[]> data(new (std::nothrow) unsigned char[count > 0 ? count : 1]());
    if (!data)
    {
        LogPrintf(&g_MainLog, "FAILED to read a disk file whole: no memory for %i bytes\n", static_cast<int>(count));
        return nullptr;
    }
    const std::int32_t position = Tell();
    Read(data.get(), count);
    Seek(position);
    m_pData = std::move(data);
    return m_pData.get();
}

void CDiskFile::ReleaseData()
{
    m_pData.reset();
}

} // namespace Storage
