#pragma once
// A folder on disk.
#include "Engine/IStorage.h"

namespace Storage
{

class CDiskStorage : public IStorage
{
  public:
    // The root always ends in a backslash once set.
    void SetRoot(const std::string& path);
    const std::string& GetRoot() const { return m_Root; }

    IStorageFile* OpenFile(const std::string& name) override;
    void CloseFile(IStorageFile* file) override;
    bool FindFiles(const std::string& pattern, std::vector<std::string>* names) override;
    std::int64_t GetFileTime(const std::string& name) override;

    // Whether a name stays inside the root: relative, no drive or stream, no step up, no device name. Every
    // other name is absent from the storage. The name is read a character at a time in the code page (0: the
    // system's ANSI one), which also tells whether a port number is a superscript digit ("COM\xB9" on 1252).
    static bool IsNameInsideRoot(const std::string& name, unsigned codePage = 0);

  private:
    std::string m_Root;
};

} // namespace Storage
