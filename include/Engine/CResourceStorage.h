#pragma once
// The resources of the program's own executable.
#include "Engine/IStorage.h"

#include <windows.h>

namespace Storage
{

class CResourceStorage : public IStorage
{
  public:
    // Opens RT_RCDATA resources by name (case is ignored).
    IStorageFile* OpenFile(const std::string& name) override;
    void CloseFile(IStorageFile* file) override;
    // Lists the names of every resource type; integer ids as decimal text.
    bool FindFiles(const std::string& pattern, std::vector<std::string>* names) override;

  private:
    HMODULE m_hModule = nullptr;
    std::vector<std::string> m_Names;
};

} // namespace Storage
