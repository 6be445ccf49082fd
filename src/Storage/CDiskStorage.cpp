#include "Engine/CDiskStorage.h"

#include "Engine/CDiskFile.h"
#include "NamePattern.h"

#include <windows.h>

#include <sys/stat.h>

namespace Storage
{

void CDiskStorage::SetRoot(const std::string& path)
{
    m_Root = path;
    if (m_Root.empty() || m_Root.back() != '\\')
        m_Root += '\\';
}

IStorageFile* CDiskStorage::OpenFile(const std::string& name)
{
    FILE* stream = fopen((m_Root + name).c_str(), "rb");
    if (!stream)
        return nullptr;
    return new CDiskFile(stream);
}

void CDiskStorage::CloseFile(IStorageFile* file)
{
    delete file;
}

bool CDiskStorage::FindFiles(const std::string& pattern, std::vector<std::string>* names)
{
    // Without a root the listing is of the current drive's root folder, as "\*" means.
    const std::string search = (m_Root.empty() ? std::string("\\") : m_Root) + "*";
    WIN32_FIND_DATAA entry;
    HANDLE find = FindFirstFileA(search.c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE)
        return false;
    if (names)
    {
        const std::optional<std::regex> expression = CompileNamePattern(pattern);
        if (expression)
        {
            do
            {
                if (MatchesWholeName(*expression, entry.cFileName))
                    names->push_back(entry.cFileName);
            } while (FindNextFileA(find, &entry));
        }
    }
    FindClose(find);
    return true;
}

std::int64_t CDiskStorage::GetFileTime(const std::string& name)
{
    // Joined to the root like OpenFile, so both speak of the same file.
    struct _stat64 status;
    if (_stat64((m_Root + name).c_str(), &status) != 0)
        return 0;
    return static_cast<std::int64_t>(status.st_mtime);
}

} // namespace Storage
