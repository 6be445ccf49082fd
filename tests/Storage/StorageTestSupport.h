/*
 * Gives a test an empty folder of its own on disk, fills it with files byte for byte, and deletes
 * it with its contents when the object goes out of scope.
 */
#pragma once
// Temporary folders under the test's working folder, and a look at what the log gained.
#include "Engine/Log.h"

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>
#include "Support/LogWatch.h"

class TempFolder
{
  public:
    explicit TempFolder(const std::string& name)
    {
        char current[MAX_PATH] = {};
        GetCurrentDirectoryA(MAX_PATH, current);
        m_Path = std::string(current) + "\\" + name;
        std::filesystem::remove_all(m_Path);
        std::filesystem::create_directories(m_Path);
    }
    ~TempFolder()
    {
        // A destructor that throws would end the program, so the error goes into a code that
        // nobody reads.
        std::error_code ignored;
        std::filesystem::remove_all(m_Path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    void Write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(m_Path + "\\" + name, std::ios::binary) << bytes;
    }
    const std::string& Path() const { return m_Path; }

  private:
    std::string m_Path;
};
