#pragma once
// The entries of one indexed package file as named files ("Box01+object"). The package is read through
// another storage, its owner.
#include "Engine/IStorage.h"

#include <map>

namespace Storage
{

class CSSSFileStorage : public IStorage
{
  public:
    struct Entry
    {
        std::string name;
        std::string typeCode;
        std::int32_t offset = 0;
        std::int32_t size = 0;
    };

    CSSSFileStorage() = default;
    ~CSSSFileStorage() override;
    CSSSFileStorage(const CSSSFileStorage&) = delete;
    CSSSFileStorage& operator=(const CSSSFileStorage&) = delete;

    // False when the owner cannot open the package or its index does not fit the file.
    bool Open(IStorage* owner, const std::string& name);
    bool ReadIndex();

    IStorageFile* OpenFile(const std::string& key) override;
    void CloseFile(IStorageFile* file) override;
    bool FindFiles(const std::string& pattern, std::vector<std::string>* names) override;

    // "Box01" with "GO" gives "Box01+object"; an unknown type code gives the bare name.
    static std::string MakeKey(const std::string& name, const std::string& typeCode);

  private:
    IStorageFile* m_pPackage = nullptr;
    IStorage* m_pOwner = nullptr;
    std::string m_PackageName;
    std::map<std::string, Entry> m_Entries;
};

} // namespace Storage
