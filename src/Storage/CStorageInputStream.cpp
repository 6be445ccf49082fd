/*
 * Reads and skips through a storage file; a skip stops at its end: at 90 of 100, skipping 25 moves
 * 10.
 */
#include "Engine/CStorageInputStream.h"

int CStorageInputStream::Read(void* buffer, int size)
{
    return m_pFile->Read(buffer, size);
}

int CStorageInputStream::Skip(int count)
{
    const std::int32_t position = m_pFile->Tell();
    const std::int32_t remaining = m_pFile->GetSize() - position;
    const int skipped = count < remaining ? count : (remaining > 0 ? remaining : 0);
    m_pFile->Seek(position + skipped);
    return skipped;
}
