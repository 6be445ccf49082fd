#pragma once
// Effect files in the working folder, where the effect manager also looks for their modification times: a test
// rewrites one and the manager's reload finds it changed.
#include "Engine/CMemoryFile.h"
#include "Engine/IStorage.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

// A file's text held by the file itself.
class TextFile : public Storage::CMemoryFile
{
  public:
    explicit TextFile(std::string text) : CMemoryFile(nullptr, 0), m_Text(std::move(text))
    {
        SetData(m_Text.data(), static_cast<std::int32_t>(m_Text.size()));
    }

  private:
    std::string m_Text;
};

// Named files of the working folder, which is also where the manager looks for their modification times.
class WorkingFolderStorage : public Storage::IStorage
{
  public:
    explicit WorkingFolderStorage(std::vector<std::string> names) : m_Names(std::move(names)) {}

    Storage::IStorageFile* OpenFile(const std::string& name) override
    {
        std::ifstream file(name, std::ios::binary);
        if (!file)
            return nullptr;
        std::ostringstream text;
        text << file.rdbuf();
        return new TextFile(text.str());
    }
    void CloseFile(Storage::IStorageFile* file) override { delete file; }
    bool FindFiles(const std::string&, std::vector<std::string>* names) override
    {
        if (names)
            names->insert(names->end(), m_Names.begin(), m_Names.end());
        return !m_Names.empty();
    }

  private:
    std::vector<std::string> m_Names;
};

// Writes the file and gives it a modification time of its own, later than any before: the manager compares whole
// seconds.
inline void WriteEffectFile(const char* name, const std::string& text)
{
    static LONGLONG s_Stamp = 0;
    FILE* file = std::fopen(name, "wb");
    ASSERT_NE(nullptr, file);
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER time;
    time.LowPart = now.dwLowDateTime;
    time.HighPart = now.dwHighDateTime;
    s_Stamp = std::max<LONGLONG>(s_Stamp + 1, LONGLONG(time.QuadPart / 10000000)) + 10;
    time.QuadPart = ULONGLONG(s_Stamp) * 10000000;
    FILETIME stamp = {time.LowPart, time.HighPart};
    HANDLE handle = CreateFileA(name, FILE_WRITE_ATTRIBUTES, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, handle);
    SetFileTime(handle, nullptr, nullptr, &stamp);
    CloseHandle(handle);
}
