#pragma once
// One entry of an indexed package, read into memory.
#include "Engine/CMemoryFile.h"

#include <vector>

namespace Storage
{

class CSSSFile : public CMemoryFile
{
  public:
    explicit CSSSFile(std::vector<unsigned char> data);
    CSSSFile(const CSSSFile&) = delete;
    CSSSFile& operator=(const CSSSFile&) = delete;

  private:
    std::vector<unsigned char> m_Data;
};

} // namespace Storage
