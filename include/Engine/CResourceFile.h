#pragma once
// One RT_RCDATA resource of the program's module, read in place.
#include "Engine/CMemoryFile.h"

#include <windows.h>

namespace Storage
{

class CResourceFile : public CMemoryFile
{
  public:
    CResourceFile(HGLOBAL resource, const void* data, std::int32_t size);
    ~CResourceFile() override;
    CResourceFile(const CResourceFile&) = delete;
    CResourceFile& operator=(const CResourceFile&) = delete;

  private:
    HGLOBAL m_hResource = nullptr;
};

} // namespace Storage
