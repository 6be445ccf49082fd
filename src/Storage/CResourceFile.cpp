/*
 * A memory file that keeps its resource handle and frees it when destroyed.
 */
#include "Engine/CResourceFile.h"

namespace Storage
{

CResourceFile::CResourceFile(HGLOBAL resource, const void* data, std::int32_t size)
    : CMemoryFile(data, size), m_hResource(resource)
{
}

CResourceFile::~CResourceFile()
{
    if (m_hResource)
        FreeResource(m_hResource);
}

} // namespace Storage
