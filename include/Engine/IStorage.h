#pragma once
// A read-only set of named files. Absence is a null file or a false result; the caller decides what to log.
#include "Engine/IStorageFile.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Storage
{

class IStorage
{
  public:
    // The file belongs to this storage until it is handed back to CloseFile.
    virtual IStorageFile* OpenFile(const std::string& name) = 0;
    virtual void CloseFile(IStorageFile* file) = 0;
    // pattern: ECMAScript, case-insensitive, matched against whole names. Matches are appended to names;
    // a null list only asks whether anything matches.
    virtual bool FindFiles(const std::string& pattern, std::vector<std::string>* names) = 0;
    // Seconds since 1970 (UTC), 0 when unknown.
    virtual std::int64_t GetFileTime(const std::string& name);
    virtual ~IStorage() = default;
};

} // namespace Storage
