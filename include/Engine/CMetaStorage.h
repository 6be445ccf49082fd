#pragma once
// An ordered list of storages asked in turn; the first child is asked first.
#include "Engine/IStorage.h"

#include <list>
#include <map>

namespace Storage
{

class CMetaStorage : public IStorage
{
  public:
    // Children are not owned; files still open at destruction are not closed.
    IStorageFile* OpenFile(const std::string& name) override;
    void CloseFile(IStorageFile* file) override;
    bool FindFiles(const std::string& pattern, std::vector<std::string>* names) override;
    std::int64_t GetFileTime(const std::string& name) override;

    void AddStorage(IStorage* child, bool front);
    // Closes every file still open through the child, then takes the child out of the list.
    void RemoveStorage(IStorage* child);

  private:
    std::list<IStorage*> m_Children;
    std::map<IStorageFile*, IStorage*> m_Owners;
};

} // namespace Storage
