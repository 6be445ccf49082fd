#include "Engine/CDiskFile.h"

#include <cstring>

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
    // Zeroed, so a short read near the end never hands out stale memory.
    std::unique_ptr<unsigned char[]> data(new unsigned char[count > 0 ? count : 1]());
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
