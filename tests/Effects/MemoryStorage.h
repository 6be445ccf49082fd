/*
 * Serves files from a list of name and text pairs, so code that reads through IStorage can run on
 * texts given to Add. OpenFile and CloseFile move one shared counter up and down, which is back at
 * zero once each opened file has been closed.
 */
#pragma once
// Named texts in memory as a storage, listed in the order they were added.
#include "Engine/CMemoryFile.h"
#include "Engine/IStorage.h"

#include <regex>
#include <string>
#include <utility>
#include <vector>

class MemoryStorage : public Storage::IStorage
{
  public:
    void Add(const std::string& name, const std::string& text) { m_Files.push_back({name, text}); }

    Storage::IStorageFile* OpenFile(const std::string& name) override
    {
        // Names are compared exactly, unlike in FindFiles, and with a duplicate name the text
        // added first wins.
        for (const auto& [fileName, text] : m_Files)
            if (fileName == name)
            {
                ++m_OpenCount;
                return new Storage::CMemoryFile(text.data(), std::int32_t(text.size()));
            }
        return nullptr;
    }
    void CloseFile(Storage::IStorageFile* file) override
    {
        --m_OpenCount;
        delete file;
    }
    bool FindFiles(const std::string& pattern, std::vector<std::string>* names) override
    {
        m_Patterns.push_back(pattern);
        const std::regex expression(pattern, std::regex::ECMAScript | std::regex::icase);
        bool found = false;
        for (const auto& [name, text] : m_Files)
            if (std::regex_match(name, expression))
            {
                found = true;
                // With null names the caller just learns whether something matches.
                if (names)
                    names->push_back(name);
            }
        return found;
    }

    std::vector<std::string> m_Patterns;
    int m_OpenCount = 0;

  private:
    std::vector<std::pair<std::string, std::string>> m_Files;
};
