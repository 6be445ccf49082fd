/*
 * Serves bytes it owns as a memory file, attached once m_Data exists.
 */
#include "Engine/CSSSFile.h"

namespace Storage
{

CSSSFile::CSSSFile(std::vector<unsigned char> data) : CMemoryFile(nullptr, 0), m_Data(std::move(data))
{
    SetData(m_Data.data(), static_cast<std::int32_t>(m_Data.size()));
}

} // namespace Storage
